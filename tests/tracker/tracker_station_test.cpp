// The tracker board as the station sets it up and reads it, checked against the simulated
// board's own registers, log and ground truth.
#include "station/tracker_commands.h"
#include "hardware/unit_rig.h"
#include "support/station_fixture.h"
#include "tracker/tracker_display_model.h"
#include "tracker/tracker_settings.h"
#include "tracker/tracker_setup_model.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zorv {
namespace {

using test::StationFixture;

// A stepped-clock simulation with the given board kind, using the 625-line camera unless the
// caller says otherwise.
sim::SimConfig boardConfig(sim::TrackerKind kind, bool camera625 = true) {
    sim::SimConfig c = test::steppedSim();
    c.tracker = kind;
    c.camera625 = camera625;
    return c;
}

// The board's log as bytes, from the first entry after the camera query on.
std::vector<int> uploadBytes(const sim::SimTrackerBoard& board) {
    std::vector<int> out;
    // Entries up to and including the first one with code 1 and no value are skipped. Only after
    // that are codes collected, each followed by its value byte when the entry has one. A log
    // without such an entry gives an empty list.
    bool after = false;
    for (const sim::TrackerLogEntry& e : board.log()) {
        if (!after) {
            after = e.code == 1 && !e.value;
            continue;
        }
        out.push_back(e.code);
        if (e.value) out.push_back(*e.value);
    }
    return out;
}

// Builds the expected colour-map upload: for each byte, its code 192 + i and then the byte, and
// finally the closing code. The 17-byte default map gives codes 192 to 208, then the end code,
// which is 35 values in all.
std::vector<int> colourMapPairs(const std::vector<int>& bytes, int end) {
    std::vector<int> out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(192 + static_cast<int>(i));
        out.push_back(bytes[i]);
    }
    out.push_back(end);
    return out;
}

// The default colour map with only entry 1 in use: bytes 7, 12 and 16 marked unused.
const std::vector<int> kDefaultMap1 = {120, 120, 0, 0, 0, 0, 0, 32, 31, 0, 0, 0, 32, 0, 11, 28, 32};

TEST(TrackerUpload, DefaultsOnBoardTypes3And4AreTheGoldenSequences) {
    {
        // Each block builds its own fixture, so both boards start from a fresh scratch folder and
        // settings store. The whole log after the camera query must match byte for byte, the
        // trailing colour map included.
        StationFixture f(boardConfig(sim::TrackerKind::TwoSpot21));
        ASSERT_TRUE(f.bringUp());
        std::vector<int> expected = {22, 190, 23, 0, 24, 135, 25, 3, 34, 42, 35, 0, 36, 113, 37, 2,
                                     9, 128, 10, 128, 11, 128, 12, 0, 134, 10, 135, 138, 4, 8};
        const auto map = colourMapPairs(kDefaultMap1, 224);
        expected.insert(expected.end(), map.begin(), map.end());
        // board is a copy taken after bring-up, and every check below reads that copy.
        const sim::SimTrackerBoard board = f.device.trackerBoard();
        EXPECT_EQ(uploadBytes(board), expected);
        // Each value byte had its millisecond before the next byte.
        EXPECT_TRUE(board.timingSlips().empty()) << board.timingSlips().front();
        const sim::TrackerWindowPixels w = board.window();
        EXPECT_EQ(w.left, 50);
        EXPECT_EQ(w.right, 763);
        EXPECT_EQ(w.top, 18);
        EXPECT_EQ(w.bottom, 558);
    }
    {
        StationFixture f(boardConfig(sim::TrackerKind::TwoSpot20));
        ASSERT_TRUE(f.bringUp());
        std::vector<int> expected = {14, 190, 15, 0, 16, 201, 17, 2, 18, 51, 19, 0, 20, 28, 21, 2,
                                     8, 0, 9, 128, 10, 128, 11, 0, 3, 0, 134, 10, 135, 138, 4, 8,
                                     5, 116, 6, 0, 7, 0, 12, 176, 13, 3, 22, 198, 23, 60, 24, 19,
                                     25, 108, 26, 86, 27, 0, 28, 0, 29, 48};
        const auto map = colourMapPairs(kDefaultMap1, 224);
        expected.insert(expected.end(), map.begin(), map.end());
        const sim::SimTrackerBoard board = f.device.trackerBoard();
        // The type-3 board's sequence uses other codes and adds further set-up values, yet the
        // board decodes the same window pixels as the type-4 board above.
        EXPECT_EQ(uploadBytes(board), expected);
        const sim::TrackerWindowPixels w = board.window();
        EXPECT_EQ(w.left, 50);
        EXPECT_EQ(w.right, 763);
        EXPECT_EQ(w.top, 18);
        EXPECT_EQ(w.bottom, 558);
    }
}

