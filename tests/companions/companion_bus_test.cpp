// The companion clients over the session bus (run under dbus-run-session) against
// companion_stub, which logs every call it gets.
#include "companions/companion_display.h"
#include "companions/ui/bus_companions.h"
#include "companions/video_session.h"
#include "settings/system_setup.h"
#include "support/scripted_prompt.h"
#include "support/test_support.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

namespace zorv {
namespace {

// Runs the bus companion clients against companion_stub, which the tests expect to register
// kTrackerService and kViewerService on the session bus and to log each call it receives as one
// line. The tests compare that log with the calls they expect. lines reads the log, nameOnBus asks
// the bus whether a name is registered, and Stub starts the stub, waits for a name, and terminates
// it when the test ends. The CompanionBus fixture skips every test when no session bus is
// connected and gives each test its own temporary folder.
std::vector<std::string> lines(const std::filesystem::path& p) {
    std::vector<std::string> out;
    // A log the stub never created reads as no lines, and any text after the last newline is
    // dropped.
    std::string all = std::filesystem::exists(p) ? test::readFile(p) : std::string();
    std::size_t from = 0;
    for (std::size_t nl; (nl = all.find('\n', from)) != std::string::npos; from = nl + 1)
        out.push_back(all.substr(from, nl - from));
    return out;
}

bool nameOnBus(const char* name) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(name)).value();
}

// The stub for one test, gone with it.
class Stub {
public:
    // Polls every 20 ms for up to 5 s until either name is registered, so the first call in a test
    // does not race the stub's startup.
    explicit Stub(const std::filesystem::path& log, QStringList extra = {}) {
        p_.start(COMPANION_STUB, QStringList{"--log", QString::fromStdString(log.string())} + extra);
        p_.waitForStarted(5000);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000 && !(nameOnBus(kTrackerService) || nameOnBus(kViewerService))) QThread::msleep(20);
        QThread::msleep(50);  // the second name follows the first at once
    }
    ~Stub() {
        // On Unix, terminate sends SIGTERM, and the wait keeps a stub from outliving its test and
        // holding the names for the next one.
        p_.terminate();
        p_.waitForFinished(5000);
    }

private:
    QProcess p_;
};

class CompanionBus : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp means no test body runs without a bus.
        if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    }
    test::TempDir dir;
};

TEST_F(CompanionBus, VideoAroundATrialReachesTheCompanionInOrder) {
    Stub stub(dir / "log");
    // The nonexistent program folder leaves the bus as the only way the connector can reach a
    // companion.
    BusCompanionConnector connector(nullptr, "/nonexistent/");
    ASSERT_TRUE(connector.TrackerInstalled());
    test::ScriptedPrompt prompt;
    VideoSession session(connector, prompt);
    SystemSetup setup;
    std::string error;
    // Start fills the setup's tracking window from the stub's geometry: 100 to 768 across and 20
    // to 320 down.
    ASSERT_TRUE(session.Start("/d/trial", setup, true, &error)) << error;
    EXPECT_EQ(setup.xmin, 100);
    EXPECT_EQ(setup.xmax, 768);
    EXPECT_EQ(setup.ymin, 20);
    EXPECT_EQ(setup.ymax, 320);
    session.End("/d/trial", VideoTrialKind::Units, true, [] {});
    // The whole session must produce exactly this sequence: version, geometry, preparation and
    // frame rate before recording, then stopping, restoring the rate, and saving under the trial's
    // name with .avi appended.
    const std::vector<std::string> want = {
        "Version",          "Geometry",      "PrepareRecording", "FrameRate",       "SetFrameRate 5",
        "SetVideoFile /d/trial.avi", "StartRecording", "StopRecording", "SetFrameRate 25", "FinishRecording",
        "SetVideoFile /d/trial.avi", "SaveVideo"};
    EXPECT_EQ(lines(dir / "log"), want);
}

