// The tracker's windows offscreen over a station on the simulated unit: the set-up dialog
// driven by its controls' names, the tracker display reading the board, and the
// tracked-positions window fed from a real trial's display feed; a screenshot of each for
// a person to look at.
#include "acquisition/live_positions.h"
#include "companions/logging_tracker.h"
#include "support/station_fixture.h"
#include "tracker/ui/tracker_display.h"
#include "tracker/ui/tracker_setup_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace zorv::test {
namespace {

// Looks up a control by its object name and throws a runtime_error naming it when it is absent, so
// a renamed control fails the test with that name instead of a null dereference.
template <class T>
T* child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(name);
    if (!c) throw std::runtime_error(std::string("no control ") + name);
    return c;
}

void save(const QImage& img, const std::string& name) {
    // A fatal assertion inside this void helper returns only from the helper, so a failed write is
    // reported but the calling test carries on.
    ASSERT_TRUE(img.save(QString::fromStdString((outputDir() / (name + ".png")).string())));
}

void screenshot(QWidget& w, const std::string& name) {
    // Lets pending paint and layout events run first, so the grab shows the window as last
    // changed.
    QTest::qWait(10);
    save(w.grab().toImage(), name);
}

// Stepped simulation with the tracker board swapped for the given kind; each test picks the board
// generation it needs.
sim::SimConfig board(sim::TrackerKind kind) {
    sim::SimConfig c = steppedSim();
    c.tracker = kind;
    return c;
}

TEST(TrackerSetupDialog, ScreenshotsOfThePagesAndCancelThroughTheControls) {
    StationFixture f(board(sim::TrackerKind::TwoSpot31));
    ASSERT_TRUE(f.bringUp());
    // Snapshot of the saved settings, compared after Cancel to prove nothing was kept.
    const std::string before = f.save();
    TTrackerSetupDialog dlg(f.ctx(), f.unit().trackerPort());
    dlg.ShowPage(TrackerPage::General);
    EXPECT_EQ(dlg.windowTitle(), "Tracker setup");
    EXPECT_EQ(child<QLineEdit>(dlg, "LeftBoundary")->text(), "50");
    EXPECT_EQ(child<QScrollBar>(dlg, "RightScroll")->maximum(), 768);
    EXPECT_TRUE(child<QCheckBox>(dlg, "TwoCameras")->isVisible());
    screenshot(dlg, "tracker-setup-general");

    // Typing into a boundary box moves its bar; text that is no number is ignored.
    auto* left = child<QLineEdit>(dlg, "LeftBoundary");
    left->selectAll();
    // selectAll makes the keystrokes replace the "50" with "120"; the bar and the board's window
    // follow at once, so the dialog writes to the board while it is still open.
    QTest::keyClicks(left, "120");
    EXPECT_EQ(child<QScrollBar>(dlg, "LeftScroll")->value(), 120);
    EXPECT_EQ(f.device.trackerBoard().window().left, 120);
    // Appending "x" leaves "120x", which is no number, so the bar stays at 120.
    QTest::keyClicks(left, "x");
    EXPECT_EQ(child<QScrollBar>(dlg, "LeftScroll")->value(), 120);
    child<QCheckBox>(dlg, "MarkerLine")->click();
    // The marker line shows up on bus register 6; Cancel must put it back to 0.
    EXPECT_EQ(f.device.busRegister(6), 1);
    child<QRadioButton>(dlg, "FourSpot")->click();
    // Four spots and a second camera exclude each other here.
    EXPECT_FALSE(child<QCheckBox>(dlg, "TwoCameras")->isEnabled());

    child<QTabWidget>(dlg, "PageControl")->setCurrentIndex(1);
    child<QRadioButton>(dlg, "BonW")->click();
    EXPECT_TRUE(child<QSpinBox>(dlg, "BlackThresh")->isEnabled());
    EXPECT_FALSE(child<QSpinBox>(dlg, "WhiteThresh")->isEnabled());
    child<QSpinBox>(dlg, "BlackThresh")->setValue(200);
    // Asking for 200 reads back 127, and the white threshold also reads 127.
    EXPECT_EQ(child<QSpinBox>(dlg, "BlackThresh")->value(), 127);
    EXPECT_EQ(child<QSpinBox>(dlg, "WhiteThresh")->value(), 127);
    child<QPushButton>(dlg, "ApplyCMap")->click();
    // Apply moves the board's colour map end from 224 to 226; Cancel must restore 224.
    EXPECT_EQ(f.device.trackerBoard().colourMapEnd(), 226);
    screenshot(dlg, "tracker-setup-thresholds");

    child<QRadioButton>(dlg, "OneSpot")->click();
    child<QCheckBox>(dlg, "TwoCameras")->click();
    child<QTabWidget>(dlg, "PageControl")->setCurrentIndex(2);
    screenshot(dlg, "tracker-setup-two-cameras");

    // Cancel has to undo everything the open dialog pushed live: window left back to 50, colour
    // map end 224, one spot and register 6 cleared.
    child<QPushButton>(dlg, "CancelButton")->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(f.save(), before);
    const sim::SimTrackerBoard b = f.device.trackerBoard();
    EXPECT_EQ(b.window().left, 50);
    EXPECT_EQ(b.colourMapEnd(), 224);
    EXPECT_EQ(b.spots(), 1);
    EXPECT_EQ(f.device.busRegister(6), 0);
}