TEST(TrackerUpload, ColourMapOfEachAlgorithmWithDisabledEntries) {
    StationFixture f(boardConfig(sim::TrackerKind::TwoSpot31));
    ASSERT_TRUE(f.bringUp());
    SystemSetup& s = f.s();
    // Entries 1 to 4 get the values 1 to 24 in order, six each, so entry e slot k holds 6 * (e -
    // 1) + k + 1 and each expected byte shows where it came from.
    int v = 1;
    for (int e = 1; e <= 4; ++e)
        for (int k = 0; k < 6; ++k) s.colmap[static_cast<std::size_t>(e)][static_cast<std::size_t>(k)] = v++;
    s.colactive = {0, 1, 0, 1, 0};  // entries 2 and 4 unused
    const struct {
        int algorithm, end;
        std::vector<int> bytes;
    } cases[] = {
        // Entries 1..3: rmin rmax gmin gmax bmin; entry 4: rmin rmax. Bytes 7 and 16 marked.
        {1, 224, {1, 2, 3, 4, 5, 7, 8, 32, 10, 11, 13, 14, 15, 16, 17, 19, 32}},
        // Six bytes an entry, bmin twice; an unused entry's first byte marked.
        {2, 225, {1, 2, 3, 4, 5, 5, 32, 8, 9, 10, 11, 11, 13, 14, 15, 16, 17, 17, 32, 20, 21, 22, 23, 23}},
        {3, 226, {1, 2, 3, 4, 5, 5}},
    };
    // For each algorithm, the bytes that ColourMapBytes builds must be what the board stores after
    // SendColourMap, and the board must have seen that case's closing code.
    for (const auto& c : cases) {
        s.colmap_algorithm = static_cast<std::uint16_t>(c.algorithm);
        const auto bytes = ColourMapBytes(s);
        EXPECT_EQ(std::vector<int>(bytes.begin(), bytes.end()), c.bytes) << c.algorithm;
        SendColourMap(f.unit().trackerPort(), s);
        const sim::SimTrackerBoard board = f.device.trackerBoard();
        EXPECT_EQ(board.colourMapEnd(), c.end);
        const auto got = board.colourMap();
        EXPECT_EQ(std::vector<int>(got.begin(), got.end()), c.bytes) << c.algorithm;
    }
}

// ---- the set-up dialog's model ---------------------------------------------------------

struct SetupRig {
    // The model is built over the unit's tracker port after bring-up, so its edits go straight to
    // the simulated board that the tests read back.
    explicit SetupRig(sim::TrackerKind kind) : f(boardConfig(kind)) {
        EXPECT_TRUE(f.bringUp());
        model = std::make_unique<TrackerSetupModel>(f.ctx(), f.unit().trackerPort());
    }
    StationFixture f;
    std::unique_ptr<TrackerSetupModel> model;
};

TEST(TrackerSetup, CancelPutsBoardAndSettingsBackAfterEveryKindOfEdit) {
    SetupRig r(sim::TrackerKind::TwoSpot31);
    // Both the settings text and the board are captured before any edit, so that Cancel can be
    // checked against each.
    const std::string before = r.f.save();
    const sim::SimTrackerBoard stored = r.f.device.trackerBoard();
    TrackerSetupModel& m = *r.model;
    m.Show();
    m.ScrollChange(TrackerEdge::Left, 200);
    m.ScrollChange(TrackerEdge::Bottom, 300);
    m.ImageChange(TrackerImage::Brightness, 10);
    m.GammaCheckClick(true);
    m.MarkerLineClick(true);
    m.FourSpotClick();
    m.BonWClick();
    m.BlackThreshChange(90);  // both ends of the band: colmap_1_rmin and colmap_1_rmax
    // The block below confirms that every edit reached the board before Cancel; without it, a
    // board that matched after Cancel would prove nothing.
    m.ApplyCMapClick();
    {
        const sim::SimTrackerBoard edited = r.f.device.trackerBoard();
        EXPECT_EQ(edited.colourMapEnd(), 226);
        EXPECT_EQ(edited.colourMap()[0], 90);
        EXPECT_EQ(edited.colourMap()[1], 90);
        EXPECT_EQ(edited.spots(), 4);
        EXPECT_EQ(edited.window().left, 200);
        EXPECT_EQ(edited.registerValue(9), 10);  // a type-4 board takes the slider position
        // The edits also set bus register 6 on the unit itself, outside the tracker board, and
        // Cancel must clear that as well.
        EXPECT_EQ(r.f.device.busRegister(6), 1);
    }
    m.Cancel();
    EXPECT_EQ(r.f.save(), before);
    const sim::SimTrackerBoard back = r.f.device.trackerBoard();
    EXPECT_EQ(back.colourMapEnd(), 224);
    EXPECT_EQ(back.colourMap(), stored.colourMap());
    EXPECT_EQ(back.spots(), 1);
    EXPECT_EQ(back.window().left, stored.window().left);
    EXPECT_EQ(back.window().bottom, stored.window().bottom);
    // The raw registers must also read as before, not only the parts that the board's accessors
    // decode.
    for (int reg : {9, 10, 11, 12, 134})
        EXPECT_EQ(back.registerValue(static_cast<std::uint8_t>(reg)), stored.registerValue(static_cast<std::uint8_t>(reg))) << reg;
    EXPECT_EQ(r.f.device.busRegister(6), 0);
    EXPECT_FALSE(m.state().markerLine);
}

