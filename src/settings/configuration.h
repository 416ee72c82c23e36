#pragma once
// The program's own configuration: the settings session that owns SystemSetup and its
// surroundings, the configuration file beside the program, and what runs when the unit
// is brought up. Main thread only.

#include "settings/filter_designs.h"
#include "settings/setup_context.h"

#include <memory>
#include <string>

namespace zorv {

// Owns the one SystemSetup with its locations, settings store and unit view, and the
// context the setup operations take. Not copyable: everything refers into it.
class SettingsSession {
public:
    SettingsSession(Locations locations, SettingsStore store);
    SettingsSession(const SettingsSession&) = delete;
    SettingsSession& operator=(const SettingsSession&) = delete;

    SystemSetup setup;
    Locations locations;
    SettingsStore store;
    SetupContext ctx;
    // The default filter designs, made whenever the settings change them.
    StoredFilterDesigns designs;

    // Start-up of the settings: 64 channels, the hardware version fields, the defaults,
    // then the user's last setup (whose data folder moves the temporary names).
    void StartUp();
    // Replaces the unit view (the default answers "no unit").
    void SetHardware(SetupHardware& hw);

private:
    NoSetupHardware noHardware_;
};

// Reads "ZORV.CFG" beside the program: div10, and resets the hardware version fields.
void LoadSystemConfiguration(SetupContext& ctx);

// Once per hardware initialisation: configuration, peripheral bus with outputs off,
// stimulator probe, defaults and last setup reloaded and saved, digital outputs, tracker.
void ConfigureAtHardwareStart(SetupContext& ctx);

// The version text of a trial header: "1.2.2.16" style with a final ".0" removed.
std::string VersionForHeader(const std::string& fourPartVersion);

}  // namespace zorv
