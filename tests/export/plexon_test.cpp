// Raw recordings and datasets to ".plx": header fields at the published offsets, counts
// and timestamps of every block kind against the source, the mended faults, and a
// read-back by an independent reader when one is installed.
#include "convert/converter_table.h"
#include "export/plexon.h"
#include "packets/byte_order.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "export/plx_reader.h"
#include "settings/setup_fixture.h"
#include "units/dataset_writer.h"
#include "units/engine_fixture.h"

namespace zorv::test {
namespace {

namespace fs = std::filesystem;

// Builds a recording in a temporary directory under one base name ("trial") and converts it to
// out.plx beside it. Every helper derives its paths from that one base, so the ".bin", ".set" and
// data files that a test writes are the ones the converter looks for.
struct PlexonFixture : SetupFixture {
    std::string base() const { return (dir / "trial").string(); }
    std::string target() const { return (dir / "out.plx").string(); }

    // The recording's setup: the current settings with a trial header of 3 Mar 2015 14:07:09.
    std::string setupText(SystemSetup src, bool header = true) {
        // The trial header date and comment are planted here so that header offsets 160 to 180 and
        // the comment field can be checked against known values. Passing header = false leaves
        // them out, which the date fallback test relies on.
        src.lasttrialdatetime = 1425391629;
        src.trial_comment = "planted";
        return FormatSystemSetup(src, header, "1.2.2");
    }
    // The request names only the base and the destination. The converter finds the ".bin", ".set"
    // or dataset files itself by adding extensions to the base.
    ConversionRequest request() {
        ConversionRequest r;
        r.sourceBase = base();
        r.destination = target();
        r.current = s();
        r.swVersion = "9.9";
        return r;
    }
    // Goes through the standard converter table rather than calling the raw exporter directly, so
    // the dispatch on the ".plx" extension is exercised too. The checks use EXPECT rather than
    // ASSERT because this helper returns a value.
    PlxFile exportRaw(const PacketRun& run) {
        writeFile(base() + ".bin", std::string(run.bytes.begin(), run.bytes.end()));
        writeFile(base() + ".set", setupText(s()));
        const ConversionOutcome out = StandardConverters().Convert(request());
        EXPECT_TRUE(out.ok()) << out.message;
        PlxFile f = readPlx(target());
        EXPECT_TRUE(f.wellFormed);
        return f;
    }
};

// What the independent reader reports, by kind and name.
std::map<std::string, std::string> neoReadBack(const std::string& plx) {
    // Runs the Python read-back script on the exported file and collects one entry per output
    // line. Each line has the form "kind name rest", and the key is "kind name".
    const std::string cmd = "/usr/bin/python3 " + sourceFile("export/neo_readback.py").string() + " '" + plx + "'";
    std::map<std::string, std::string> out;
    FILE* p = ::popen(cmd.c_str(), "r");
    // If the process cannot be started, the map comes back empty. The callers' expectations then
    // fail on missing keys rather than skipping.
    if (!p) return out;
    std::string text;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
    const int status = ::pclose(p);
    // Exit status 77 from the script means its library is absent. It yields a lone "skip" key, and
    // the caller turns that into a skipped test.
    if (WEXITSTATUS(status) == 77) return {{"skip", ""}};
    std::istringstream lines(text);
    // The stream extraction leaves the separator before the rest of the line in place, so
    // substr(1) drops that one leading space. An empty rest is stored as it stands.
    for (std::string kind, name, rest; lines >> kind >> name && std::getline(lines, rest);)
        out[kind + " " + name] = rest.empty() ? rest : rest.substr(1);
    // A nonzero exit keeps any parsed lines but adds the whole output under "error" so the
    // assertion can print it.
    if (WEXITSTATUS(status) != 0) out["error"] = text;
    return out;
}

// ---- raw recordings -------------------------------------------------------------------

TEST(PlexonRaw, HeaderFieldsChannelsAndBlocks) {
    // Mask index n selects channels 4n-3 to 4n, so indices 2 and 5 give RAW5 to RAW8 and RAW17 to
    // RAW20. With events and tracker off, only those eight continuous channels appear.
    PlexonFixture f;
    f.s().collectMask.fill(0);
    f.s().collectMask[2] = f.s().collectMask[5] = 1;
    f.s().recordExtin = 0;
    f.s().recordTracker = 0;
    f.s().gain_ch[4] = 5000;
    // Each packet carries three frames, so 1000 packets hold the 3000 frames written below. The
    // last timestamp comes out as 3000.
    PacketRun run(1000);
    for (std::size_t fr = 0; fr < 3000; ++fr) {
        // Sample slot 4 is RAW5 and slot 19 is RAW20. Distinct ascending and descending ramps show
        // that each channel's samples stay in frame order and are not swapped.
        run.sample(4, fr, static_cast<std::int16_t>(fr));           // RAW5
        run.sample(19, fr, static_cast<std::int16_t>(-1 - int(fr)));  // RAW20
    }
    const PlxFile p = f.exportRaw(run);

    // The published header, field by field.
    EXPECT_EQ(p.bytes.compare(0, 4, "PLEX"), 0);
    // Offsets 160 to 180 are the trial date from setupText: 2015, month 3, day 3, 14:07:09. Offset
    // 136 follows the raw rate and drops to 24000 in the reduced-rate test.
    const std::vector<std::pair<std::size_t, int>> fields = {
        {4, 105},  {136, 48000}, {140, 0},   {144, 0},  {148, 8},  {152, 50}, {156, 10}, {160, 2015},
        {164, 3},  {168, 3},     {172, 14},  {176, 7},  {180, 9},  {184, 0},  {188, 0}};
    for (const auto& [offset, value] : fields) EXPECT_EQ(p.i32(offset), value) << "offset " << offset;
    // The comment field is 128 bytes: seven characters of "planted" plus 121 zero bytes.
    EXPECT_EQ(p.comment(), std::string("planted") + std::string(121, '\0'));
    EXPECT_EQ(p.lastTimestamp(), 3000.0);
    EXPECT_EQ(std::string(p.bytes.data() + 200, 4), std::string("\x01\x01\x10\x10", 4));
    EXPECT_EQ(p.i16(204), 1500);
    EXPECT_EQ(p.i16(206), 1500);
    EXPECT_EQ(p.i16(208), 1);

    ASSERT_EQ(p.slowChannels.size(), 8u);
    const char* names[] = {"RAW5", "RAW6", "RAW7", "RAW8", "RAW17", "RAW18", "RAW19", "RAW20"};
    for (int k = 0; k < 8; ++k) {
        const PlxChannel& c = p.slowChannels[static_cast<std::size_t>(k)];
        EXPECT_EQ(c.name, names[k]);
        EXPECT_EQ(c.channel, k);
        // Each slow channel header carries its rate at +36, which is 48000 here, the same as the
        // file rate.
        EXPECT_EQ(p.i32(static_cast<std::size_t>(c.bytes - p.at(0)) + 36), 48000);
        EXPECT_EQ(p.i32(static_cast<std::size_t>(c.bytes - p.at(0)) + 44), 1);    // enabled
        EXPECT_EQ(p.i32(static_cast<std::size_t>(c.bytes - p.at(0)) + 48), 100);  // preamp gain
        EXPECT_EQ(p.i32(static_cast<std::size_t>(c.bytes - p.at(0)) + 52), -1);
        EXPECT_EQ(p.evCount(300 + k), 3000);
        const auto blocks = p.of(5, k);
        // 3000 samples in blocks of at most 480 words make six full blocks (2880) and a seventh of
        // 120. Block b starts at tick 480 × b.
        ASSERT_EQ(blocks.size(), 7u);
        for (std::size_t b = 0; b < 7; ++b) {
            EXPECT_EQ(blocks[b]->timestamp, 480 * b);
            EXPECT_EQ(blocks[b]->words, b < 6 ? 480 : 120);
        }
    }
    // gain_ch[4] of 5000 is channel 5's gain and shows up as 50 in RAW5's header. The dataset test
    // sees 2500 become 25 the same way.
    EXPECT_EQ(p.i32(static_cast<std::size_t>(p.slowChannels[0].bytes - p.at(0)) + 40), 50);
    const auto raw5 = p.samplesOf(5, 0), raw20 = p.samplesOf(5, 7);
    ASSERT_EQ(raw5.size(), 3000u);
    for (std::size_t fr = 0; fr < 3000; ++fr) {
        ASSERT_EQ(raw5[fr], static_cast<std::int16_t>(fr));
        ASSERT_EQ(raw20[fr], static_cast<std::int16_t>(-1 - int(fr)));
    }
    // 8 channels × 7 blocks = 56, so no event or other block was written.
    EXPECT_EQ(p.blocks.size(), 56u);
}

// Event timestamps are packet × 3, so packet 10 gives 30, packet 12 gives 36, packet 20 gives 60,
// and packets 30 and 31 give 90 and 93.
TEST(PlexonRaw, EventsKeysAndPositions) {
    PlexonFixture f;
    f.s().collectMask.fill(0);
    f.s().collectMask[1] = 1;
    f.s().recordExtin = 1;
    f.s().recordTracker = 1;
    f.s().tracked_spots = 1;
    f.s().xmin = 0, f.s().xmax = 768, f.s().ymin = 0, f.s().ymax = 574;
    PacketRun run(500);
    run.inputs(10, 0x0005);   // lines 1 and 3 rise
    run.inputs(11, 0x0004);   // line 1 falls: no event
    run.inputs(12, 0x0005);   // line 1 rises again
    run.outputs(20, 0x8000);  // output line 16
    run.key(30, 'A');
    run.key(31, ' ');
    run.key(32, 200);  // no key channel
    run.position(100, 1, 100, 50);
    ConversionRequest rq = f.request();
    rq.aspectCorrection = false;
    writeFile(f.base() + ".bin", std::string(run.bytes.begin(), run.bytes.end()));
    writeFile(f.base() + ".set", f.setupText(f.s()));
    ASSERT_TRUE(ConvertRawToPlx(rq).ok());
    const PlxFile p = readPlx(f.target());
    ASSERT_TRUE(p.wellFormed);

    // 128 channels = 16 inputs + 16 outputs + 96 key channels. Input line n is channel n, output
    // line n is channel 16 + n, and key code c is channel c + 1, so space is 33 and 'A' is 66.
    // Code 200 has no channel.
    ASSERT_EQ(p.eventChannels.size(), 128u);
    EXPECT_EQ(p.eventChannels[0].name, "INPUT1");
    EXPECT_EQ(p.eventChannels[31].name, "OUTPUT16");
    EXPECT_EQ(p.eventChannels[31].channel, 32);
    EXPECT_EQ(p.eventChannels[32].name, "KEYSPACE");
    EXPECT_EQ(p.eventChannels[32].channel, 33);
    EXPECT_EQ(p.eventChannels[65].name, "KEYA");
    EXPECT_EQ(p.eventChannels[65].channel, 66);
    auto stamps = [&](int channel) {
        std::vector<std::uint64_t> t;
        for (const auto* b : p.of(4, channel)) t.push_back(b->timestamp);
        return t;
    };
    EXPECT_EQ(stamps(1), (std::vector<std::uint64_t>{30, 36}));
    EXPECT_EQ(stamps(3), (std::vector<std::uint64_t>{30}));
    EXPECT_EQ(stamps(32), (std::vector<std::uint64_t>{60}));
    EXPECT_EQ(stamps(66), (std::vector<std::uint64_t>{90}));
    EXPECT_EQ(stamps(33), (std::vector<std::uint64_t>{93}));
    EXPECT_EQ(p.evCount(1), 2);
    EXPECT_EQ(p.evCount(66), 1);
    std::size_t events = 0;
    for (const auto& b : p.blocks) events += b.type == 4;
    EXPECT_EQ(events, 6u);

    // Positions at 100 Hz: one every 160 packets (packets 0, 160, 320, 480), the latest
    // fresh one held, missing (0) before it; x 100 -> 218, y 50 -> 109.
    ASSERT_EQ(p.slowChannels.size(), 12u);
    // Slow channels 0 to 3 are RAW1 to RAW4 and channels 4 to 11 the four position pairs.
    // evCount(300 + k) counts the samples of slow channel k, four here.
    EXPECT_EQ(p.slowChannels[4].name, "RedX");
    EXPECT_EQ(p.slowChannels[11].name, "WhiteY");
    EXPECT_EQ(p.i32(static_cast<std::size_t>(p.slowChannels[4].bytes - p.at(0)) + 36), 100);
    const auto blocks = p.of(5, 4);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0]->timestamp, 0u);
    EXPECT_EQ(p.samplesOf(5, 4), (std::vector<std::int16_t>{0, 218, 218, 218}));
    EXPECT_EQ(p.samplesOf(5, 5), (std::vector<std::int16_t>{0, 109, 109, 109}));
    EXPECT_EQ(p.samplesOf(5, 6), (std::vector<std::int16_t>{0, 0, 0, 0}));  // pair 2 missing
    EXPECT_EQ(p.evCount(304), 4);
    EXPECT_EQ(p.lastTimestamp(), 1500.0);
}

