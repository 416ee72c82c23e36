#include "sim_recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace zorv {
namespace {

using test::le16;
using test::le32;
using test::kFullScaleUv;
using test::Recording;
using test::UnitRig;

// Height of a unit's spikes on one channel: the value at the peak minus the value just
// before the spike, the median over every spike of the unit (a processed spike lasts a few
// milliseconds, so now and then one overlaps a spike of another unit).
double spikeHeight(const Recording& r, const sim::Truth& truth, const sim::UnitTruth& u, int channel, bool mode128) {
    std::vector<double> heights;
    const int peak = mode128 ? 7 : 14;  // 0.3 ms after onset
    for (const auto& s : truth.spikes) {
        if (s.tetrode != u.tetrode || s.unit != u.unit) continue;
        const std::size_t frame = s.packet * 3 + static_cast<std::size_t>(s.frame);
        const std::size_t onset = mode128 ? frame / 2 : frame;
        const std::size_t samples = mode128 ? r.packets() * 3 / 2 : r.packets() * 3;
        if (onset < 4 || onset + 20 >= samples) continue;
        auto at = [&](std::size_t i) { return mode128 ? r.sample128(i, channel) : r.sample64(i, channel); };
        heights.push_back(at(onset + static_cast<std::size_t>(peak)) - at(onset - 2));
    }
    if (heights.empty()) return 0;
    std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
    return heights[heights.size() / 2];
}

TEST(SimSignal, EachUnitShowsOnItsTetrodesFourChannelsOnly) {
    for (bool mode128 : {false, true}) {
        sim::SimConfig cfg = test::steppedConfig();
        cfg.signal.seed = 7;
        UnitRig rig(cfg);
        ASSERT_TRUE(rig.bringUp(mode128));
        ASSERT_TRUE(rig.startStream(100, 8));
        const Recording r{rig.collect(480)};  // 3 s
        const sim::Truth truth = rig.unit.truth();
        const double adcPerUv = 5000 * 32768.0 / kFullScaleUv;
        const int tetrodes = mode128 ? 32 : 16;
        for (const auto& u : truth.units) {
            if (u.tetrode >= tetrodes || u.tetrode % 5 != 1) continue;  // a spread of tetrodes
            for (int ch = 0; ch < 4; ++ch) {
                const double expected = u.peakUv[static_cast<std::size_t>(ch)] * 0.96 * adcPerUv;
                const double got = spikeHeight(r, truth, u, 4 * u.tetrode + ch, mode128);
                // A fifth, and the noise's RMS for what the median cannot remove of it.
                EXPECT_NEAR(got, expected, 0.2 * expected + cfg.signal.noiseUv * adcPerUv) << "mode128 " << mode128 << " tetrode " << u.tetrode
                                                            << " unit " << u.unit << " channel " << ch;
            }
            const int elsewhere = 4 * ((u.tetrode + 1) % tetrodes);
            EXPECT_LT(std::abs(spikeHeight(r, truth, u, elsewhere, mode128)), 0.15 * u.peakUv[0] * adcPerUv);
        }
    }
}

TEST(SimSignal, PositionsInputsAndFlagsMatchTheTruth) {
    sim::SimConfig cfg = test::steppedConfig();
    cfg.signal.lights = 2;
    cfg.signal.lightLossPerField = 0.05;
    UnitRig rig(cfg);
    ASSERT_TRUE(rig.bringUp());
    ASSERT_TRUE(rig.startStream(100, 8));
    const Recording r{rig.collect(320)};  // 2 s: 100 fields at 50 per second
    const sim::Truth truth = rig.unit.truth();

    ASSERT_EQ(truth.positions.size(), 100u);
    std::size_t fresh = 0, lost = 0;
    for (std::size_t i = 0; i < r.packets(); ++i) fresh += r.packet(i)[3] == 0x32 ? 1u : 0u;
    EXPECT_EQ(fresh, truth.positions.size());
    for (const auto& p : truth.positions) {
        const std::uint8_t* pk = r.packet(p.packet);
        EXPECT_EQ(pk[3], 0x32);
        EXPECT_EQ(le32(pk + 12), p.frameStamp);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(le16(pk + 16 + 4 * k), p.y[static_cast<std::size_t>(k)]);
            EXPECT_EQ(le16(pk + 18 + 4 * k), p.x[static_cast<std::size_t>(k)]);
        }
        EXPECT_EQ(p.x[2], 1023);  // only two lights on the animal
        lost += p.x[0] == 1023 ? 1u : 0u;
    }
    EXPECT_GT(lost, 0u);

    // Input edges in the truth are exactly the changes of the input bits in the stream.
    std::size_t edge = 0;
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < r.packets(); ++i) {
        const std::uint32_t in = le32(r.packet(i) + 8) & 0x1FFFF;
        for (int line = 1; line <= 17; ++line) {
            const std::uint32_t bit = 1u << (line - 1);
            if ((in ^ previous) & bit) {
                ASSERT_LT(edge, truth.inputs.size());
                EXPECT_EQ(truth.inputs[edge].packet, i);
                EXPECT_EQ(truth.inputs[edge].line, line);
                EXPECT_EQ(truth.inputs[edge].rising, (in & bit) != 0);
                ++edge;
            }
        }
        previous = in;
    }
    EXPECT_EQ(edge, truth.inputs.size());
    EXPECT_GT(edge, 4u);
    EXPECT_EQ(rig.regs.ReadDigitalInputs(), previous & 0xFFFF);

    rig.regs.WriteDigitalOutputs(0x8001);
    const Recording next{rig.collect(1)};
    EXPECT_EQ(le16(next.packet(0) + 416), 0x8001);
}

TEST(SimSignal, HalfMarkerAlternatesIn128ChannelMode) {
    UnitRig rig;
    ASSERT_TRUE(rig.bringUp(true));
    ASSERT_TRUE(rig.startStream(100, 8));
    const Recording r{rig.collect(4)};
    for (std::size_t i = 0; i < r.packets(); ++i) {
        const std::uint8_t flags = r.packet(i)[3];
        EXPECT_EQ((flags & 0x04) != 0, i % 2 == 1) << i;
        EXPECT_EQ(flags & 0xF0, 0x40);
    }
}

}  // namespace
}  // namespace zorv
