// The simulated unit's cost: one second of stream per iteration, so the time per
// iteration is the share of one core the unit needs in real time.
#include "hardware/block_ring.h"
#include "hardware/dsp_loader.h"
#include "hardware/readslot.h"
#include "hardware/usb_component.h"
#include "sim/sim_stream.h"
#include "sim/sim_unit.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <vector>

namespace {

using namespace zorv::sim;

void BM_GenerateOneSecond(benchmark::State& state) {
    const bool mode128 = state.range(0) == 128;
    PacketGenerator gen(SignalConfig{});
    StreamSettings s;
    s.mode128 = mode128;
    s.gain.fill(5000);
    std::vector<std::uint8_t> block(100 * kPacketBytes);
    for (auto _ : state) {
        for (int b = 0; b < 160; ++b) gen.fillBlock(block.data(), 100, s);  // 16,000 packets
        benchmark::DoNotOptimize(block.data());
    }
    state.SetLabel(mode128 ? "128 channels, 24 kHz" : "64 channels, 48 kHz");
}
BENCHMARK(BM_GenerateOneSecond)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

// The whole device path: register snapshot, faults, ring publication and the event,
// driven by the stepped clock (the real-time worker adds only its sleeps), with the unit
// brought up through the host's own requests.
void BM_UnitStreamOneSecond(benchmark::State& state) {
    SimConfig cfg;
    cfg.clock = ClockMode::Stepped;
    SimUnit unit(cfg);
    zorv::TComponentUSB usb(unit);
    const auto folder = std::filesystem::temp_directory_path() / "zorv_sim_bench";
    std::string why;
    if (!WriteUnitImages(folder, why) || !usb.OpenDevice(zorv::UnitVendorId, zorv::UnitProductId) ||
        !usb.DownloadFirmware((folder / kFirmwareFile).string())) {
        state.SkipWithError("bring-up failed");
        return;
    }
    usb.PumpNotices();
    std::string status;
    zorv::DownloadDspProgram(usb, (folder / kMasterV1File).string(), zorv::kMasterDsp, status);
    zorv::DownloadDspProgram(usb, (folder / kSlaveV1File).string(), zorv::kSlaveDsp, status);
    usb.VendorWrite(zorv::kReqStartDsps, 2, 0, nullptr, 0);
    std::atomic<bool> connected{true};
    zorv::UnitRegisters regs(usb, connected);
    regs.SetRegister(zorv::kTargetMaster, zorv::reg::StreamFormat, 1);
    regs.SetRegister(zorv::kTargetMaster, zorv::reg::Streaming, 1);
    std::vector<std::uint8_t> ring(64 * 100 * kPacketBytes), block(100 * kPacketBytes);
    zorv::StreamProgress progress;
    zorv::AutoResetEvent event;
    zorv::BlockRingReader reader(ring.data(), static_cast<std::uint32_t>(ring.size()), 100 * kPacketBytes, progress);
    usb.StartStreaming(event, static_cast<std::uint32_t>(ring.size()), ring.data(), progress, 100);
    for (auto _ : state) {
        for (int b = 0; b < 160; ++b) {
            unit.step(1);
            reader.next(block.data());
        }
    }
    usb.StopStreaming();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_UnitStreamOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace
