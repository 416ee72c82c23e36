// The acquisition thread with the raw recording's consumers on the simulated unit: every
// block in order into the file, the end after exactly the requested packets, one end
// notice however it comes, losses counted, and a full disk ending the trial with a
// readable file. Two consumers on one listener both see every block.
#include "acquisition/display_feed.h"
#include "packets/raw_file.h"
#include "hardware/unit_rig.h"
#include "recording/BufListen.h"
#include "support/collecting_sink.h"
#include "support/fake_acquisition_context.h"

#include <csignal>
#include <sys/resource.h>

namespace zorv::test {
namespace {

// What a raw trial asks of the listener and its consumers.
struct RawTrialConfig : ListenerConfig {
    std::string rawFile;
    bool remoteStop = false;
    int remoteStopChan = 14;
};

struct ListenerRig {
    UnitRig rig;
    CollectingSink sink;
    AcquisitionStatus status;
    std::unique_ptr<StreamListener> listener;

    RawTrialConfig config(std::uint64_t packets) {
        RawTrialConfig c;
        c.usbPackets = 100;
        c.counterEnd = packets;
        c.rawFile = rig.file("data.bin");
        return c;
    }

    // gate: the script's start, when counting waits for it; more: consumers after the raw ones.
    bool start(const RawTrialConfig& c, std::function<bool()> gate = {}, BlockConsumers more = {}) {
        if (!rig.bringUp()) return false;
        rig.regs.SetRegister(kTargetMaster, reg::StreamFormat, 1);
        rig.regs.SetRegister(kTargetMaster, reg::Streaming, 1);
        BlockConsumers consumers{std::make_shared<RawFileWriter>(c.rawFile)};
        if (c.remoteStop) consumers.push_back(std::make_shared<RemoteStop>(c.remoteStopChan));
        ListenerConfig lc = c;
        if (gate) {
            lc.countingGated = true;
            consumers.push_back(std::make_shared<CountingGate>(std::move(gate)));
        }
        for (auto& m : more) consumers.push_back(m);
        listener = std::make_unique<StreamListener>(rig.usb, sink, status, lc, std::move(consumers));
        return listener->Start(StreamListener::RingBlocks(c, 256));
    }

