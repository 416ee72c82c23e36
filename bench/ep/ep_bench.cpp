// What evoked-potential mode costs: the capture of one 100-packet block on the acquisition
// thread, against copying the block once (the least any consumer does), and one sweep on
// the main thread (measure, append to the files, running average) after 10,000 recorded
// sweeps, against reading one sweep back from the file.
#include "acquisition/stream_listener.h"
#include "ep/ep_capture.h"
#include "ep/ep_session.h"
#include "packets/raw_packet.h"
#include "settings/system_setup.h"

#include "support/null_acquisition.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {
using namespace zorv;
namespace fs = std::filesystem;

using Context = bench::NullAcquisitionContext;

// 100 packets with a marker in one, samples on every word.
std::vector<std::uint8_t> Block() {
    std::vector<std::uint8_t> b(100 * kRawPacketBytes);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 31);
    for (int p = 0; p < 100; ++p) b[static_cast<std::size_t>(p) * kRawPacketBytes + 418] = p == 50;
    for (int p = 0; p < 100; ++p) b[static_cast<std::size_t>(p) * kRawPacketBytes + 419] = 0;
    return b;
}

void BM_CopyBlock(benchmark::State& state) {
    const auto block = Block();
    std::vector<std::uint8_t> out(block.size());
    for (auto _ : state) {
        std::memcpy(out.data(), block.data(), block.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyBlock);

void BM_CaptureBlock(benchmark::State& state) {
    const auto block = Block();
    SystemSetup s;
    s.waveform_period = 20;
    s.pretrig_period = 5;
    s.fieldtrig = 1;
    EpCapture capture(EpCaptureConfig::From(s, 5));
    Context ctx;
    EpSweep sweep;
    for (auto _ : state) {
        capture.OnBlock(block.data(), 100, ctx);
        // The main thread takes each sweep, so capturing goes on.
        if (capture.pending()) capture.Take(sweep);
    }
}
BENCHMARK(BM_CaptureBlock);

EpSweep Sweep(std::uint32_t k) {
    EpSweep s;
    s.bytes.resize(kEpMaxSamples);
    for (int i = 0; i < kEpMaxSamples; ++i)
        s.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(128 + 40 * std::sin(i / 50.0 + k));
    s.timeMs = k * 200;
    return s;
}

struct Recording {
    fs::path dir = fs::temp_directory_path() / "zorv-ep-bench";
    EpSession session;
    EpCursorSet cursors;
    explicit Recording(EpSpan span) : session(config()) {
        fs::create_directories(dir);
        session.SetAveraging(span, 100, 0);
        (void)session.StartRecording((dir / "b").string(), {});
        for (std::uint32_t k = 0; k < 10000; ++k) (void)session.AddSweep(Sweep(k), cursors);
    }
    ~Recording() {
        (void)session.StopRecording(0);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static EpSessionConfig config() {
        EpSessionConfig c;
        c.samples = kEpMaxSamples;
        c.waveformPeriodMs = 64;
        return c;
    }
};

void BM_SweepAfter10000(benchmark::State& state) {
    Recording r(static_cast<EpSpan>(state.range(0)));
    std::uint32_t k = 10000;
    for (auto _ : state) {
        const auto problem = r.session.AddSweep(Sweep(k++), r.cursors);
        benchmark::DoNotOptimize(problem);
        benchmark::DoNotOptimize(r.session.Average());
    }
}
BENCHMARK(BM_SweepAfter10000)->Arg(static_cast<int>(EpSpan::Last))->Arg(static_cast<int>(EpSpan::All))->Unit(benchmark::kMicrosecond);

void BM_ReadOneSweep(benchmark::State& state) {
    Recording r(EpSpan::None);
    (void)r.session.StopRecording(0);
    EpPair pair;
    (void)pair.Open((r.dir / "b").string());
    std::vector<std::uint8_t> bytes;
    std::uint32_t t = 0, n = 1;
    for (auto _ : state) {
        pair.ReadSweep(n, t, bytes);
        n = n % pair.count() + 1;
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ReadOneSweep)->Unit(benchmark::kMicrosecond);

}  // namespace
