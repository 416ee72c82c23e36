// zorv sim: a raw recording from the simulated unit, brought up through the program's own
// host path (downloads, initialisation, channel programming), with its ground truth.
#include "app/commands.h"
#include "app/sim_session.h"
#include "app/version.h"
#include "acquisition/stream_listener.h"
#include "packets/raw_packet.h"
#include "recording/BufListen.h"
#include "recording/unit_recording.h"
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

// The listener's posts: only whether the end came matters here.
struct EndWatch final : MessageSink {
    // Runs on whichever thread posts; the main loop polls ended, which is why it is atomic. Every
    // code other than WM_RECORDING_END is ignored.
    void Post(int code, const std::string&) override {
        if (code == WM_RECORDING_END) ended.store(true);
    }
    std::atomic<bool> ended{false};
};

}  // namespace

// Parses the options, claims the output base, brings the simulated unit up, streams through the
// real listener into DEST.bin until the asked packet count or a stall, trims the file to that
// count, then saves DEST.set and, if asked for, the truth JSON.
int cmdSim(Args args) {
    const auto secondsText = takeOption(args, "--seconds");
    const auto setupFile = takeOption(args, "--setup");
    const auto truthFile = takeOption(args, "--truth");
    const bool force = takeFlag(args, "--force");
    sim::SimConfig cfg;
    // Fast is set before TakeSimOptions so that the options can change the other fields.
    cfg.clock = sim::ClockMode::Fast;
    if (auto why = TakeSimOptions(args, cfg)) return usage(*why);
    if (!secondsText || args.size() != 1)
        return usage("usage: zorv sim DEST --seconds S [--seed N] [--setup FILE] [--truth FILE.json] [--force]");
    const double seconds = ParseSeconds(*secondsText);
    RequireFileName(args[0], "DEST");
    std::string dest = args[0];
    // "trial.bin" and "trial" name the same trial, and both give trial.bin and trial.set. A name
    // that is exactly ".bin" is kept as it is.
    if (dest.size() > 4 && dest.compare(dest.size() - 4, 4, ".bin") == 0) dest.resize(dest.size() - 4);
    if (int r = ClaimTrialBase(dest, force); r != kOk) return r;
    // Ground truth is gathered only when a truth file was asked for.
    cfg.signal.recordTruth = truthFile.has_value();

    SimSession sim(setupFile, cfg);
    sim.BringUp();
    Unit& unit = sim.unit();
    SettingsSession& session = sim.settings();
    sim::SimUnit& device = sim.device;

    SystemSetup& s = session.setup;
    StreamFormat format;
    format.mode = unit.Mode128() ? ChannelMode::Channels128 : ChannelMode::Channels64;
    // The rate is reduced in 128-channel mode, or when the setup's rawRate is 1.
    format.reducedRate = unit.Mode128() || s.rawRate == 1;
    const int pps = packetsPerSecond(format);
    // Seconds become a whole packet count, for example 2.5 s at 1000 packets per second gives
    // 2500.
    const auto packets = static_cast<std::uint64_t>(std::llround(seconds * pps));
    // The setup's USBpackets is held to the range 1 to 100, so 0 becomes 1 and 250 becomes 100.
    const int usbPackets = std::clamp<int>(s.USBpackets, 1, 100);

    // The stream's register words, as around every recording.
    UnitForRecording streaming(unit);
    streaming.BeginStreaming(format);
    s.lasttrialdatetime = LocalNowSeconds();

    // The program's own acquisition thread and raw writer: a write that fails (a full
    // disk) ends the stream with whole packets kept, and the unit is stopped before the
    // ring it streams into is freed.
    ListenerConfig lc;
    lc.format = format;
    lc.usbPackets = static_cast<std::uint32_t>(usbPackets);
    // The stream is asked to end at this packet count.
    lc.counterEnd = packets;
    AcquisitionStatus status;
    status.rawStatusDrawn = false;  // no window to redraw
    EndWatch sink;
    const std::string bin = dest + ".bin";
    StreamListener listener(unit.usb(), sink, status, lc, {std::make_shared<RawFileWriter>(bin)});
    const std::uint32_t ringBlocks = StreamListener::RingBlocks(lc, 4);
    // The simulated device's fast clock is given the listener's taken-block counter and half the
    // ring's size in blocks.
    device.paceFastClock(&status.blocksTaken, ringBlocks / 2);
    // A start failure reports the listener's own text when it set one.
    if (!listener.Start(ringBlocks))
        return fail(status.failed ? status.failureText() : "the simulated unit refused to stream");

    ProgressBar bar("Simulating");
    std::string stalled;
    auto lastProgress = std::chrono::steady_clock::now();
    std::uint64_t lastCounted = 0;
    // Polls every 5 ms. If packetsCounted stays unchanged for more than 5 s, the loop gives up and
    // reports a stall.
    while (!sink.ended.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::uint64_t counted = status.packetsCounted.load();
        if (counted != lastCounted) {
            lastCounted = counted;
            lastProgress = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastProgress > std::chrono::seconds(5)) {
            stalled = "the simulated unit stopped streaming";
            break;
        }
        // The divisor is at least 1, because a very short --seconds can round the packet count to
        // 0.
        bar.update(static_cast<int>(100 * counted / std::max<std::uint64_t>(packets, 1)));
    }
    // The listener is stopped before the unit's streaming is cancelled. A listener failure is
    // reported ahead of a stall.
    listener.Stop();
    streaming.CancelStreaming();
    bar.finish();
    if (status.failed) return fail(status.failureText());
    if (!stalled.empty()) return fail(stalled);

    // The listener takes whole blocks; the recording is exactly the packets asked for.
    std::error_code ec;
    // Only whole packets are counted. If the listener took a whole block past the goal, for
    // example 2560 packets for 2500 asked, the file is cut back to 2500 packets.
    std::uint64_t written = fs::file_size(bin, ec) / kRawPacketBytes;
    if (written > packets) {
        fs::resize_file(bin, packets * kRawPacketBytes, ec);
        if (ec) return fail("Can't write " + bin + ": " + ec.message());
        written = packets;
    }

    // The duration saved in the setup comes from the packets actually kept, not from --seconds.
    s.duration = rawDurationSeconds(written, format);
    if (!SaveSystemSetup(session.ctx, dest + ".set", true)) return fail("Can't write " + dest + ".set");
    if (truthFile) {
        sim::TruthStream ts;
        ts.channels = format.channelCount();
        ts.packetsPerSecond = pps;
        ts.sampleRate = channelSampleRate(format);
        ts.seed = cfg.signal.seed;
        // The truth covers the packets kept in the file.
        ts.packets = written;
        if (auto r = AtomicWriteFile(*truthFile, sim::TruthJson(device.truth(), ts, device.protocolErrors())); !r) return fail(r.error);
    }
    // blocksLost is read after the stop, so it is the final count.
    std::printf("%s.bin: %llu packets, %s s, %llu blocks lost\n", dest.c_str(), static_cast<unsigned long long>(written),
                std::to_string(s.duration).c_str(), static_cast<unsigned long long>(status.blocksLost.load()));
    return kOk;
}

}  // namespace zorv::cli
