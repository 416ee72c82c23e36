#include "recording/ui/qt_recording.h"

#include "display/ui/recordstatus.h"
#include "display/ui/unitrecording.h"
#include "recording/ui/startrecording.h"

#include <QApplication>
#include <QMetaObject>
#include <QProcess>

namespace zorv {

void QtMessageSink::post(int code, const std::string& text) {
    const QString t = QString::fromStdString(text);
    QMetaObject::invokeMethod(this, [this, code, t] { emit message(code, t); }, Qt::QueuedConnection);
}

std::optional<int> QtRecordingFrontEnd::StartDialog(const StartDialogSpec& spec) {
    TStartRecordingForm dlg(spec, remoteStartSeen, owner_);
    return dlg.Run();
}

void QtRecordingFrontEnd::ShowRecordingWindow(RecordingKind kind, const std::string& caption) {
    if (kind == RecordingKind::Raw && rawWindow_) rawWindow_->Open(QString::fromStdString(caption));
    if (kind == RecordingKind::Units && unitWindow_ && control_)
        unitWindow_->Open(QString::fromStdString(caption), false, control_->PacketsToRecord(),
                          triggerChannel ? triggerChannel() : -1);
}

void QtRecordingFrontEnd::HideRecordingWindow() {
    if (rawWindow_) rawWindow_->hide();
    if (unitWindow_) unitWindow_->hide();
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
