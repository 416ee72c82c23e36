/*
 * Drives the simulated unit through the USB streaming and register paths: each test builds a
 * UnitRig, brings the unit up, starts a stream of fixed-size packet blocks into a ring and reads
 * whole blocks back through rig.reader, checking the packet counters. The configured clock decides
 * when blocks appear: stepped by default, where only step(n) produces them, or Fast or RealTime,
 * where they come on their own.
 */
#include "unit_rig.h"

#include <gtest/gtest.h>

#include <thread>

namespace zorv {
namespace {

using test::UnitRig;

sim::SimConfig clocked(sim::ClockMode mode) {
    sim::SimConfig c;
    c.clock = mode;
    return c;
}

// Every packet of a block carries the next counter value.
void expectContinuous(const std::uint8_t* block, int packets, std::uint32_t first) {
    // Packets sit kRawPacketBytes apart and packet i must carry first + i. ASSERT_EQ returns from
    // this helper only, so the caller goes on after a mismatch.
    for (int i = 0; i < packets; ++i)
        ASSERT_EQ(test::packetCounter(block + static_cast<std::size_t>(i) * kRawPacketBytes), first + static_cast<std::uint32_t>(i));
}

// Each case is packets per block, blocks in the ring and blocks read, and every case wraps its
// ring: 150 blocks through a ring of 4 wrap it 37 times.
TEST(SimStreaming, BlocksArriveWholeAndInOrderAcrossRingWraps) {
    const struct {
        int packets, ringBlocks, blocks;
    } cases[] = {{1, 64, 400}, {7, 4, 150}, {100, 16, 80}};
    for (const auto& c : cases) {
        UnitRig rig(clocked(sim::ClockMode::Fast));
        ASSERT_TRUE(rig.bringUp());
        std::atomic<std::uint64_t> consumed{0};
        // The clock gets the reader's count and a lead of one block less than the ring, and the
        // zero-loss check below rests on that pacing.
        rig.unit.paceFastClock(&consumed, static_cast<std::uint32_t>(c.ringBlocks - 1));
        ASSERT_TRUE(rig.startStream(c.packets, c.ringBlocks));
        std::vector<std::uint8_t> block(rig.blockBytes);
        for (int k = 0; k < c.blocks; ++k) {
            while (!rig.reader->next(block.data())) rig.listenEvent.waitFor(std::chrono::milliseconds(50));
            consumed.store(rig.reader->blocksRead());
            // Block k starts at counter k * packets, so block 3 of 7-packet blocks starts at 21.
            expectContinuous(block.data(), c.packets, static_cast<std::uint32_t>(k * c.packets));
        }
        EXPECT_EQ(rig.reader->blocksLost(), 0u);
        EXPECT_TRUE(rig.stopStream());
    }
}

TEST(SimStreaming, SlowConsumerCountsLostBlocksAndNeverGetsATornOne) {
    {
        // Stepped: ten blocks into a ring of four; the reader keeps the three intact ones.
        UnitRig rig;
        ASSERT_TRUE(rig.bringUp());
        ASSERT_TRUE(rig.startStream(100, 4));
        EXPECT_EQ(rig.unit.step(10), 10);
        std::vector<std::uint8_t> block(rig.blockBytes);
        ASSERT_TRUE(rig.reader->next(block.data()));
        // Three of the ten blocks survive in the ring of four, so seven are lost and the oldest
        // survivor, block 7, starts at 7 * 100 = 700.
        EXPECT_EQ(rig.reader->blocksLost(), 7u);
        expectContinuous(block.data(), 100, 700);
    }
    {
        // Fast clock against a consumer that dawdles: losses are counted, blocks stay whole.
        UnitRig rig(clocked(sim::ClockMode::Fast));
        ASSERT_TRUE(rig.bringUp());
        ASSERT_TRUE(rig.startStream(20, 4));
        std::vector<std::uint8_t> block(rig.blockBytes);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Runs until a hundred blocks are taken and a loss is seen, but never past 20 s, so a
        // producer that never overruns fails the check below instead of hanging.
        for (int taken = 0; (taken < 100 || rig.reader->blocksLost() == 0) && std::chrono::steady_clock::now() < until;) {
            if (!rig.reader->next(block.data())) {
                rig.listenEvent.waitFor(std::chrono::milliseconds(1));
                continue;
            }
            ++taken;
            // After losses a block's start is unknown, so each block is checked against its own
            // first counter, and a gap inside it would mean a torn block.
            expectContinuous(block.data(), 20, test::packetCounter(block.data()));
            // The 5 ms pause every fifth block lets the fast clock overrun the four-block ring.
            if (taken % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_GT(rig.reader->blocksLost(), 0u);
        EXPECT_TRUE(rig.stopStream());
    }
}

TEST(SimStreaming, RefusesStartsThatBreakTheContract) {
    UnitRig rig;
    ASSERT_TRUE(rig.bringUp());
    StreamProgress progress;
    AutoResetEvent event;
    std::vector<std::uint8_t> ring(432 * 100 * 4);
    // Refused are 0 packets, 101 packets and a ring one 432-byte packet short of four whole blocks
    // of 100; the last call meets every condition and is accepted.
    EXPECT_FALSE(rig.usb.StartStreaming(event, static_cast<std::uint32_t>(ring.size()), ring.data(), progress, 0));
    EXPECT_FALSE(rig.usb.StartStreaming(event, static_cast<std::uint32_t>(ring.size()), ring.data(), progress, 101));
    EXPECT_FALSE(rig.usb.StartStreaming(event, static_cast<std::uint32_t>(ring.size() - 432), ring.data(), progress, 100));
    EXPECT_TRUE(rig.usb.StartStreaming(event, static_cast<std::uint32_t>(ring.size()), ring.data(), progress, 100));
    // Nothing flows until the DSPs are told to stream packets.
    EXPECT_EQ(rig.unit.step(3), 0);
}

TEST(SimStreaming, UnplugEndsTheStreamAndReplugStartsFromTheLoader) {
    UnitRig rig(clocked(sim::ClockMode::RealTime));
    ASSERT_TRUE(rig.bringUp());
    ASSERT_TRUE(rig.startStream(100, 64));
    ASSERT_TRUE(rig.listenEvent.waitFor(std::chrono::seconds(2)));
    const int removals = rig.removals;
    rig.unit.unplug();
    StreamCounters counters;
    // The running state is no longer 1, while the counters still show transfers that completed
    // before the unplug.
    EXPECT_NE(rig.usb.CurrentRunningState(counters), 1);
    EXPECT_GT(counters.successes, 0);
    rig.usb.PumpNotices();
    EXPECT_EQ(rig.removals, removals + 1);
    EXPECT_TRUE(rig.stopStream());  // stopping after removal still completes

    const int arrivals = rig.arrivals;
    rig.unit.plug();
    rig.usb.PumpNotices();
    EXPECT_EQ(rig.arrivals, arrivals + 1);
    EXPECT_EQ(rig.usb.DeviceName(), "ZorvUSBLdr");
    EXPECT_FALSE(rig.unit.dspsStarted());
}

TEST(SimDevice, GainWordsReachTheChannelTheyNameOnEachVariant) {
    for (auto variant : {sim::Variant::Full, sim::Variant::Reduced}) {
        sim::SimConfig cfg = test::steppedConfig();
        cfg.variant = variant;
        UnitRig rig(cfg);
        ASSERT_TRUE(rig.bringUp());
        const bool reduced = variant != sim::Variant::Full;
        // GainValue packs the channel's place in its slot with a gain of 100 * (c + 1), so channel
        // 5 should read back 600.
        const ChannelTable table = SelectChannelDspTable(false, reduced);
        for (int c = 0; c < 64; ++c) {
            rig.regs.SetRegister(table[static_cast<std::size_t>(c)], reg::Gain,
                                 GainValue(chanInSlot(c, false, reduced), 100 * (c + 1)));
        }
        for (int c = 0; c < 64; ++c) EXPECT_EQ(rig.unit.channelGain(c), 100 * (c + 1)) << c;
    }
    UnitRig rig128;
    ASSERT_TRUE(rig128.bringUp(true));
    const ChannelTable& t = ChannelDspTableConstants();
    for (int c = 0; c < 128; ++c)
        rig128.regs.SetRegister(t[static_cast<std::size_t>(128 + c)], reg::Gain, GainValue(chanInSlot(c, true, false), 100 * (c + 1)));
    for (int c = 0; c < 128; ++c) EXPECT_EQ(rig128.unit.channelGain(c), 100 * (c + 1)) << c;
}

TEST(SimDevice, InjectedLossShowsAsCounterJumps) {
    UnitRig rig;
    ASSERT_TRUE(rig.bringUp());
    ASSERT_TRUE(rig.startStream(100, 8));
    // Drops five packets from packet 40 of block 1 and two whole blocks from block 3; the counters
    // read jump over them.
    rig.unit.injectPacketLoss(1, 40, 5);
    rig.unit.injectBlockLoss(3, 2);
    const auto data = rig.collect(4);
    const auto counter = [&](int packet) { return test::packetCounter(data.data() + static_cast<std::size_t>(packet) * 432); };
    EXPECT_EQ(counter(139), 139u);
    EXPECT_EQ(counter(140), 145u);  // five packets lost inside block 1
    EXPECT_EQ(counter(299), 304u);
    EXPECT_EQ(counter(300), 305u + 200u);  // blocks 3 and 4 lost before block 3 was sent
    // Five packets plus two blocks of 100.
    EXPECT_EQ(rig.unit.truth().lostPackets, 205u);
}

}  // namespace
}  // namespace zorv
