// The software scope feed on hand-built packets: decimation, the software trigger and
// where it puts the trigger instant, the hand-over to the display, and flow control.
#include "scope/software_feed.h"
#include "hardware/packet_builder.h"
#include "support/fake_acquisition_context.h"

#include <gtest/gtest.h>

#include <functional>

namespace zorv {
namespace {

using Context = test::FakeAcquisitionContext;

constexpr int kChannel = 9;  // shown in slot 2
constexpr int kSlot = 2;

struct Rig {
    SoftwareScopeFeed feed;
    Context ctx;
    SoftwareFeedSettings s;
    std::uint64_t sampleIndex = 0;
    std::uint32_t counter = 0;

    Rig() {
        std::array<int, kScopeSlots> channels{};
        channels.fill(-1);
        channels[kSlot] = kChannel;
        s.enabled = true;
        s.slotChannels = channels;
        s.layout = TraceLayoutFor(ScopeKind::SingleUnit, 0, channels);
        s.triggerChannel = kChannel;
    }
    void start() {
        feed.Publish(s);
        feed.OnStart(ctx);
    }
    // 64-channel packets: the sample of kChannel is signal(n) for sample n.
    void run(int packets, const std::function<int(std::uint64_t)>& signal) {
        std::vector<test::PacketBuilder> ps;
        for (int k = 0; k < packets; ++k) {
            test::PacketBuilder p;
            p.counter(counter++);
            for (int j = 0; j < 3; ++j)
                p.word(j, s.positions.position(ChannelMode::Channels64, kChannel),
                       static_cast<std::int16_t>(signal(sampleIndex++)));
            ps.push_back(p);
        }
        const auto block = test::concat(ps);
        feed.OnBlock(block.data(), static_cast<std::uint32_t>(packets), ctx);
    }
    int level(const SoftwareSweep& sw, int x) const {
        const int e = x >> sw.zoom.shift;
        return sw.ring.points[kSlot][static_cast<std::size_t>((sw.zoom.offset + e) % sw.ring.length)];
    }
};

TEST(SoftwareFeed, DecimationPerTimeBase) {
    // Points per sweep x samples per point = samples a free-running sweep needs.
    struct Case {
        int sweeprate, samples;
    } cases[] = {{1, 960}, {3, 960}, {4, 2400}, {5, 4800}};
    for (const auto& c : cases) {
        Rig r;
        r.s.sweeprate = c.sweeprate;
        r.start();
        r.run(c.samples / 3 - 1, [](auto) { return 0; });
        EXPECT_EQ(r.feed.sweepsHandedOver(), 0u) << c.sweeprate;
        r.run(1, [](auto) { return 0; });
        EXPECT_EQ(r.feed.sweepsHandedOver(), 1u) << c.sweeprate;
        EXPECT_EQ(r.ctx.posts.count(SoftwareScopeFeed::kSweepReadyCode), 1);
    }
}

TEST(SoftwareFeed, TheTriggerLandsAtTheTriggerPoint) {
    struct Case {
        int sweeprate, trigPoint;
        bool rate24k;
    } cases[] = {{3, 5, false}, {1, 5, false}, {2, 3, false}, {3, 2, true}, {1, 7, true}};
    for (const auto& c : cases) {
        Rig r;
        r.s.autoTrigger = false;
        r.s.sweeprate = c.sweeprate;
        r.s.trigPoint = c.trigPoint;
        r.s.format.reducedRate = c.rate24k;
        r.start();
        // Low, then a step up at sample 2000.
        r.run(1000, [](std::uint64_t n) { return n < 2000 ? -1000 : 1000; });
        ASSERT_EQ(r.feed.sweepsHandedOver(), 1u) << c.sweeprate << " " << c.trigPoint;
        SoftwareSweep sw;
        ASSERT_TRUE(r.feed.TakeSweep(sw));
        const int x = kDivision * c.trigPoint;
        // The first high point is drawn at the trigger point, the one before it is low.
        EXPECT_LT(r.level(sw, x), 32) << c.sweeprate << " " << c.trigPoint << " " << c.rate24k;
        EXPECT_GT(r.level(sw, x - (1 << sw.zoom.shift)), 32) << c.sweeprate << " " << c.trigPoint;
        EXPECT_EQ(sw.ring.length, c.rate24k ? 480 : 960);
    }
}

TEST(SoftwareFeed, TheTriggerWantsThreeSamplesBelowTheThreshold) {
    Rig r;
    r.s.autoTrigger = false;
    r.s.threshold = 0;
    r.start();
    // Armed after 480 points; a two-sample dip does not count, a three-sample dip does.
    auto signal = [](std::uint64_t n) {
        if (n >= 1000 && n < 1002) return -5000;  // dip of two
        if (n >= 1500 && n < 1503) return -5000;  // dip of three: trigger at 1503
        return 5000;
    };
    r.run(400, signal);
    r.run(400, signal);
    ASSERT_EQ(r.feed.sweepsHandedOver(), 1u);
    SoftwareSweep sw;
    ASSERT_TRUE(r.feed.TakeSweep(sw));
    EXPECT_LT(r.level(sw, 480), 32);      // 1503: high again
    EXPECT_GT(r.level(sw, 479), 32);      // 1502: the end of the dip
    EXPECT_GT(r.level(sw, 477), 32);      // 1500
    EXPECT_LT(r.level(sw, 476), 32);      // 1499: before the dip

    // Falling slope: the mirror image.
    Rig f;
    f.s.autoTrigger = false;
    f.s.trigSlope = -1;
    f.start();
    f.run(1000, [](std::uint64_t n) { return n < 2000 ? 1000 : -1000; });
    ASSERT_TRUE(f.feed.TakeSweep(sw));
    EXPECT_GT(f.level(sw, 480), 32);
    EXPECT_LT(f.level(sw, 479), 32);
}

TEST(SoftwareFeed, PeakDetectKeepsTheSpikeThatAveragingHides) {
    for (int mode : {0, 1}) {
        Rig r;
        r.s.sweeprate = 5;  // five samples per point
        r.s.displayMode[kSlot] = mode;
        r.start();
        // One sample of +20000 in every 40: every eighth point holds one, the first of
        // its group of eight, where peak detect shows the maximum.
        r.run(1600, [](std::uint64_t n) { return n % 40 == 2 ? 20000 : 0; });
        SoftwareSweep sw;
        ASSERT_TRUE(r.feed.TakeSweep(sw));
        int top = 64;
        for (int i = 0; i < 960; ++i) top = std::min(top, sw.ring.points[kSlot][static_cast<std::size_t>(i)]);
        EXPECT_EQ(top, mode == 1 ? 64 - 52 : 64 - 36) << mode;  // 52768 / 1024 and 36768 / 1024
    }
}

TEST(SoftwareFeed, TheRecordingNeverWaitsForTheDisplay) {
    Rig r;
    r.start();
    r.run(320, [](auto) { return 0; });  // one sweep
    r.run(320, [](auto) { return 0; });  // the display has not taken it: no second one is built
    EXPECT_EQ(r.feed.sweepsHandedOver(), 1u);
    SoftwareSweep sw;
    ASSERT_TRUE(r.feed.TakeSweep(sw));
    EXPECT_FALSE(r.feed.TakeSweep(sw));
    r.run(320, [](auto) { return 0; });
    EXPECT_EQ(r.feed.sweepsHandedOver(), 2u);
    ASSERT_TRUE(r.feed.TakeSweep(sw));

    // Behind by 70 % of the ring: the feed pauses, and starts a fresh sweep once the
    // backlog is down to the resume mark.
    r.ctx.backlog = 700000;
    r.run(320, [](auto) { return 0; });
    r.ctx.backlog = 200000;
    r.run(320, [](auto) { return 0; });
    EXPECT_EQ(r.feed.sweepsHandedOver(), 2u);
    r.ctx.backlog = 0;
    r.run(319, [](auto) { return 0; });
    EXPECT_EQ(r.feed.sweepsHandedOver(), 2u);  // the paused blocks did not count towards it
    r.run(1, [](auto) { return 0; });
    EXPECT_EQ(r.feed.sweepsHandedOver(), 3u);
}

}  // namespace
}  // namespace zorv
