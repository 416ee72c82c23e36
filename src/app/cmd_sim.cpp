// zorv sim: a raw recording from the simulated unit, brought up through the program's own
// host path (downloads, initialisation, channel programming), with its ground truth.
#include "app/commands.h"
#include "app/sim_session.h"
#include "app/version.h"
#include "hardware/block_ring.h"
#include "packets/raw_packet.h"
#include "device/unit.h"
#include "platform/file_ops.h"
#include "settings/configuration.h"
#include "settings/setup_file.h"
#include "sim/sim_options.h"
#include "sim/sim_truth_json.h"
#include "sim/sim_unit.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace zorv::cli {

namespace {

namespace fs = std::filesystem;

class RawSink {
public:
    explicit RawSink(const fs::path& path) : f_(std::fopen(path.c_str(), "wb")), path_(path) {
        if (!f_) throw std::runtime_error("Can't create " + path.string() + ": " + std::strerror(errno));
    }
    ~RawSink() {
        if (f_) std::fclose(f_);
    }
    RawSink(const RawSink&) = delete;
    RawSink& operator=(const RawSink&) = delete;
    void write(const std::uint8_t* data, std::size_t bytes) {
        if (std::fwrite(data, 1, bytes, f_) != bytes) throw std::runtime_error("Can't write " + path_.string() + ": " + std::strerror(errno));
    }
    void close() {
        const int r = std::fclose(f_);
        f_ = nullptr;
        if (r != 0) throw std::runtime_error("Can't write " + path_.string() + ": " + std::strerror(errno));
    }

private:
    std::FILE* f_;
    fs::path path_;
};

}  // namespace

int cmdSim(Args args) {
    const auto secondsText = takeOption(args, "--seconds");
    const auto setupFile = takeOption(args, "--setup");
    const auto truthFile = takeOption(args, "--truth");
    sim::SimConfig cfg;
    cfg.clock = sim::ClockMode::Fast;
    if (auto why = TakeSimOptions(args, cfg)) return usage(*why);
    if (!secondsText || args.size() != 1)
        return usage("usage: zorv sim DEST --seconds S [--seed N] [--setup FILE] [--truth FILE.json]");
    const double seconds = ParseSeconds(*secondsText);
    std::string dest = args[0];
    if (dest.size() > 4 && dest.compare(dest.size() - 4, 4, ".bin") == 0) dest.resize(dest.size() - 4);
    cfg.signal.recordTruth = truthFile.has_value();

    SimSession sim(setupFile, cfg);
    sim.BringUp();
    Unit& unit = sim.unit();
    SettingsSession& session = sim.settings();
    sim::SimUnit& device = sim.device;

    SystemSetup& s = session.setup;
    StreamFormat format;
    format.mode = unit.Mode128() ? ChannelMode::Channels128 : ChannelMode::Channels64;
    format.reducedRate = unit.Mode128() || s.rawRate == 1;
    const int pps = packetsPerSecond(format);
    const auto packets = static_cast<std::uint64_t>(std::llround(seconds * pps));
    const int usbPackets = std::clamp<int>(s.USBpackets, 1, 100);
    const std::uint32_t blockBytes = static_cast<std::uint32_t>(static_cast<std::size_t>(usbPackets) * kRawPacketBytes);
    // At least two seconds of stream, as every ring of the program holds.
    const std::uint32_t ringBlocks = static_cast<std::uint32_t>(std::max(4, 2 * 16000 / usbPackets + 1));
    std::vector<std::uint8_t> ring(std::size_t{ringBlocks} * blockBytes), block(blockBytes);

    UnitRegisters& regs = unit.registers();
    const bool rate24 = !unit.Mode128() && s.rawRate == 1;
    if (rate24) regs.SetRegister(kTargetMaster, reg::RawRate24k, 1);
    regs.SetRegister(kTargetMaster, reg::StreamFormat, 1);
    regs.SetRegister(kTargetMaster, reg::Streaming, 1);
    s.lasttrialdatetime = LocalNowSeconds();

    RawSink bin(dest + ".bin");
    AutoResetEvent event;
    StreamProgress progress;
    BlockRingReader reader(ring.data(), static_cast<std::uint32_t>(ring.size()), blockBytes, progress);
    std::atomic<std::uint64_t> consumed{0};
    device.paceFastClock(&consumed, ringBlocks / 2);
    if (!unit.usb().StartStreaming(event, static_cast<std::uint32_t>(ring.size()), ring.data(), progress, usbPackets))
        return fail("the simulated unit refused to stream");

    ProgressBar bar("Simulating");
    std::uint64_t written = 0;
    std::string stalled;
    while (written < packets) {
        if (!event.waitFor(std::chrono::seconds(5)) && reader.backlog() == 0) {
            stalled = "the simulated unit stopped streaming";
            break;
        }
        while (written < packets && reader.next(block.data())) {
            const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(usbPackets), packets - written);
            bin.write(block.data(), static_cast<std::size_t>(n) * kRawPacketBytes);
            written += n;
            consumed.store(reader.blocksRead(), std::memory_order_release);
        }
        bar.update(static_cast<int>(100 * written / std::max<std::uint64_t>(packets, 1)));
    }
    unit.usb().StopStreaming();
    StreamCounters counters;
    for (int i = 0; i < 300 && unit.usb().CurrentRunningState(counters) == 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    regs.SetRegister(kTargetMaster, reg::Streaming, 0);
    if (rate24) regs.SetRegister(kTargetMaster, reg::RawRate24k, 0);
    bar.finish();
    bin.close();
    if (!stalled.empty()) return fail(stalled);

    s.duration = rawDurationSeconds(written, format);
    if (!SaveSystemSetup(session.ctx, dest + ".set", true)) return fail("Can't write " + dest + ".set");
    if (truthFile) {
        sim::TruthStream ts;
        ts.channels = format.channelCount();
        ts.packetsPerSecond = pps;
        ts.sampleRate = channelSampleRate(format);
        ts.seed = cfg.signal.seed;
        ts.packets = written;
        if (auto r = AtomicWriteFile(*truthFile, sim::TruthJson(device.truth(), ts)); !r) return fail(r.error);
    }
    std::printf("%s.bin: %llu packets, %s s, %llu blocks lost\n", dest.c_str(), static_cast<unsigned long long>(written),
                std::to_string(s.duration).c_str(), static_cast<unsigned long long>(reader.blocksLost()));
    return kOk;
}

}  // namespace zorv::cli
