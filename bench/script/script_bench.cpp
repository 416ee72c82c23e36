// Control scripts: how fast a halt lands whatever the script is doing, what a runtime
// library call costs beside a plain statement, and how fast a script is translated.
#include "script/control_script.h"
#include "script/translation.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace zorv::script {
namespace {

// A unit that answers at once: the figures are the script machinery's own.
class QuietDevice final : public ScriptDevice {
public:
    std::int64_t TrialTimeMs() const override { return 1234; }
    int TrialDurationSeconds() const override { return 600; }
    TrackingWindow Window() const override { return {}; }
    std::uint16_t DigitalInputs() const override { return 0x5A5A; }
    std::uint64_t PositionSerial() const override { return serial.fetch_add(1); }  // a new position every read
    PositionSample Positions() const override { return {}; }
    std::uint16_t DigitalOutputs() const override { return outputs.load(); }
    void WriteDigitalOutputs(std::uint16_t word) override { outputs.store(word); }
    std::string StimSinglePulse(int, int) override { return {}; }
    std::string StimPatternOn() override { return {}; }
    void StimPatternOff() override {}
    void OpenGate() override {}
    void StopRecording() override {}
    std::string DataFolder() const override { return "/tmp"; }
    std::string TrialBase() const override { return "/tmp/zorv-bench-trial"; }

    mutable std::atomic<std::uint64_t> serial{0};
    std::atomic<std::uint16_t> outputs{0};
};

std::vector<std::string> wrap(const std::vector<std::string>& body) {
    std::vector<std::string> lines{"SUB MAIN"};
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back("END SUB");
    return lines;
}

// From Stop on the main thread to the script thread's end, after the script has run
// 50 ms in the state the argument names. The worst of the runs is the figure that
// matters: the recording's end waits for it.
void haltLatency(benchmark::State& state, std::vector<std::string> body) {
    QuietDevice device;
    SilentTone tone;
    ScriptConsole console;
    double worstMs = 0;
    for (auto _ : state) {
        console.Clear();
        ControlScript script(device, tone, console);
        if (!script.Start(wrap(body), {})) {
            state.SkipWithError(script.LastError().message.c_str());
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        script.Stop();
        const double ms = static_cast<double>(script.LastHaltTime().count()) / 1000.0;
        state.SetIterationTime(ms / 1000.0);
        worstMs = std::max(worstMs, ms);
    }
    state.counters["worst_ms"] = worstMs;
}
BENCHMARK_CAPTURE(haltLatency, busy_loop, {"while 1 : i = i + 1 : wend"})
    ->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(haltLatency, long_sleep, {"Sleep 600000"})
    ->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(haltLatency, waiting_for_a_key, {"k = ReadKey"})
    ->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(haltLatency, printing_to_a_full_console, {"while 1 : PRINT \"flood\" : wend"})
    ->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(haltLatency, reading_the_tracker, {"do : ReadTracker : x = RedX : loop"})
    ->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(haltLatency, building_a_string, {"s = \"\"", "while 1 : s = s & \"0123456789\" : wend"})
    ->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

// Statements per second of a loop whose body is a plain assignment (the reference) or a
// runtime library call; the ratio is what a call into the library costs.
void loopRate(benchmark::State& state, const char* statement) {
    QuietDevice device;
    SilentTone tone;
    ScriptConsole console;
    constexpr int kLoops = 200000;
    const std::vector<std::string> body{"i = 0", std::string("while i < ") + std::to_string(kLoops) + " : i = i + 1 : " +
                                                     statement + " : wend",
                                        "SignalOut 16, on"};
    for (auto _ : state) {
        device.outputs.store(0);
        ControlScript script(device, tone, console);
        if (!script.Start(wrap(body), {})) {
            state.SkipWithError(script.LastError().message.c_str());
            return;
        }
        while (script.Running()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        script.Stop();
        if ((device.outputs.load() & 0x8000u) == 0) {
            state.SkipWithError("the loop did not run to its end");
            return;
        }
    }
    state.counters["loops_per_s"] =
        benchmark::Counter(static_cast<double>(kLoops) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(loopRate, reference_assignment, "x = 1")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(loopRate, trial_time, "x = TrialTime")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(loopRate, signal_in, "x = SignalIn(3)")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(loopRate, signal_out, "SignalOut 3, i mod 2")->Unit(benchmark::kMillisecond)->UseRealTime();

// Translation of a 1,000-line script, as every recording start and every check does it.
void BM_Translate1000Lines(benchmark::State& state) {
    std::vector<std::string> lines{"SUB MAIN"};
    for (int i = 0; i < 250; ++i) {
        lines.push_back("  PRINT \"step \", " + std::to_string(i) + " ' where we are");
        lines.push_back("  if SignalIn(2) = 1 then SignalOut 3, on : Sleep 10");
        lines.push_back("  WHILE TrialTime < " + std::to_string(i * 100) + " : Sleep 5 : WEND");
        lines.push_back("  PRINT #1, TrialTime; RedX");
    }
    lines.push_back("END SUB");
    for (auto _ : state) benchmark::DoNotOptimize(TranslateControlScript(lines, {}));
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(lines.size()) *
                                                           static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Translate1000Lines)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zorv::script