// With 5000 packets at 48 kHz, one sample every 160 packets gives ceil(5000/160) = 32 values. The
// fix at packet 3000 first appears at sample 19 (packet 3040). At 24 kHz it is every 80 packets,
// 63 values, first at sample 38.
TEST(PlexonRaw, PositionsAtBothRatesPastTheFirstChunkAndFromTwoCameras) {
    struct Case {
        const char* what;
        bool reduced;
        bool twoCameras;
        std::size_t every;         // packets per position sample (100 Hz)
        std::size_t firstSecond;   // first sample that holds the second position
        std::int16_t x1, y1, x2, y2;
    } cases[] = {
        {"48 kHz", false, false, 160, 19, 218, 109, 437, 131},
        {"24 kHz", true, false, 80, 38, 218, 109, 437, 131},
        // x from field set 2 (even stamps), y from field set 1 (odd stamps): nothing until both are there.
        {"two cameras", false, true, 160, 19, 0, 0, 437, 109},
    };
    for (const auto& c : cases) {
        PlexonFixture f;
        f.s().collectMask.fill(0);
        f.s().collectMask[1] = 1;
        f.s().recordTracker = 1;
        f.s().tracked_spots = 1;
        f.s().two_cameras = c.twoCameras ? 1 : 0;
        // Coordinate sources are set distinct so that, with two cameras, x and y come from
        // different field sets.
        f.s().xcoordsrc = 2;
        f.s().ycoordsrc = 1;
        f.s().zcoordsrc = 4;
        f.s().xmin = 0, f.s().xmax = 768, f.s().ymin = 0, f.s().ymax = 574;
        f.s().rawRate = c.reduced ? 1 : 0;
        PacketRun run(5000);
        run.position(100, 1, 100, 50);
        // With two cameras the expected pair stays 0,0 before this fix. After it, x is 437 while y
        // keeps the 109 that came from the first fix.
        run.position(3000, 4, 200, 60);  // in the second chunk the exporter reads
        ConversionRequest rq = f.request();
        rq.aspectCorrection = false;
        writeFile(f.base() + ".bin", std::string(run.bytes.begin(), run.bytes.end()));
        writeFile(f.base() + ".set", f.setupText(f.s()));
        const ConversionOutcome out = ConvertRawToPlx(rq);
        ASSERT_TRUE(out.ok()) << c.what << ": " << out.message;
        const PlxFile p = readPlx(f.target());
        ASSERT_TRUE(p.wellFormed) << c.what;
        int xChannel = -1;
        for (std::size_t k = 0; k < p.slowChannels.size(); ++k)
            if (p.slowChannels[k].name == "RedX") xChannel = p.slowChannels[k].channel;
        ASSERT_GE(xChannel, 0) << c.what;
        const auto xs = p.samplesOf(5, xChannel), ys = p.samplesOf(5, xChannel + 1);
        // Integer ceiling of packets over the step, which counts the trailing partial interval as
        // one sample.
        ASSERT_EQ(xs.size(), (5000 + c.every - 1) / c.every) << c.what;
        EXPECT_EQ(xs[0], 0) << c.what;
        // The sample just before firstSecond still holds the first fix. The fix is then held, up
        // to the last sample.
        EXPECT_EQ(xs[c.firstSecond - 1], c.x1) << c.what;
        EXPECT_EQ(ys[c.firstSecond - 1], c.y1) << c.what;
        EXPECT_EQ(xs[c.firstSecond], c.x2) << c.what;
        EXPECT_EQ(ys[c.firstSecond], c.y2) << c.what;
        EXPECT_EQ(xs.back(), c.x2) << c.what;
    }
}

