#pragma once
// The program's unit over a simulated one, with its images in a scratch program folder,
// a settings session in a scratch user folder, scripted answers, no real waits and a view
// that records what it was shown.

#include "hardware/unit.h"
#include "settings/configuration.h"
#include "settings/setup_file.h"
#include "sim/sim_images.h"
#include "sim/sim_unit.h"
#include "unit_rig.h"
#include "support/scripted_prompt.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zorv::test {

struct NoSleep final : Sleeper {
    long total = 0;
    void sleepMs(int ms) override { total += ms; }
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

inline sim::SimConfig simConfig(sim::Variant variant = sim::Variant::Full,
                                sim::Referencing referencing = sim::Referencing::Free) {
    sim::SimConfig c;
    c.clock = sim::ClockMode::Stepped;
    c.variant = variant;
    c.referencing = referencing;
    return c;
}

struct UnitFixture {
    explicit UnitFixture(const sim::SimConfig& config = simConfig()) : device(config) {
        std::filesystem::create_directories(dir / "prog");
        std::filesystem::create_directories(dir / "user");
        std::string why;
        EXPECT_TRUE(sim::WriteUnitImages(dir / "prog", why)) << why;
        session = std::make_unique<SettingsSession>(Locations::At(dir / "prog", dir / "user"),
                                                    SettingsStore(dir / "store.ini"));
        session->StartUp();
        unit = std::make_unique<Unit>(device, session->ctx, prompt, sleep, view);
    }
    ~UnitFixture() { unit.reset(); }

    SystemSetup& s() { return session->setup; }
    SetupContext& ctx() { return session->ctx; }
    std::filesystem::path prog(const char* name) const { return dir / "prog" / name; }

    // Opens the unit and lets it run through loader, firmware and DSP downloads.
    bool arrive() {
        unit->Open();
        unit->PumpNotices();
        return unit->HardwareConnected.load();
    }

    TempDir dir;
    sim::SimUnit device;
    std::unique_ptr<SettingsSession> session;
    ScriptedPrompt prompt;
    NoSleep sleep;
    RecordingView view;
    std::unique_ptr<Unit> unit;
};

}  // namespace zorv::test
