#include "app/headless.h"

#include "app/version.h"
#include "automation/automation_controller.h"
#include "automation/ui/automation_service.h"
#include "settings/configuration.h"
#include "companions/ui/bus_companions.h"
#include "platform/ui/run_program.h"
#include "script/console_view.h"
#include "script/ui/qt_tone_output.h"
#include "station/station.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace zorv {

namespace {

std::atomic<bool> stopRequested{false};

class LogPrompt final : public Prompt {
public:
    MsgResult message(const std::string& caption, const std::string& text, MsgIcon, MsgButtons buttons) override {
        std::fprintf(stderr, "zorvusb: %s: %s\n", caption.c_str(), text.c_str());
        switch (buttons) {
        case MsgButtons::Ok: return MsgResult::Ok;
        case MsgButtons::YesNo: return MsgResult::No;
        default: return MsgResult::Cancel;
        }
    }
    std::optional<std::string> openFile(FileDialogSpec&) override { return std::nullopt; }
    std::optional<std::string> saveFile(FileDialogSpec&) override { return std::nullopt; }
};

// Trials are started silently over the bus: there is never a start dialog to show.
class LogFrontEnd final : public RecordingFrontEnd {
public:
    Prompt& prompt() override { return prompt_; }
    std::optional<int> StartDialog(const StartDialogSpec&) override { return std::nullopt; }
    void Beep(int, int) override {}
    int RunAndWait(const std::string& program, const std::vector<std::string>& args) override {
        if (const auto code = RunServingEvents(program, args)) return *code;
        std::fprintf(stderr, "zorvusb: the post-processor \"%s\" could not be started\n", program.c_str());
        return -1;
    }

private:
    LogPrompt prompt_;
};

class LogUnitView final : public UnitView {
public:
    void SetStatusText(const std::string& text) override {
        if (!text.empty() && text != last_) std::fprintf(stderr, "zorvusb: %s\n", text.c_str());
        last_ = text;
    }
    void StatusOn(const std::string&) override {}
    void StatusPercent(int) override {}
    void StatusOff() override {}
    void StopStartupTimer() override {}

private:
    std::string last_;
};

class HeadlessHost final : public StationModeHost {
public:
    using StationModeHost::StationModeHost;
    void RequestClose() override {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }
};

}  // namespace

int RunHeadless(UsbLibrary* device) {
    // A rig without a screen may still play a script's tones to the animal. Built before
    // the station so that it outlives any script the station still runs.
    script::QtToneOutput tones;
    Station station({Locations::Discover(), SettingsStore(), device, nullptr});
    station.tone().Attach(&tones);
    station.ctx().swVersion = VersionForHeader(ZORV_VERSION);
    LogFrontEnd front;
    LogUnitView view;
    station.AttachPrompt(&front.prompt());
    station.AttachUnitView(&view);
    station.AttachRecordingFrontEnd(&front);
    QObject loop;
    station.commands().SetWake([&loop, &station] {
        QMetaObject::invokeMethod(&loop, [&station] { station.PumpPending(); }, Qt::QueuedConnection);
    });
    // Trials with video reach the companion tracking program; nobody sees its boxes here.
    BusCompanionConnector companions(&station.settings().store, station.settings().locations.ProgramFolder);
    station.AttachCompanions(&companions);
    // The station outlives the front ends above: they are detached before they go, on every way out.
    struct Detach {
        Station& s;
        ~Detach() {
            s.tone().Attach(nullptr);
            s.commands().SetWake({});
            s.AttachCompanions(nullptr);
            s.AttachRecordingFrontEnd(nullptr);
            s.AttachUnitView(nullptr);
            s.AttachPrompt(nullptr);
        }
    } detach{station};

    HeadlessHost host(station);
    AutomationController controller(station, host, ZORV_VERSION);
    AutomationService service(controller);
    if (auto why = service.Register()) {
        std::fprintf(stderr, "zorvusb: %s\n", why->c_str());
        return 1;
    }

    // The unit is initialised once it has arrived and taken its programs, as the window's
    // start-up timer does; a unit plugged in later is taken up the same way.
    station.OpenUnit();
    QTimer init;
    QObject::connect(&init, &QTimer::timeout, [&station] {
        Unit& u = station.unit();
        if (u.HardwareConnected.load() && !u.Initialised()) u.InitHardware();
    });
    init.start(1000);

    struct sigaction stop {};
    stop.sa_handler = [](int) { stopRequested.store(true); };
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGINT, &stop, nullptr);
    ::sigaction(SIGTERM, &stop, nullptr);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [] {
        if (stopRequested.load()) QCoreApplication::quit();
    });
    watch.start(200);
    // Nobody sees a script's window here: its lines go to standard output, and the
    // script never waits for a display that is not there.
    script::ConsoleLines scriptLines;
    QTimer scriptOutput;
    QObject::connect(&scriptOutput, &QTimer::timeout, [&station, &scriptLines] {
        std::vector<std::string> lines;
        scriptLines.Drain(station.scriptTrial().console(), lines);
        for (const auto& l : lines) std::printf("%s\n", l.c_str());
        if (!lines.empty()) std::fflush(stdout);
    });
    scriptOutput.start(100);

    std::fprintf(stderr, "zorvusb: running without a window; automation service %s on the session bus\n",
                 kAutomationService);
    const int status = QCoreApplication::exec();
    station.Shutdown();
    return status;
}

}  // namespace zorv
