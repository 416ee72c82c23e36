/*
 * Starts companion programs from the program folder and reports a failed start in a message box;
 * raw-data playback first shows how to open a file in the viewer.
 */
#include "companions/companion_programs.h"

namespace zorv {

void CompanionCommands::PlaybackRawdata() {
    prompt_.message("zorvUSB", kRawPlaybackHint, MsgIcon::Information, MsgButtons::Ok);
    start(kRawViewerProgram);
}

void CompanionCommands::FileSplitter() { start(kFileSplitterProgram); }

void CompanionCommands::start(const char* program) {
    // Plain concatenation, so folder_ must end in a separator.
    const std::string path = folder_ + program;
    if (launcher_.StartDetached(path, {})) return;
    prompt_.message("zorvUSB", "Couldn't start " + path + ".", MsgIcon::Error, MsgButtons::Ok);
}

}  // namespace zorv
