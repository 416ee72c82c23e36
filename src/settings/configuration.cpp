/*
 * Builds the settings session that ties one SystemSetup to its context, and runs the two start-up
 * sequences. At program start it sets the defaults and then loads the last setup. At hardware
 * start it reads the configuration file, starts the bus and probes the stimulator. It then resets,
 * reloads and saves the last setup, and finally writes the outputs and identifies the tracker.
 */
#include "settings/configuration.h"

#include "platform/file_ops.h"
#include "settings/setup_file.h"

namespace zorv {

SettingsSession::SettingsSession(Locations loc, SettingsStore st)
    : locations(std::move(loc)), store(std::move(st)), ctx{setup, locations, store, &noHardware_} {
    ctx.designer = &designs;
}

void SettingsSession::SetHardware(SetupHardware& hw) { ctx.hardware = &hw; }

void SettingsSession::StartUp() {
    setup.ChannelCount = 64;
    setup.ADC_fullscale_mv = 1500;
    setup.tracker_version = 0;
    setup.stim_version = 1;
    setup.audio_version = 0;
    ResetSystemSetup(ctx);
    LoadLastSetup(ctx);
}

void LoadSystemConfiguration(SetupContext& ctx) {
    SystemSetup& s = ctx.setup;
    s.ADC_fullscale_mv = 1500;
    s.stim_version = 1;
    s.audio_version = 0;
    s.tracker_version = 0;
    ctx.trackerBoardType = 0;
    ctx.trackerAspectCorrection = true;
    std::string text;
    if (!ReadSmallFile(ctx.locations.ProgramFolder + "ZORV.CFG", kMaxSetupFileBytes, text)) {
        // With no configuration file div10 is 1, but a file without a div10 line leaves it 0.
        ctx.div10 = 1;
        return;
    }
    ctx.div10 = 0;
    SetupLineList lines(text);
    if (auto v = lines.Take("div10")) {
        // Only the low 16 bits of the parsed value are kept.
        if (auto r = ParseVal(*v)) ctx.div10 = static_cast<std::uint16_t>(*r & 0xFFFF);
    }
}

void ConfigureAtHardwareStart(SetupContext& ctx) {
    LoadSystemConfiguration(ctx);
    ctx.hardware->StartPeripheralBus();
    if (!ctx.hardware->ProbeStimulator()) ctx.setup.stim_version = 0;
    ResetSystemSetup(ctx);
    LoadLastSetup(ctx);
    // The reloaded setup is written straight back to the last-setup file.
    SaveLastSetup(ctx);
    ctx.hardware->WriteDigitalOutputs(ctx.setup.digout_state);
    if (ctx.setup.tracker_version == 0) ctx.hardware->IdentifyTracker(ctx.setup);
}

std::string VersionForHeader(const std::string& v) {
    if (v.size() >= 2 && v.compare(v.size() - 2, 2, ".0") == 0) return v.substr(0, v.size() - 2);
    return v;
}

}  // namespace zorv
