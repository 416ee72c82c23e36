#pragma once
// The desktop program's side of recording control: the start dialog, the beep and the
// post-processor are real. The recording windows open and close on the station's events.
// Main thread only.

#include "platform/ui/qt_prompt.h"
#include "recording/recording_control.h"

#include <QString>
#include <functional>

class QWidget;

namespace zorv {

class QtRecordingFrontEnd final : public RecordingFrontEnd {
public:
    QtRecordingFrontEnd(QWidget* owner, Prompt& prompt) : prompt_(prompt), owner_(owner) {}

    std::function<bool()> remoteStartSeen;
    // The main window's status panel.
    std::function<void(const std::string& text, int percent)> progress;
    std::function<void()> progressDone;

    Prompt& prompt() override { return prompt_; }
    std::optional<int> StartDialog(const StartDialogSpec& spec) override;
    void Beep(int hz, int ms) override;
    void ShowProgress(const std::string& text, int percent) override {
        if (progress) progress(text, percent);
    }
    void HideProgress() override {
        if (progressDone) progressDone();
    }
    int RunAndWait(const std::string& program, const std::vector<std::string>& args) override;

private:
    Prompt& prompt_;
    QWidget* owner_;
};

}  // namespace zorv
