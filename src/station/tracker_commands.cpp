#include "station/tracker_commands.h"

#include "station/station.h"
#include "station/stimulator_commands.h"
#include "tracker/tracker_display_model.h"

namespace zorv {

namespace {
MenuEntry item(const char* text, TrackerItem id, const char* name) {
    MenuEntry e = MenuEntry::Action(text, static_cast<int>(id));
    e.name = name;
    return e;
}
}  // namespace

MenuModel TrackerCommands::Menu() const {
    return {item("&Display", TrackerItem::Display, "TrackerDisplay"),
            item("&Setup...", TrackerItem::Setup, "TrackerSetup"),
            item("&Thresholds...", TrackerItem::Thresholds, "TrackerColourmap"),
            item("&Reset", TrackerItem::Reset, "Reset1")};
}

void TrackerCommands::Run(TrackerItem id) {
    switch (id) {
    case TrackerItem::Display: TrackerDisplayClick(); break;
    case TrackerItem::Setup: TrackerSetupClick(); break;
    case TrackerItem::Thresholds: TrackerColourmapClick(); break;
    case TrackerItem::Reset: Reset1Click(); break;
    }
}

bool TrackerCommands::Refused() {
    // A recording owns the unit's stream; the board is not to be touched under it.
    if (station_.recording().Recording()) return true;
    if (!station_.unit().ReducedModel.load()) return false;
    station_.prompt().message(kReducedModelCaption, kReducedModelText, MsgIcon::Error, MsgButtons::Ok);
    return true;
}

void TrackerCommands::TrackerDisplayClick() {
    if (Refused()) return;
    front_.PrepareForTracker();
    station_.unit().registers().SetRegister(kTargetMaster, reg::Streaming, 0);
    if (station_.setup().zorvtrackPos != 1) {
        front_.ShowTrackerDisplay();
        return;
    }
    if (!front_.ShowCompanionDisplay())
        station_.prompt().message(kReducedModelCaption, kCompanionConnectFailed, MsgIcon::Error, MsgButtons::Ok);
}

void TrackerCommands::runDialog(TrackerPage page, bool sendSpots) {
    if (Refused()) return;
    front_.PrepareForTracker();
    station_.unit().registers().SetRegister(kTargetMaster, reg::Streaming, 0);
    const bool spotsChanged = front_.RunSetupDialog(page);
    if (sendSpots && spotsChanged) station_.unit().SendTrackedSpots(station_.setup().tracked_spots);
}

void TrackerCommands::TrackerSetupClick() {
    // The companion program owns the camera then; the board is not the source.
    if (station_.setup().zorvtrackPos == 1) return;
    runDialog(TrackerPage::General, true);
}

void TrackerCommands::TrackerColourmapClick() {
    // The thresholds page changes no spot mode the DSP would need to hear about, but the
    // dialog is the same: a change made there on the General page still reaches the DSP.
    runDialog(TrackerPage::Thresholds, true);
}

void TrackerCommands::Reset1Click() {
    if (Refused()) return;
    TrackerPort& port = station_.unit().trackerPort();
    if (port.Board().identity.answered) port.Send(TrackerReset(port.Board().identity.boardType));
}

}  // namespace zorv