// Each case is one two-packet run, so every one of the eight position channels gets exactly one
// sample.
TEST(PlexonRaw, PositionDecodingRules) {
    // Window check, aspect stretch and the two-spot pixel counts.
    struct Case {
        const char* what;
        int spots;
        bool aspect;
        // The first four words are the two spot coordinate pairs. In the two-spot cases the last
        // four are counts, and their third entry must equal the sum of the first two: 3 + 4 = 7
        // passes, while 8 zeroes all eight outputs.
        std::array<std::uint16_t, 8> words;  // x1 y1 .. x4 y4 as the packet carries them
        std::array<std::int16_t, 8> expected;
    };
    const Case cases[] = {
        {"outside the window", 1, false, {700, 100, 10, 10, 1023, 1023, 1023, 1023}, {0, 0, 22, 22, 0, 0, 0, 0}},
        {"aspect stretch", 1, true, {100, 100, 1023, 1023, 1023, 1023, 1023, 1023}, {238, 218, 0, 0, 0, 0, 0, 0}},
        {"two spots, counts agree", 2, true, {100, 100, 100, 100, 3, 4, 7, 0}, {238, 218, 238, 218, 7, 9, 15, 0}},
        {"two spots, counts disagree", 2, true, {100, 100, 100, 100, 3, 4, 8, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PlexonFixture f;
        f.s().collectMask.fill(0);
        f.s().recordExtin = 0;
        f.s().recordTracker = 1;
        f.s().tracked_spots = static_cast<std::uint16_t>(c.spots);
        f.s().xmin = 0, f.s().xmax = 600, f.s().ymin = 0, f.s().ymax = 500;
        PacketRun run(2);
        run.at(0)[3] = 0x42;
        for (int k = 0; k < 4; ++k) {
            // Within each pair, the y word is stored two bytes before the x word, in little-endian
            // order.
            storeLe16(run.at(0) + 18 + 4 * k, c.words[static_cast<std::size_t>(2 * k)]);
            storeLe16(run.at(0) + 16 + 4 * k, c.words[static_cast<std::size_t>(2 * k + 1)]);
        }
        writeFile(f.base() + ".bin", std::string(run.bytes.begin(), run.bytes.end()));
        writeFile(f.base() + ".set", f.setupText(f.s()));
        ConversionRequest rq = f.request();
        rq.aspectCorrection = c.aspect;
        ASSERT_TRUE(ConvertRawToPlx(rq).ok()) << c.what;
        const PlxFile p = readPlx(f.target());
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(p.samplesOf(5, k), std::vector<std::int16_t>{c.expected[static_cast<std::size_t>(k)]})
                << c.what << ", value " << k;
    }
}

// At the reduced rate the file rate and the RAW channel rates are both 24000. Without the trial
// header, the date fields come from the conversion's own clock, so only lower bounds are checked.
TEST(PlexonRaw, ReducedRateLongCommentAndDateFallback) {
    PlexonFixture f;
    f.s().collectMask.fill(0);
    f.s().collectMask[1] = 1;
    f.s().recordTracker = 0;
    SystemSetup src = f.s();
    src.rawRate = 1;
    PacketRun run(10);
    writeFile(f.base() + ".bin", std::string(run.bytes.begin(), run.bytes.end()));
    writeFile(f.base() + ".set", FormatSystemSetup(src, false, "1.2.2"));  // no trial header: no date
    ASSERT_TRUE(ConvertRawToPlx(f.request()).ok());
    PlxFile p = readPlx(f.target());
    EXPECT_EQ(p.i32(136), 24000);
    EXPECT_EQ(p.slowChannels.size(), 4u);
    EXPECT_EQ(p.i32(static_cast<std::size_t>(p.slowChannels[0].bytes - p.at(0)) + 36), 24000);
    EXPECT_GE(p.i32(160), 2024);  // the conversion's own date
    EXPECT_GE(p.i32(168), 1);

    // A comment of 128 characters or more keeps a terminating zero inside its field.
    src.rawRate = 0;
    // 130 characters are cut to 127 plus a terminating zero inside the 128-byte field.
    src.trial_comment = std::string(130, 'c');
    writeFile(f.base() + ".set", FormatSystemSetup(src, true, "1.2.2"));
    ASSERT_TRUE(ConvertRawToPlx(f.request()).ok());
    p = readPlx(f.target());
    EXPECT_EQ(p.comment(), std::string(127, 'c') + '\0');
    EXPECT_EQ(p.i32(136), 48000);
}

// Both outcomes must leave no output file. The 128-channel mode is refused before anything is
// written.
TEST(PlexonRaw, RefusalsAndFailuresLeaveNoTarget) {
    PlexonFixture f;
    PacketRun run(10);
    writeFile(f.base() + ".bin", std::string(run.bytes.begin(), run.bytes.end()));
    SystemSetup src = f.s();
    src.mode128channels = 1;
    writeFile(f.base() + ".set", f.setupText(src));
    ConversionOutcome out = ConvertRawToPlx(f.request());
    EXPECT_EQ(out.status, ConversionOutcome::Status::Refused);
    EXPECT_EQ(out.message, kPlexonChannelModeRefusal);
    EXPECT_FALSE(fs::exists(f.target()));

    writeFile(f.base() + ".set", f.setupText(f.s()));
    ConversionRequest rq = f.request();
    // The parent directory does not exist, so opening the destination fails. The message carries
    // the system's error text.
    rq.destination = (f.dir / "missing" / "out.plx").string();
    out = ConvertRawToPlx(rq);
    EXPECT_EQ(out.status, ConversionOutcome::Status::Failed);
    // The file's text, and why.
    EXPECT_EQ(out.message, "Couldn't write file: " + rq.destination + " (No such file or directory)");
}

// 320 packets × 3 frames = 960 samples. The upper-case ".PLX" extension must still select the
// Plexon converter.
TEST(PlexonRaw, SaveAsPlxGoesThroughTheSaveDispatch) {
    PlexonFixture f;
    f.s().collectMask.fill(0);
    f.s().collectMask[1] = 1;
    PacketRun run(320);
    writeFile(f.base() + ".bin", std::string(run.bytes.begin(), run.bytes.end()));
    writeFile(f.base() + ".set", f.setupText(f.s()));
    ConversionRequest rq = f.request();
    rq.destination = (f.dir / "saved.PLX").string();
    ASSERT_TRUE(StandardConverters().Convert(rq).ok());
    EXPECT_EQ(readPlx(rq.destination).samplesOf(5, 0).size(), 960u);
}

// ---- datasets -------------------------------------------------------------------------

struct DatasetFixture : PlexonFixture {
    // Headers start from default values. inputs() replaces them for one file only and then
    // restores them.
    DatasetHeaders headers = BuildDatasetHeaders({});

    // Everything is cleared so that each test's data files, not leftover settings, decide the
    // channels. A later test shows that files are exported even when the ".set" knows nothing of
    // them.
    DatasetFixture() {
        s().collectMask.fill(0);
        s().stereoMask.fill(0);
        s().saveEEG_ch.fill(0);
        s().EEG_ch.fill(0);
        s().recordExtin = 1;
        s().recordTracker = 1;
        s().saveEGF = 0;
    }
    // finish(count, 1) closes the file with the record count the caller gives. The create and
    // finish ASSERTs return early from this helper only, not from the test.
    void write(const std::string& ext, DatasetFileKind kind, const std::vector<std::uint8_t>& records,
               std::uint32_t count) {
        DatasetFileWriter w;
        ASSERT_TRUE(w.create(base() + ext, headers, kind));
        w.append(records.data(), records.size());
        ASSERT_TRUE(w.finish(count, 1));
    }
    void spikes(int tetrode, const std::vector<SpikeRecord>& rs) {
        std::vector<std::uint8_t> bytes(rs.size() * kSpikeRecordBytes);
        for (std::size_t i = 0; i < rs.size(); ++i) encodeSpikeRecord(rs[i], bytes.data() + i * kSpikeRecordBytes);
        write(tetrodeExtension(tetrode), DatasetFileKind::Tetrode, bytes, static_cast<std::uint32_t>(rs.size()));
    }
    void inputs(const std::vector<InputRecord>& rs, bool ticks16k) {
        DatasetHeaderValues v;
        v.dioTimeBase16k = ticks16k;
        // The 16 kHz flag applies to this ".inp" file alone. Headers are reset afterwards so later
        // files keep default values.
        headers = BuildDatasetHeaders(v);
        std::vector<std::uint8_t> bytes(rs.size() * kInputRecordBytes);
        for (std::size_t i = 0; i < rs.size(); ++i) encodeInputRecord(rs[i], bytes.data() + i * kInputRecordBytes);
        write(".inp", DatasetFileKind::Input, bytes, static_cast<std::uint32_t>(rs.size()));
        headers = BuildDatasetHeaders({});
    }
    PlxFile exportDataset() {
        writeFile(base() + ".set", setupText(s()));
        ConversionRequest rq = request();
        const ConversionOutcome out = StandardConverters().Convert(rq);
        EXPECT_TRUE(out.ok()) << out.message;
        PlxFile f = readPlx(target());
        EXPECT_TRUE(f.wellFormed);
        return f;
    }
};

// Block b of the four is filled with level + b only when bit b of the mask is set. Each channel's
// waveform then tells which block it came from.
SpikeRecord spikeAt(std::uint32_t time, std::int8_t level, std::uint8_t blocks = 0x0F) {
    SpikeRecord r;
    r.time = time;
    r.blocks = blocks;
    for (std::size_t b = 0; b < 4; ++b)
        if ((unsigned{blocks} >> b) & 1u) r.samples[b].fill(static_cast<std::int8_t>(level + static_cast<int>(b)));
    return r;
}

TEST(PlexonDataset, SpikesFromTetrodeFilesWithStereotrodesSplit) {
    DatasetFixture f;
    f.s().collectMask[1] = f.s().collectMask[3] = 1;
    // stereoMask[3] splits tetrode 3 into two pairs, so a record with only the first pair (0x03)
    // or only the second (0x0C) still fills channels 9 and 10 or 11 and 12.
    f.s().stereoMask[3] = 1;
    f.s().recordExtin = 0;
    f.s().recordTracker = 0;
    f.s().gain_ch[0] = 10000;
    f.s().b_in_ch[0] = 7;
    std::vector<SpikeRecord> t1, t3;
    for (std::uint32_t i = 0; i < 10; ++i) t1.push_back(spikeAt(1000 + 960 * i, 10));
    t3.push_back(spikeAt(5000, -20, 0x03));  // first pair only
    t3.push_back(spikeAt(7000, -30, 0x0C));  // second pair only
    f.spikes(1, t1);
    f.spikes(3, t3);
    const PlxFile p = f.exportDataset();

    EXPECT_EQ(p.i32(136), 48000);
    EXPECT_EQ(p.i16(208), 100);
    // Each of the ten tetrode-1 records yields one waveform on each of its four channels, 40 in
    // all. Each split tetrode-3 record yields one per channel in its pair.
    ASSERT_EQ(p.spikeChannels.size(), 8u);  // channels 1-4 and 9-12, none empty
    const char* names[] = {"ZORV CH001", "ZORV CH002", "ZORV CH003", "ZORV CH004",
                           "ZORV CH009", "ZORV CH010", "ZORV CH011", "ZORV CH012"};
    for (int k = 0; k < 8; ++k) {
        const auto& c = p.spikeChannels[static_cast<std::size_t>(k)];
        EXPECT_EQ(c.name, names[k]);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.bytes) + 32), names[k]);
        EXPECT_EQ(c.channel, k + 1);
        const int count = k < 4 ? 10 : 1;
        EXPECT_EQ(p.tsCount(k + 1), count);
        EXPECT_EQ(p.wfCount(k + 1), count);
        EXPECT_EQ(p.of(1, k + 1).size(), static_cast<std::size_t>(count));
    }
    const std::size_t ch1 = static_cast<std::size_t>(p.spikeChannels[0].bytes - p.at(0));
    EXPECT_EQ(p.i32(ch1 + 68), 10);  // WFRate
    EXPECT_EQ(p.i32(ch1 + 72), 1);   // SIG
    // gain_ch[0] of 10000 is reported as 100, and b_in_ch[0] of 7 as 8.
    EXPECT_EQ(p.i32(ch1 + 76), 8);   // Ref
    EXPECT_EQ(p.i32(ch1 + 80), 100); // Gain
    EXPECT_EQ(p.of(1, 1).size() + p.of(1, 2).size() + p.of(1, 3).size() + p.of(1, 4).size(), 40u);
    const auto* first = p.of(1, 2)[0];
    // Channel 2 is block 1, so its level is 10 + 1 = 11, scaled by 256. Time 1000 at 96 kHz
    // becomes 500 at 48 kHz.
    EXPECT_EQ(first->timestamp, 500u);  // 96 kHz ticks halved
    EXPECT_EQ(first->words, 50);
    EXPECT_EQ(first->samples, std::vector<std::int16_t>(50, 11 * 256));
    EXPECT_EQ(p.of(1, 5)[0]->timestamp, 2500u);
    EXPECT_EQ(p.of(1, 7)[0]->timestamp, 3500u);
    // CH011 is block 2 of the second record: -30 + 2 = -28.
    EXPECT_EQ(p.of(1, 7)[0]->samples, std::vector<std::int16_t>(50, -28 * 256));
    // The last tetrode-1 spike is 1000 + 960 × 9 = 9640, and halved gives 4820.
    EXPECT_EQ(p.lastTimestamp(), 4820.0);  // the last spike of tetrode 1
}

