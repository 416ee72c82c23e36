#pragma once
// One control script run: translation, compilation against the control-script library
// ("DERARAVIR") and the standard library, the script thread, and the orderly stop.
//
// Threads: Start, Stop, KeyPressed and the state readers on the main thread (the thread
// that owns the recording); the script and the library routines on the script thread.
// Stop always returns promptly: every wait of the library wakes on it, and the engine
// ends the script at its next statement.

#include "basic/engine.h"
#include "platform/file_ops.h"
#include "script/script_host.h"
#include "script/translation.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorv::script {

class ControlLibrary;

// The result of compiling a control script; error lines are the editor's.
struct CheckResult {
    bool ok = false;
    basic::ErrorInfo error;
    ScriptTranslation translation;
    bool recordingGate = true;     // false: the recording waits for StartUnitRecording
    bool usesStimulator = false;
};

// A script file's text, without the byte-order mark some editors put first (it is no
// part of the program); the reason when it cannot be read: not there, not a file, or
// larger than any script (reading it would stall whoever asked). Any thread.
FileResult ReadScriptFile(const std::string& path, std::string& text);

// Translates and compiles without running (the editor's check, `zorv script check`).
CheckResult CheckControlScript(const std::vector<std::string>& lines, const TranslateContext& context = {});

class ControlScript {
public:
    ControlScript(ScriptDevice& device, ToneOutput& tone, ScriptConsole& console);
    // Stops a running script.
    ~ControlScript();
    ControlScript(const ControlScript&) = delete;
    ControlScript& operator=(const ControlScript&) = delete;

    // StartControlScript: translates and compiles the editor's lines; when they compile,
    // starts the script thread and returns true. Otherwise the error is in LastError().
    bool Start(const std::vector<std::string>& lines, const TranslateContext& context);
    // StopControlScript: halts the script, waits for its thread, silences the tone,
    // closes the serial port and the script's files, and writes FinalSignalOut when the
    // script assigned it. Nothing happens when no script was started.
    void Stop();
    bool Started() const { return engine_ != nullptr; }
    // The script thread is still in the script.
    bool Running() const { return running_.load(std::memory_order_acquire); }
    // Flags of the run that Start compiled.
    bool RecordingGate() const { return check_.recordingGate; }
    bool UsesStimulator() const { return check_.usesStimulator; }
    // The compile error of the last Start, or the run-time error the script ended with.
    basic::ErrorInfo LastError() const {
        std::lock_guard lock(errorMutex_);
        return lastError_;
    }
    // How long the last Stop took from its call to the script thread's end.
    std::chrono::microseconds LastHaltTime() const { return haltTime_; }

    // A key typed in the recording window (not Esc), with the trial time in ms.
    void KeyPressed(int key, std::int64_t trialMs);

    // Called on the script thread when the script ends with a run-time error that no
    // stop asked for; the host posts it to the main thread. Set before Start.
    void SetErrorHandler(std::function<void(const basic::ErrorInfo&)> handler) { onError_ = std::move(handler); }

    // The library, for tests that drive routines directly.
    ControlLibrary& library() { return *library_; }

private:
    ScriptDevice& device_;
    std::unique_ptr<ControlLibrary> library_;
    std::unique_ptr<basic::Engine> engine_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    CheckResult check_;
    mutable std::mutex errorMutex_;
    basic::ErrorInfo lastError_;
    std::chrono::microseconds haltTime_{0};
    std::function<void(const basic::ErrorInfo&)> onError_;
};

}  // namespace zorv::script
