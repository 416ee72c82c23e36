// The unit-recording engine and the raw-to-dataset conversion against real time (16,000
// packets/s). The conversion of a 2-minute recording runs in the same program as a plain
// chunked read of the same file, so the two figures compare directly.
#include "support/raw_recording.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <vector>

#include "packets/raw_file.h"
#include "platform/file_ops.h"
#include "settings/configuration.h"
#include "settings/setup_file.h"
#include "dsp/iir_designer.h"
#include "settings/filter_designs.h"
#include "units/conversion.h"
#include "units/conversion_pipeline.h"
#include "units/unit_engine.h"

namespace {

using namespace zorv;
constexpr double kPacketsPerSecond = 16000;

// Noise of about 40 units rms, a slow wave, a spike on every tetrode now and then
// (about 20 per second each), positions at 50 Hz and input changes.
std::vector<std::uint8_t> makePackets(std::size_t packets, std::uint32_t firstCounter, bool negativeSpikes,
                                      std::mt19937& rng) {
    std::vector<std::uint8_t> b(packets * kRawPacketBytes, 0);
    std::normal_distribution<double> noise(0, 40);
    std::uniform_int_distribution<int> spikeAt(0, 2399);
    const ChannelPositionTable table;
    for (std::size_t i = 0; i < packets; ++i) {
        std::uint8_t* p = &b[i * kRawPacketBytes];
        const std::uint32_t counter = firstCounter + static_cast<std::uint32_t>(i);
        storeLe32(p + 4, counter);
        storeLe32(p + 8, (counter / 4000) & 0xFF);
        if (counter % 320 == 0) {
            p[3] = 0x42;
            storeLe32(p + 12, counter / 320);
            storeLe16(p + 16, 200);
            storeLe16(p + 18, static_cast<std::uint16_t>(100 + counter / 320 % 400));
        }
        for (int j = 0; j < 3; ++j) {
            const double wave = 300 * std::sin(static_cast<double>(counter * 3 + static_cast<unsigned>(j)) * 0.0013);
            int spikeTetrode = spikeAt(rng) < 16 ? static_cast<int>(rng() % 16) : -1;
            for (int c = 0; c < 64; ++c) {
                double v = noise(rng) + wave;
                if (c / 4 == spikeTetrode) v += (negativeSpikes ? -1 : 1) * 3000;
                storeLe16(p + kSamplesOffset + 128 * static_cast<std::size_t>(j) + 2 * table.position(ChannelMode::Channels64, c),
                          static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
            }
        }
    }
    return b;
}

SystemSetup benchSetup() {
    SettingsSession s(Locations::At("/", "/"), SettingsStore::Detached());
    ResetSystemSetup(s.ctx);
    SystemSetup setup = s.setup;
    for (std::size_t t = 1; t <= 16; ++t) setup.collectMask[t] = 1;
    for (std::size_t k = 1; k <= 4; ++k) {
        setup.saveEEG_ch[k] = 1;
        setup.EEG_ch[k] = static_cast<std::uint16_t>(k * 16);
    }
    setup.saveEGF = 1;
    setup.threshold = 1500;
    setup.recordTracker = 1;
    setup.recordExtin = 1;
    return setup;
}

class NullSink final : public DatasetSink {
public:
    std::uint64_t bytes = 0;
    void write(DatasetFileKind, int, const std::uint8_t*, std::size_t n) override { bytes += n; }
};

// One second of data per iteration through a running engine.
void BM_Engine64Channels16TetrodesEegEgf(benchmark::State& state) {
    std::mt19937 rng(11);
    const auto second = makePackets(16000, 0, false, rng);
    const auto settings = UnitEngineSettingsFrom(benchSetup());
    const ChannelPositionTable table;
    NullSink sink;
    UnitEngine engine(settings, table, sink);
    for (auto _ : state) {
        engine.process(second.data(), 16000);
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.SetItemsProcessed(state.iterations() * 16000);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["spikes"] = engine.counts().totalSpikes;
}
BENCHMARK(BM_Engine64Channels16TetrodesEegEgf)->Unit(benchmark::kMillisecond)->UseRealTime();

// The conversion's highpass stage alone, one second of packets per iteration: all 64
// words through the sections in blocks, the way the conversion runs it.
void BM_HighpassOneSecondInBlocks(benchmark::State& state) {
    std::mt19937 rng(11);
    const auto second = makePackets(16000, 0, false, rng);
    const FilterDesign design = designIirFilter(DefaultFilterRequest(benchSetup(), DefaultDesign::Highpass, 24000.0));
    std::vector<std::size_t> words(64);
    for (std::size_t w = 0; w < 64; ++w) words[w] = w;
    PacketBlockFilter filter(design, words);
    auto packets = second;
    for (auto _ : state) {
        state.PauseTiming();
        packets = second;
        state.ResumeTiming();
        filter.packets(packets.data(), 16000);
        benchmark::DoNotOptimize(packets.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HighpassOneSecondInBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same highpass the way it ran before: IirFilterBank one frame at a time, with the
// words converted to doubles and back around it.
void BM_HighpassOneSecondFrameByFrame(benchmark::State& state) {
    std::mt19937 rng(11);
    const auto second = makePackets(16000, 0, false, rng);
    const FilterDesign design = designIirFilter(DefaultFilterRequest(benchSetup(), DefaultDesign::Highpass, 24000.0));
    IirFilterBank bank(design, 64);
    auto packets = second;
    std::array<double, 64> v{};
    for (auto _ : state) {
        state.PauseTiming();
        packets = second;
        state.ResumeTiming();
        for (std::size_t f = 0; f < 3 * 16000; ++f) {
            std::uint8_t* w = packets.data() + (f / 3) * kRawPacketBytes + kSamplesOffset + (f % 3) * 128;
            for (std::size_t c = 0; c < 64; ++c) v[c] = static_cast<std::int16_t>(loadLe16(w + 2 * c));
            bank.process(v.data(), v.data());
            for (std::size_t c = 0; c < 64; ++c)
                storeLe16(w + 2 * c, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(-4.0 * v[c], -32768.0, 32767.0))));
        }
        benchmark::DoNotOptimize(packets.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HighpassOneSecondFrameByFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 2-minute raw recording (1.92 million packets, 829 MB) with its setup file.
struct Recording {
    bench::ScratchFolder dir{"zorv-bench"};
    std::string base = (dir / "twominutes").string();
    Recording() {
        std::mt19937 rng(5);
        bench::WriteRawFile(base + ".bin", bench::kTwoMinutePackets, 160000,
                            [&](std::size_t first, std::uint8_t* bytes, std::size_t count) {
                                const auto chunk = makePackets(count, static_cast<std::uint32_t>(first), true, rng);
                                std::copy(chunk.begin(), chunk.end(), bytes);
                            });
        SystemSetup src = benchSetup();
        src.lasttrialdatetime = 1425391629;
        AtomicWriteFile(base + ".set", FormatSystemSetup(src, true, "bench"));
    }
};

Recording& recording() {
    static Recording r;
    return r;
}

void BM_ReadTwoMinuteRawFile(benchmark::State& state) {
    const auto& rec = recording();
    for (auto _ : state) bench::ReadRawFileThrough(rec.base + ".bin");
    state.counters["x_realtime"] = bench::TimesRealTime(state);
}
BENCHMARK(BM_ReadTwoMinuteRawFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void convertTwoMinutes(benchmark::State& state, ConversionPath path) {
    const auto& rec = recording();
    ConversionRequest rq;
    rq.sourceBase = rec.base;
    rq.destination = rec.base + "_CONV.set";
    rq.current = benchSetup();
    rq.swVersion = "bench";
    std::uint32_t spikes = 0;
    for (auto _ : state) {
        const auto out = ConvertRawToDataset(rq, {}, path);
        if (!out.ok()) state.SkipWithError(out.message.c_str());
        spikes = out.counts.totalSpikes;
    }
    state.counters["x_realtime"] =
        bench::TimesRealTime(state);
    state.counters["spikes"] = spikes;
}
void BM_ConvertTwoMinuteRawFileToDataset(benchmark::State& state) { convertTwoMinutes(state, ConversionPath::Pipelined); }
BENCHMARK(BM_ConvertTwoMinuteRawFileToDataset)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The conversion the plain way (one thread, one frame at a time), which the pipelined
// one matches byte for byte: the figure it is measured against in the same run.
void BM_ConvertTwoMinuteRawFileToDatasetOneFrameAtATime(benchmark::State& state) {
    convertTwoMinutes(state, ConversionPath::Reference);
}
BENCHMARK(BM_ConvertTwoMinuteRawFileToDatasetOneFrameAtATime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