TEST(PlexonDataset, EventsFollowTheFilesTimebaseAndKeyOrder) {
    for (bool ticks16k : {false, true}) {
        DatasetFixture f;
        f.s().recordTracker = 0;
        // Record times are in milliseconds or in 16 kHz ticks, and either way map to 48 kHz ticks:
        // 10 ms becomes 480.
        const std::uint32_t scale = ticks16k ? 16 : 1;  // ticks per millisecond
        f.inputs({{0, 'I', 0x0001},
                  {0, 'O', 0x0000},
                  {10 * scale, 'K', 'b'},
                  {20 * scale, 'I', 0x0003},  // line 2 rises; line 1 was already high
                  {30 * scale, 'K', 'a'},
                  {40 * scale, 'O', 0x0004},
                  {50 * scale, 'K', 'b'},
                  {60 * scale, 'V', 1}},
                 ticks16k);
        const PlxFile p = f.exportDataset();
        // Only keys that occur get channels, numbered from 33 in order of first appearance. 'b'
        // comes first and takes 33, 'a' takes 34, yet KEYa is listed first.
        ASSERT_EQ(p.eventChannels.size(), 34u);
        EXPECT_EQ(p.eventChannels[32].name, "KEYa");
        EXPECT_EQ(p.eventChannels[32].channel, 34);
        EXPECT_EQ(p.eventChannels[33].name, "KEYb");
        EXPECT_EQ(p.eventChannels[33].channel, 33);
        auto stamps = [&](int channel) {
            std::vector<std::uint64_t> t;
            for (const auto* b : p.of(4, channel)) t.push_back(b->timestamp);
            return t;
        };
        EXPECT_EQ(stamps(33), (std::vector<std::uint64_t>{480, 2400})) << ticks16k;
        EXPECT_EQ(stamps(34), (std::vector<std::uint64_t>{1440}));
        EXPECT_EQ(stamps(2), (std::vector<std::uint64_t>{960}));
        EXPECT_TRUE(stamps(1).empty());
        EXPECT_EQ(stamps(19), (std::vector<std::uint64_t>{1920}));
        EXPECT_EQ(p.evCount(33), 2);
        // The 'V' record at 60 ms adds no event but still sets the last timestamp to 2880.
        EXPECT_EQ(p.lastTimestamp(), 2880.0);
    }
}

TEST(PlexonDataset, ContinuousChannelsAndMissingFiles) {
    DatasetFixture f;
    f.s().recordExtin = 1;  // but no ".inp": no event channels
    f.s().saveEGF = 1;
    f.s().saveEEG_ch[1] = 1;
    // EEG_ch names the source channel, so EEG1 takes channel 5's gain_ch[4] of 2500, reported as
    // 25. EEG3 gets a header but no data.
    f.s().EEG_ch[1] = 5;
    f.s().saveEEG_ch[3] = 1;
    f.s().EEG_ch[3] = 9;  // its files are missing (deleted as empty)
    f.s().gain_ch[4] = 2500;
    std::vector<std::uint8_t> eeg(600);
    for (std::size_t i = 0; i < eeg.size(); ++i) eeg[i] = static_cast<std::uint8_t>(i);
    f.write(".eeg", DatasetFileKind::Eeg, eeg, 600);
    std::vector<std::uint8_t> egf(2 * 1000);
    for (std::size_t i = 0; i < 1000; ++i) encodeEgfSample(static_cast<std::int16_t>(i - 500), egf.data() + 2 * i);
    f.write(".egf", DatasetFileKind::Egf, egf, 1000);
    std::vector<std::uint8_t> pos(3 * kPositionRecordBytes);
    for (std::uint32_t i = 0; i < 3; ++i) {
        PositionRecord r;
        r.time = i;
        r.words = {100, 1023, 0, 1, 1023, 1023, 1023, 1023};
        encodePositionRecord(r, pos.data() + i * kPositionRecordBytes);
    }
    f.write(".pos", DatasetFileKind::Position, pos, 3);
    const PlxFile p = f.exportDataset();

    EXPECT_EQ(p.i32(144), 0);
    ASSERT_EQ(p.slowChannels.size(), 12u);
    const std::vector<std::pair<std::string, int>> expected = {{"EEG1", 250}, {"EEG3", 250}, {"EGF1", 4800},
                                                               {"EGF3", 4800}, {"RedX", 50}};
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(p.slowChannels[k].name, expected[k].first);
        EXPECT_EQ(p.slowChannels[k].channel, static_cast<int>(k));
        EXPECT_EQ(p.i32(static_cast<std::size_t>(p.slowChannels[k].bytes - p.at(0)) + 36), expected[k].second);
    }
    EXPECT_EQ(p.i32(static_cast<std::size_t>(p.slowChannels[0].bytes - p.at(0)) + 40), 25);
    const auto eegBlocks = p.of(5, 0);
    ASSERT_EQ(eegBlocks.size(), 2u);
    // Each EEG sample at 250 Hz spans 192 ticks. Blocks hold 500 samples, so the second block
    // starts at 500 × 192 = 96000 and holds the remaining 100.
    EXPECT_EQ(eegBlocks[1]->timestamp, 500u * 192);
    EXPECT_EQ(eegBlocks[1]->words, 100);
    // Byte 130 is read as signed, giving -126, then scaled by 256.
    EXPECT_EQ(p.samplesOf(5, 0)[130], static_cast<std::int16_t>(static_cast<std::int8_t>(130) * 256));
    EXPECT_TRUE(p.of(5, 1).empty());
    EXPECT_EQ(p.evCount(300), 600);
    EXPECT_EQ(p.evCount(301), 0);
    const auto egfBlocks = p.of(5, 2);
    ASSERT_EQ(egfBlocks.size(), 3u);
    // EGF at 4800 Hz is 10 ticks per sample. The third block starts at sample 960, tick 9600.
    EXPECT_EQ(egfBlocks[2]->timestamp, 9600u);
    EXPECT_EQ(p.samplesOf(5, 2)[999], 499);
    // x 100 maps to 218. A y of 1023 gives 0, and pair 2's y of 1 gives 2. The positions here are
    // at 50 Hz, one per record.
    EXPECT_EQ(p.samplesOf(5, 4), (std::vector<std::int16_t>{218, 218, 218}));
    EXPECT_EQ(p.samplesOf(5, 5), (std::vector<std::int16_t>{0, 0, 0}));
    EXPECT_EQ(p.samplesOf(5, 7), (std::vector<std::int16_t>{2, 2, 2}));
    EXPECT_EQ(p.evCount(304), 3);
    // This equals the start tick of the second EEG block.
    EXPECT_EQ(p.lastTimestamp(), 96000.0);
}

