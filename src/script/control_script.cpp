/*
 * Checks and runs control scripts: the source lines are translated, then compiled into a basic
 * engine together with the control library's names. CheckControlScript compiles against a device
 * and tone that do nothing and reports errors and which features the script uses.
 * ControlScript::Start stops any earlier run, compiles, resets the library against the new engine
 * and runs it on its own thread, and Stop requests a halt, joins that thread and closes the
 * library. Errors past the script's own lines are rewritten by placeError in both paths.
 */
#include "script/control_script.h"

#include "script/control_library.h"

#include <sys/resource.h>
#include <unistd.h>

namespace zorv::script {

// Reads at most 16 MiB and removes a leading UTF-8 byte order mark so it does not reach the
// translator.
FileResult ReadScriptFile(const std::string& path, std::string& text) {
    constexpr std::size_t kMaxScriptBytes = 16u << 20;
    if (auto r = ReadSmallFileWhy(path, kMaxScriptBytes, text); !r) return r;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    return {};
}

namespace {

// Compiling needs the library's names, not a unit: every call answers "nothing there".
class NoDevice final : public ScriptDevice {
public:
    std::int64_t TrialTimeMs() const override { return 0; }
    int TrialDurationSeconds() const override { return 0; }
    TrackingWindow Window() const override { return {}; }
    std::uint16_t DigitalInputs() const override { return 0; }
    std::uint64_t PositionSerial() const override { return 0; }
    PositionSample Positions() const override { return {}; }
    std::uint16_t DigitalOutputs() const override { return 0; }
    void WriteDigitalOutputs(std::uint16_t) override {}
    std::string StimSinglePulse(int, int) override { return "No stimulator"; }
    std::string StimPatternOn() override { return "No stimulator"; }
    void StimPatternOff() override {}
    void OpenGate() override {}
    void StopRecording() override {}
    std::string DataFolder() const override { return "."; }
    std::string TrialBase() const override { return {}; }
};

// The last engine line calls the entry sub: an error there means the script has none.
void placeError(basic::ErrorInfo& e, int sourceLines) {
    if (e.line > sourceLines) {
        e.message = "The script has no SUB MAIN (the sub that runs when the script starts)";
        e.line = 0;
        e.column = 0;
    }
}

bool compileInto(basic::Engine& engine, const ControlLibrary& library, const std::vector<std::string>& lines,
                 const TranslateContext& context, CheckResult& out) {
    // The translation is stored in the result even when compiling fails, and the library's names
    // are added before the source is compiled.
    out.translation = TranslateControlScript(lines, context);
    engine.addLibrary(library.library());
    engine.setSource(out.translation.text);
    out.ok = engine.compile();
    if (!out.ok) {
        out.error = engine.error();
        placeError(out.error, out.translation.sourceLines);
        return false;
    }
    // A keyword that the line rules do not see at a line's start (after "then", or after
    // ":") still opens the gate late or needs the stimulator's marks.
    out.recordingGate = out.translation.recordingGate && !engine.references("StartUnitRecording");
    out.usesStimulator = out.translation.usesStimulator || engine.references("StimSinglePulse") ||
                         engine.references("StimPatternOn") || engine.references("StimPatternOff");
    return true;
}

}  // namespace

// Everything built here is local, so checking touches no hardware and keeps only the result.
CheckResult CheckControlScript(const std::vector<std::string>& lines, const TranslateContext& context) {
    NoDevice device;
    SilentTone tone;
    ScriptConsole console;
    ControlLibrary library(device, tone, console);
    basic::Engine engine;
    CheckResult out;
    compileInto(engine, library, lines, context, out);
    return out;
}

ControlScript::ControlScript(ScriptDevice& device, ToneOutput& tone, ScriptConsole& console)
    : device_(device), library_(std::make_unique<ControlLibrary>(device, tone, console)) {}

// Stopping here joins the script thread before the library it uses is destroyed.
ControlScript::~ControlScript() { Stop(); }

bool ControlScript::Start(const std::vector<std::string>& lines, const TranslateContext& context) {
    // Stopping first keeps at most one run, and one engine, at a time.
    Stop();
    check_ = {};
    auto engine = std::make_unique<basic::Engine>();
    const bool ok = compileInto(*engine, *library_, lines, context, check_);
    {
        std::lock_guard lock(errorMutex_);
        // Guarded by the mutex because the script thread also writes lastError_ when a run fails.
        lastError_ = ok ? basic::ErrorInfo{} : check_.error;
    }
    if (!ok) return false;
    engine_ = std::move(engine);
    // Reset comes after a successful compile and before the thread starts, so the script finds
    // fresh state and waits through this engine.
    library_->Reset(*engine_);
    stopping_.store(false);
    running_.store(true, std::memory_order_release);
    thread_ = std::thread([this] {
        // A busy script must not starve the acquisition thread of a two-core machine.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5);
        const basic::RunResult r = engine_->run();
        // A failure during Stop has stopping_ set and is not reported; onError_ runs on the script
        // thread after running_ is already false.
        if (r.status == basic::RunResult::Status::Failed && !stopping_.load()) {
            basic::ErrorInfo e = r.error;
            placeError(e, check_.translation.sourceLines);
            {
                std::lock_guard lock(errorMutex_);
                lastError_ = e;
            }
            running_.store(false, std::memory_order_release);
            if (onError_) onError_(e);
            return;
        }
        running_.store(false, std::memory_order_release);
    });
    return true;
}

void ControlScript::Stop() {
    if (!engine_) return;
    const auto t0 = std::chrono::steady_clock::now();
    // stopping_ is set before the halt request so a failure caused by halting is not reported;
    // haltTime_ measures the time from here until the thread has joined, and Close follows the
    // join so the script no longer touches files or the port.
    stopping_.store(true);
    engine_->requestHalt();
    if (thread_.joinable()) thread_.join();
    haltTime_ = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    library_->Close();
    engine_.reset();
    running_.store(false);
}

void ControlScript::KeyPressed(int key, std::int64_t trialMs) { library_->KeyPressed(key, trialMs); }

}  // namespace zorv::script
