// The simulated unit's oscilloscope as the program reads it: the settings sent by the
// station's apply entries, the frame poll and block reads of the host's scope words, and
// the host's block decoder, over a unit brought up as the program brings it up.
#include "scope/scope_traces.h"
#include "support/station_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <vector>

namespace zorv::test {
namespace {

constexpr std::uint32_t kBlock = 432;

// A quiet unit (no units, noise or LFP) with a 730 Hz tone on channel 2's electrode: the
// default band passes it, and 960 samples are not a whole number of its periods.
sim::SimConfig toneOnChannel2() {
    sim::SimConfig c = steppedSim();
    c.signal.unitsPerTetrode = 0;
    c.signal.noiseUv = 0;
    c.signal.thetaUv = 0;
    c.signal.toneHz = 730;
    c.signal.toneUv = 300;
    c.signal.toneElectrodes = {2};
    return c;
}

struct ScopeStation : StationFixture {
    ScopeStation() : StationFixture(toneOnChannel2()) {
        EXPECT_TRUE(bringUp());
        // As the main window does before it shows the scope: its stream, streaming on.
        unit().registers().SetRegister(kTargetMaster, reg::StreamFormat, 0);
        unit().registers().SetRegister(kTargetMaster, reg::Streaming, 1);
        s().slot_chan = {0, 1, 2, 3, -1, 4, 5, 6, 7, -1};
        station->Apply(SettingGroup::ScopeSlots);
    }
    // The next whole sweep as the scope's timer reads and decodes it.
    std::optional<TraceRing> sweep() {
        const TraceLayout layout = TraceLayoutFor(ScopeKind::SingleUnit, 0, s().slot_chan);
        for (int i = 0; i < 100; ++i) {
            if (!unit().scope().FrameReady()) {
                device.step(1);
                continue;
            }
            std::vector<std::uint8_t> blocks(kBlock * 96);
            if (unit().scope().ReadFrameBlocks(blocks.data(), 96, true) != 96) return std::nullopt;
            TraceRing ring;
            std::array<std::int32_t, kScopeSlots> last{};
            last.fill(32);
            for (std::size_t b = 0; b < 96; ++b) DecodeScopeBlock(blocks.data() + kBlock * b, ring, layout, last);
            return ring;
        }
        return std::nullopt;
    }
};

using Points = std::array<std::int32_t, 960>;

// The largest distance between two traces, point by point.
int apart(const Points& a, const Points& b) {
    int d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

// The most a trace moves from one point to the next.
int steepest(const Points& a) {
    int d = 0;
    for (std::size_t i = 1; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - a[i - 1]));
    return d;
}

TEST(SimScopeStation, TheToneShowsInItsSlotAndATriggerHoldsItStill) {
    ScopeStation f;
    // The default time base: 2 ms a division, one sample a point.
    ASSERT_EQ(f.s().sweeprate, 3);
    auto first = f.sweep();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->written, 959);
    const auto& tone = first->points[2];
    EXPECT_GE(*std::max_element(tone.begin(), tone.end()) - *std::min_element(tone.begin(), tone.end()), 40);
    for (int slot : {0, 1, 3, 5, 6, 7, 8}) {
        const auto& flat = first->points[static_cast<std::size_t>(slot)];
        EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [](std::int32_t y) { return y == 32; })) << slot;
    }
    // Free-running sweeps catch the tone wherever it is.
    auto second = f.sweep();
    ASSERT_TRUE(second);
    const int step = steepest(first->points[2]);
    EXPECT_GT(apart(second->points[2], first->points[2]), 2 * step);

    // Triggered on the tone's channel as it rises through a level: every sweep alike, the
    // crossing at the trigger point.
    f.s().trigger_chan = 2;
    f.station->Apply(SettingGroup::TriggerChannel);
    f.s().threshold = 2000;
    f.station->Apply(SettingGroup::Threshold);
    f.s().trig_point = 3;
    f.station->Apply(SettingGroup::TriggerPoint);
    f.station->SetScopeTrigger(ScopeTrigger::Signal);
    std::optional<TraceRing> held;
    for (int i = 0; i < 3; ++i) {
        auto r = f.sweep();
        ASSERT_TRUE(r) << i;
        const auto& y = r->points[2];
        EXPECT_LT(y[288], y[287]) << i;  // rising: higher on the screen
        EXPECT_LE(y[288], 30) << i;      // 2,000 above the midline: two pixels up
        // Sweeps differ only by where the samples fall within the tone's period: less than
        // a sample's movement (and a pixel of rounding).
        if (held) {
            EXPECT_LE(apart(y, held->points[2]), step + 1) << i;
        }
        held = r;
    }
}

TEST(SimScopeStation, ASlowSweepReachesTheHostBlockByBlock) {
    ScopeStation f;
    // 1 s a division: 500 samples a point, a block every 5,000 samples. A step of the
    // stepped clock is 100 packets, 300 samples.
    f.s().sweeprate = 500;
    f.station->Apply(SettingGroup::Sweep);
    int steps = 0;
    while (!f.unit().scope().FrameReady() && steps < 20) {
        f.device.step(1);
        ++steps;
    }
    EXPECT_EQ(steps, 17);  // the first block is made within the 17th step
    std::vector<std::uint8_t> block(kBlock);
    ASSERT_EQ(f.unit().scope().ReadFrameBlocks(block.data(), 1, false), 1);
    // The host's later ticks read without polling; the unit answers at once, with a block
    // only when one is made.
    int blocks = 1, empty = 0;
    for (int i = 0; i < 51; ++i) {
        f.device.step(1);
        if (f.unit().usb().BulkInRead(block.data(), kBlock) == kBlock) ++blocks;
        else ++empty;
    }
    EXPECT_EQ(blocks, (17 + 51) * 300 / 5000);
    EXPECT_EQ(empty, 51 - (blocks - 1));
}

}  // namespace
}  // namespace zorv::test
