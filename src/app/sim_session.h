#pragma once
// A headless session on the simulated unit for the zorv commands: a scratch user folder
// (so the bring-up's reload and save of the last setup never touch the user's files), the
// setup in force copied into it, and the unit brought up through the program's own path.

#include "app/cli.h"
#include "hardware/sleeper.h"
#include "sim/sim_unit.h"
#include "station/station.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zorv::cli {

// The fast clock runs in the unit's own time: a wait costs nothing and moves that time on.
struct VirtualSleeper final : Sleeper {
    explicit VirtualSleeper(sim::SimUnit& unit) : device(unit) {}
    void sleepMs(int ms) override { device.elapse(std::chrono::milliseconds(ms)); }
    sim::SimUnit& device;
};

class SimSession {
public:
    // setupFile: the setup in force; without it the user's last.set, else the defaults.
    // Throws std::runtime_error with the message for the user.
    SimSession(const std::optional<std::string>& setupFile, const sim::SimConfig& config);
    ~SimSession();
    SimSession(const SimSession&) = delete;
    SimSession& operator=(const SimSession&) = delete;

    // Arrival, downloads and initialisation; throws with the reason when the unit does not come up.
    void BringUp();

    Unit& unit() { return station->unit(); }
    SettingsSession& settings() { return station->settings(); }

    std::filesystem::path scratch;
    // Left in place at the end (it holds a trial that could not be saved).
    bool keepScratch = false;
    sim::SimUnit device;
    StderrPrompt prompt;
    VirtualSleeper fastSleeper{device};
    RealSleeper realSleeper;
    std::unique_ptr<Station> station;
};

// Takes "--seed", "--variant" and "--referencing" out of args into config; the usage
// message when one is wrong.
std::optional<std::string> TakeSimOptions(Args& args, sim::SimConfig& config);

// "--seconds" as a number above 0 and at most a day.
double ParseSeconds(const std::string& text);

}  // namespace zorv::cli