    // Steps the unit one block at a time and lets the thread take each one.
    void feed(int blocks) {
        for (int i = 0; i < blocks; ++i) {
            const auto before = status.blocksTaken.load();
            ASSERT_EQ(rig.unit.step(1), 1);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (status.blocksTaken.load() == before && std::chrono::steady_clock::now() < deadline &&
                   sink.count(WM_RECORDING_END) == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // Steps until the end notice (at most `limit` blocks).
    int feedUntilEnd(int limit) {
        int n = 0;
        while (sink.count(WM_RECORDING_END) == 0 && n < limit) {
            feed(1);
            ++n;
        }
        return n;
    }
};

TEST(BufferListener, RecordsExactlyTheRequestedPacketsInOrder) {
    ListenerRig r;
    ASSERT_TRUE(r.start(r.config(1000)));
    EXPECT_EQ(r.feedUntilEnd(50), 10);
    r.feed(5);  // the unit streams on until stopped; nothing more is written
    r.listener->Stop();
    EXPECT_EQ(r.sink.count(WM_RECORDING_END), 1);
    EXPECT_FALSE(r.status.failed.load());

    const std::string data = readFile(r.rig.file("data.bin"));
    ASSERT_EQ(data.size(), 1000u * kRawPacketBytes);
    for (std::size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(packetCounter(reinterpret_cast<const std::uint8_t*>(data.data()) + i * kRawPacketBytes), i);
    EXPECT_EQ(r.status.lossEvents.load(), 0u);
    EXPECT_EQ(r.status.elapsedMs.load(), 62);  // 62.5 ms, ties to even
    EXPECT_EQ(r.status.packetsCounted.load(), 1000u);
    // One redraw request, since the window never said it had drawn.
    EXPECT_EQ(r.sink.count(WM_RAW_STATUS_UPDATE), 1);
}

TEST(BufferListener, AtTheReducedRateABlockIsTwiceAsLong) {
    ListenerRig r;
    auto c = r.config(8000);  // one second at 8,000 packets/s
    c.format.reducedRate = true;
    ASSERT_TRUE(r.start(c));
    r.feed(1);
    EXPECT_EQ(r.status.elapsedMs.load(), 12);  // 12.5 ms, ties to even
    EXPECT_EQ(r.feedUntilEnd(200), 79);
    r.listener->Stop();
    EXPECT_EQ(r.status.elapsedMs.load(), 1000);
}

TEST(BufferListener, ZeroPacketsEndsAfterOneBlock) {
    ListenerRig r;
    ASSERT_TRUE(r.start(r.config(0)));
    EXPECT_EQ(r.feedUntilEnd(5), 1);
    r.feed(3);
    r.listener->Stop();
    EXPECT_EQ(r.sink.count(WM_RECORDING_END), 1);
    EXPECT_EQ(readFile(r.rig.file("data.bin")).size(), 100u * kRawPacketBytes);
}

TEST(BufferListener, LostBlocksAreCountedAndTheRestKept) {
    ListenerRig r;
    ASSERT_TRUE(r.start(r.config(2000)));
    r.rig.unit.injectBlockLoss(5, 2);
    r.rig.unit.injectPacketLoss(12, 40, 3);
    r.feedUntilEnd(50);
    r.listener->Stop();
    EXPECT_EQ(r.status.lossEvents.load(), 2u);
    EXPECT_EQ(readFile(r.rig.file("data.bin")).size(), 2000u * kRawPacketBytes);
}

TEST(BufferListener, RemoteStopPostsOneEndAtTheFirstBlockWithTheLineSet) {
    ListenerRig r;
    auto c = r.config(16000 * 60);
    c.remoteStop = true;
    c.remoteStopChan = 3;
    ASSERT_TRUE(r.start(c));
    const int blocks = r.feedUntilEnd(2000);
    r.feed(200);  // the line may stay set: still one notice
    r.listener->Stop();
    EXPECT_EQ(r.sink.count(WM_RECORDING_END), 1);
    // The truth says when line 3 first went high; the end came with the block holding it.
    std::uint64_t firstHigh = 0;
    for (const auto& e : r.rig.unit.truth().inputs)
        if (e.line == 3 && e.rising) {
            firstHigh = e.packet;
            break;
        }
    EXPECT_GT(firstHigh, 0u);
    EXPECT_EQ(static_cast<std::uint64_t>(blocks), firstHigh / 100 + 1);
}

TEST(BufferListener, CountingWaitsForTheScriptButTheFileTakesEveryBlock) {
    ListenerRig r;
    auto c = r.config(500);
    std::atomic<int> asked{0};
    ASSERT_TRUE(r.start(c, [&] { return ++asked > 3; }));
    EXPECT_EQ(r.feedUntilEnd(50), 4 + 5);
    r.listener->Stop();
    EXPECT_EQ(readFile(r.rig.file("data.bin")).size(), 900u * kRawPacketBytes);
    EXPECT_EQ(r.status.elapsedMs.load(), 31);  // 500 packets counted: 31.25 ms
}

TEST(BufferListener, AFullDiskEndsTheTrialWithAReasonAndWholePackets) {
    ListenerRig r;
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 100000;  // 231 packets and a bit
    ::setrlimit(RLIMIT_FSIZE, &small);
    ASSERT_TRUE(r.start(r.config(5000)));
    r.feedUntilEnd(60);
    r.listener->Stop();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_EQ(r.sink.count(WM_RECORDING_END), 1);
    EXPECT_TRUE(r.status.failed.load());
    EXPECT_NE(r.sink.posts().back().text.find("Writing the raw data file failed"), std::string::npos);
    const auto size = readFile(r.rig.file("data.bin")).size();
    EXPECT_EQ(size % kRawPacketBytes, 0u);
    EXPECT_GE(size, 200u * kRawPacketBytes);
}

TEST(BufferListener, AnUncreatableFileRefusesTheStartWithoutStreaming) {
    ListenerRig r;
    auto c = r.config(100);
    c.rawFile = r.rig.file("no-such-folder/data.bin");
    EXPECT_FALSE(r.start(c));
    EXPECT_TRUE(r.status.failed.load());
    EXPECT_NE(r.status.failureText().find("Cannot create the raw data file"), std::string::npos);
    EXPECT_FALSE(r.listener->running());
}

using FakeContext = FakeAcquisitionContext;

TEST(RemoteStop, APulseShorterThanABlockStopsTheTrial) {
    struct Case {
        int pulseAt;  // packet of the block with the line set, -1 for none
        int ends;
    } cases[] = {{-1, 0}, {0, 1}, {50, 1}, {99, 1}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> block(100 * kRawPacketBytes, 0);
        if (c.pulseAt >= 0) block[static_cast<std::size_t>(c.pulseAt) * kRawPacketBytes + 8] = 0x04;  // line 3
        FakeContext ctx;
        RemoteStop stop(3);
        stop.OnBlock(block.data(), 100, ctx);
        EXPECT_EQ(ctx.ends, c.ends) << c.pulseAt;
    }
}

// Sees every block the listener takes, in order.
struct BlockLog final : BlockConsumer {
    std::vector<std::uint32_t> firstCounters;
    void OnBlock(const std::uint8_t* block, std::uint32_t, AcquisitionContext&) override {
        firstCounters.push_back(RawPacket(block).packetCounter());
    }
};

TEST(BufferListener, EveryConsumerSeesEveryBlockAndTheFeedKeepsTheLatest) {
    ListenerRig r;
    auto first = std::make_shared<BlockLog>(), second = std::make_shared<BlockLog>();
    DisplayFeed feed(1000);
    feed.Reset(StreamFormat{});
    ASSERT_TRUE(r.start(r.config(3000), {}, {first, second, std::make_shared<DisplayFeedWriter>(feed)}));
    r.rig.unit.injectBlockLoss(7, 1);
    r.feedUntilEnd(60);
    r.listener->Stop();
    ASSERT_EQ(first->firstCounters.size(), 30u);
    EXPECT_EQ(first->firstCounters, second->firstCounters);
    EXPECT_EQ(first->firstCounters[7], 800u);  // the lost block is not seen by anyone

    // The feed holds the last 1,000 packets; a reader that starts late skips the rest.
    EXPECT_EQ(feed.Written(), 3000u);
    DisplayFeed::Cursor cursor;
    std::vector<std::int16_t> frames(200 * DisplayFeed::kWordsPerPacket);
    std::vector<FeedPacketInfo> info(200);
    EXPECT_EQ(feed.Read(cursor, 200, frames.data(), info.data()), 200u);
    EXPECT_EQ(cursor.skipped, 2000u);
    const std::string data = readFile(r.rig.file("data.bin"));
    const auto* lastPacket = reinterpret_cast<const std::uint8_t*>(data.data()) + 2000u * kRawPacketBytes;
    EXPECT_EQ(info[0].counter, RawPacket(lastPacket).packetCounter());
    EXPECT_EQ(frames[5], RawPacket(lastPacket).word(0, 5));
    EXPECT_EQ(frames[DisplayFeed::kWordsPerPacket + 64 + 9], RawPacket(lastPacket + kRawPacketBytes).word(1, 9));
}

}  // namespace
}  // namespace zorv::test
