// A 2-minute, 64-channel, 48 kHz raw recording exported for spike sorting, against real
// time (120 s: the counter "x_real_time") and against a plain chunked read of the same
// file in the same run (the counter "x_read": how many reads of the file one export costs).
// Arguments: tetrodes exported, and 1 for the highpass.
#include "support/raw_recording.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>
#include <vector>

#include "export/sorter_export.h"
#include "packets/byte_order.h"
#include "packets/raw_file.h"
#include "settings/configuration.h"
#include "settings/setup_file.h"

namespace {

using namespace zorv;
struct Recording {
    bench::ScratchFolder dir{"zorv-sorting-bench"};
    SystemSetup setup;
    double readSeconds = 0;  // the best of three plain reads

    Recording() {
        SettingsSession session(Locations::At("/", "/"), SettingsStore::Detached());
        session.ctx.designer = nullptr;
        ResetSystemSetup(session.ctx);
        setup = session.setup;
        std::ofstream(dir / "rec.set", std::ios::binary) << FormatSystemSetup(setup, true, "1.0");
        std::mt19937 rng(7);
        bench::WriteRawFile(dir / "rec.bin", bench::kTwoMinutePackets, 4000,
                            [&](std::size_t first, std::uint8_t* bytes, std::size_t count) {
                                for (std::size_t i = 0; i < count; ++i) {
                                    std::uint8_t* p = bytes + i * kRawPacketBytes;
                                    for (std::size_t w = 32; w < 416; w += 4)
                                        storeLe32(p + w, static_cast<std::uint32_t>(rng()) & 0x0FFF0FFFu);
                                    storeLe32(p + 4, static_cast<std::uint32_t>(first + i));
                                }
                            });
        for (int k = 0; k < 3; ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            bench::ReadRawFileThrough(dir / "rec.bin");
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (k == 0 || s < readSeconds) readSeconds = s;
        }
    }
};

Recording& recording() {
    static Recording r;
    return r;
}

void BM_ReadTwoMinuteRawFile(benchmark::State& state) {
    const auto& rec = recording();
    for (auto _ : state) bench::ReadRawFileThrough(rec.dir / "rec.bin");
    state.counters["x_real_time"] = bench::TimesRealTime(state);
}
BENCHMARK(BM_ReadTwoMinuteRawFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ExportTwoMinutesForSorting(benchmark::State& state) {
    const auto& rec = recording();
    SortingExportRequest rq;
    rq.sourceBase = (rec.dir / "rec").string();
    rq.outDir = (rec.dir / "out").string();
    for (int t = 1; t <= state.range(0); ++t) rq.tetrodes.push_back(t);
    rq.filtered = state.range(1) != 0;
    rq.current = rec.setup;
    double seconds = 0;
    for (auto _ : state) {
        // Each run exports into an empty folder, as a user's first export does; freeing
        // the previous run's pages is not the export's work.
        state.PauseTiming();
        std::error_code ec;
        std::filesystem::remove_all(rq.outDir, ec);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const SortingExportOutcome out = ExportForSorting(rq);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!out.ok()) state.SkipWithError(out.message.c_str());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["x_real_time"] = bench::TimesRealTime(state);
    state.counters["x_read"] = seconds / n / rec.readSeconds;
}
BENCHMARK(BM_ExportTwoMinutesForSorting)
    ->ArgsProduct({{1, 4, 16}, {0, 1}})
    ->ArgNames({"tetrodes", "filtered"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