TEST(PlexonDataset, EveryDataFileThatIsThereIsExportedWhateverTheSetSays) {
    DatasetFixture f;
    // The ".set" knows of no spikes, no EEG, no EGF, no events and no positions ...
    f.s().recordExtin = 0;
    f.s().recordTracker = 0;
    // ... but the files are there.
    f.spikes(2, {spikeAt(960, 20), spikeAt(1920, 30)});
    f.write(".eeg2", DatasetFileKind::Eeg, std::vector<std::uint8_t>(250, 1), 250);
    f.write(".egf2", DatasetFileKind::Egf, std::vector<std::uint8_t>(2 * 4800, 0), 4800);
    f.inputs({{96, 'I', 1}}, false);
    std::vector<std::uint8_t> pos(2 * kPositionRecordBytes);
    f.write(".pos", DatasetFileKind::Position, pos, 2);
    const PlxFile p = f.exportDataset();
    // Tetrode 2 gives four spike channels. ".eeg2" and ".egf2" give EEG2 and EGF2, and with the
    // eight position channels that makes 10.
    EXPECT_EQ(p.spikeChannels.size(), 4u);
    ASSERT_EQ(p.slowChannels.size(), 10u);
    EXPECT_EQ(p.slowChannels[0].name, "EEG2");
    EXPECT_EQ(p.slowChannels[1].name, "EGF2");
    EXPECT_EQ(p.samplesOf(5, 0).size(), 250u);
    EXPECT_EQ(p.samplesOf(5, 1).size(), 4800u);
    EXPECT_FALSE(p.eventChannels.empty());
}

