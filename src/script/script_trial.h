#pragma once
// Recordings under a control script: with `useScript` = 1 every raw, unit or BPF trial
// compiles the script before it starts (a script that does not compile refuses the
// start), runs it beside the trial, holds the trial's count until the script's
// StartUnitRecording when the script calls it, and stops the script when the trial ends.
// The script reaches the unit only through this: outputs and settings through the main
// thread's apply entry, the stimulator through its controller, the stream through a
// block consumer that never blocks.
//
// Threads: the TrialCompanion methods and SetLinesSource on the main thread; the
// ScriptDevice methods on the script thread; the feed's consumer on the acquisition thread.

#include "device/unit.h"
#include "platform/command_queue.h"
#include "platform/locations.h"
#include "recording/recording_control.h"
#include "script/control_script.h"
#include "settings/setting_groups.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace zorv::script {

inline constexpr const char* kScriptErrorCaption = "ZorvUSB control script error";

class ScriptTrial final : public TrialCompanion, private ScriptDevice {
public:
    ScriptTrial(SystemSetup& setup, Locations& locations, Unit& unit, SettingsApplier& apply, CommandQueue& commands,
                RecordingControl& control, Prompt& prompt, ToneOutput& tone);
    ~ScriptTrial() override;
    ScriptTrial(const ScriptTrial&) = delete;
    ScriptTrial& operator=(const ScriptTrial&) = delete;

    // Where the script's text comes from: the editor's lines when it holds the script
    // (nothing: read the file named by `script`).
    using LinesSource = std::function<std::optional<std::vector<std::string>>()>;
    void SetLinesSource(LinesSource source) { linesSource_ = std::move(source); }

    // What the script printed and the recording window has not drawn yet.
    ScriptConsole& console() { return console_; }
    ControlScript& script() { return script_; }
    // A script runs beside the trial being started or running (main thread).
    bool Active() const { return active_; }
    // The script of the running trial is still in its code.
    bool ScriptRunning() const { return script_.Running(); }

    // TrialCompanion.
    std::optional<StartRefusal> Prepare(RecordingKind kind, bool silent) override;
    void Attach(TrialPlan& plan) override;
    void Started() override;
    void KeyPressed(int key, std::int64_t trialMs) override;
    void Ending() override;

private:
    struct Feed;
    class FeedConsumer;

    // ScriptDevice, on the script thread.
    std::int64_t TrialTimeMs() const override;
    int TrialDurationSeconds() const override { return seconds_; }
    TrackingWindow Window() const override { return window_; }
    std::uint16_t DigitalInputs() const override;
    std::uint64_t PositionSerial() const override;
    PositionSample Positions() const override;
    std::uint16_t DigitalOutputs() const override { return outputs_.load(); }
    void WriteDigitalOutputs(std::uint16_t word) override;
    std::string StimSinglePulse(int widthUs, int currentUa) override;
    std::string StimPatternOn() override;
    void StimPatternOff() override;
    void OpenGate() override;
    void StopRecording() override;
    std::string DataFolder() const override { return dataFolder_; }
    std::string TrialBase() const override { return trialBase_; }

    void showError(const basic::ErrorInfo& e, std::uint64_t trial);

    SystemSetup& setup_;
    Locations& locations_;
    Unit& unit_;
    SettingsApplier& apply_;
    CommandQueue& commands_;
    RecordingControl& control_;
    Prompt& prompt_;
    ScriptConsole console_;
    ControlScript script_;
    LinesSource linesSource_;
    std::vector<std::string> lines_;  // what Prepare compiled, started by Started

    // Taken on the main thread at Prepare and Attach, read by the script thread after.
    std::shared_ptr<Feed> feed_;
    std::atomic<std::uint16_t> outputs_{0};
    int seconds_ = 0;
    TrackingWindow window_;
    std::string dataFolder_, trialBase_;
    StimOptions stimOptions_;
    StimPattern stimPattern_;
    bool stimulatorWasRunning_ = false;
    bool gateAtStart_ = true;
    bool usesStimulator_ = false;
    bool active_ = false;
    std::atomic<std::uint64_t> trial_{0};  // which trial a posted stop or error belongs to
};

}  // namespace zorv::script