TEST(TrackerSetup, WindowBarsStayOrderedAndInsideTheFrame) {
    SetupRig r(sim::TrackerKind::TwoSpot20);  // an older board: it takes widths
    TrackerSetupModel& m = *r.model;
    const TrackerSetupState& st = m.Show();
    EXPECT_EQ(st.leftMax, 767);
    EXPECT_EQ(st.rightMax, 768);
    // A bar pushed past its neighbour stops one short of it. Left at 900 becomes 762 because right
    // is at 763, and right at 10 becomes 763 because left is then 762; top and bottom behave the
    // same against each other.
    EXPECT_EQ(m.ScrollChange(TrackerEdge::Left, 900), 762);  // right is 763
    EXPECT_EQ(m.ScrollChange(TrackerEdge::Right, 10), 763);
    EXPECT_EQ(m.ScrollChange(TrackerEdge::Top, 600), 557);
    EXPECT_EQ(m.ScrollChange(TrackerEdge::Bottom, -5), 558);
    // Pushed past the frame, the right bar stops at rightMax.
    EXPECT_EQ(m.ScrollChange(TrackerEdge::Right, 1000), 768);
    // Typed text must be a whole number, with spaces around it allowed; a rejected text leaves the
    // bar where it was.
    EXPECT_FALSE(m.BoundaryTyped(TrackerEdge::Left, "12a"));
    EXPECT_EQ(m.state().left, 762);
    EXPECT_TRUE(m.BoundaryTyped(TrackerEdge::Left, " 40 "));
    // Moving the left bar also sent the width the older board needs.
    const sim::TrackerWindowPixels w = r.f.device.trackerBoard().window();
    EXPECT_EQ(w.left, 40);
    EXPECT_EQ(w.right, 768);
    EXPECT_GT(w.bottom, w.top);
    // Ok writes the bars back into the settings as xmin and xmax.
    m.Ok();
    EXPECT_EQ(r.f.s().xmin, 40);
    EXPECT_EQ(r.f.s().xmax, 768);
}

TEST(TrackerSetup, AStoredWindowOutOfOrderIsShownInOrder) {
    SetupRig r(sim::TrackerKind::TwoSpot31);
    r.f.s().xmin = 700;
    r.f.s().xmax = 100;
    r.f.s().ymin = 900;
    // A stored window with reversed edges is shown with left and top kept, limited to the frame,
    // and right and bottom one past them: ymin 900 becomes top 573, bottom 574. The board is also
    // sent that ordered window.
    const TrackerSetupState& st = r.model->Show();
    EXPECT_EQ(st.left, 700);
    EXPECT_EQ(st.right, 701);
    EXPECT_EQ(st.top, 573);
    EXPECT_EQ(st.bottom, 574);
    const sim::TrackerWindowPixels w = r.f.device.trackerBoard().window();
    EXPECT_LT(w.left, w.right);
    EXPECT_LT(w.top, w.bottom);
}

TEST(TrackerSetup, ThresholdsAreLimitedAndDefaultsSet120) {
    SetupRig r(sim::TrackerKind::TwoSpot31);
    TrackerSetupModel& m = *r.model;
    m.Show();
    EXPECT_TRUE(m.state().whiteEnabled);
    EXPECT_FALSE(m.state().blackEnabled);
    // The white threshold is limited to 127, and the black threshold shows the same value here
    // while black is not enabled.
    EXPECT_EQ(m.WhiteThreshChange(200), 127);
    EXPECT_EQ(m.state().blackThreshold, 127);
    // The edit marks the map as changed but not yet applied.
    EXPECT_TRUE(m.MapChanged());
    EXPECT_FALSE(m.MapApplied());
    m.BonWClick();
    EXPECT_TRUE(m.state().blackEnabled);
    m.DefaultCMapClick();
    EXPECT_FALSE(m.state().blackOnWhite);
    EXPECT_EQ(m.state().whiteThreshold, 120);
    EXPECT_EQ(m.state().blackThreshold, 120);
    m.WhiteThreshChange(60);
    // OK sends the map that was changed and not applied.
    m.Ok();
    EXPECT_EQ(r.f.s().colmap[1][0], 60);
    EXPECT_EQ(r.f.device.trackerBoard().colourMap()[0], 60);
}

TEST(TrackerSetup, WithoutABoardNothingIsSentAndNobodyWaits) {
    SetupRig r(sim::TrackerKind::None);
    // The bytes the board has received and the total of the unit's waits are taken after bring-up,
    // so any byte the model sent or wait it took would show as a difference.
    const std::size_t bytes = r.f.device.trackerBytesReceived().size();
    const long slept = r.f.sleep.total;
    TrackerSetupModel& m = *r.model;
    const TrackerSetupState& st = m.Show();
    // With no board, the dialog still opens on one spot with the two-spot choice disabled, and Ok
    // still stores the window in the settings.
    EXPECT_EQ(st.spots, 1);
    EXPECT_FALSE(st.twoSpotsEnabled);
    m.ScrollChange(TrackerEdge::Left, 10);
    m.WhiteThreshChange(90);
    m.ApplyCMapClick();
    m.Cancel();
    m.Show();
    m.ScrollChange(TrackerEdge::Left, 20);
    m.Ok();
    EXPECT_EQ(r.f.s().xmin, 20);
    EXPECT_EQ(r.f.device.trackerBytesReceived().size(), bytes);
    EXPECT_EQ(r.f.sleep.total, slept);
}