TEST(PlexonDataset, TheCombinedSpikeFileIsReadInsteadOfTheTetrodeFiles) {
    DatasetFixture f;
    // This tetrode record must not appear: only the two channels named in ".spk" do.
    f.spikes(1, {spikeAt(96, 10)});  // present, but the combined file wins
    struct Rec {
        std::uint8_t channel;
        std::uint32_t time96;
    } recs[] = {{4, 960}, {4, 1920}, {8, 2000}, {200, 50}};  // the last names no channel: skipped
    std::vector<std::uint8_t> bytes;
    for (const auto& r : recs) {
        std::uint8_t rec[56] = {};
        rec[1] = r.channel;
        storeBe32(rec + 2, r.time96);
        for (std::size_t i = 6; i < 56; ++i) rec[i] = static_cast<std::uint8_t>(i);
        bytes.insert(bytes.end(), rec, rec + 56);
    }
    f.write(".spk", DatasetFileKind::Tetrode, bytes, 4);
    const PlxFile p = f.exportDataset();
    ASSERT_EQ(p.spikeChannels.size(), 2u);
    std::vector<std::uint64_t> first, second;
    for (const auto* b : p.of(1, 1)) first.push_back(b->timestamp);
    for (const auto* b : p.of(1, 2)) second.push_back(b->timestamp);
    // The exported channels are numbered from 1 in order of source channel, so source 4 becomes 1
    // and 8 becomes 2. Times are halved: 960 becomes 480 and 2000 becomes 1000.
    EXPECT_EQ(first, (std::vector<std::uint64_t>{480, 960}));
    EXPECT_EQ(second, (std::vector<std::uint64_t>{1000}));
}

