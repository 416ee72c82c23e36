/*
 * Implements the Stimulator menu: Menu builds the entries, whose integer ids are StimulatorItem
 * values, and Run sends each id to its click handler. Every handler except the protocol option
 * first calls Refused, which shows the reduced-model box and stops the action. Starting a pattern
 * takes the active pattern from the setup and passes it through initialisation, validation and the
 * front end's confirmation of its description before the stimulator is programmed. The protocol
 * option only flips and saves a setup flag; the dialogs belong to the front end.
 */
#include "station/stimulator_commands.h"

#include "platform/help_topics.h"
#include "settings/setup_file.h"
#include "settings/stim_settings.h"
#include "station/station.h"
#include "stim/stim_pattern.h"
#include "stim/stim_setup_model.h"

#include <algorithm>

namespace zorv {

namespace {
// An action entry whose id is the item's enum value and whose name is the identifier the front end
// looks it up by.
MenuEntry item(const char* text, StimulatorItem id, const char* name) {
    MenuEntry e = MenuEntry::Action(text, static_cast<int>(id));
    e.name = name;
    return e;
}
}  // namespace

MenuModel StimulatorCommands::Menu() const {
    MenuEntry option = MenuEntry::Option("St&art protocol when recording starts",
                                         static_cast<int>(StimulatorItem::ProtocolDuringRecording),
                                         station_.setup().stim_during_rec == 1);
    // The option is built with MenuEntry::Option rather than item(), so its name is set here by
    // hand.
    option.name = "Runprotocolduringrecording1";
    return {item("S&tart pattern", StimulatorItem::StartPattern, "StartStimulator"),
            item("St&op pattern", StimulatorItem::StopPattern, "StopStimulator"),
            option,
            MenuEntry::Separator(),
            item("&Setup...", StimulatorItem::Setup, "SetupStimulator"),
            item("&Patterns...", StimulatorItem::Patterns, "StimulatorPatterns"),
            item("P&rotocols...", StimulatorItem::Protocols, "StimulatorProtocols")};
}

void StimulatorCommands::Run(StimulatorItem id) {
    switch (id) {
    case StimulatorItem::StartPattern: StartStimulatorClick(); break;
    case StimulatorItem::StopPattern: StopStimulatorClick(); break;
    case StimulatorItem::ProtocolDuringRecording: Runprotocolduringrecording1Click(); break;
    case StimulatorItem::Setup: SetupStimulatorClick(); break;
    case StimulatorItem::Patterns: StimulatorPatternsClick(); break;
    case StimulatorItem::Protocols: StimulatorProtocolsClick(); break;
    }
}

// ReducedModel is read again on each call, so a unit that reports its variant later is refused
// from then on.
bool StimulatorCommands::Refused() {
    if (!station_.unit().ReducedModel.load()) return false;
    station_.prompt().message(kReducedModelCaption, kReducedModelText, MsgIcon::Error, MsgButtons::Ok);
    return true;
}

void StimulatorCommands::StartStimulatorClick() {
    if (Refused()) return;
    // The unit tells its variant when it is initialised: a reduced one that was not yet
    // is refused once it has told.
    if (!station_.unit().InitHardware() || Refused()) return;
    const SystemSetup& s = station_.setup();
    const StimPattern pattern = s.stim;
    const StimOptions options = StimOptionsOf(s);
    // The dialog checks every pattern it makes active, but one read from a setup file was
    // never checked: it is refused with its reason instead of being programmed.
    if (const int code = ValidateStimPattern(pattern, options); code != 0) {
        // Yes opens the help topic on pattern errors; either answer returns without programming
        // the stimulator.
        if (station_.prompt().message(kStimPatternErrorCaption, StimPatternErrorText(code), MsgIcon::Error,
                                      MsgButtons::YesNo) == MsgResult::Yes)
            station_.prompt().showHelp(help::kStimPatternErrors);
        return;
    }
    // Declining the description leaves the stimulator untouched.
    if (!front_.ConfirmDescription(DescribeStimPattern(pattern, options))) return;
    // In 64 bits and within what the stimulator counts: a file may hold up to 65535 s.
    const std::int64_t seconds = std::min<std::int64_t>(s.stim_start_delay, kMaxStartDelaySeconds);
    // The delay is passed in microseconds: a setup delay of 5 s becomes 5 * 1000000 = 5000000.
    station_.unit().stimulator().StartPattern(pattern, options, seconds * 1000000);
}

void StimulatorCommands::StopStimulatorClick() {
    if (Refused()) return;
    station_.unit().stimulator().Stop();
}

bool StimulatorCommands::Runprotocolduringrecording1Click() {
    SystemSetup& s = station_.setup();
    // Any value other than 1 counts as off and becomes 1; only 1 becomes 0.
    s.stim_during_rec = s.stim_during_rec == 1 ? 0 : 1;
    // The flag is saved at once, with no confirmation and no reduced-model check.
    SaveLastSetup(station_.ctx());
    return s.stim_during_rec == 1;
}

void StimulatorCommands::SetupStimulatorClick() {
    if (!Refused()) front_.RunSetupDialog();
}

void StimulatorCommands::StimulatorPatternsClick() {
    if (!Refused()) front_.RunPatternDialog();
}

void StimulatorCommands::StimulatorProtocolsClick() {
    if (!Refused()) front_.RunProtocolDialog();
}

}  // namespace zorv