TEST(TrackerSetupDialog, AnOlderBoardOffersNoFourSpotsAndNoSecondCamera) {
    StationFixture f(board(sim::TrackerKind::TwoSpot10));
    ASSERT_TRUE(f.bringUp());
    // Settings ask for four spots that this older board cannot track.
    f.s().tracked_spots = 4;
    TTrackerSetupDialog dlg(f.ctx(), f.unit().trackerPort());
    dlg.ShowPage(TrackerPage::General);
    EXPECT_FALSE(child<QRadioButton>(dlg, "FourSpot")->isEnabled());
    // The dialog falls back to one spot, and OK writes that back over the stored 4.
    EXPECT_TRUE(child<QRadioButton>(dlg, "OneSpot")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(dlg, "TwoCameras")->isVisible());
    EXPECT_FALSE(child<QTabWidget>(dlg, "PageControl")->isTabVisible(2));
    child<QPushButton>(dlg, "OkButton")->click();
    EXPECT_EQ(f.s().tracked_spots, 1);
}

TEST(TrackerDisplayWindow, FourSpotsWithTheirCrossesAndPercentages) {
    StationFixture f(board(sim::TrackerKind::TwoSpot31));
    ASSERT_TRUE(f.bringUp());
    f.s().tracked_spots = 4;
    f.s().cluster_delta = 40;
    // Pushes the spot count and cluster delta to the board before the display opens, so the first
    // frames already use them.
    f.station->Apply(SettingGroup::Tracker);
    TTrackerDisplay w(f.unit().trackerPort(), f.s());
    w.show();
    // Long enough for every percentage to build up, then on to a frame with all four found.
    auto allFound = [&w] {
        for (const TrackerSpotView& v : w.model().scene().spots)
            if (!v.cross) return false;
        return true;
    };
    // At least 120 updates (about 2.4 s in 20 ms steps), at most 500; after the 120th it stops as
    // soon as every spot has its cross.
    for (int i = 0; i < 500 && (i < 120 || !allFound()); ++i) {
        f.sleep.sleepMs(20);
        w.UpdateDisplay();
    }
    EXPECT_TRUE(allFound());
    const TrackerScene& s = w.model().scene();
    int shown = 0;
    for (const TrackerSpotView& v : s.spots) shown += v.shown ? 1 : 0;
    EXPECT_EQ(shown, 4);
    // Pixel counts are not shown in four-spot mode.
    EXPECT_FALSE(s.counts);
    EXPECT_EQ(s.typeText, "Tracker type: 2SPOT TRK V 3.1     ");
    const QImage img = w.Picture();
    EXPECT_EQ(img.size(), QSize(1024, 768));
    // The yellow frame of the camera image at its top left corner.
    EXPECT_EQ(img.pixelColor(116, 55), QColor(255, 255, 0));
    for (std::size_t k = 0; k < 4; ++k) {
        const TrackerSpotView& v = s.spots[k];
        if (!v.cross) continue;
        const QColor expected = k == 0 ? QColor(255, 0, 0) : k == 1 ? QColor(0, 255, 0) : k == 2 ? QColor(0, 0, 255) : QColor(255, 255, 255);
        // Camera coordinates sit in the picture at an offset of 127 - 8 across and 66 down, e.g. a
        // spot at camera (100, 50) is checked at pixel (219, 116); spots 0 to 3 are red, green,
        // blue and white.
        EXPECT_EQ(img.pixelColor(v.cameraX + 127 - 8, v.cameraY + 66), expected) << k;
    }
    save(img, "tracker-display-four-spots");
    w.close();
}