TEST_F(CompanionBus, PositionsGeometryAndTheViewer) {
    Stub stub(dir / "log");
    BusCompanionConnector connector(nullptr, "/nonexistent/");
    auto tracker = connector.ConnectTracker();
    ASSERT_TRUE(tracker);
    EXPECT_EQ(tracker->Positions().value_or(""), "11;12;13;14;15;16;17;18");
    // An acquisition thread makes its own client and asks from there.
    std::optional<std::string> fromThread;
    // A client made and used on a second thread must get the same answer as the main thread's
    // client.
    std::thread([&] {
        auto own = connector.ConnectTracker();
        if (own) fromThread = own->Positions();
    }).join();
    EXPECT_EQ(fromThread.value_or(""), "11;12;13;14;15;16;17;18");
    // The tracker display's start over the bus.
    SystemSetup setup;
    // OpenCompanionDisplay gathers version, mode and size from the tracker over the bus.
    const auto start = OpenCompanionDisplay(*tracker, setup);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->version, "3.0");
    EXPECT_EQ(start->mode, 2);
    EXPECT_EQ(start->width, 768);
    EXPECT_EQ(start->height, 320);
    auto viewer = connector.ConnectViewer();
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(viewer->OpenLive("/d/raw file.bin"));
    EXPECT_TRUE(viewer->EndLive());
    const auto log = lines(dir / "log");
    ASSERT_GE(log.size(), 2u);
    // Only the last two lines are checked because the tracker calls above are logged first. The
    // space in the path must arrive intact.
    EXPECT_EQ(log[log.size() - 2], "OpenLive /d/raw file.bin");
    EXPECT_EQ(log.back(), "EndLive");
}

TEST_F(CompanionBus, AHungCompanionCostsOnlyTheTimeout) {
    // The stub is told never to answer Positions or StopRecording.
    Stub stub(dir / "log", {"--hang", "Positions", "--hang", "StopRecording"});
    CompanionTimeouts t;
    t.controlMs = 300;
    t.positionsMs = 100;
    BusCompanionConnector connector(nullptr, "/nonexistent/", t);
    auto tracker = connector.ConnectTracker();
    ASSERT_TRUE(tracker);
    const struct {
        const char* what;
        std::function<bool()> call;
        int limitMs;
    } cases[] = {
        {"positions", [&] { return tracker->Positions().has_value(); }, 1000},
        {"stop", [&] { return tracker->StopRecording(); }, 1500},
    };
    for (const auto& c : cases) {
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(c.call()) << c.what << ": no answer is a failure";
        EXPECT_LT(timer.elapsed(), c.limitMs) << c.what;
    }
    // A timed-out call must not spoil the client for members that still answer.
    EXPECT_TRUE(tracker->FinishRecording()) << "the other members still answer";
}

TEST_F(CompanionBus, NoCompanionOnTheBus) {
    // Guards against a stub left over from an earlier test, which would make the following checks
    // meaningless.
    ASSERT_FALSE(nameOnBus(kTrackerService));
    // The program folder is an empty temporary folder, so there is also no viewer program to
    // start.
    BusCompanionConnector connector(nullptr, (dir.path().string() + "/"));
    EXPECT_FALSE(connector.TrackerInstalled());
    EXPECT_EQ(connector.ConnectTracker(), nullptr);
    EXPECT_EQ(connector.ConnectViewer(), nullptr) << "no viewer beside the program either";
}

// The script records its own pid and then execs the stub offering only the viewer name. Because
// exec keeps the pid, the file names the stub process itself.
TEST_F(CompanionBus, AViewerTheBusDoesNotKnowIsStartedFromTheProgramFolder) {
    // The program folder's viewer is a script that runs the stub offering the viewer's name.
    const auto viewer = dir / kRawViewerProgram;
    test::writeFile(viewer, "#!/bin/sh\necho $$ > '" + (dir / "pid").string() + "'\nexec '" COMPANION_STUB
                                "' --log '" + (dir / "log").string() + "' --only viewer\n");
    // owner_all makes the script executable.
    std::filesystem::permissions(viewer, std::filesystem::perms::owner_all);
    BusCompanionConnector connector(nullptr, dir.path().string() + "/");
    // With the viewer name not on the bus, ConnectViewer starts the program-folder script and then
    // reaches the stub through the bus.
    auto client = connector.ConnectViewer();
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->OpenLive("/d/r.bin"));
    EXPECT_EQ(lines(dir / "log"), std::vector<std::string>{"OpenLive /d/r.bin"});
    EXPECT_FALSE(nameOnBus(kTrackerService));
    // The started viewer is ours to end.
    const pid_t pid = static_cast<pid_t>(std::stol(test::readFile(dir / "pid")));
    // A pid of 0 or -1 would signal the whole process group or every process, so anything not
    // above 1 stops the test before kill.
    ASSERT_GT(pid, 1);
    ::kill(pid, SIGTERM);
}

}  // namespace
}  // namespace zorv
