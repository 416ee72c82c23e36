#pragma once
// The desktop program's side of recording control: posts of the acquisition threads
// become queued calls on the main thread, and the start dialog and recording windows
// are real windows. Main thread only, except QtMessageSink::post (any thread).

#include "platform/ui/qt_prompt.h"
#include "recording/recording_control.h"

#include <QObject>
#include <QString>
#include <functional>

namespace zorv {

class TRecordStatusForm;
class TUnitRecordingForm;

class QtMessageSink : public QObject, public MessageSink {
    Q_OBJECT
public:
    using QObject::QObject;
    void post(int code, const std::string& text = {}) override;

signals:
    void message(int code, const QString& text);
};

class QtRecordingFrontEnd final : public RecordingFrontEnd {
public:
    QtRecordingFrontEnd(QWidget* owner, Prompt& prompt) : prompt_(prompt), owner_(owner) {}

    // The windows exist once recording control does; they are handed in afterwards.
    void setWindows(TRecordStatusForm* rawWindow, TUnitRecordingForm* unitWindow, const RecordingControl* control) {
        rawWindow_ = rawWindow;
        unitWindow_ = unitWindow;
        control_ = control;
    }
    // The trigger channel the unit window shows in yellow.
    std::function<int()> triggerChannel;
    std::function<bool()> remoteStartSeen;
    std::function<void()> hideDisplays;

    Prompt& prompt() override { return prompt_; }
    std::optional<int> StartDialog(const StartDialogSpec& spec) override;
    void ShowRecordingWindow(RecordingKind kind, const std::string& caption) override;
    void HideRecordingWindow() override;
    void HideDisplays() override {
        if (hideDisplays) hideDisplays();
    }
    void Beep(int hz, int ms) override;
    int RunAndWait(const std::string& program, const std::vector<std::string>& args) override;

private:
    Prompt& prompt_;
    QWidget* owner_;
    TRecordStatusForm* rawWindow_ = nullptr;
    TUnitRecordingForm* unitWindow_ = nullptr;
    const RecordingControl* control_ = nullptr;
};

}  // namespace zorv
