// The simulated unit's cost: one second of stream per iteration, so the time per
// iteration is the share of one core the unit needs in real time (x_realtime: seconds of
// stream per second of CPU).
#include "hardware/block_ring.h"
#include "hardware/dsp_loader.h"
#include "hardware/readslot.h"
#include "hardware/slot_routing.h"
#include "hardware/unit_requests.h"
#include "hardware/usb_component.h"
#include "sim/sim_chain.h"
#include "sim/sim_stream.h"
#include "sim/sim_unit.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace zorv::sim;

// Packet generation with every channel's chain as a fresh unit runs it (the default band:
// three sections, the -4 and the DC block) or with every channel Direct (the chain's
// stages run as identities, so the difference is the filtering alone).
void BM_GenerateOneSecond(benchmark::State& state) {
    const bool mode128 = state.range(0) == 128;
    const bool filtered = state.range(1) != 0;
    PacketGenerator gen(SignalConfig{});
    StreamSettings s;
    s.mode128 = mode128;
    s.gain.fill(5000);
    if (!filtered)
        for (ChannelFilter& f : s.filter) f.type = FilterType::Direct;
    std::vector<std::uint8_t> block(100 * kPacketBytes);
    for (auto _ : state) {
        for (int b = 0; b < 160; ++b) gen.fillBlock(block.data(), 100, s);  // 16,000 packets
        benchmark::DoNotOptimize(block.data());
    }
    state.SetLabel(std::string(mode128 ? "128 channels, 24 kHz" : "64 channels, 48 kHz") +
                   (filtered ? ", default band" : ", Direct"));
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GenerateOneSecond)
    ->Args({64, 1})
    ->Args({64, 0})
    ->Args({128, 1})
    ->Args({128, 0})
    ->Unit(benchmark::kMillisecond);

// The chain alone: one second of 64 channels at 48 kHz through the default band (or a
// Direct setup, which runs every stage as an identity) and the converter's rounding.
void BM_ChainOneSecond(benchmark::State& state) {
    const bool filtered = state.range(0) != 0;
    std::array<ChannelFilter, kMaxChannels> filters = StreamSettings::StartFilters();
    if (!filtered)
        for (ChannelFilter& f : filters) f.type = FilterType::Direct;
    std::array<float, kMaxChannels> scale;
    scale.fill(109.0f);
    SignalChain chain;
    chain.configure(64, 48000, filters, scale, 50, -4.0f);
    std::vector<float> in(64 * 48);
    std::uint32_t seed = 1;
    for (float& v : in) v = static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 16) / 65536.0f * 20.0f - 10.0f;
    std::array<float, kMaxChannels> out{};
    for (auto _ : state) {
        for (int s = 0; s < 48000; ++s) {
            chain.process(in.data() + 64 * (s % 48), out.data());
            ToConverter(out.data(), 64);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(filtered ? "default band" : "Direct");
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChainOneSecond)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Boots the unit's stimulator from a smallest image and starts endless 100 us pulses at
// 1 kHz, each marked, by the bus words a host sends.
void StartStimulator(zorv::UnitRegisters& regs) {
    const std::array<std::array<std::uint16_t, 3>, 8> words = {{{0x18, 0x02, 0x4F}}};
    regs.BusAddressWrite(7, 192);
    regs.BusAddressWrite(3, 0);
    for (std::size_t i = words.size(); i-- > 0;) {
        regs.BusAddressWrite(0, words[i][0]);
        regs.BusAddressWrite(2, words[i][2]);
        regs.BusAddressWrite(1, words[i][1]);
    }
    auto command = [&](std::uint16_t code, std::uint16_t small, std::uint32_t value) {
        regs.BusAddressWrite(1, small);
        for (int k = 0; k < 4; ++k) regs.BusAddressWrite(2 + k, static_cast<std::uint16_t>((value >> (8 * k)) & 0xFF));
        regs.BusAddressWrite(0, code);
        regs.BusAddressRead(7);
    };
    command(1, 0, 20);    // 100 us
    command(2, 0, 180);   // 1 ms period
    command(3, 0, 0);     // no trains
    command(6, 0, 0);     // every pulse marked, no end
    command(8, 0, 0);
    command(7, 0, 0);
    command(128, 0, 0);
}

// The whole device path: register snapshot, faults, ring publication and the event,
// driven by the stepped clock (the real-time worker adds only its sleeps), with the unit
// brought up through the host's own requests; with the stimulator idle or pulsing at 1 kHz.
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
    usb.VendorWrite(zorv::kReqFirmwareReady, 0, 0, nullptr, 0);
    usb.VendorWrite(zorv::kReqFirmwareReady, 0xC2, 0, nullptr, 0);
    std::string status;
    zorv::DownloadDspProgram(usb, (folder / kMasterV1File).string(), zorv::kMasterDsp, status);
    zorv::DownloadDspProgram(usb, (folder / kSlaveV1File).string(), zorv::kSlaveDsp, status);
    usb.VendorWrite(zorv::kReqStartDsps, 2, 0, nullptr, 0);
    std::atomic<bool> connected{true};
    zorv::UnitRegisters regs(usb, connected);
    zorv::SendSlotRouting(regs, false, regs.ReadBoardByte() >> 5);
    if (state.range(0) != 0) StartStimulator(regs);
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
    if (state.range(0) != 0 && unit.truth().stimPulses.empty()) state.SkipWithError("the stimulator did not start");
    state.SetLabel(state.range(0) != 0 ? "stimulator pulsing at 1 kHz" : "stimulator idle");
}
BENCHMARK(BM_UnitStreamOneSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
