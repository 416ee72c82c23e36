// Filtering cost of the offline conversion: 64 channels through the default bandpass
// (six poles) at 24 kHz design rate, one frame at a time.
#include <benchmark/benchmark.h>

#include <vector>

#include "dsp/iir_designer.h"

namespace {

const zorv::FilterDesign& defaultBandpass() {
    // The filter is designed once, on the first call, and shared by both filtering benchmarks, so
    // design cost stays out of their loops.
    static const zorv::FilterDesign d = zorv::designIirFilter({2, 0, 300, 7000, 0.1, 24000, 3});
    return d;
}

void BM_FilterBank64(benchmark::State& state) {
    zorv::IirFilterBank bank(defaultBandpass(), 64);
    std::vector<double> frame(64);
    double t = 0;
    for (auto _ : state) {
        // t keeps rising across iterations, so every frame holds fresh values. The bank then
        // filters the frame in place, with the same pointer as input and output.
        for (auto& v : frame) v = (t += 1.0);
        bank.process(frame.data(), frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
    // One item is one sample, so each frame counts as 64 items.
    state.SetItemsProcessed(state.iterations() * 64);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FilterBank64);

void BM_SingleFilter(benchmark::State& state) {
    zorv::IirFilter f(defaultBandpass());
    double x = 0;
    // Each call takes the previous output plus 1, so every call depends on the one before.
    for (auto _ : state) benchmark::DoNotOptimize(x = f.process(x + 1.0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SingleFilter);

void BM_Design(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(zorv::designIirFilter({2, 2, 300, 7000, 0.1, 24000, 3}));
}
BENCHMARK(BM_Design);

}  // namespace
