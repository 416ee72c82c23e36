// Sweep capture on hand-made packets: lengths, the pre-trigger part, the trigger time and
// the level trigger's re-triggering after each hand-over.
#include "ep/ep_capture.h"
#include "packets/raw_packet.h"
#include "settings/system_setup.h"
#include "support/fake_acquisition_context.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorv {
namespace {

// Packets whose channel word 5 counts samples (upper byte = sample index mod 256), with
// a marker or input bits where asked.
struct Stream {
    std::vector<std::uint8_t> bytes;
    std::uint32_t samples = 0;
    void add(int packets, bool marker = false, std::uint16_t inputs = 0) {
        for (int p = 0; p < packets; ++p) {
            std::vector<std::uint8_t> pk(kRawPacketBytes, 0);
            for (int j = 0; j < 3; ++j) pk[static_cast<std::size_t>(32 + 128 * j + 2 * 5 + 1)] = static_cast<std::uint8_t>((samples++ & 0xFF) ^ 0x80);
            if (marker) pk[418] = 1;
            pk[8] = static_cast<std::uint8_t>(inputs), pk[9] = static_cast<std::uint8_t>(inputs >> 8);
            bytes.insert(bytes.end(), pk.begin(), pk.end());
        }
    }
};

EpCaptureConfig Config(int waveformMs, int pretrigMs, bool onStimulator = true) {
    SystemSetup s;
    s.waveform_period = static_cast<std::uint16_t>(waveformMs);
    s.pretrig_period = static_cast<std::uint16_t>(pretrigMs);
    s.fieldtrig = onStimulator ? 1 : 0;
    return EpCaptureConfig::From(s, 5);
}

void Feed(EpCapture& c, const Stream& s, test::FakeAcquisitionContext& ctx, std::uint32_t perBlock = 100) {
    const std::uint32_t packets = static_cast<std::uint32_t>(s.bytes.size() / kRawPacketBytes);
    for (std::uint32_t at = 0; at < packets; at += perBlock)
        c.OnBlock(s.bytes.data() + at * kRawPacketBytes, std::min(perBlock, packets - at), ctx);
}

TEST(EpCapture, SweepLengthPretriggerAndTriggerTime) {
    test::FakeAcquisitionContext ctx;
    EpCapture c(Config(20, 5));
    Stream s;
    // A block starting at 1000 ms (16,000 packets); the marker in its packet 10: the
    // trigger is that packet's first sample, 1000 + 30/48 ms -> 1001.
    s.add(16000 + 10);
    s.add(1, true);
    s.add(400);
    Feed(c, s, ctx);
    EpSweep sw;
    ASSERT_TRUE(c.Take(sw));
    ASSERT_EQ(sw.bytes.size(), 960u);
    EXPECT_EQ(sw.timeMs, 1001u);
    const std::uint32_t trigger = 3 * (16000 + 10);
    // 240 samples up to and including the trigger, then the rest in order.
    for (std::size_t k = 0; k < sw.bytes.size(); ++k)
        ASSERT_EQ(sw.bytes[k], (trigger - 239 + k) & 0xFF) << k;
    EXPECT_FALSE(c.Take(sw));
}

TEST(EpCapture, LongPeriodsStopAtTheBufferAndEarlyTriggersSeeSilence) {
    test::FakeAcquisitionContext ctx;
    EpCapture c(Config(100, 5));
    EXPECT_EQ(c.config().samples, 3071);
    Stream s;
    s.add(1, true);  // at the very start: the history is 0 V before the stream
    s.add(1100);
    Feed(c, s, ctx);
    EpSweep sw;
    ASSERT_TRUE(c.Take(sw));
    ASSERT_EQ(sw.bytes.size(), 3071u);
    EXPECT_EQ(sw.bytes[0], 128);
    EXPECT_EQ(sw.bytes[239], 0);  // sample 0, the trigger
    EXPECT_EQ(sw.timeMs, 0u);
}

TEST(EpCapture, LevelTriggerRetriggersOnlyAfterEachHandOver) {
    test::FakeAcquisitionContext ctx;
    SystemSetup st;
    st.waveform_period = 4;
    st.pretrig_period = 1;
    st.fieldtrig = 0;
    st.extin_bit = 3;
    st.extin_edge = 0;  // the line clear: true all the time
    EpCapture c(EpCaptureConfig::From(st, 5));
    Stream s;
    s.add(1000);
    Feed(c, s, ctx);
    // One sweep waits; no other is captured over it.
    EXPECT_EQ(ctx.posts.count(WM_EP_CAPTURED), 1);
    EpSweep first, second;
    ASSERT_TRUE(c.Take(first));
    Stream more;
    more.samples = s.samples;
    more.add(1000);
    Feed(c, more, ctx);
    ASSERT_TRUE(c.Take(second));
    EXPECT_EQ(ctx.posts.count(WM_EP_CAPTURED), 2);
    EXPECT_GT(second.timeMs, first.timeMs);
    // Line 3 set: never a trigger with edge 0.
    EpCapture quiet(EpCaptureConfig::From(st, 5));
    Stream high;
    high.add(1000, false, 0x0004);
    Feed(quiet, high, ctx);
    EXPECT_FALSE(quiet.pending());
}

}  // namespace
}  // namespace zorv
