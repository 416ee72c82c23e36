// What the recording threads cost: the share of one core the raw and the single-unit
// listener threads use per second of 64-channel stream at 48 kHz, measured as the
// listener thread's own CPU time (the simulated unit's generation is not counted).
#include "hardware/BufListen.h"
#include "hardware/dsp_loader.h"
#include "hardware/readslot.h"
#include "hardware/unit_requests.h"
#include "settings/system_setup.h"
#include "sim/sim_images.h"
#include "sim/sim_unit.h"
#include "units/UnitBufListen.h"
#include "units/conversion.h"

#include <benchmark/benchmark.h>
#include <ctime>
#include <filesystem>
#include <thread>

namespace {
using namespace zorv;
namespace fs = std::filesystem;

struct NullSink final : MessageSink {
    void post(int, const std::string&) override {}
};

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Bench {
    fs::path dir = fs::temp_directory_path() / "zorv-listener-bench";
    sim::SimUnit unit{config()};
    TComponentUSB usb{unit};
    std::atomic<bool> connected{false};
    UnitRegisters regs{usb, connected};

    static sim::SimConfig config() {
        sim::SimConfig c;
        c.clock = sim::ClockMode::Stepped;
        c.signal.recordTruth = false;
        return c;
    }
    Bench() {
        fs::create_directories(dir);
        std::string why;
        sim::WriteUnitImages(dir, why);
        usb.OpenDevice(UnitVendorId, UnitProductId);
        usb.DownloadFirmware((dir / sim::kFirmwareFile).string());
        usb.PumpNotices();
        std::string status;
        DownloadDspProgram(usb, (dir / sim::kMasterV1File).string(), kMasterDsp, status);
        DownloadDspProgram(usb, (dir / sim::kSlaveV1File).string(), kSlaveDsp, status);
        usb.VendorWrite(kReqStartDsps, 2, 0, nullptr, 0);
        connected = true;
        regs.SetRegister(kTargetMaster, reg::StreamFormat, 1);
        regs.SetRegister(kTargetMaster, reg::Streaming, 1);
    }
    ~Bench() { fs::remove_all(dir); }

    // Streams `seconds` of 64-channel data through the listener; returns its thread's CPU seconds.
    template <class Make>
    double run(int seconds, Make make) {
        AcquisitionStatus status;
        NullSink sink;
        std::atomic<double> cpu{0};
        ListenerHooks hooks;
        hooks.onBlock = [&](const std::uint8_t*, std::uint32_t) { cpu.store(threadCpuSeconds()); };
        ListenerConfig c;
        c.counterEnd = static_cast<std::uint64_t>(seconds) * 16000;
        c.rawFile = (dir / "data.bin").string();
        c.positionsWanted = true;
        auto listener = make(status, sink, c, std::move(hooks));
        listener->Start(StreamListener::RingBlocks(c, 64));
        const int blocks = seconds * 160;
        for (int b = 0; b < blocks; ++b) {
            unit.step(1);
            while (status.blocksTaken.load() + 32 < static_cast<std::uint64_t>(b)) std::this_thread::yield();
        }
        while (status.blocksTaken.load() < static_cast<std::uint64_t>(blocks)) std::this_thread::yield();
        listener->Stop();
        return cpu.load();
    }
};

void BM_RawListenerCorePercent(benchmark::State& state) {
    Bench b;
    double percent = 0;
    for (auto _ : state) {
        const double cpu = b.run(10, [&](AcquisitionStatus& st, MessageSink& sink, const ListenerConfig& c, ListenerHooks h) {
            return std::make_unique<TBufferListener>(b.usb, sink, st, c, std::move(h));
        });
        percent = cpu / 10.0 * 100.0;
    }
    state.counters["core_percent"] = percent;
}
BENCHMARK(BM_RawListenerCorePercent)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_UnitListenerCorePercent(benchmark::State& state) {
    Bench b;
    SystemSetup s;
    s.collectMask.fill(1);
    s.collectMask[0] = 0;
    s.threshold = 4000;
    for (int k = 1; k <= 4; ++k) {
        s.EEG_ch[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(4 * k);
        s.saveEEG_ch[static_cast<std::size_t>(k)] = 1;
    }
    s.saveEGF = 1;
    double percent = 0;
    for (auto _ : state) {
        const double cpu = b.run(10, [&](AcquisitionStatus& st, MessageSink& sink, ListenerConfig c, ListenerHooks h) {
            UnitTrial trial;
            trial.engine = UnitEngineSettingsFrom(s);
            trial.headers = BuildDatasetHeaders(DatasetHeaderValuesFrom(s, CivilTime{}, "bench", 0));
            trial.plan = PlanDataset(trial.engine);
            trial.base = (b.dir / "unit").string();
            c.state = RecordingState::Units;
            static UnitDisplayData display;
            return std::make_unique<TUnitBufferListener>(b.usb, sink, st, c, std::move(trial), display, std::move(h));
        });
        percent = cpu / 10.0 * 100.0;
    }
    state.counters["core_percent"] = percent;
}
BENCHMARK(BM_UnitListenerCorePercent)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
