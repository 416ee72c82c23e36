/*
 * Routes the main window's three evoked-potential commands. Live mode opens the window only when
 * the recording layer has entered evoked mode. Playback opens the chosen .epw by its base name,
 * and set-up runs the dialog modally. Both window commands do nothing while a recording is
 * running.
 */
#include "ep/ui/ep_commands.h"

#include "ep/ui/ep_display.h"
#include "ep/ui/eprecmenu.h"
#include "units/conversion.h"

namespace zorv {

EpCommands::EpCommands(Station& station, Prompt& prompt, StimulatorCommands* stimulator, QWidget* parent)
    : station_(station), prompt_(prompt), parent_(parent),
      display_(new TEPDisplay(station, prompt, stimulator, parent)) {}

void EpCommands::StartEPRecordingClick() {
    if (station_.recording().Recording()) return;
    if (station_.recording().StartEvokedMode(false)) display_->OpenLive();
}

void EpCommands::PlaybackEPClick() {
    if (station_.recording().Recording()) return;
    FileDialogSpec spec;
    spec.title = "Open evoked potential file";
    spec.filter = "EP waveform files (*.epw)|*.EPW";
    spec.defaultExt = "epw";
    if (auto name = prompt_.openFile(spec)) display_->OpenPlayback(BaseOf(*name));
}

void EpCommands::SetupEPClick() {
    Teprecmenu dialog(station_.ctx(), prompt_, parent_);
    dialog.exec();
}

}  // namespace zorv