TEST(TrackerSetup, SpotChoicesFollowTheBoard) {
    {
        SetupRig r(sim::TrackerKind::TwoSpot10);
        // A stored four-spot mode on a board that cannot track four spots is shown as one spot.
        r.f.s().tracked_spots = 4;
        const TrackerSetupState& st = r.model->Show();
        EXPECT_EQ(st.spots, 1);
        EXPECT_FALSE(st.fourSpotsEnabled);
        EXPECT_TRUE(st.twoSpotsEnabled);
        EXPECT_FALSE(st.twoCameraBoxShown);
    }
    {
        SetupRig r(sim::TrackerKind::FourSpot15);
        const TrackerSetupState& st = r.model->Show();
        EXPECT_EQ(st.spots, 1);
        EXPECT_FALSE(st.twoSpotsEnabled);
        EXPECT_FALSE(st.separationEnabled);
        r.model->FourSpotClick();
        EXPECT_EQ(r.model->state().spots, 1);
    }
    {
        SetupRig r(sim::TrackerKind::TwoSpot32);
        r.f.s().two_cameras = 1;
        TrackerSetupModel& m = *r.model;
        EXPECT_TRUE(m.Show().twoCameraPageShown);
        EXPECT_TRUE(m.state().twoCameras);
        // Two-spot mode switches two cameras off and hides their page, and enables the separation
        // setting.
        m.TwoSpotClick();
        EXPECT_FALSE(m.state().twoCameraPageShown);
        EXPECT_FALSE(m.state().twoCameras);
        EXPECT_TRUE(m.state().separationEnabled);
        m.OneSpotClick();
        EXPECT_TRUE(m.state().twoCameras);  // back from the stored setting
    }
}

// The Tracker menu's set-up as a user would run it: the scripted dialog picks a spot mode
// and presses OK; the DSP hears of the number of spots only when it changed.
struct ScriptedTrackerFront final : TrackerFrontEnd {
    explicit ScriptedTrackerFront(SetupRig& r) : rig(r) {}
    void PrepareForTracker() override { ++prepared; }
    // Shows the model, chooses the spot mode held in spots (any other value leaves it as shown),
    // presses Ok and returns Ok's result as the dialog's.
    bool RunSetupDialog(TrackerPage page) override {
        pages.push_back(page);
        rig.model->Show();
        if (spots == 1) rig.model->OneSpotClick();
        if (spots == 2) rig.model->TwoSpotClick();
        if (spots == 4) rig.model->FourSpotClick();
        return rig.model->Ok();
    }
    void ShowTrackerDisplay() override { ++displays; }
    SetupRig& rig;
    int displays = 0;
    int spots = 1;
    int prepared = 0;
    std::vector<TrackerPage> pages;
};

TEST(TrackerSetup, OkStoresTheSpotModeAndTheDspWordFollowsOnlyAChange) {
    SetupRig r(sim::TrackerKind::TwoSpot31);
    ScriptedTrackerFront front(r);
    TrackerCommands commands(*r.f.station, front);
    // Each step runs the set-up with one spot mode, then checks the stored mode, the colour-map
    // entries left active and the spot-count words sent. The second step repeats two spots and
    // expects no word. Going from four spots back to one sends the same word as two spots did.
    const struct {
        int spots;
        std::array<std::uint16_t, 5> active;
        std::vector<std::uint32_t> words;  // the spot-count words the DSP was sent
    } steps[] = {{2, {0, 1, 1, 0, 0}, {0x8015}},
                 {2, {0, 1, 1, 0, 0}, {}},
                 {4, {0, 0, 0, 0, 1}, {0x8016}},
                 {1, {0, 1, 0, 0, 0}, {0x8015}}};
    int n = 0;
    for (const auto& step : steps) {
        // The request log is cleared for each step, so only that step's requests are counted.
        r.f.device.clearLog();
        front.spots = step.spots;
        commands.TrackerSetupClick();
        EXPECT_EQ(r.f.s().tracked_spots, step.spots) << n;
        EXPECT_EQ(r.f.s().colactive, step.active) << n;
        std::vector<std::uint32_t> words;
        for (const sim::LoggedRequest& q : r.f.device.requestLog()) {
            // Only outgoing 0xB5 requests with four data bytes are looked at, and only their upper
            // 16 bits are compared with the two spot-count words, so other traffic on that request
            // is ignored.
            if (q.request != 0xB5 || q.in || q.data.size() != 4) continue;
            const std::uint32_t w = test::le32(q.data.data()) >> 16;
            if (w == 0x8015 || w == 0x8016) words.push_back(w);
        }
        EXPECT_EQ(words, step.words) << n;
        ++n;
    }
    EXPECT_EQ(front.pages.front(), TrackerPage::General);
    EXPECT_GT(front.prepared, 0);
}

TEST(TrackerMenu, RefusalsAndTheCompanionProgram) {
    SetupRig r(sim::TrackerKind::TwoSpot31);
    ScriptedTrackerFront front(r);
    TrackerCommands commands(*r.f.station, front);
    EXPECT_EQ(commands.Menu().size(), 4u);
    commands.TrackerDisplayClick();
    EXPECT_EQ(front.displays, 1);
    // Positions from the companion program: no client here, so its message; no set-up.
    r.f.s().zorvtrackPos = 1;
    commands.TrackerDisplayClick();
    EXPECT_EQ(front.displays, 1);
    ASSERT_FALSE(r.f.prompt.shown.empty());
    EXPECT_EQ(r.f.prompt.shown.back().text, "Couldn't connect to zorvTrack.");
    commands.TrackerSetupClick();
    // While positions come from the companion program, the set-up command opens no dialog page.
    EXPECT_TRUE(front.pages.empty());
    r.f.s().zorvtrackPos = 0;
    // The board's reset command goes to the board.
    commands.Reset1Click();
    EXPECT_EQ(r.f.device.trackerBoard().log().back().code, 153);
}

