/*
 * Tests the tracker board's parsing, identification and command building. ParseTrackerIdentity and
 * ParseTrackerGeometry are checked on hand-made byte strings, and IdentifyTracker on a rig brought
 * up with each kind of simulated board. Each command builder returns a list of entries, each
 * holding a value and a pauseAfter flag. The tests compare the values against fixed sequences for
 * several board types and check where the pauses fall.
 */
#include "hardware/sleeper.h"
#include "tracker/tracker_board.h"
#include "hardware/unit_rig.h"

#include <gtest/gtest.h>

namespace zorv {
namespace {

// Counts the waits; the simulated unit, when there is one, sees them pass.
class CountingSleeper : public Sleeper {
public:
    // Adds each wait to total and, when device is set, moves the simulated unit's clock on by the
    // same time, so a board that answers after a delay sees that delay pass without a real sleep.
    void sleepMs(int ms) override {
        total += ms;
        if (device) device->elapse(std::chrono::milliseconds(ms));
    }
    int total = 0;
    sim::SimUnit* device = nullptr;
};

// Copies the characters byte for byte with no terminator, so a 20-character literal gives 20
// bytes.
std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

TEST(TrackerIdentity, EveryKnownBoardUnknownTextAndNoBoard) {
    const struct {
        const char* text;
        int type;
        bool aspect, twoCameras;
    } known[] = {{"4SPOT TRK V 1.5     ", 1, true, false}, {"2SPOT TRK V 1.0     ", 2, true, false},
                 {"2SPOT TRK V 2.0     ", 3, true, false}, {"2SPOT TRK V 2.1     ", 4, true, false},
                 {"2SPOT TRK V 3.0     ", 4, true, false}, {"2SPOT TRK V 3.1     ", 4, true, true},
                 {"2SPOT TRK V 3.2     ", 4, false, true}};
    for (const auto& k : known) {
        const TrackerIdentity id = ParseTrackerIdentity(bytesOf(k.text));
        EXPECT_TRUE(id.answered);
        EXPECT_EQ(id.boardType, k.type) << k.text;
        EXPECT_EQ(id.aspectCorrection, k.aspect) << k.text;
        EXPECT_EQ(id.twoCameraCapable, k.twoCameras) << k.text;
        EXPECT_FALSE(id.unrecognised);
    }
    // A text that matches no known board is still answered but flagged unrecognised: the parser
    // then reports type 4 and the text of one known board, and keeps what arrived in received.
    const TrackerIdentity unknown = ParseTrackerIdentity(bytesOf("SOMETHING ELSE 1.0  "));
    EXPECT_TRUE(unknown.answered);
    EXPECT_TRUE(unknown.unrecognised);
    EXPECT_EQ(unknown.boardType, 4);
    EXPECT_EQ(unknown.text, "2SPOT TRK V 3.1     ");
    EXPECT_EQ(unknown.received, "SOMETHING ELSE 1.0  ");
    EXPECT_TRUE(unknown.aspectCorrection);

    // All-zero bytes, all-0xFF bytes and a 9-byte text each count as no answer.
    EXPECT_FALSE(ParseTrackerIdentity(std::vector<std::uint8_t>(20, 0)).answered);
    EXPECT_FALSE(ParseTrackerIdentity(std::vector<std::uint8_t>(20, 0xFF)).answered);
    EXPECT_FALSE(ParseTrackerIdentity(bytesOf("2SPOT TRK")).answered);

    EXPECT_TRUE(ParseTrackerGeometry(bytesOf("PAL 625 LINE t")).lines625);
    const TrackerGeometry g525 = ParseTrackerGeometry(bytesOf("NTSC 525 LINES"));
    EXPECT_FALSE(g525.lines625);
    EXPECT_EQ(g525.width, 640);
    EXPECT_EQ(g525.xOffset, 117);
}

TEST(TrackerIdentity, IdentifiesEachBoardOfTheSimulatedUnit) {
    const struct {
        sim::TrackerKind kind;
        bool camera625;
        int type;
    } cases[] = {{sim::TrackerKind::FourSpot15, true, 1}, {sim::TrackerKind::TwoSpot20, false, 3},
                 {sim::TrackerKind::TwoSpot32, true, 4}, {sim::TrackerKind::Unknown, false, 4},
                 {sim::TrackerKind::None, true, 0}};
    for (const auto& c : cases) {
        sim::SimConfig cfg = test::steppedConfig();
        cfg.tracker = c.kind;
        cfg.camera625 = c.camera625;
        test::UnitRig rig(cfg);
        ASSERT_TRUE(rig.bringUp());
        CountingSleeper sleeper;
        sleeper.device = &rig.unit;
        TrackerBoardInfo info;
        // IdentifyTracker returns true exactly when a board is fitted, and with None the type
        // stays 0; each fitted board's identification cost 110 ms of waits through the counting
        // sleeper.
        EXPECT_EQ(IdentifyTracker(rig.regs, sleeper, info), c.kind != sim::TrackerKind::None);
        EXPECT_EQ(info.identity.boardType, c.type);
        EXPECT_EQ(info.identity.unrecognised, c.kind == sim::TrackerKind::Unknown);
        if (c.kind != sim::TrackerKind::None) {
            EXPECT_EQ(info.geometry.lines625, c.camera625);
            EXPECT_EQ(sleeper.total, 110);
        }
    }
}

TEST(TrackerCommands, BytesDifferByBoardType) {
    const TrackerGeometry g625;
    auto values = [](const TrackerBytes& b) {
        std::vector<int> v;
        for (const auto& x : b) v.push_back(x.value);
        return v;
    };
    EXPECT_EQ(values(TrackerWindowLeft(4, 10, g625)), (std::vector<int>{22, 150, 23, 0}));
    EXPECT_EQ(values(TrackerWindowLeft(2, 10, g625)), (std::vector<int>{14, 150, 15, 0}));
    // A value wider than a byte goes as two code and value pairs, low byte first: 690 is 0x2B2, so
    // the pairs carry 178 and then 2.
    EXPECT_EQ(values(TrackerWindowRight(2, 10, 700, g625)), (std::vector<int>{16, 690 & 0xFF, 17, 690 >> 8}));
    // round(ymax / 2 + 313) with ties to even: 573 / 2 + 313 = 599.5 -> 600.
    EXPECT_EQ(values(TrackerWindowBottom(4, 0, 573, g625)), (std::vector<int>{36, (33 + 600) & 0xFF, 37, (33 + 600) >> 8}));
    EXPECT_EQ(values(TrackerBrightness(4, 0x10)), (std::vector<int>{9, 0x90}));
    EXPECT_EQ(values(TrackerBrightness(1, 0x10)), (std::vector<int>{8, 0x10}));
    EXPECT_TRUE(TrackerGamma(4, true, g625).empty());
    EXPECT_EQ(values(TrackerGamma(3, true, g625)), (std::vector<int>{3, 16}));
    EXPECT_EQ(values(TrackerSpotCount(2, 4)), (std::vector<int>{136}));
    EXPECT_EQ(values(TrackerSpotCount(3, 4)), (std::vector<int>{136, 137}));
    EXPECT_EQ(values(TrackerSpotCount(4, 1)), (std::vector<int>{135, 138}));
    EXPECT_EQ(values(TrackerColourBar(4, true)), (std::vector<int>{4, 72}));
    EXPECT_TRUE(TrackerDecoderSetup(4, g625).empty());
    const auto decoder = values(TrackerDecoderSetup(2, g625));
    ASSERT_EQ(decoder.size(), 26u);
    EXPECT_EQ(decoder[1], 116);
    EXPECT_EQ(decoder[24], 29);
    // Each of the six map bytes is sent after its own code, counting up from 192, and one closing
    // code follows the last byte.
    const std::uint8_t map[6] = {1, 2, 32, 4, 5, 5};
    EXPECT_EQ(values(TrackerColourMap(2, 3, map)), (std::vector<int>{192, 1, 193, 2, 194, 32, 195, 4, 196, 5, 197, 5, 226}));
    // Type 4 pauses after every value byte, never after a code.
    const auto left = TrackerWindowLeft(4, 10, g625);
    EXPECT_FALSE(left[0].pauseAfter);
    EXPECT_TRUE(left[1].pauseAfter);
    EXPECT_FALSE(TrackerWindowLeft(2, 10, g625)[1].pauseAfter);
}

}  // namespace
}  // namespace zorv
