#include "packets/packet_decoding.h"

#include <gtest/gtest.h>

#include "hardware/packet_builder.h"

namespace zorv {
namespace {

using test::PacketBuilder;

TEST(LossDetector, CountsOneEventPerBrokenBlock) {
    struct Case {
        std::vector<std::uint32_t> firsts;
        std::uint32_t losses;
    } cases[] = {
        {{500}, 0},                        // the first block only sets the reference
        {{0, 100, 200, 300}, 0},
        {{0, 100, 250, 350}, 1},           // however many packets were missed
        {{0, 100, 150, 250, 250}, 2},      // a repeat counts too
        {{0xFFFFFFCEu, 0x32u, 0x96u}, 0},  // the counter wraps without a loss
    };
    for (const auto& c : cases) {
        LossDetector d(100);
        for (auto f : c.firsts) d.checkBlock(f);
        EXPECT_EQ(d.losses(), c.losses) << ::testing::PrintToString(c.firsts);
    }
}

TEST(Positions, WindowCheckAndAspectCorrection) {
    const TrackingWindow w{40, 753, 20, 560};  // extent 713 x 540
    struct Case {
        PositionPair in;
        bool aspect;
        PositionPair out;
    } cases[] = {
        {{713, 540}, false, {713, 540}},    // on the edge: valid
        {{714, 10}, false, {1023, 1023}},   // one more: missing
        {{10, 541}, true, {1023, 1023}},
        {{540, 100}, true, {590, 100}},
        {{540, 100}, false, {540, 100}},
        {{81, 5}, true, {88, 5}},           // 88.5 rounds half to even
        {{27, 5}, true, {30, 5}},           // 29.5 rounds to the even 30
        {{1023, 1023}, true, {1023, 1023}},
    };
    for (const auto& c : cases) {
        const auto r = checkedPosition(c.in, w, c.aspect);
        EXPECT_EQ(r, c.out) << c.in.x << "," << c.in.y << " aspect " << c.aspect;
    }
    // A window whose maximum lies below its minimum admits nothing.
    EXPECT_EQ(checkedPosition({0, 0}, TrackingWindow{500, 100, 0, 500}, false), PositionPair{});
}

TEST(Positions, FirstFreshPacketOfABlockWinsAndOthersKeepTheLast) {
    PositionTracker tracker(TrackingWindow{0, 768, 0, 574}, false);
    EXPECT_EQ(tracker.positions()[0], PositionPair{});  // missing until the first fresh sample
    std::vector<PacketBuilder> block(3);
    block[0].flags(0x30).pair(1, 1, 1);
    block[1].flags(0x32).pair(1, 100, 200).pair(2, 800, 10).pair(3, 5, 6).pair(4, 7, 8);
    block[2].flags(0x42).pair(1, 300, 400);
    auto bytes = test::concat(block);
    EXPECT_TRUE(tracker.updateFromBlock(bytes.data(), 3));
    const PositionSample expected{{{100, 200}, {1023, 1023}, {5, 6}, {7, 8}}};
    EXPECT_EQ(tracker.positions(), expected);
    std::vector<PacketBuilder> stale(2);
    stale[0].flags(0x30).pair(1, 9, 9);
    stale[1].flags(0x44).pair(1, 9, 9);
    bytes = test::concat(stale);
    EXPECT_FALSE(tracker.updateFromBlock(bytes.data(), 2));
    EXPECT_EQ(tracker.positions(), expected);
}

TEST(Events, ChangesEdgesAndKeys) {
    struct Step {
        std::uint32_t in;
        std::uint16_t out;
        std::uint16_t key;
        std::vector<PacketEvent> events;
    } steps[] = {
        {0x0000'0000, 0, 0, {}},
        {0x0000'0102, 0, 0, {{'I', 0x0102}}},
        {0x0001'0102, 0, 0, {{'V', 1}}},                         // rising edge of bit 16
        {0x0001'0102, 0, 0, {}},                                 // still high: nothing
        {0xFFFE'0102, 0, 0, {}},                                 // bits 17..31 are ignored
        {0x0001'0100, 0x8001, 0x0141, {{'I', 0x0100}, {'V', 1}, {'O', 0x8001}, {'K', 0x41}}},
        {0x0001'0100, 0x8001, 0, {}},
    };
    EventExtractor x;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        PacketBuilder b;
        b.digitalIn(steps[i].in).digitalOut(steps[i].out).keyCode(steps[i].key);
        PacketEvent ev[EventExtractor::kMaxEventsPerPacket];
        const int n = x.extract(RawPacket(b.bytes.data()), ev);
        EXPECT_EQ(std::vector<PacketEvent>(ev, ev + n), steps[i].events) << "step " << i;
    }
    // Starting from a packet's own state logs nothing for that packet.
    PacketBuilder b;
    b.digitalIn(0x0001'0007).digitalOut(3);
    EventExtractor fromFirst(EventState::of(RawPacket(b.bytes.data())), false);
    PacketEvent ev[4];
    EXPECT_EQ(fromFirst.extract(RawPacket(b.bytes.data()), ev), 0);
    b.keyCode(5);
    EXPECT_EQ(fromFirst.extract(RawPacket(b.bytes.data()), ev), 0);  // keys switched off
    b.stimMarker(1);
    EXPECT_TRUE(stimulationIn(RawPacket(b.bytes.data())));
}

}  // namespace
}  // namespace zorv