// ---- the tracker display against the board's truth -------------------------------------

TEST(TrackerDisplay, DecodedCoordinatesAreTheTruthThroughTheWindow) {
    for (const sim::TrackerKind kind : {sim::TrackerKind::TwoSpot31, sim::TrackerKind::TwoSpot32}) {
        StationFixture f(boardConfig(kind));
        ASSERT_TRUE(f.bringUp());
        // The window and the four-spot mode are applied before the model reads the board, so the
        // bounds used for the expected cross below are the ones the board has.
        f.s().xmin = 120;
        f.s().xmax = 650;
        f.s().ymin = 60;
        f.s().ymax = 500;
        f.s().tracked_spots = 4;
        f.station->Apply(SettingGroup::Tracker);
        TrackerDisplayModel m(f.unit().trackerPort());
        m.Show(f.s());
        int crosses = 0, misses = 0;
        for (int i = 0; i < 300; ++i) {
            // Each 20 ms sleep moves the simulated unit on, so each Update reads a new field; the
            // scene's counter names that field, and the test asks the simulation for the true
            // spots there.
            f.sleep.sleepMs(20);
            ASSERT_TRUE(m.Update());
            const std::uint32_t field = m.scene().counter;
            const auto truth = sim::TrackerTruthAt(1, field, true, 0, f.s().cluster_delta);
            for (std::size_t k = 0; k < 4; ++k) {
                const TrackerSpotView& v = m.scene().spots[k];
                const long px = std::lround(truth[k].x), py = std::lround(truth[k].y);
                // A cross is expected exactly when the spot is seen and its rounded true position
                // lies inside the window, with the left and top edges included and the right and
                // bottom edges excluded.
                const bool inside = truth[k].seen && px >= 120 && px < 650 && py >= 60 && py < 500;
                EXPECT_EQ(v.cross, inside) << field << " spot " << k;
                if (!inside || !v.cross) {
                    ++misses;
                    continue;
                }
                ++crosses;
                // The squeezed x comes back within a pixel of the camera's.
                EXPECT_NEAR(v.cameraX, static_cast<double>(px), kind == sim::TrackerKind::TwoSpot32 ? 0 : 1) << field;
                // Y is not squeezed: the camera y equals the true row, and the window y is that
                // row less ymin, so row 260 gives 200.
                EXPECT_EQ(v.cameraY, py) << field;
                EXPECT_EQ(v.windowY, py - 60);
            }
        }
        // Over 300 fields with four spots, both outcomes must occur often: more than 300 crosses
        // and more than 10 misses.
        EXPECT_GT(crosses, 300);
        EXPECT_GT(misses, 10);
    }
}

// The packets' fresh positions are the board's find in the same field: the test puts the
// truth through the window and the squeeze itself.
TEST(TrackerStream, FreshPositionsAreTheTruthThroughTheProgrammedWindow) {
    // A generator seeded with 7, for a type-4 board tracking two spots with separation 24 inside
    // the window 100 to 700 by 40 to 520, fills 16000 packets. The truth below uses the same seed
    // and separation.
    sim::SignalConfig signal;
    signal.seed = 7;
    sim::PacketGenerator gen(signal);
    sim::StreamSettings settings;
    settings.tracker.fitted = true;
    settings.tracker.boardType = 4;
    settings.tracker.spots = 2;
    settings.tracker.separation = 24;
    settings.tracker.seed = 7;
    settings.tracker.window = {100, 700, 40, 520};
    std::vector<std::uint8_t> block(16000 * sim::kPacketBytes);
    gen.fillBlock(block.data(), 16000, settings);
    int fresh = 0, found = 0, missing = 0;
    for (int i = 0; i < 16000; ++i) {
        const std::uint8_t* p = block.data() + static_cast<std::size_t>(i) * sim::kPacketBytes;
        // Only packets whose byte 3 is 0x32 carry a fresh position, and all others are skipped.
        if (p[3] != 0x32) continue;
        ++fresh;
        // The field number is little-endian at byte 12, and spot k's y is at byte 16 + 4k with its
        // x at 18 + 4k.
        const std::uint32_t field = test::le32(p + 12);
        const auto truth = sim::TrackerTruthAt(7, field, true, 0, 24);
        for (std::size_t k = 0; k < 2; ++k) {
            const long tx = std::lround(truth[k].x), ty = std::lround(truth[k].y);
            const bool inside = truth[k].seen && tx >= 100 && tx < 700 && ty >= 40 && ty < 520;
            const int x = test::le16(p + 18 + 4 * k), y = test::le16(p + 16 + 4 * k);
            if (!inside) {
                // A spot that is not seen, or lies outside the window, reads 1023 in both x and y.
                EXPECT_EQ(x, 1023);
                EXPECT_EQ(y, 1023);
                ++missing;
                continue;
            }
            ++found;
            // X is squeezed by 54/59 from the window's left edge: a true x of 200 gives round(100
            // * 54 / 59) = round(91.53) = 92.
            EXPECT_EQ(x, std::lround(static_cast<double>(tx - 100) * 54.0 / 59.0)) << field;
            EXPECT_EQ(y, ty - 40) << field;
        }
        // Pairs 2 and 3 carry the pixel counts: big, small; total, 0.
        const int big = test::le16(p + 26), small = test::le16(p + 24), total = test::le16(p + 30);
        // The total is the sum of big and small, the last count slot holds 0, and big is nonzero
        // exactly when spot 0 was found.
        EXPECT_EQ(big + small, total);
        EXPECT_EQ(test::le16(p + 28), 0);
        EXPECT_EQ(big > 0, test::le16(p + 18) != 1023);
    }
    // The 16000 packets hold exactly 50 fresh fields, each one recorded in the generator's truth,
    // and more than 80 of their 100 spot readings were found.
    EXPECT_EQ(fresh, 50);
    EXPECT_GT(found, 80);
    const sim::Truth t = gen.truth();
    ASSERT_EQ(t.positions.size(), 50u);
    (void)missing;
}

