/*
 * Tests the video session that drives the tracker companion around a trial. It covers how
 * WindowFromCompanion turns reported geometry into tracker window keys, the order of calls Start
 * and End make through a LoggingConnector into a TrackerScript, the once-per-run reminder, and how
 * an unreachable or refusing companion is reported. Each test builds a Rig. The script's calls
 * vector records each call as its member name with any arguments, and tests clear it between Start
 * and End so that only the calls under test are compared.
 */
#include "companions/video_session.h"

#include <gtest/gtest.h>

#include "companions/logging_tracker.h"
#include "settings/system_setup.h"
#include "support/scripted_prompt.h"

namespace zorv {
namespace {

using test::LoggingConnector;
using test::ScriptedPrompt;
using test::TrackerScript;

// The expected keys show the rule. For a window, max is origin plus size, capped at 768
// horizontally and 576 vertically: 100 + 700 = 800 becomes 768, while 20 + 300 = 320 is kept. A
// full frame gives 0 up to the reported size under the same caps, so 1024 by 768 becomes 0–768 by
// 0–576. A negative or over-limit origin falls back to the full frame on that axis only, leaving
// the other axis as a window.
TEST(CompanionGeometryRule, WindowFullFrameAndLimits) {
    const struct {
        const char* what;
        CompanionGeometry g;
        TrackerWindowKeys want;
    } cases[] = {
        {"window 100 + 700 is limited to 768", {true, 100, 700, 20, 300, 0, 0}, {100, 768, 20, 320}},
        {"window inside the frame", {true, 10, 200, 30, 100, 0, 0}, {10, 210, 30, 130}},
        {"full frame as reported", {false, 5, 5, 5, 5, 640, 480}, {0, 640, 0, 480}},
        {"full frame above the limits", {false, 0, 0, 0, 0, 1024, 768}, {0, 768, 0, 576}},
        // A window starting past the limit would give max < min: the full frame instead.
        {"window left beyond the limit", {true, 900, 50, 10, 50, 1024, 480}, {0, 768, 10, 60}},
        {"window top beyond the limit", {true, 10, 50, 600, 50, 640, 700}, {10, 60, 0, 576}},
        {"negative origin", {true, -5, 50, 10, 50, 640, 480}, {0, 640, 10, 60}},
    };
    // Besides the exact values, every case must keep min below max on both axes; the full-frame
    // fallback exists to hold this.
    for (const auto& c : cases) {
        const TrackerWindowKeys k = WindowFromCompanion(c.g);
        EXPECT_EQ(k.xmin, c.want.xmin) << c.what;
        EXPECT_EQ(k.xmax, c.want.xmax) << c.what;
        EXPECT_EQ(k.ymin, c.want.ymin) << c.what;
        EXPECT_EQ(k.ymax, c.want.ymax) << c.what;
        EXPECT_LT(k.xmin, k.xmax) << c.what;
        EXPECT_LT(k.ymin, k.ymax) << c.what;
    }
}

struct Rig {
    TrackerScript script;
    // Members are built in declaration order, so the script must stay declared before the
    // connector built from it, and the connector and prompt before the session that takes both.
    LoggingConnector connector{script};
    ScriptedPrompt prompt;
    VideoSession session{connector, prompt};
    SystemSetup setup;
    // Receives the error text of a failed silent Start; it stays empty when the failure is shown
    // in a dialog instead.
    std::string lastError;
};

TEST(VideoStart, CallOrderKeysAndPreviousRate) {
    Rig r;
    // A window at x 100 and 700 wide, so setup.xmax is expected to come out capped at 768.
    r.script.geometry = {true, 100, 700, 0, 576, 0, 0};
    int raised = 0;
    r.session.SetRaiseWindow([&] { ++raised; });
    ASSERT_TRUE(r.session.Start("/data/trial", r.setup, false, &r.lastError));
    // Version and geometry are read first, then recording is prepared. The companion's own frame
    // rate is read and kept before 5 is set. The video file, named as the base plus .avi, is given
    // last, just before recording starts.
    const std::vector<std::string> want = {"Version",          "Geometry",       "PrepareRecording",
                                           "FrameRate",        "SetFrameRate 5.000000", "SetVideoFile /data/trial.avi",
                                           "StartRecording"};
    EXPECT_EQ(r.script.calls, want);
    EXPECT_EQ(r.setup.xmin, 100);
    EXPECT_EQ(r.setup.xmax, 768);
    // The rate that FrameRate returned before SetFrameRate 5 is kept so that End can put it back.
    EXPECT_EQ(r.session.PreviousFrameRate(), 25.0);
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(r.session.Recording());
}

// The first Start is silent and shows nothing. Of the two dialog starts that follow, only the
// first shows the reminder, so exactly one is expected. A connects count of 1 over three starts
// shows that one client serves them all.
TEST(VideoStart, ReminderOncePerRunAndNeverOnSilentStarts) {
    Rig r;
    ASSERT_TRUE(r.session.Start("/d/a", r.setup, true, &r.lastError));
    EXPECT_TRUE(r.prompt.shown.empty()) << "a silent start shows no reminder";
    ASSERT_TRUE(r.session.Start("/d/b", r.setup, false, &r.lastError));
    ASSERT_TRUE(r.session.Start("/d/c", r.setup, false, &r.lastError));
    ASSERT_EQ(r.prompt.shown.size(), 1u);
    EXPECT_EQ(r.prompt.shown[0].text, kCompanionReminder);
    EXPECT_EQ(r.prompt.shown[0].caption, "Start Recording");
    EXPECT_EQ(r.prompt.shown[0].icon, MsgIcon::Warning);
    EXPECT_EQ(r.connector.connects, 1) << "the client is kept for the program's life";
}

TEST(VideoStart, UnreachableOrRefusingCompanionIsReportedAndTheTrialGoesOn) {
    const struct {
        const char* what;
        bool reachable, startWorks, silent;
        const char* box;
        const char* error;
    } cases[] = {
        {"no connection, dialogs", false, true, false, "Couldn't connect to zorvTrack.", ""},
        {"no connection, silent", false, true, true, nullptr, "Couldn't connect to zorvTrack"},
        // Reporting success while no video is recorded would lose the video unnoticed.
        {"start refused, silent", true, false, true, nullptr, "Couldn't connect to zorvTrack"},
    };
    // Each case gets a fresh Rig, so neither the prompt list nor the error text of one case
    // carries into the next.
    for (const auto& c : cases) {
        Rig r;
        r.connector.reachable = c.reachable;
        r.script.startWorks = c.startWorks;
        // Start fails in every case. With dialogs, the failure goes to an error box and lastError
        // stays empty; a silent start shows no box and fills lastError instead. A refused start
        // counts as a failure, just like no connection.
        EXPECT_FALSE(r.session.Start("/d/x", r.setup, c.silent, &r.lastError)) << c.what;
        EXPECT_FALSE(r.session.Recording()) << c.what;
        EXPECT_EQ(r.lastError, c.error) << c.what;
        if (c.box) {
            ASSERT_EQ(r.prompt.shown.size(), 1u) << c.what;
            EXPECT_EQ(r.prompt.shown[0].text, c.box);
            EXPECT_EQ(r.prompt.shown[0].icon, MsgIcon::Error);
        } else {
            EXPECT_TRUE(r.prompt.shown.empty()) << c.what;
        }
        // Nothing to stop afterwards.
        r.script.calls.clear();
        r.session.End("/d/x", VideoTrialKind::Units, true, [] {});
        EXPECT_TRUE(r.script.calls.empty()) << c.what;
    }
}

// End stops recording first. It then runs the import callback, except for Raw trials, restores the
// kept frame rate and finishes. Only when recorded is true does it name and save the video file.
// The second End in each case must make no calls, so End acts once per Start.
TEST(VideoEnd, OrderImportAndSavePerKind) {
    const struct {
        const char* what;
        VideoTrialKind kind;
        bool recorded;
        std::vector<std::string> want;
    } cases[] = {
        {"units", VideoTrialKind::Units, true,
         {"StopRecording", "import", "SetFrameRate 25.000000", "FinishRecording", "SetVideoFile /d/t.avi", "SaveVideo"}},
        {"raw keeps its positions", VideoTrialKind::Raw, true,
         {"StopRecording", "SetFrameRate 25.000000", "FinishRecording", "SetVideoFile /d/t.avi", "SaveVideo"}},
        {"evoked potentials", VideoTrialKind::EvokedPotentials, true,
         {"StopRecording", "import", "SetFrameRate 25.000000", "FinishRecording", "SetVideoFile /d/t.avi", "SaveVideo"}},
        {"evoked potentials without a recording", VideoTrialKind::EvokedPotentials, false,
         {"StopRecording", "import", "SetFrameRate 25.000000", "FinishRecording"}},
    };
    for (const auto& c : cases) {
        Rig r;
        ASSERT_TRUE(r.session.Start("/d/t", r.setup, true, &r.lastError));
        r.script.calls.clear();
        r.session.End("/d/t", c.kind, c.recorded, [&] { r.script.calls.push_back("import"); });
        EXPECT_EQ(r.script.calls, c.want) << c.what;
        r.script.calls.clear();
        r.session.End("/d/t", c.kind, c.recorded, [&] { r.script.calls.push_back("import"); });
        EXPECT_TRUE(r.script.calls.empty()) << c.what << ": a second end does nothing";
    }
}

TEST(VideoEnd, UnknownPreviousRateLeavesOurs) {
    Rig r;
    // Without a FrameRate reply there is no earlier rate to restore, so End's second call sets the
    // session's own 5 again. Raw has no import step in the expected order, which is why a null
    // callback can be passed.
    r.script.frameRate.reset();
    ASSERT_TRUE(r.session.Start("/d/t", r.setup, true, &r.lastError));
    r.script.calls.clear();
    r.session.End("/d/t", VideoTrialKind::Raw, true, nullptr);
    EXPECT_EQ(r.script.calls.at(1), "SetFrameRate 5.000000");
}

}  // namespace
}  // namespace zorv
