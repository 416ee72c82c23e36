// BPF recording against real time (16,000 packets/s): the live recorder's work per block
// of 100 packets with every capture slot of every tetrode busy, and the conversion of a
// 2-minute raw recording beside a plain chunked read of the same file in the same run.
#include "support/raw_recording.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <vector>

#include "bpf/bpf_convert.h"
#include "bpf/bpf_processor.h"
#include "packets/byte_order.h"
#include "packets/raw_file.h"
#include "platform/file_ops.h"
#include "settings/configuration.h"
#include "settings/setup_file.h"

namespace {

using namespace zorv;

// Noise, a slow wave and, on every tetrode, a spike about every `spikeEvery` frames;
// inputs that change now and then.
std::vector<std::uint8_t> makePackets(std::size_t packets, std::uint32_t firstCounter, int spikeEvery, std::mt19937& rng) {
    std::vector<std::uint8_t> b(packets * kRawPacketBytes, 0);
    std::normal_distribution<double> noise(0, 40);
    const ChannelPositionTable table;
    for (std::size_t i = 0; i < packets; ++i) {
        std::uint8_t* p = &b[i * kRawPacketBytes];
        const std::uint32_t counter = firstCounter + static_cast<std::uint32_t>(i);
        storeLe32(p + 4, counter);
        storeLe32(p + 8, (counter / 4000) & 0xFF);
        for (int j = 0; j < 3; ++j) {
            const std::uint32_t frame = counter * 3 + static_cast<std::uint32_t>(j);
            const double wave = 300 * std::sin(static_cast<double>(frame) * 0.0013);
            for (int c = 0; c < 64; ++c) {
                double v = noise(rng) + wave;
                if ((frame + static_cast<std::uint32_t>(c / 4) * 7) % static_cast<std::uint32_t>(spikeEvery) < 2) v += 3000;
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
    setup.threshold = 1500;
    setup.recordExtin = 1;
    setup.BPFrecordSyncin1 = 1;
    return setup;
}

class NullSink final : public BpfRecordSink {
public:
    std::uint64_t bytes = 0;
    void Write(const std::uint8_t*, std::size_t n) override { bytes += n; }
};

class NullDisplay final : public BpfDisplayHooks {
public:
    std::uint64_t calls = 0;
    void EegBatch(const std::int16_t*, std::size_t) override { ++calls; }
    void SpikeSnapshot(int, const Snapshot&) override { ++calls; }
};

// The worst case of the live recorder: 16 tetrodes of 10 ms spikes with the shortest
// lockout and a crossing every 5 frames, so all 20 slots of each tetrode stay busy.
// One iteration is one block of 100 packets (6.25 ms of stream).
void BM_LiveBlockOf100PacketsAllSlotsBusy(benchmark::State& state) {
    std::mt19937 rng(3);
    const auto second = makePackets(16000, 0, 5, rng);
    SystemSetup setup = benchSetup();
    setup.BPFspikelen = 10;
    setup.BPFspikeLockout = 4;
    const BpfLayout layout = BpfLayoutFrom(setup, setup.threshold, 1);
    NullSink sink;
    NullDisplay display;
    BpfProcessorOptions options;
    options.display = &display;
    BpfProcessor processor(layout, ChannelPositionTable{}, sink, options);
    processor.Process(second.data(), 1600);  // fill every slot first
    std::size_t at = 0;
    for (auto _ : state) {
        processor.Process(second.data() + at * kRawPacketBytes, 100);
        at = (at + 100) % 16000;
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(0.00625 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["spikes_per_s"] =
        benchmark::Counter(static_cast<double>(processor.Spikes()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LiveBlockOf100PacketsAllSlotsBusy)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A 2-minute raw recording (1.92 million packets, 829 MB) with its setup file.
struct Recording {
    bench::ScratchFolder dir{"zorv-bpf-bench"};
    std::string base = (dir / "twominutes").string();
    Recording() {
        std::mt19937 rng(5);
        const auto tenSeconds = makePackets(160000, 0, 2400, rng);
        bench::WriteRawFile(base + ".bin", bench::kTwoMinutePackets, 160000,
                            [&](std::size_t first, std::uint8_t* bytes, std::size_t count) {
                                std::copy_n(tenSeconds.begin(), count * kRawPacketBytes, bytes);
                                for (std::size_t i = 0; i < count; ++i)
                                    storeLe32(bytes + i * kRawPacketBytes + 4, static_cast<std::uint32_t>(first + i));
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

void BM_ConvertTwoMinuteRawFileToBpf(benchmark::State& state) {
    const auto& rec = recording();
    ConversionRequest rq;
    rq.sourceBase = rec.base;
    rq.destination = rec.base + ".bpf";
    rq.current = benchSetup();
    rq.swVersion = "bench";
    std::uint32_t spikes = 0;
    for (auto _ : state) {
        const auto out = ConvertRawToBpf(rq);
        if (!out.ok()) state.SkipWithError(out.message.c_str());
        spikes = out.counts.totalSpikes;
    }
    state.counters["x_realtime"] =
        bench::TimesRealTime(state);
    state.counters["spikes"] = spikes;
}
BENCHMARK(BM_ConvertTwoMinuteRawFileToBpf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