TEST(TrackerDisplay, ValidationTable) {
    // Builds a readout from four x values, four y values and the three pixel counts, narrowing
    // each to 16 bits.
    auto readout = [](std::array<int, 4> xs, std::array<int, 4> ys, int big, int small, int total) {
        TrackerReadout r;
        for (std::size_t k = 0; k < 4; ++k) {
            r.x[k] = static_cast<std::uint16_t>(xs[k]);
            r.y[k] = static_cast<std::uint16_t>(ys[k]);
        }
        r.big = static_cast<std::uint16_t>(big);
        r.small = static_cast<std::uint16_t>(small);
        r.total = static_cast<std::uint16_t>(total);
        return r;
    };
    // In count mode, the cases require the counts to add up with big and small each at most 511,
    // and spot 0's row to be from 4 up to 573 for a frame height of 574. In four-spot mode, spot 3
    // at row 574 is rejected, a 1023 pair counts as not found, and the counts are not checked.
    const struct {
        const char* what;
        TrackerReadout in;
        bool countMode;
        bool kept;
    } cases[] = {
        {"counts add up", readout({10, 20, 0, 0}, {30, 40, 0, 0}, 40, 20, 60), true, true},
        {"sum off by one", readout({10, 20, 0, 0}, {30, 40, 0, 0}, 40, 20, 61), true, false},
        {"big above 511", readout({10, 20, 0, 0}, {30, 40, 0, 0}, 512, 0, 512), true, false},
        {"small above 511", readout({10, 20, 0, 0}, {30, 40, 0, 0}, 0, 512, 512), true, false},
        {"spot 0 above row 4", readout({10, 20, 0, 0}, {3, 40, 0, 0}, 1, 1, 2), true, false},
        {"spot 0 at row 4", readout({10, 20, 0, 0}, {4, 40, 0, 0}, 1, 1, 2), true, true},
        {"spot 0 below the frame", readout({10, 20, 0, 0}, {574, 40, 0, 0}, 1, 1, 2), true, false},
        {"four spots in the frame", readout({1, 2, 3, 4}, {5, 6, 7, 573}, 0, 0, 0), false, true},
        {"spot 3 below the frame", readout({1, 2, 3, 4}, {5, 6, 7, 574}, 0, 0, 0), false, false},
        {"spot 3 not found", readout({1, 2, 3, 1023}, {5, 6, 7, 1023}, 0, 0, 0), false, true},
        {"four spots, counts ignored", readout({1, 2, 3, 4}, {5, 6, 7, 8}, 1, 1, 9), false, true},
    };
    for (const auto& c : cases) {
        const TrackerReadout out = ValidateTrackerReadout(c.in, c.countMode, 574);
        if (c.kept) {
            EXPECT_EQ(out.x, c.in.x) << c.what;
            EXPECT_EQ(out.total, c.in.total) << c.what;
            continue;
        }
        // A rejected readout has its spots marked kSpotMissing; in count mode its counts are also
        // zeroed, and otherwise spot 3 is checked as marked.
        EXPECT_EQ(out.x[0], kSpotMissing) << c.what;
        EXPECT_EQ(out.y[1], kSpotMissing) << c.what;
        if (c.countMode) EXPECT_EQ(out.big + out.small + out.total, 0) << c.what;
        else EXPECT_EQ(out.y[3], kSpotMissing) << c.what;
    }
    // Camera 2's frames carry their spot as spot 1 alone: its row is the one checked.
    const TrackerReadout cam2 = readout({1023, 20, 0, 0}, {1023, 40, 0, 0}, 40, 0, 40);
    // The last argument chooses which spot's row is checked. With 1, camera 2's readout, whose
    // spot 0 is 1023, is kept; with 0, that 1023 row of spot 0 makes it fail.
    EXPECT_EQ(ValidateTrackerReadout(cam2, true, 574, 1).x[1], 20);
    EXPECT_EQ(ValidateTrackerReadout(cam2, true, 574, 0).x[1], kSpotMissing);
}

