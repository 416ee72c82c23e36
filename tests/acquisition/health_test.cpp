// The health figures: their ranges, the monitor's rates and disk, the warnings that come
// once and before any loss (a slow consumer on the simulated unit fills the ring), and the
// file a trial keeps.
#include "acquisition/health.h"
#include "hardware/unit_rig.h"
#include "support/collecting_sink.h"

#include <gtest/gtest.h>

#include <thread>

namespace zorv::test {
namespace {

TEST(Health, LevelsFollowTheStatedRanges) {
    struct Case {
        double ring, busy;
        std::optional<double> minutes;
        std::uint64_t lost;
        HealthLevel expected;
    };
    const Case cases[] = {
        {0.0, 0.0, std::nullopt, 0, HealthLevel::Good},  {0.249, 0.49, 30.5, 0, HealthLevel::Good},
        {0.25, 0.1, 100, 0, HealthLevel::Watch},         {0.1, 0.5, 100, 0, HealthLevel::Watch},
        {0.1, 0.1, 30, 0, HealthLevel::Watch},           {0.5, 0.1, 100, 0, HealthLevel::Bad},
        {0.1, 0.8, 100, 0, HealthLevel::Bad},            {0.1, 0.1, 10, 0, HealthLevel::Bad},
        {0.0, 0.0, std::nullopt, 1, HealthLevel::Bad},
    };
    for (const Case& c : cases) {
        HealthFigures f;
        f.ringFill = c.ring;
        f.busyShare = c.busy;
        f.minutesLeft = c.minutes;
        f.packetsLost = c.lost;
        EXPECT_EQ(WorstLevel(f), c.expected) << c.ring << " " << c.busy << " " << c.minutes.value_or(-1) << " " << c.lost;
    }
}

// Rates come from the change between samples; minutes left from the disk and the rate the
// files grow (the stream's rate when they do not say); each warning is said once.
TEST(Health, MonitorRatesDiskAndWarningsOnce) {
    AcquisitionStatus st;
    HealthMonitor m("/data", 43200);
    std::uint64_t free = 6'912'000ull * 60 * 40;  // 40 minutes at the raw rate
    m.diskFree = [&](const std::string& folder) -> std::optional<std::uint64_t> {
        EXPECT_EQ(folder, "/data");
        return free;
    };
    const auto t0 = HealthMonitor::Clock::now();
    m.Sample(st, t0);
    st.blocksTaken = 160;            // one second of stream
    st.bytesWritten = 6'912'000;
    HealthFigures f = m.Sample(st, t0 + std::chrono::seconds(1));
    EXPECT_DOUBLE_EQ(f.dataRate, 6'912'000.0);
    ASSERT_TRUE(f.minutesLeft);
    EXPECT_NEAR(*f.minutesLeft, 40.0, 1e-9);
    EXPECT_EQ(DiskLevel(f.minutesLeft), HealthLevel::Good);

    HealthWarnings w;
    EXPECT_TRUE(w.Check(f).empty());
    free = 6'912'000ull * 60 * 9;  // the disk is read again after five seconds
    st.blocksTaken = 160 * 7;
    st.bytesWritten = 6'912'000ull * 7;
    f = m.Sample(st, t0 + std::chrono::seconds(7));
    ASSERT_TRUE(f.minutesLeft);
    EXPECT_NEAR(*f.minutesLeft, 9.0, 1e-9);
    auto said = w.Check(f);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("about 9 minutes of recording are left"), std::string::npos) << said[0];
    EXPECT_TRUE(w.Check(f).empty());
    EXPECT_NE(HealthLine(f).find("6.91 MB/s"), std::string::npos) << HealthLine(f);
}

// A consumer slower than the stream: the ring's fill rises block by block, the warning
// is said while nothing is lost yet, and the loss that follows is counted in packets.
TEST(Health, ASlowConsumerIsWarnedOfBeforeAnyLoss) {
    struct Slow final : BlockConsumer {
        std::atomic<bool> slow{true};
        void OnBlock(const std::uint8_t*, std::uint32_t, AcquisitionContext&) override {
            if (slow.load()) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    };
    auto slow = std::make_shared<Slow>();
    UnitRig rig;
    ASSERT_TRUE(rig.bringUp());
    rig.regs.SetRegister(kTargetMaster, reg::StreamFormat, 1);
    rig.regs.SetRegister(kTargetMaster, reg::Streaming, 1);
    CollectingSink sink;
    AcquisitionStatus status;
    ListenerConfig c;
    c.usbPackets = 100;
    c.counterEnd = 100'000'000;
    StreamListener listener(rig.usb, sink, status, c, {slow});
    ASSERT_TRUE(listener.Start(StreamListener::RingBlocks(c, 64)));

    HealthMonitor monitor("", 43200);
    monitor.diskFree = [](const std::string&) { return std::nullopt; };
    HealthWarnings warnings;
    std::optional<std::uint64_t> lostWhenWarned;
    std::uint32_t peakSeen = 0;
    for (int i = 0; i < 5000 && status.packetsLost.load() == 0; ++i) {
        ASSERT_EQ(rig.unit.step(1), 1);
        const HealthFigures f = monitor.Sample(status, HealthMonitor::Clock::now());
        peakSeen = std::max(peakSeen, status.ringFillPermille.load());
        for (const auto& w : warnings.Check(f))
            if (w.find("falling behind") != std::string::npos && !lostWhenWarned) lostWhenWarned = f.packetsLost;
    }
    slow->slow = false;  // the rest drains at once
    listener.Stop();
    ASSERT_TRUE(lostWhenWarned) << "no warning; peak fill " << peakSeen;
    EXPECT_EQ(*lostWhenWarned, 0u);
    EXPECT_GE(peakSeen, 500u);
    EXPECT_GE(status.ringPeakPermille.load(), peakSeen);
    EXPECT_GT(status.packetsLost.load(), 0u);
    EXPECT_EQ(status.packetsLost.load() % 100, 0u);  // whole blocks went
    EXPECT_GT(status.busyPeakPermille.load(), 500u);
}

TEST(Health, TheTrialFileReadsBackAndJunkIsIgnored) {
    HealthFigures f;
    f.seconds = 120;
    f.ringFillPeak = 0.123;
    f.busyPeak = 0.04;
    f.dataRate = 6912000;
    f.packetsLost = 300;
    f.lossEvents = 2;
    f.diskFree = 5'000'000'000;
    const std::string text = FormatHealthFile(f);
    EXPECT_NE(text.find("packets_lost 300\r\n"), std::string::npos);
    const auto lines = ParseHealthFile(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), (std::pair<std::string, std::string>{"duration_s", "120.0"}));
    EXPECT_EQ(lines.back(), (std::pair<std::string, std::string>{"health", "bad"}));
    EXPECT_TRUE(ParseHealthFile("\x01\x02 x\nKEY value\n nothing\n").empty());
}

}  // namespace
}  // namespace zorv::test
