#include "recording/ui/qt_recording.h"

#include "recording/ui/startrecording.h"

#include <QApplication>
#include <QMetaObject>
#include <QProcess>

namespace zorv {

std::optional<int> QtRecordingFrontEnd::StartDialog(const StartDialogSpec& spec) {
    TStartRecordingForm dlg(spec, remoteStartSeen, owner_);
    return dlg.Run();
}

int QtRecordingFrontEnd::RunAndWait(const std::string& program, const std::vector<std::string>& args) {
    QProcess process;
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    process.start(QString::fromStdString(program), list);
    if (!process.waitForStarted(5000)) {
        prompt_.message("zorvUSB", "The post-processor \"" + program + "\" could not be started.", MsgIcon::Error,
                        MsgButtons::Ok);
        return -1;
    }
    // The windows stay alive while it runs.
    while (process.state() != QProcess::NotRunning) {
        process.waitForFinished(50);
        QApplication::processEvents();
    }
    return process.exitCode();
}

void QtRecordingFrontEnd::Beep(int, int) {
    // The tone generator comes with the audio output; until then the desktop's bell.
    QApplication::beep();
}

}  // namespace zorv