TEST(TrackerDisplay, OkPercentageFallsOnlyAfterAHundredUpdatesAndStaysInRange) {
    sim::SimConfig cfg = boardConfig(sim::TrackerKind::TwoSpot31);
    StationFixture f(cfg);
    ASSERT_TRUE(f.bringUp());
    // A window no light reaches after a while: a tiny corner.
    TrackerDisplayModel m(f.unit().trackerPort());
    m.Show(f.s());
    // Over 150 updates on the default window, spot 0's count must rise past 90 but never above
    // 100.
    int peak = 0;
    for (int i = 0; i < 150; ++i) {
        f.sleep.sleepMs(20);
        m.Update();
        peak = std::max(peak, m.scene().spots[0].okCount);
        EXPECT_LE(m.scene().spots[0].okCount, 100);
    }
    EXPECT_GT(peak, 90);
    // Now every readout misses: the count falls one a frame, never below 0.
    f.s().xmin = 0;
    f.s().xmax = 2;
    f.s().ymin = 0;
    f.s().ymax = 2;
    f.station->Apply(SettingGroup::Tracker);
    const int before = m.scene().spots[0].okCount;
    for (int i = 0; i < 20; ++i) {
        f.sleep.sleepMs(20);
        m.Update();
    }
    EXPECT_EQ(m.scene().spots[0].okCount, before - 20);
    EXPECT_FALSE(m.scene().spots[0].cross);

    // Fresh: misses in the first hundred updates leave the count alone.
    TrackerDisplayModel fresh(f.unit().trackerPort());
    fresh.Show(f.s());
    for (int i = 0; i < 99; ++i) {
        f.sleep.sleepMs(20);
        fresh.Update();
    }
    EXPECT_EQ(fresh.scene().spots[0].okCount, 0);
    EXPECT_EQ(fresh.scene().updates, 99);
}

TEST(TrackerDisplay, AnUnchangedCounterLeavesTheDisplayAndABadFrameShowsAsLost) {
    sim::SimConfig cfg = boardConfig(sim::TrackerKind::TwoSpot31);
    // The simulated frame counter stops at field 30. Once it has stopped, an Update that finds the
    // counter unchanged returns false and leaves the update count as it was.
    cfg.trackerFaults.stuckCounter = 30;
    StationFixture f(cfg);
    ASSERT_TRUE(f.bringUp());
    TrackerDisplayModel m(f.unit().trackerPort());
    m.Show(f.s());
    f.sleep.sleepMs(2000);  // the counter stops at 30 long before
    m.Update();
    const int updates = m.scene().updates;
    f.sleep.sleepMs(100);
    EXPECT_FALSE(m.Update());
    EXPECT_EQ(m.scene().updates, updates);

    // A bad frame where the light is well inside the window: shown as lost, counts 0.
    std::uint32_t field = 400;
    // Searches from field 400 for the first field whose true spot 0 lies well inside the default
    // window, so that a cross would be expected there but for the bad frame.
    for (;; ++field) {
        const auto t = sim::TrackerTruthAt(1, field, true, 0, 10);
        if (t[0].seen && t[0].x > 80 && t[0].x < 740 && t[0].y > 40 && t[0].y < 540) break;
    }
    sim::SimConfig bad = boardConfig(sim::TrackerKind::TwoSpot31);
    bad.trackerFaults.badFrame = field;
    StationFixture g(bad);
    ASSERT_TRUE(g.bringUp());
    TrackerDisplayModel d(g.unit().trackerPort());
    d.Show(g.s());
    bool seenBad = false;
    while (d.scene().counter < field + 1) {
        g.sleep.sleepMs(20);
        ASSERT_TRUE(d.Update());
        const bool isBad = d.scene().counter == field;
        if (isBad) seenBad = true;
        const auto t = sim::TrackerTruthAt(1, d.scene().counter, true, 0, 10)[0];
        const long px = std::lround(t.x), py = std::lround(t.y);
        // The default window is 50 to 763 by 18 to 558, the same window the upload test read from
        // the board.
        const bool inside = t.seen && px >= 50 && px < 763 && py >= 18 && py < 558;
        // A cross shows whenever the spot is inside, except on the bad field, which also shows a
        // total of 0.
        EXPECT_EQ(d.scene().spots[0].cross, inside && !isBad) << d.scene().counter;
        if (isBad) {
            EXPECT_EQ(d.scene().total, 0);
        }
    }
    EXPECT_TRUE(seenBad);
}

TEST(TrackerDisplay, TwoCamerasAlternateRedAndLime) {
    sim::SimConfig cfg = boardConfig(sim::TrackerKind::TwoSpot31);
    cfg.twoCameras = true;
    StationFixture f(cfg);
    ASSERT_TRUE(f.bringUp());
    // The simulation and the settings both use two cameras; odd fields update spot 0 and even
    // fields update spot 1.
    f.s().two_cameras = 1;
    TrackerDisplayModel m(f.unit().trackerPort());
    m.Show(f.s());
    int odd = 0, even = 0;
    for (int i = 0; i < 40; ++i) {
        f.sleep.sleepMs(20);
        // Both spots are copied before Update, so the one this frame's camera did not touch can be
        // compared with its earlier state.
        const TrackerSpotView s0 = m.scene().spots[0], s1 = m.scene().spots[1];
        ASSERT_TRUE(m.Update());
        const bool isOdd = (m.scene().counter & 1) != 0;
        // Only the camera of this frame moves: the other spot is left as it was.
        const TrackerSpotView& other = m.scene().spots[isOdd ? 1 : 0];
        const TrackerSpotView& was = isOdd ? s1 : s0;
        EXPECT_EQ(other.cameraX, was.cameraX);
        EXPECT_EQ(other.okCount, was.okCount);
        (isOdd ? odd : even) += m.scene().spots[isOdd ? 0 : 1].cross ? 1 : 0;
        // Pixel counts are not shown in two-camera mode.
        EXPECT_FALSE(m.scene().counts);
    }
    EXPECT_GT(odd, 10);
    EXPECT_GT(even, 10);
}

