// Speed of the script engine: simple statements per second and how fast a halt lands.
#include "basic/engine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

using zorv::basic::Engine;

// Each loop pass runs the loop step, one comparison-bearing if and three assignments with
// arithmetic: five simple statements.
constexpr int kPasses = 200000;
constexpr int kStatementsPerPass = 5;

// Compiling happens once, before the timed loop, so each iteration times only run("main") over all
// 200,000 passes.
void BM_SimpleStatements(benchmark::State& state) {
    Engine engine;
    // The pass count is spliced into the script text, so the loop header reads "for i = 1 to
    // 200000".
    engine.setSource(
        "sub main\n"
        " dim i, x, y\n"
        " for i = 1 to " + std::to_string(kPasses) + "\n"
        "  x = x + 1\n"
        "  y = x * 2 - i\n"
        "  if y > 100 then y = 0\n"
        " next\n"
        "end sub\n");
    if (!engine.compile()) state.SkipWithError(engine.error().message.c_str());
    for (auto _ : state) {
        auto r = engine.run("main");
        if (!r.ok()) state.SkipWithError(r.error.message.c_str());
    }
    // kIsRate divides the total by elapsed seconds. For example, one iteration runs 200,000 × 5 =
    // 1,000,000 statements, and at 50 ms per iteration that gives 20 million statements/s.
    state.counters["statements/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kPasses * kStatementsPerPass, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimpleStatements)->Unit(benchmark::kMillisecond);

// Strings made, copied and compared: the loop step, two assignments and an if per pass.
void BM_StringStatements(benchmark::State& state) {
    Engine engine;
    engine.setSource(
        "sub main\n"
        " dim i, s, t\n"
        " for i = 1 to " + std::to_string(kPasses) + "\n"
        "  s = \"item \" & i\n"
        "  t = s\n"
        "  if t = \"\" then t = \"none\"\n"
        " next\n"
        "end sub\n");
    if (!engine.compile()) state.SkipWithError(engine.error().message.c_str());
    for (auto _ : state) {
        auto r = engine.run("main");
        if (!r.ok()) state.SkipWithError(r.error.message.c_str());
    }
    // Four statements per pass: the loop step, two assignments and the if.
    state.counters["statements/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kPasses * 4, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StringStatements)->Unit(benchmark::kMillisecond);

void BM_GlobalCounterLoop(benchmark::State& state) {
    Engine engine;
    // The script has no sub, so run() is called without a name.
    engine.setSource("i = 0\nwhile i < " + std::to_string(kPasses) + "\n i = i + 1\nwend\n");
    if (!engine.compile()) state.SkipWithError(engine.error().message.c_str());
    for (auto _ : state) engine.run();
    // the loop test and the increment: two statements per pass
    state.counters["statements/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kPasses * 2, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GlobalCounterLoop)->Unit(benchmark::kMillisecond);

void BM_ProcedureCalls(benchmark::State& state) {
    Engine engine;
    // The loop bound of 100000 is written into the script, and the calls/s counter below uses the
    // same literal. Each pass makes one call to add, so the two must change together.
    engine.setSource(
        "function add(a, b)\n add = a + b\nend function\n"
        "s = 0\nfor i = 1 to 100000\n s = add(s, i)\nnext\n");
    if (!engine.compile()) state.SkipWithError(engine.error().message.c_str());
    for (auto _ : state) engine.run();
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 100000,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProcedureCalls)->Unit(benchmark::kMillisecond);

// Time from requestHalt() on another thread to run() returning, for a busy loop and a
// string build (each statement copies a growing string).
void haltLatency(benchmark::State& state, const char* source) {
    // Keeps the largest single latency across all iterations. The timed figure is the mean, and
    // this shows the outlier.
    double worstMs = 0;
    for (auto _ : state) {
        // A new engine is built and compiled in every iteration. Under manual timing this setup is
        // not measured; only the time passed to SetIterationTime counts.
        Engine engine;
        engine.setSource(source);
        if (!engine.compile()) state.SkipWithError(engine.error().message.c_str());
        std::chrono::steady_clock::time_point halted;
        // The stopper sleeps 50 ms so that run() is deep in its loop. It stamps the time just
        // before requestHalt, so the measured span covers only the request being noticed.
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            halted = std::chrono::steady_clock::now();
            engine.requestHalt();
        });
        engine.run();
        auto ended = std::chrono::steady_clock::now();
        // halted is written on the stopper thread. Joining before it is read makes that write
        // visible here.
        stopper.join();
        // For example, halted at 50.0 ms and run() returning at 50.3 ms give 0.3 ms.
        double ms = std::chrono::duration<double, std::milli>(ended - halted).count();
        // SetIterationTime expects seconds, so 0.3 ms is passed as 0.0003.
        state.SetIterationTime(ms / 1000.0);
        worstMs = std::max(worstMs, ms);
    }
    state.counters["worst_ms"] = worstMs;
}

void BM_HaltLatencyBusyLoop(benchmark::State& state) { haltLatency(state, "while true\n i = i + 1\nwend\n"); }
// Exactly 20 halts are measured, and the reported time is the mean of their manual times in
// microseconds.
BENCHMARK(BM_HaltLatencyBusyLoop)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

void BM_HaltLatencyStringBuild(benchmark::State& state) {
    // Each pass appends 10 characters, so later statements copy ever longer strings and a halt may
    // land inside a costly one.
    haltLatency(state, "s = \"\"\nwhile true\n s = s & \"0123456789\"\nwend\n");
}
BENCHMARK(BM_HaltLatencyStringBuild)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

void BM_Compile1000Lines(benchmark::State& state) {
    std::string src = "sub main\n";
    // The 1000 lines assign to only 50 variables, x0 to x49, via i % 50. For example, i = 73 gives
    // " x23 = Len("abc") + 73 * 2".
    for (int i = 0; i < 1000; ++i) src += " x" + std::to_string(i % 50) + " = Len(\"abc\") + " + std::to_string(i) + " * 2\n";
    src += "end sub\n";
    // Engine construction and setSource are inside the loop, so they are timed together with
    // compile().
    for (auto _ : state) {
        Engine engine;
        engine.setSource(src);
        if (!engine.compile()) state.SkipWithError(engine.error().message.c_str());
    }
}
BENCHMARK(BM_Compile1000Lines)->Unit(benchmark::kMillisecond);

}  // namespace
