// The measurement of a sweep against its cursors, on sweeps built by hand.
#include "ep/ep_measure.h"
#include "settings/system_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zorv {
namespace {

constexpr double kFs = 150.0;  // uV: gain 10,000 at 1,500 mV
constexpr double kMvPerByte = kFs / 128 / 1000;

EpRecord Cursors(double sa, bool latency, double a, double b, double spStart, double spEnd, double respEnd) {
    EpCursorSet c;
    c.artefactFixed = true;
    c.artefactMs = sa;
    c.latencySlope = latency;
    if (latency) c.latStartMs = a, c.latEndMs = b;
    else c.levelMv = a, c.levelEndMs = b;
    c.spikeStartMs = spStart;
    c.spikeEndMs = spEnd;
    c.responseEndMs = respEnd;
    EpRecord r{};
    LoadCursors(c, 0, r);
    return r;
}

TEST(EpMeasure, SlopeWindowsInBothModes) {
    // A ramp of 0.5 bytes a sample from sample 400: 24 bytes a ms.
    std::vector<std::uint8_t> x(960, 128);
    for (int k = 400; k < 600; ++k) x[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(128 + (k - 400) / 2);
    // Latency mode, start 2 and end 2.125 ms after an artefact at 5 ms: samples 336..342.
    EpRecord r = Cursors(5, true, 2.0, 2.125, 1, 2, 10);
    EpMeasureLines l = MeasureSweep(x, r, kFs, 500);
    EXPECT_EQ(l.slopeFrom, 336);
    EXPECT_EQ(l.slopeTo, 342);
    EXPECT_EQ(r[kColSlope], 0);  // flat there
    // Level mode: the first lasting crossing of 10 bytes above 0 V, fitted over 2 ms from it.
    r = Cursors(5, false, 10 * kMvPerByte, 2.0, 1, 2, 10);
    l = MeasureSweep(x, r, kFs, 500);
    ASSERT_TRUE(l.slope);
    EXPECT_NEAR(r[kColEpLat], (l.slopeFrom - 240) / 48.0, 1e-12);
    EXPECT_NEAR(r[kColSlope], 24 * kMvPerByte, 0.02 * 24 * kMvPerByte);
    // A blip of two samples does not count as the crossing.
    std::vector<std::uint8_t> blip(960, 128);
    blip[300] = blip[301] = 200;
    r = Cursors(5, false, 10 * kMvPerByte, 2.0, 1, 2, 10);
    MeasureSweep(blip, r, kFs, 500);
    EXPECT_EQ(r[kColEpLat], 0);
    EXPECT_EQ(r[kColSlope], 0);
}

TEST(EpMeasure, SpikeBelowTheJoiningLine) {
    // A V of depth 20 bytes at sample 480 on a plateau of 40 bytes, 10 samples each side.
    std::vector<std::uint8_t> x(960, 128);
    for (int k = 300; k < 700; ++k) x[static_cast<std::size_t>(k)] = 168;
    for (int d = -10; d <= 10; ++d) x[static_cast<std::size_t>(480 + d)] = static_cast<std::uint8_t>(148 + 2 * std::abs(d));
    EpRecord r = Cursors(5, true, 2, 3, 3, 8, 10);
    const EpMeasureLines l = MeasureSweep(x, r, kFs, 500);
    ASSERT_TRUE(l.spike);
    EXPECT_EQ(l.minimum, 480);
    EXPECT_NEAR(r[kColSpLat], 480 / 48.0 - 5, 1e-12);
    EXPECT_NEAR(r[kColSpike], 20 * kMvPerByte, 1e-12);
    // The triangle's area: 20 bytes x 20 samples / 2.
    EXPECT_NEAR(r[kColSpArea], 200 * kMvPerByte / 48, 1e-12);
    // Response window: max 168, min 128 on the c(v) scale.
    EXPECT_NEAR(r[kColMax], (168 + 84 - 128 - 63) / 192.0 * kFs / 1000, 1e-12);
}

TEST(EpMeasure, FlatSweepsAndWindowsOutsideTheSweep) {
    const std::vector<std::uint8_t> flat(960, 128);
    EpRecord r = Cursors(5, true, 2, 3, 3, 8, 10);
    MeasureSweep(flat, r, kFs, 500);
    EXPECT_NEAR(r[kColMax], kFs / 192000, 1e-15);
    EXPECT_EQ(r[kColMax], r[kColMin]);
    EXPECT_EQ(r[kColMaxMin], 0);
    EXPECT_EQ(r[kColSpike], 0);
    // Windows reaching the end or far past it (a damaged file's cursors) read nothing
    // outside the sweep and give zeros.
    for (const EpRecord& c : {Cursors(5, true, 2, 15, 3, 15, 15), Cursors(1e12, true, -1e12, 1e12, -5, 1e9, 1e9),
                              Cursors(-5, false, 0.01, 1e9, 0, 0, -20)}) {
        EpRecord m = c;
        MeasureSweep(flat, m, kFs, 500);
        for (int col = 0; col < 8; ++col) EXPECT_TRUE(std::isfinite(m[static_cast<std::size_t>(col)]));
    }
    // Automatic spike mode measures no spike: its columns keep what they held.
    EpCursorSet automatic;
    automatic.autoSpike = true;
    automatic.latencySlope = true;
    EpRecord a{};
    a[kColSpike] = 7;
    LoadCursors(automatic, 4, a);
    MeasureSweep(flat, a, kFs, 500);
    EXPECT_EQ(a[kColSpike], 7);
    EXPECT_EQ(a[kColSpArea], 0);
}

TEST(EpMeasure, FullScaleAndSweepLength) {
    EXPECT_DOUBLE_EQ(EpFullScaleUv(1500, 10000, false), 150);
    EXPECT_DOUBLE_EQ(EpFullScaleUv(1500, 10000, true), 324);
    EXPECT_DOUBLE_EQ(EpFullScaleUv(1500, 0, false), 1500000);  // gain 0 taken as 1
    EXPECT_NEAR(EpFullScaleUv(1000, 10000, false), 1000000 / (std::round(10000 / 64000.0 * 255) * 64000 / 255), 1e-9);
    EXPECT_EQ(EpSweepSamples(20), 960);
    EXPECT_EQ(EpSweepSamples(64), 3071);
    EXPECT_EQ(EpSweepSamples(65535), 3071);
}

}  // namespace
}  // namespace zorv