TEST(TrackerDisplay, PixelCountsAndTypeText) {
    SetupRig r(sim::TrackerKind::TwoSpot31);
    // With two tracked spots, the scene carries pixel counts on three separate lines.
    r.f.s().tracked_spots = 2;
    r.f.station->Apply(SettingGroup::Tracker);
    TrackerDisplayModel m(r.f.unit().trackerPort());
    m.Show(r.f.s());
    r.f.sleep.sleepMs(20);
    m.Update();
    EXPECT_TRUE(m.scene().counts);
    EXPECT_FALSE(m.scene().oneCountLine);
    const auto lines = TrackerCountLines(m.scene());
    ASSERT_EQ(lines.size(), 3u);
    // Each count line is 19 characters long and begins with its 12-character label.
    EXPECT_EQ(lines[0].substr(0, 12), "Big spot  : ");
    EXPECT_EQ(lines[0].size(), 19u);
    EXPECT_EQ(m.scene().big + m.scene().small, m.scene().total);
    // The type text is the prefix followed by the board's 20-character identification, with its
    // trailing spaces kept.
    EXPECT_EQ(m.scene().typeText, "Tracker type: 2SPOT TRK V 3.1     ");

    // A hand-made scene in one-line mode gives a single line, built from big alone.
    TrackerScene one;
    one.counts = true;
    one.oneCountLine = true;
    one.big = 7;
    EXPECT_EQ(TrackerCountLines(one), std::vector<std::string>{"Tracking :   7 pix"});
}

TEST(TrackerDisplay, AGarbageIdentificationIsShownSanitisedWithItsMark) {
    sim::SimConfig cfg = boardConfig(sim::TrackerKind::TwoSpot31);
    cfg.trackerFaults.garbageId = true;
    StationFixture f(cfg);
    ASSERT_TRUE(f.bringUp());
    const TrackerIdentity& id = f.unit().Tracker().identity;
    EXPECT_TRUE(id.unrecognised);
    const std::string text = TrackerDisplayModel::TypeText(id);
    // The shown text is the prefix, 20 characters of identification and a two-character mark.
    // Every character must be printable ASCII, from 32 to 126, and the mark is " K".
    EXPECT_EQ(text.size(), std::string("Tracker type: ").size() + 20 + 2);
    for (char c : text) EXPECT_TRUE(c >= 32 && c <= 126) << int(static_cast<unsigned char>(c));
    EXPECT_EQ(text.substr(text.size() - 2), " K");
}

TEST(TrackerDisplay, CompanionTextAndLivePlot) {
    // Commas, semicolons, spaces, letters and minus signs separate the numbers, so "-90" gives 90.
    // Pairs not given become 1023, and so does an out-of-range number such as 99999999.
    EXPECT_EQ(ParseCompanionPositions("12,34;56 x78 -90 1 2 3"), (std::array<int, 8>{12, 34, 56, 78, 90, 1, 2, 3}));
    EXPECT_EQ(ParseCompanionPositions("5 6"), (std::array<int, 8>{5, 6, 1023, 1023, 1023, 1023, 1023, 1023}));
    EXPECT_EQ(ParseCompanionPositions("99999999 1")[0], 1023);

    SystemSetup s;
    LiveTrackModel live;
    // Clear with false sets up position mode, where each pair is a spot and a pair with either
    // coordinate at 1023 is left out, so only p[0] and p[3] make dots here.
    live.Clear(s, false);
    PositionSample p{};
    p[0] = {100, 200};
    p[1] = {1023, 5};
    p[2] = {7, 1023};
    p[3] = {1022, 1022};
    live.Plot(p);
    ASSERT_EQ(live.dots().size(), 2u);
    // A dot sits 2 pixels plus its position away from the stored window's top-left corner.
    EXPECT_EQ(live.dots()[0].x, s.xmin + 2 + 100);
    EXPECT_EQ(live.dots()[0].y, s.ymin + 2 + 200);
    EXPECT_EQ(live.dots()[1].colour, 3);
    // In the count modes pairs 2 and 3 are pixel counts (big, small; total, 0): no dots.
    live.Clear(s, true);
    p = {};
    p[0] = {100, 200};
    p[1] = {110, 205};
    p[2] = {40, 20};
    p[3] = {60, 0};
    live.Plot(p);
    ASSERT_EQ(live.dots().size(), 2u);
    // In a count mode only pairs 0 and 1 plot, and the second dot has colour 1.
    EXPECT_EQ(live.dots()[1].colour, 1);
}

}  // namespace
}  // namespace zorv