TEST(TrackerDisplayWindow, TwoSpotsWithTheirPixelCounts) {
    StationFixture f(board(sim::TrackerKind::TwoSpot21));
    ASSERT_TRUE(f.bringUp());
    f.s().tracked_spots = 2;
    f.s().cluster_delta = 30;
    f.station->Apply(SettingGroup::Tracker);
    TTrackerDisplay w(f.unit().trackerPort(), f.s());
    w.show();
    // Same minimum of 120 updates, then it stops once a small pixel count has come in.
    for (int i = 0; i < 500 && (i < 120 || w.model().scene().small == 0); ++i) {
        f.sleep.sleepMs(20);
        w.UpdateDisplay();
    }
    const TrackerScene& s = w.model().scene();
    // With two spots the picture shows pixel counts, and the third spot stays hidden.
    EXPECT_TRUE(s.counts);
    EXPECT_FALSE(s.spots[2].shown);
    EXPECT_GT(s.small, 0);
    const QImage img = w.Picture();
    save(img, "tracker-display-two-spots");
    w.close();
}

TEST(TrackerDisplayWindow, TheCompanionsPositionsWithoutTheBoard) {
    StationFixture f;
    TrackerScript script;
    // The first field comes back as spot 0's windowX and the fifth as the big count.
    script.positions = "200;150;420;300;35;12;47;0";
    LoggingTracker tracker(script);
    const auto start = OpenCompanionDisplay(tracker, f.s());
    ASSERT_TRUE(start);
    // Opening the companion display makes exactly these calls, in this order.
    EXPECT_EQ(script.calls, (std::vector<std::string>{"Version", "Geometry", "TrackingMode", "PrepareDisplay"}));
    EXPECT_EQ(start->width, 640);

    TTrackerDisplay w(f.unit().trackerPort(), f.s());
    // The poll gets its own LoggingTracker over the same script.
    w.ShowCompanion(*start, std::make_unique<CompanionPositionPoll>(std::make_unique<LoggingTracker>(script), 5));
    // Waits up to about two seconds for two updates from the poll.
    for (int i = 0; i < 200 && w.model().scene().updates < 2; ++i) QTest::qWait(10);
    const TrackerScene& s = w.model().scene();
    EXPECT_EQ(s.typeText, "Tracker type: zorvTrack v.2.1");
    EXPECT_TRUE(s.spots[0].shown);
    EXPECT_EQ(s.spots[0].windowX, 200);
    EXPECT_TRUE(s.spots[1].shown);  // mode 2: two spots with their pixel counts
    EXPECT_FALSE(s.spots[2].shown);
    EXPECT_EQ(s.big, 35);
    save(w.Picture(), "tracker-display-companion");
    w.close();  // stops asking
}

TEST(LiveTrackDisplay, ThePathOfARawTrialFromTheDisplayFeed) {
    RecordingRig r;
    r.setup().defaultTime = 2;
    r.front.scripted.files.push_back(r.user("walk"));
    r.front.scripted.filterChoices.push_back(1);
    r.s().tracked_spots = 2;
    r.s().cluster_delta = 30;
    r.station->Apply(SettingGroup::Tracker);
    // The board type is asked for through the lambda rather than fixed at construction.
    TLiveTrackDisplay w(r.s(), [&r] { return r.unit().Tracker().identity.boardType; });
    w.show();
    LivePositionReader reader(r.station->displayFeed());
    const TrackingWindow window{r.s().xmin, r.s().xmax, r.s().ymin, r.s().ymax};
    const bool aspect = r.ctx().trackerAspectCorrection;
    std::vector<PositionSample> got;
    // Starting the trial must leave the control recording, otherwise runWhile would end at once
    // with nothing read.
    r.control->StartRawRecordingClick();
    ASSERT_TRUE(r.control->Recording());
    // The window's timer, as the main window runs it: reads what the feed holds, never waits on the trial.
    r.runWhile([&] {
        reader.Take(window, aspect, got);
        return r.control->Recording();
    });
    // One more read after the trial stops picks up samples queued since the last pass.
    reader.Take(window, aspect, got);
    for (const PositionSample& p : got) w.Plot(p);
    // Two seconds at 50 fields a second, less what the feed dropped before we read it.
    EXPECT_GT(got.size(), 50u);
    // There are more dots than samples, so at least some samples plot more than one dot.
    EXPECT_GT(w.model().dots().size(), got.size());
    for (const LiveTrackDot& d : w.model().dots()) {
        EXPECT_LE(d.colour, 1);  // red and green: the two spots, never their pixel counts
        // Every dot lies between xmin + 2 and xmax + 2.
        EXPECT_GE(d.x, r.s().xmin + 2);
        EXPECT_LE(d.x, r.s().xmax + 2);
    }
    save(w.Picture(), "live-track-after-trial");
}

}  // namespace
}  // namespace zorv::test
