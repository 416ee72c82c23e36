#pragma once
// The station's parts are built once and keep their references for life, while the front
// ends come and go (the main window attaches after the station exists, a test swaps in a
// scripted one). Each port is what the parts hold; it forwards to whichever front end is
// attached, and without one it answers as nobody would: no file chosen, the safe button.
// Main thread only.

#include "device/unit.h"
#include "platform/prompt.h"
#include "recording/recording_control.h"

namespace zorv {

// With nobody to ask: OK where OK is the only answer, else Cancel or No.
class UnattendedPrompt final : public Prompt {
public:
    MsgResult message(const std::string&, const std::string&, MsgIcon, MsgButtons buttons) override {
        switch (buttons) {
        case MsgButtons::Ok: return MsgResult::Ok;
        case MsgButtons::YesNo: return MsgResult::No;
        default: return MsgResult::Cancel;
        }
    }
    std::optional<std::string> openFile(FileDialogSpec&) override { return std::nullopt; }
    std::optional<std::string> saveFile(FileDialogSpec&) override { return std::nullopt; }
};

class PromptPort final : public Prompt {
public:
    void attach(Prompt* p) { target_ = p ? p : &unattended_; }
    Prompt& target() { return *target_; }
    MsgResult message(const std::string& caption, const std::string& text, MsgIcon icon, MsgButtons buttons) override {
        return target_->message(caption, text, icon, buttons);
    }
    std::optional<std::string> openFile(FileDialogSpec& spec) override { return target_->openFile(spec); }
    std::optional<std::string> saveFile(FileDialogSpec& spec) override { return target_->saveFile(spec); }
    std::optional<std::vector<std::string>> openFiles(FileDialogSpec& spec) override {
        return target_->openFiles(spec);
    }
    std::optional<std::string> askText(const std::string& caption, const std::string& label,
                                       const std::string& initial) override {
        return target_->askText(caption, label, initial);
    }
    void showHelp(int topic) override { target_->showHelp(topic); }

private:
    UnattendedPrompt unattended_;
    Prompt* target_ = &unattended_;
};

class UnitViewPort final : public UnitView {
public:
    void attach(UnitView* v) { target_ = v ? v : &silent_; }
    void SetStatusText(const std::string& text) override { target_->SetStatusText(text); }
    void StatusOn(const std::string& text) override { target_->StatusOn(text); }
    void StatusPercent(int percent) override { target_->StatusPercent(percent); }
    void StatusOff() override { target_->StatusOff(); }
    void StopStartupTimer() override { target_->StopStartupTimer(); }

private:
    SilentUnitView silent_;
    UnitView* target_ = &silent_;
};

// Without a front end a start dialog is cancelled: nobody asked for the trial.
class RecordingFrontEndPort final : public RecordingFrontEnd {
public:
    explicit RecordingFrontEndPort(PromptPort& prompt) : prompt_(prompt) {}
    void attach(RecordingFrontEnd* f) { target_ = f; }
    Prompt& prompt() override { return target_ ? target_->prompt() : prompt_; }
    std::optional<int> StartDialog(const StartDialogSpec& spec) override {
        return target_ ? target_->StartDialog(spec) : std::nullopt;
    }
    void Beep(int hz, int ms) override {
        if (target_) target_->Beep(hz, ms);
    }
    int RunAndWait(const std::string& program, const std::vector<std::string>& args) override {
        return target_ ? target_->RunAndWait(program, args) : RecordingFrontEnd::RunAndWait(program, args);
    }

private:
    PromptPort& prompt_;
    RecordingFrontEnd* target_ = nullptr;
};

}  // namespace zorv
