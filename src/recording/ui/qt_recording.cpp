/*
 * Implements the front end's dialog, process and beep calls with Qt. The start dialog gets the
 * remote-start poll, and RunAndWait returns the post-processor's exit code, or -1 after an error
 * message when it could not start. Beep ignores its tone and length.
 */
#include "recording/ui/qt_recording.h"

#include "platform/ui/run_program.h"
#include "recording/ui/startrecording.h"

#include <QApplication>
#include <QMetaObject>

namespace zorv {

std::optional<int> QtRecordingFrontEnd::StartDialog(const StartDialogSpec& spec) {
    TStartRecordingForm dlg(spec, remoteStartSeen, owner_);
    return dlg.Run();
}

int QtRecordingFrontEnd::RunAndWait(const std::string& program, const std::vector<std::string>& args) {
    if (const auto code = RunServingEvents(program, args)) return *code;
    prompt_.message("zorvUSB", "The post-processor \"" + program + "\" could not be started.", MsgIcon::Error,
                    MsgButtons::Ok);
    return -1;
}

void QtRecordingFrontEnd::Beep(int, int) {
    // The tone generator comes with the audio output; until then the desktop's bell.
    QApplication::beep();
}

}  // namespace zorv