TEST(PlexonDataset, MissingSetupIsReported) {
    DatasetFixture f;
    // With no ".set", the dataset conversion fails before creating the target.
    const ConversionOutcome out = ConvertDatasetToPlx(f.request());
    EXPECT_EQ(out.status, ConversionOutcome::Status::Failed);
    EXPECT_EQ(out.message, "Couldn't open file: " + f.base() + ".set");
    EXPECT_FALSE(fs::exists(f.target()));
}

// ---- the independent reader -------------------------------------------------------------

TEST(PlexonReadBack, IndependentReaderFindsTheSourceCounts) {
    PlexonFixture raw;
    raw.s().collectMask.fill(0);
    raw.s().collectMask[1] = 1;
    raw.s().recordExtin = 1;
    raw.s().recordTracker = 1;
    PacketRun run(1000);
    run.inputs(100, 1);
    run.key(200, 'x');
    run.position(50, 1, 100, 100);
    // RAW1 still reports 3000 samples although only slot 2 (RAW3) was written. RedX has
    // ceil(1000/160) = 7 samples.
    for (std::size_t fr = 0; fr < 3000; ++fr) run.sample(2, fr, static_cast<std::int16_t>(fr % 300));
    raw.exportRaw(run);
    auto found = neoReadBack(raw.target());
    if (found.count("skip")) GTEST_SKIP() << "python3-neo is not installed";
    ASSERT_FALSE(found.count("error")) << found["error"];
    EXPECT_EQ(found["signal RAW1"], "3000");
    EXPECT_EQ(found["signal RAW3"], "3000");
    EXPECT_EQ(found["signal RedX"], "7");
    EXPECT_EQ(found["event INPUT1"], "1");
    EXPECT_EQ(found["event KEYx"], "1");
    EXPECT_EQ(found["event INPUT2"], "0");

    DatasetFixture ds;
    // Mask index 2 selects channels 5 to 8. The reader replaces the space in spike names with an
    // underscore.
    ds.s().collectMask[2] = 1;
    ds.s().saveEEG_ch[1] = 1;
    ds.s().EEG_ch[1] = 5;
    std::vector<SpikeRecord> t2;
    for (std::uint32_t i = 0; i < 7; ++i) t2.push_back(spikeAt(2000 * (i + 1), 3));
    ds.spikes(2, t2);
    ds.inputs({{0, 'I', 0}, {0, 'O', 0}, {5, 'K', 'q'}, {6, 'I', 2}}, false);
    ds.write(".eeg", DatasetFileKind::Eeg, std::vector<std::uint8_t>(750, 1), 750);
    std::vector<std::uint8_t> pos(4 * kPositionRecordBytes, 0);
    ds.write(".pos", DatasetFileKind::Position, pos, 4);
    ds.exportDataset();
    found = neoReadBack(ds.target());
    ASSERT_FALSE(found.count("error")) << found["error"];
    for (const char* ch : {"ZORV_CH005", "ZORV_CH008"}) {
        EXPECT_EQ(found[std::string("spike ") + ch], "7") << ch;
    }
    EXPECT_EQ(found["wave ZORV_CH005"], [] {
        std::string s;
        // Channel 5 is block 0 at level 3, so every one of the 50 words is 3 × 256.
        for (int i = 0; i < 50; ++i) s += (i ? " " : "") + std::to_string(3 * 256);
        return s;
    }());
    EXPECT_EQ(found["event KEYq"], "1");
    EXPECT_EQ(found["event INPUT2"], "1");
    EXPECT_EQ(found["signal EEG1"], "750");
    EXPECT_EQ(found["signal WhiteY"], "4");
}

}  // namespace
}  // namespace zorv::test
