// What the recording threads cost: the share of one core the raw and the single-unit
// listener threads use per second of 64-channel stream at 48 kHz, measured as the
// listener thread's own CPU time (the simulated unit's generation is not counted).
#include "acquisition/stream_listener.h"
#include "hardware/dsp_loader.h"
#include "hardware/readslot.h"
#include "hardware/slot_routing.h"
#include "hardware/unit_requests.h"
#include "recording/BufListen.h"
#include "settings/system_setup.h"
#include "sim/sim_images.h"
#include "sim/sim_unit.h"
#include "recording/UnitBufListen.h"
#include "units/conversion.h"

#include <benchmark/benchmark.h>
#include <ctime>
#include <filesystem>
#include <thread>

namespace {
using namespace zorv;
namespace fs = std::filesystem;

struct NullSink final : MessageSink {
    void Post(int, const std::string&) override {}
};

// CLOCK_THREAD_CPUTIME_ID reads the CPU time of the calling thread only. For example, 2 s plus
// 500,000,000 ns gives 2.5.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Members are built in declaration order: usb needs unit, and regs needs usb and connected.
// Reordering them would pass members that are not yet constructed.
struct Bench {
    fs::path dir = fs::temp_directory_path() / "zorv-listener-bench";
    sim::SimUnit unit{config()};
    TComponentUSB usb{unit};
    std::atomic<bool> connected{false};
    UnitRegisters regs{usb, connected};

    static sim::SimConfig config() {
        sim::SimConfig c;
        // With a stepped clock the unit makes data only when step() is called, so the loop in
        // run() sets the pace of the stream.
        c.clock = sim::ClockMode::Stepped;
        c.signal.recordTruth = false;
        return c;
    }
    // Brings the simulated unit to streaming in a fixed order: images, device, firmware, both DSP
    // programs, DSP start, slot routing, then the connected flag, then the stream registers.
    Bench() {
        fs::create_directories(dir);
        std::string why;
        sim::WriteUnitImages(dir, why);
        usb.OpenDevice(UnitVendorId, UnitProductId);
        usb.DownloadFirmware((dir / sim::kFirmwareFile).string());
        usb.PumpNotices();
        usb.VendorWrite(kReqFirmwareReady, 0, 0, nullptr, 0);
        usb.VendorWrite(kReqFirmwareReady, 0xC2, 0, nullptr, 0);
        std::string status;
        DownloadDspProgram(usb, (dir / sim::kMasterV1File).string(), kMasterDsp, status);
        DownloadDspProgram(usb, (dir / sim::kSlaveV1File).string(), kSlaveDsp, status);
        usb.VendorWrite(kReqStartDsps, 2, 0, nullptr, 0);
        SendSlotRouting(regs, false, regs.ReadBoardByte() >> 5);
        connected = true;
        regs.SetRegister(kTargetMaster, reg::StreamFormat, 1);
        regs.SetRegister(kTargetMaster, reg::Streaming, 1);
    }
    // Removes the images and every file written by the runs.
    ~Bench() { fs::remove_all(dir); }

    // The listener thread's CPU time after each block.
    struct CpuProbe final : BlockConsumer {
        // The value is written on the listener thread and read by the benchmark thread after Stop,
        // hence the atomic.
        std::atomic<double> cpu{0};
        // Overwritten after each block, so the last value is the listener thread's CPU time up to
        // its final block.
        void OnBlock(const std::uint8_t*, std::uint32_t, AcquisitionContext&) override { cpu.store(threadCpuSeconds()); }
    };

    // Streams `seconds` of 64-channel data through the listener with the recording's
    // consumer; returns its thread's CPU seconds.
    double run(int seconds, std::shared_ptr<BlockConsumer> recording, RecordingState state) {
        AcquisitionStatus status;
        NullSink sink;
        auto probe = std::make_shared<CpuProbe>();
        ListenerConfig c;
        // Ten seconds give a counter end of 160,000 packets.
        c.counterEnd = static_cast<std::uint64_t>(seconds) * 16000;
        c.positionsWanted = true;
        c.state = state;
        auto listener = std::make_unique<StreamListener>(usb, sink, status, c, BlockConsumers{std::move(recording), probe});
        listener->Start(StreamListener::RingBlocks(c, 64));
        // 160 blocks of 100 packets make up one second of 16,000 packets.
        const int blocks = seconds * 160;
        for (int b = 0; b < blocks; ++b) {
            // One step per expected block. The wait after it keeps the unit no more than 32 blocks
            // ahead of blocksTaken.
            unit.step(1);
            while (status.blocksTaken.load() + 32 < static_cast<std::uint64_t>(b)) std::this_thread::yield();
        }
        while (status.blocksTaken.load() < static_cast<std::uint64_t>(blocks)) std::this_thread::yield();
        // The listener stops only after every block is taken. The probe value is read after that.
        listener->Stop();
        return probe->cpu.load();
    }
};

void BM_RawListenerCorePercent(benchmark::State& state) {
    Bench b;
    double percent = 0;
    for (auto _ : state) {
        const double cpu =
            b.run(10, std::make_shared<RawFileWriter>((b.dir / "data.bin").string()), RecordingState::Raw);
        // For example, 0.8 s of CPU over 10 s of stream gives 8% of one core.
        percent = cpu / 10.0 * 100.0;
    }
    state.counters["core_percent"] = percent;
}
// A single iteration is run, since each one streams ten seconds of data.
BENCHMARK(BM_RawListenerCorePercent)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_UnitListenerCorePercent(benchmark::State& state) {
    Bench b;
    SystemSetup s;
    s.collectMask.fill(1);
    // Every mask entry except index 0 is collected.
    s.collectMask[0] = 0;
    s.threshold = 4000;
    for (int k = 1; k <= 4; ++k) {
        // The saved EEG channels are 4, 8, 12 and 16.
        s.EEG_ch[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(4 * k);
        s.saveEEG_ch[static_cast<std::size_t>(k)] = 1;
    }
    s.saveEGF = 1;
    double percent = 0;
    for (auto _ : state) {
        UnitTrial trial;
        // The plan is derived from trial.engine, so engine must be filled in before PlanDataset is
        // called.
        trial.engine = UnitEngineSettingsFrom(s);
        trial.headers = BuildDatasetHeaders(DatasetHeaderValuesFrom(s, CivilTime{}, "bench", 0));
        trial.plan = PlanDataset(trial.engine);
        trial.base = (b.dir / "unit").string();
        // The display is static, so it outlives each iteration's consumer.
        static UnitDisplayData display;
        const double cpu =
            b.run(10, std::make_shared<UnitEngineConsumer>(std::move(trial), display), RecordingState::Units);
        percent = cpu / 10.0 * 100.0;
    }
    state.counters["core_percent"] = percent;
}
BENCHMARK(BM_UnitListenerCorePercent)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
