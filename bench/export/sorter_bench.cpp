// A 2-minute, 64-channel, 48 kHz raw recording exported for spike sorting, against real
// time (120 s: the counter "x_real_time") and against a plain chunked read of the same
// file in the same run (the counter "x_read": how many reads of the file one export costs).
// Arguments: tetrodes exported, and 1 for the highpass.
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
constexpr std::size_t kPackets = 16000 * 120;

struct Recording {
    std::filesystem::path dir;
    SystemSetup setup;
    double readSeconds = 0;  // the best of three plain reads

    Recording() {
        dir = std::filesystem::temp_directory_path() / ("zorv-sorting-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        SettingsSession session(Locations::At("/", "/"), SettingsStore::Detached());
        session.ctx.designer = nullptr;
        ResetSystemSetup(session.ctx);
        setup = session.setup;
        std::ofstream(dir / "rec.set", std::ios::binary) << FormatSystemSetup(setup, true, "1.0");
        std::ofstream bin(dir / "rec.bin", std::ios::binary);
        std::mt19937 rng(7);
        std::vector<std::uint8_t> chunk(4000 * kRawPacketBytes);
        for (std::size_t first = 0; first < kPackets; first += 4000) {
            for (std::size_t i = 0; i < 4000; ++i) {
                std::uint8_t* p = &chunk[i * kRawPacketBytes];
                for (std::size_t w = 32; w < 416; w += 4) storeLe32(p + w, static_cast<std::uint32_t>(rng()) & 0x0FFF0FFFu);
                storeLe32(p + 4, static_cast<std::uint32_t>(first + i));
            }
            bin.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        }
        bin.close();
        for (int k = 0; k < 3; ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            readOnce();
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (k == 0 || s < readSeconds) readSeconds = s;
        }
    }
    ~Recording() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void readOnce() const {
        std::vector<std::uint8_t> chunk(2048 * kRawPacketBytes);
        RawFileReader reader;
        reader.open(dir / "rec.bin");
        std::uint64_t sum = 0;
        while (std::size_t n = reader.read(chunk.data(), 2048)) sum += chunk[n * kRawPacketBytes - 1];
        benchmark::DoNotOptimize(sum);
    }
};

Recording& recording() {
    static Recording r;
    return r;
}

void BM_ReadTwoMinuteRawFile(benchmark::State& state) {
    const auto& rec = recording();
    for (auto _ : state) rec.readOnce();
    state.counters["x_real_time"] =
        benchmark::Counter(120.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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
    state.counters["x_real_time"] = benchmark::Counter(120.0 * n, benchmark::Counter::kIsRate);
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
