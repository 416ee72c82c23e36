/*
 * Builds the evoked-potential menu and sends its three actions on. One starts evoked mode and
 * shows the live window, one picks a .epw file to play back, and one runs the set-up dialog. The
 * display window is made here, with the menu's own parent as its Qt parent. Recording and playback
 * both do nothing while the station is already recording.
 */
#include "ep/ui/ep_menu.h"

#include "ep/ui/ep_display.h"
#include "ep/ui/eprecmenu.h"
#include "units/conversion.h"

namespace zorv {

EpMenu::EpMenu(Station& station, Prompt& prompt, StimulatorCommands* stimulator, QWidget* parent)
    : QMenu("&Evoked potentials", parent), station_(station), prompt_(prompt),
      display_(new TEPDisplay(station, prompt, stimulator, parent)) {
    setObjectName("Evokedpotentials1");
    // Each action gets the given object name, and triggering it runs the given member function.
    auto item = [this](const QString& text, const char* name, void (EpMenu::*run)()) {
        QAction* a = addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, run);
    };
    item("Start &recording", "StartEPRecording", &EpMenu::StartEPRecordingClick);
    item("&Playback...", "PlaybackEP", &EpMenu::PlaybackEPClick);
    item("&Setup...", "SetupEPRecording", &EpMenu::SetupEPClick);
}

void EpMenu::StartEPRecordingClick() {
    if (station_.recording().Recording()) return;
    // The live window opens only when StartEvokedMode reports success.
    if (station_.recording().StartEvokedMode(false)) display_->OpenLive();
}

void EpMenu::PlaybackEPClick() {
    if (station_.recording().Recording()) return;
    FileDialogSpec spec;
    spec.title = "Open evoked potential file";
    spec.filter = "EP waveform files (*.epw)|*.EPW";
    spec.defaultExt = "epw";
    // The display gets the base of the chosen name, not the name itself.
    if (auto name = prompt_.openFile(spec)) display_->OpenPlayback(BaseOf(*name));
}

void EpMenu::SetupEPClick() {
    // The dialog runs modally and is destroyed when this method returns.
    Teprecmenu dialog(station_.ctx(), prompt_, parentWidget());
    dialog.exec();
}

}  // namespace zorv
