// The oscilloscope's picture without a window: placement and zoom rules, the unit's
// frames decoded into the sweep, columns drawn where the rules put them, and the screen
// dump read back by an independent decoder.
#include "scope/gif_dump.h"
#include "scope/scope_static.h"
#include "scope/scope_traces.h"
#include "support/run_program.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zorv {
namespace {

TEST(ScopeLayout, ZoomAndTimeBase) {
    struct Case {
        const char* what;
        Zoom got, want;
    } cases[] = {
        // 500 µs/div shows 240 points from 72 x trig_point, each 4 pixels wide.
        {"500 us", IdleZoom(1, 5, false, false), {360, 2, 3}},
        {"1 ms", IdleZoom(2, 3, false, false), {144, 1, 1}},
        {"2 ms", IdleZoom(3, 3, false, false), {0, 0, 0}},
        {"reduced unit: always x4", IdleZoom(50, 2, true, false), {144, 2, 3}},
        {"128 channels at 1 ms", IdleZoom(2, 1, false, true), {72, 2, 3}},
        {"128 channels slower", IdleZoom(10, 1, false, true), {48, 1, 1}},
        {"raw 24 kHz", RecordingZoom(50, true), {0, 1, 1}},
        {"raw 500 us", RecordingZoom(1, false), {0, 2, 3}},
        {"raw 5 ms", RecordingZoom(4, false), {0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

    // The arrow keys walk the ladder within the unit's minimum and 1 s/div.
    EXPECT_EQ(ShorterSweep(500, 1), 250);
    EXPECT_EQ(ShorterSweep(5, 1), 4);
    EXPECT_EQ(ShorterSweep(1, 1), 1);
    EXPECT_EQ(ShorterSweep(3, MinimumSweep(true, false)), 3);
    EXPECT_EQ(ShorterSweep(3, MinimumSweep(false, true)), 2);
    EXPECT_EQ(LongerSweep(500, 1), 500);
    EXPECT_EQ(LongerSweep(4, 1), 5);
    EXPECT_EQ(LongerSweep(7, 1), 10);  // a hand-edited code joins the ladder
    EXPECT_STREQ(SweepText(1), "500 \u00b5s/div");
    EXPECT_STREQ(SweepText(500), "1 s/div");
}

TEST(ScopeLayout, MarkerLevelAndZones) {
    // Threshold 0 sits at the band's middle; the tall slot has four times the resolution.
    EXPECT_EQ(ThresholdMarkerY(0, 2, 0), 146 + 63 - 32 + 1);
    EXPECT_EQ(ThresholdMarkerY(-32768, 0, 0), 64);
    EXPECT_EQ(ThresholdMarkerY(32767, 0, 0), 1);
    EXPECT_EQ(ThresholdMarkerY(1000, 3, 2), 219 + 255 - (33768 >> 8) + 1);
    EXPECT_EQ(ThresholdMarkerY(100000, 0, 0), ThresholdMarkerY(32767, 0, 0));  // a hand-edited value stays in its slot

    EXPECT_EQ(LevelText(3277, 10000), "15.0 \u00b5V");
    EXPECT_EQ(LevelText(-32767, 1000), "-1.5 mV");
    EXPECT_EQ(LevelText(21845, 1000), "1.0 mV");  // 1000.02 µV: the unit changes at 1000
    EXPECT_EQ(LevelText(21800, 1000), "998.0 \u00b5V");
    EXPECT_EQ(LevelText(100, 0), LevelText(100, 100));  // no division by a zero gain

    const HotZones su = HotZonesFor(ScopeKind::SingleUnit), fp = HotZonesFor(ScopeKind::FieldPotential);
    struct Hit {
        int x, y, zone;
    } hits[] = {{41, 730, 0}, {42, 730, 11}, {219, 744, 11}, {220, 730, 0}, {500, 1, 0}, {500, 2, 1},
                {500, 73 * 9 + 63, 10}, {1010, 750, 23}, {300, 750, 25}, {1001, 750, 0}, {1, 730, 0}, {2, 730, 22}};
    for (const auto& h : hits) EXPECT_EQ(ZoneAt(su, h.x, h.y), h.zone) << h.x << "," << h.y;
    EXPECT_EQ(ZoneAt(fp, 500, 30), 0);            // slot 0 is hidden in the field-potential scope
    EXPECT_EQ(ZoneAt(fp, 500, 219 + 200), 4);     // slot 3 is 256 pixels tall
    EXPECT_EQ(ZoneHelpTopic(15, true), 5040);
    EXPECT_EQ(ZoneHelpTopic(15, false), 3050);
}

TEST(ScopeLayout, LabelTexts) {
    struct Case {
        std::int64_t gain;
        int overlap;
        ScopeKind kind;
        bool reduced;
        const char* text;
    } cases[] = {
        {10000, 0, ScopeKind::SingleUnit, false, "150\u00b5V"},  // the level text's full scale: 1.5e6 / gain
        {1000, 0, ScopeKind::SingleUnit, false, "1.5mV"},
        {100, 0, ScopeKind::SingleUnit, false, "15mV"},
        {10000, 1, ScopeKind::SingleUnit, false, "300\u00b5V"},
        {10000, 2, ScopeKind::SingleUnit, false, "600\u00b5V"},
        {10000, 2, ScopeKind::FieldPotential, false, "150\u00b5V"},  // no overlap in that scope
        {10000, 0, ScopeKind::SingleUnit, true, "324\u00b5V"},
        {0, 0, ScopeKind::SingleUnit, false, "15mV"},  // no division by zero
    };
    for (const auto& c : cases) EXPECT_EQ(FullScaleText(c.gain, c.overlap, c.kind, c.reduced), c.text) << c.gain;
    EXPECT_EQ(TriggerSourceText(TriggerSource::Signal, 8, false), "Ch 09");
    EXPECT_EQ(TriggerSourceText(TriggerSource::Signal, 11, true), "Ch 12 (LOCKED)");
    EXPECT_EQ(TriggerSourceText(TriggerSource::Signal, -1, false), "Ch --");
    EXPECT_EQ(TriggerSourceText(TriggerSource::ExternalInput, 3, false), "EXT IN");
}

// A block of the unit's scope stream with ten points per slot.
std::vector<std::uint8_t> block(const std::function<std::uint16_t(int point, int slot)>& word) {
    std::vector<std::uint8_t> b(432, 0);
    for (int p = 0; p < 10; ++p)
        for (int s = 0; s < 10; ++s) {
            const std::uint16_t w = word(p, s);
            b[static_cast<std::size_t>(32 + 20 * p + 2 * s)] = static_cast<std::uint8_t>(w);
            b[static_cast<std::size_t>(33 + 20 * p + 2 * s)] = static_cast<std::uint8_t>(w >> 8);
        }
    return b;
}

TEST(ScopeFrames, DecodeRepeatsAndScales) {
    std::array<int, kScopeSlots> channels{};
    channels.fill(0);
    const TraceLayout su = TraceLayoutFor(ScopeKind::SingleUnit, 0, channels);
    TraceRing ring;
    std::array<std::int32_t, kScopeSlots> last{};
    last.fill(32);
    // Point 0: two's-complement 0 (mid-scale); point 1: 0x8000 (repeat); point 2: +16384.
    const auto b = block([](int p, int) -> std::uint16_t { return p == 0 ? 0 : p == 1 ? 0x8000 : 16384; });
    ASSERT_TRUE(DecodeScopeBlock(b.data(), ring, su, last));
    EXPECT_EQ(ring.written, 9);
    EXPECT_EQ(ring.points[4][0], 64 - 32);  // 32768 / 1024
    EXPECT_EQ(ring.points[4][1], 64 - 32);  // repeated
    EXPECT_EQ(ring.points[4][2], 64 - 48);  // (16384 + 32768) / 1024
    // 0x8000 as the very first point repeats the slot's start value, not a stale one.
    TraceRing fresh;
    last.fill(7);
    const auto rep = block([](int, int) -> std::uint16_t { return 0x8000; });
    DecodeScopeBlock(rep.data(), fresh, su, last);
    EXPECT_EQ(fresh.points[0][0], 7);

    // Field-potential scope: slot 3 at 256 levels, the others at 64; a full sweep ends.
    const TraceLayout fp = TraceLayoutFor(ScopeKind::FieldPotential, 2, channels);
    EXPECT_EQ(fp.overlap, 0);
    TraceRing r;
    for (int k = 0; k < 96; ++k) ASSERT_TRUE(DecodeScopeBlock(b.data(), r, fp, last));
    EXPECT_FALSE(DecodeScopeBlock(b.data(), r, fp, last));
    EXPECT_EQ(r.written, 959);
    EXPECT_EQ(r.points[3][2], 256 - 192);
    EXPECT_EQ(r.points[7][2], 64 - 48);
}

bool white(const ScopePicture& p, int x, int y) { return p.pixels[static_cast<std::size_t>(y * 1024 + x)] == PaletteColour(15); }

TEST(ScopeFrames, ASquareWaveIsDrawnWhereTheZoomPutsIt) {
    std::array<int, kScopeSlots> channels{};
    channels.fill(-1);
    channels[2] = 5;
    const TraceLayout layout = TraceLayoutFor(ScopeKind::SingleUnit, 0, channels);
    // A step at point 360 = 72 x trig_point 5: low before, high from there on.
    TraceRing ring;
    for (int i = 0; i < kSweepPoints; ++i) ring.points[2][static_cast<std::size_t>(i)] = i < 360 ? 60 : 10;
    ring.written = 959;
    ScopePicture pic;
    auto surface = pic.surface();
    DrawScopeBlock(ring, layout, IdleZoom(1, 5, false, false), surface);
    EXPECT_EQ(ring.drawn, 959);
    // At x4 the sweep starts at the step: the trace is high from the left edge...
    EXPECT_TRUE(white(pic, 0, 146 + 10));
    EXPECT_TRUE(white(pic, 480, 146 + 10));
    EXPECT_FALSE(white(pic, 480, 146 + 60));
    // ...and nothing is drawn in slots without a channel.
    for (int y = 0; y < 146; ++y) EXPECT_FALSE(white(pic, 480, y));

    // Unzoomed, the step sits at x = 360: the edge joins the two levels there.
    TraceRing plain = ring;
    plain.Restart();
    plain.written = 959;
    ScopePicture pic2;
    auto s2 = pic2.surface();
    DrawScopeBlock(plain, layout, IdleZoom(3, 5, false, false), s2);
    EXPECT_TRUE(white(pic2, 359, 146 + 60));
    EXPECT_TRUE(white(pic2, 360, 146 + 10));
    for (int y = 146 + 11; y < 146 + 60; ++y) EXPECT_TRUE(white(pic2, 359, y) || white(pic2, 360, y)) << y;

    // The 24 kHz software feed fills 480 points: indices wrap at 480, not 960.
    TraceRing half;
    half.length = 480;
    for (int i = 0; i < 480; ++i) half.points[2][static_cast<std::size_t>(i)] = i < 240 ? 60 : 10;
    for (int i = 480; i < 960; ++i) half.points[2][static_cast<std::size_t>(i)] = 30;  // stale
    half.zoomOffset = 0;
    half.written = 959;
    ScopePicture pic3;
    auto s3 = pic3.surface();
    DrawScopeBlock(half, layout, Zoom{300, 1, 1}, s3);
    for (int x = 0; x < 960; x += 2) EXPECT_FALSE(white(pic3, x, 146 + 30)) << x;
}

TEST(ScopeDump, AnIndependentDecoderReadsBackTheScreen) {
    ScopePicture pic;
    auto s = pic.surface();
    // Every palette colour, traces, and one colour the palette lacks (dumped as 15).
    for (int i = 0; i < 16; ++i) s.Fill(60 * i, 700, 60 * i + 50, 760, i);
    s.Line(0, 0, 959, 699, 15);
    pic.pixels[5] = 0xFF123456;
    const auto indices = PaletteIndices(s);
    EXPECT_EQ(indices[5], 15);
    EXPECT_EQ(indices[700 * 1024 + 60 * 4], 4);
    EXPECT_EQ(indices[700 * 1024 + 60 * 12], 4);  // two reds: the first entry wins

    for (bool whiteBackground : {false, true}) {
        const auto path = test::outputDir() / (whiteBackground ? "dump-white.gif" : "dump-black.gif");
        ASSERT_FALSE(WriteGifDump(path.string(), indices, 1024, 768, whiteBackground));
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 13u + 48u);
        EXPECT_EQ(bytes.substr(0, 6), "GIF87a");
        EXPECT_EQ(static_cast<unsigned char>(bytes[10]), 0xB3);
        EXPECT_EQ(bytes[11], 0);
        EXPECT_EQ(bytes[12], 0);
        EXPECT_EQ(static_cast<unsigned char>(bytes.back()), 0x3B);
        const auto table = DumpColourTable(whiteBackground);
        EXPECT_EQ(bytes.substr(13, 48), std::string(table.begin(), table.end()));
        EXPECT_EQ(static_cast<unsigned char>(bytes[13 + 48]), 0x2C);
        EXPECT_EQ(bytes[13 + 48 + 10], 4);  // LZW minimum code size

        const auto run = test::runProgram("/usr/bin/python3 " + test::sourceFile("scope/gif_readback.py").string() +
                                          " '" + path.string() + "'");
        ASSERT_EQ(run.status, 0) << run.out;
        const auto nl1 = run.out.find('\n'), nl2 = run.out.find('\n', nl1 + 1);
        EXPECT_EQ(run.out.substr(0, nl1), "GIF GIF87a 1024 768 P");
        std::string hexIndices;
        static const char* digits = "0123456789abcdef";
        for (std::uint8_t v : indices) hexIndices += {'0', digits[v]};
        EXPECT_TRUE(run.out.substr(nl2 + 1) == hexIndices) << "the decoded pixels differ";
    }
    EXPECT_TRUE(WriteGifDump((test::outputDir() / "no-such-dir" / "x.gif").string(), indices, 1024, 768, false));
}

}  // namespace
}  // namespace zorv
