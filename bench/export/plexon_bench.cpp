// Raw recording to ".plx" against real time: a 2-minute, 64-channel, 48 kHz recording with
// events and positions, every channel exported. Real time is 120 s; the counter "x_real_time"
// says how many times faster than that the export runs.
#include "support/raw_recording.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>
#include <vector>

#include "export/plexon.h"
#include "packets/byte_order.h"
#include "settings/configuration.h"
#include "settings/setup_file.h"

namespace {

using namespace zorv;
// Builds the setup file and the two-minute raw file once, in a scratch folder, under the base name
// "rec" that the request points to.
struct Recording {
    bench::ScratchFolder dir{"zorv-plx-bench"};
    SystemSetup setup;

    Recording() {
        SettingsSession session(Locations::At("/", "/"), SettingsStore::Detached());
        session.ctx.designer = nullptr;
        ResetSystemSetup(session.ctx);
        setup = session.setup;
        // Every entry of the collect mask is set, so every channel is exported.
        setup.collectMask.fill(1);
        setup.recordExtin = 1;
        setup.recordTracker = 1;
        std::ofstream(dir / "rec.set", std::ios::binary) << FormatSystemSetup(setup, true, "1.0");
        std::mt19937 rng(7);
        // The callback fills count packets starting at absolute packet index first.
        bench::WriteRawFile(dir / "rec.bin", bench::kTwoMinutePackets, 4000,
                            [&](std::size_t first, std::uint8_t* bytes, std::size_t count) {
                                for (std::size_t i = 0; i < count; ++i) {
                                    std::uint8_t* p = bytes + i * kRawPacketBytes;
                                    const auto n = static_cast<std::uint32_t>(first + i);
                                    for (std::size_t w = 32; w < 416; w += 4)
                                        storeLe32(p + w, static_cast<std::uint32_t>(rng()));
                                    // The counter at offset 4 is the absolute packet index, so
                                    // counters run on without gaps across chunks.
                                    storeLe32(p + 4, n);
                                    // Every 320th packet differs in byte 3, and offset 12 counts
                                    // those steps. For example, packet 640 gets 0x42 and 2, and
                                    // packet 641 gets 0x02 and 2.
                                    p[3] = n % 320 == 0 ? 0x42 : 0x02;
                                    storeLe32(p + 8, (n / 4000) & 0xFF);
                                    storeLe32(p + 12, n / 320);
                                    storeLe32(p + 16, 0x00C80064);
                                    // The value 65 appears only on packets 0, 16000, 32000 and so
                                    // on, once per 16,000 packets.
                                    storeLe16(p + 430, n % 16000 == 0 ? 65 : 0);
                                }
                            });
    }
};

void BM_RawToPlx(benchmark::State& state) {
    // The recording is static, so the file is written only on the first run, outside the timed
    // loop, and reused by all three iterations.
    static Recording rec;
    ConversionRequest rq;
    rq.sourceBase = (rec.dir / "rec").string();
    rq.destination = (rec.dir / "out.plx").string();
    rq.current = rec.setup;
    for (auto _ : state) {
        const ConversionOutcome out = ConvertRawToPlx(rq);
        if (!out.ok()) state.SkipWithError(out.message.c_str());
    }
    state.counters["x_real_time"] = bench::TimesRealTime(state);
    // Each iteration counts the whole raw file as processed bytes.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bench::kTwoMinutePackets * kRawPacketBytes));
}
BENCHMARK(BM_RawToPlx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
