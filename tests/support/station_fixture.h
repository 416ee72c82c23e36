#pragma once
// The one fixture for tests that need the program's core: a station over a simulated unit,
// with the unit's images in a scratch program folder, the user's files in a scratch user
// folder, scripted answers to every question, no real waits, a unit view that records
// what it was shown, and the message loop a window system would run.

#include "sim/sim_images.h"
#include "sim/sim_unit.h"
#include "settings/setup_file.h"
#include "station/station.h"
#include "support/scripted_prompt.h"
#include "support/slipping_library.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zorv::test {

// The unit's waits cost nothing; the test can watch them. The simulated unit's time moves
// on by each wait, as it would while the host really waited.
struct TestSleep final : Sleeper {
    long total = 0;
    std::function<void(int)> onSleep;
    sim::SimUnit* device = nullptr;
    void sleepMs(int ms) override {
        total += ms;
        if (device) device->elapse(std::chrono::milliseconds(ms));
        if (onSleep) onSleep(ms);
    }
};

struct RecordingView final : UnitView {
    std::vector<std::string> status;
    std::vector<int> percents;
    bool panel = false;
    int panelShown = 0;
    int timerStops = 0;
    void SetStatusText(const std::string& t) override { status.push_back(t); }
    void StatusOn(const std::string&) override {
        panel = true;
        ++panelShown;
    }
    void StatusPercent(int p) override { percents.push_back(p); }
    void StatusOff() override { panel = false; }
    void StopStartupTimer() override { ++timerStops; }
};

// The user at the recording front end: start dialogs answered from a list, windows
// recorded from the station's events.
class ScriptedFrontEnd final : public RecordingFrontEnd {
public:
    ScriptedPrompt scripted;
    std::deque<std::optional<int>> dialogAnswers;  // seconds, or cancel; proposed value when empty
    std::vector<StartDialogSpec> dialogs;
    std::vector<std::string> windows;  // captions of the recording windows shown
    int hidden = 0;                    // recording windows hidden at the end of a trial
    int beeps = 0;

    Prompt& prompt() override { return scripted; }
    std::optional<int> StartDialog(const StartDialogSpec& spec) override {
        dialogs.push_back(spec);
        if (dialogAnswers.empty()) return spec.seconds;
        auto a = dialogAnswers.front();
        dialogAnswers.pop_front();
        return a;
    }
    void Beep(int, int) override { ++beeps; }
    // Stands in for the program run after a trial; the base runs it for real.
    std::function<int(const std::string&, const std::vector<std::string>&)> run;
    int RunAndWait(const std::string& program, const std::vector<std::string>& args) override {
        return run ? run(program, args) : RecordingFrontEnd::RunAndWait(program, args);
    }
};

inline sim::SimConfig steppedSim(sim::Variant variant = sim::Variant::Full,
                                 sim::Referencing referencing = sim::Referencing::Free) {
    sim::SimConfig c;
    c.clock = sim::ClockMode::Stepped;
    c.variant = variant;
    c.referencing = referencing;
    return c;
}

inline sim::SimConfig fastSim() {
    sim::SimConfig c;
    c.clock = sim::ClockMode::Fast;
    c.signal.recordTruth = false;
    return c;
}

struct StationFixture {
    // attach: the scripted prompt, the recording view and the front end are attached (a
    // test that puts a window over the station leaves that to the window). withUnit:
    // false runs the station without a unit library, as "--unit none" does.
    explicit StationFixture(const sim::SimConfig& config = steppedSim(), bool attach = true, bool withUnit = true)
        : device(config) {
        sleep.device = &device;
        std::filesystem::create_directories(dir / "prog");
        std::filesystem::create_directories(dir / "user");
        std::string why;
        EXPECT_TRUE(sim::WriteUnitImages(dir / "prog", why)) << why;
        Station::Options o{Locations::At(dir / "prog", dir / "user"), SettingsStore(dir / "store.ini"),
                            withUnit ? &wire : nullptr, &sleep};
        station = std::make_unique<Station>(std::move(o));
        settings = &station->settings();
        control = &station->recording();
        if (attach) {
            station->AttachPrompt(&prompt);
            station->AttachUnitView(&view);
            station->AttachRecordingFrontEnd(&front);
        }
        started_ = station->events().Subscribe<RecordingStarted>(
            [this](const RecordingStarted& e) { front.windows.push_back(e.caption); });
        ended_ = station->events().Subscribe<RecordingEnded>([this](const RecordingEnded&) { ++front.hidden; });
    }
    ~StationFixture() {
        station.reset();
        // A slip of the host's protocol fails the test that made it, whatever it checked.
        if (!protocolErrorsExpected)
            for (const auto& e : device.protocolErrors()) ADD_FAILURE() << "protocol error: " << e;
    }

    SystemSetup& s() { return station->setup(); }
    SystemSetup& setup() { return station->setup(); }
    SetupContext& ctx() { return station->ctx(); }
    Unit& unit() { return station->unit(); }
    std::filesystem::path prog(const char* name) const { return dir / "prog" / name; }
    std::string user(const std::string& name) const { return (dir / "user" / name).string(); }
    // The settings as a setup file's text.
    std::string save(bool header = false) { return FormatSystemSetup(s(), header, ctx().swVersion); }

    // Opens the unit and lets it run through loader, firmware and DSP downloads.
    bool arrive() {
        station->OpenUnit();
        station->PumpPending();
        unit().PumpNotices();
        return unit().HardwareConnected.load();
    }
    // ... and the hardware initialisation, as the program's start-up does.
    bool bringUp() { return arrive() && unit().InitHardware(); }

    // The window system's loop: runs the station's commands while `busy` holds.
    template <class Busy>
    void runWhile(Busy busy, std::chrono::seconds limit = std::chrono::seconds(120)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (busy() && std::chrono::steady_clock::now() < deadline) {
            device.paceFastClock(&control->Status().blocksTaken, 64);
            station->Pump(std::chrono::milliseconds(20));
        }
    }
    // ... until no recording runs any more.
    void runUntilIdle() {
        runWhile([this] { return control->Recording(); });
        ASSERT_FALSE(control->Recording()) << "the recording did not end";
    }

    TempDir dir;
    sim::SimUnit device;
    SlippingLibrary wire{device};  // the host's way to the unit; a test can make it lose requests
    TestSleep sleep;
    RecordingView view;
    ScriptedFrontEnd front;
    ScriptedPrompt& prompt = front.scripted;
    std::unique_ptr<Station> station;
    SettingsSession* settings = nullptr;
    RecordingControl* control = nullptr;
    bool protocolErrorsExpected = false;  // a test that makes the host slip on purpose

private:
    EventBus::Subscription started_, ended_;
};

// The same for whole trials: fast clock, the unit up and initialised as at the program's
// start-up, no end beep.
struct RecordingRig : StationFixture {
    explicit RecordingRig(const sim::SimConfig& config = fastSim()) : StationFixture(config) {
        EXPECT_TRUE(bringUp());
        s().endBeep = 0;
    }
};

}  // namespace zorv::test
