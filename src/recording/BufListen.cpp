/*
 * Holds the work every recording does on the listener's thread and the raw recorder built on it.
 * The raw writer appends each block to the file and counts the bytes. On a failed write it cuts
 * the file back to that count, so only whole blocks remain. Remote stop and the synchronisation
 * output come from the setup through SharedTrialConsumers. StreamRecorder starts a StreamListener
 * with the recorder's consumers, then those shared ones, then the plan's extras.
 * TBufferListener::Start keeps the plan and status that Stop later reads. Once the listener has
 * stopped, Stop marks the keys, logs them and writes the trial's setup file.
 */
#include "recording/BufListen.h"

#include "hardware/readslot.h"
#include "hardware/unit_requests.h"
#include "platform/file_ops.h"
#include "settings/setup_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace zorv {

Recorder::~Recorder() = default;

ListenerConfig ListenerConfigFrom(const SystemSetup& setup) {
    ListenerConfig c;
    // An out-of-range setup value still gives a packet count from 1 to 100: 0 becomes 1, 250
    // becomes 100.
    c.usbPackets = static_cast<std::uint32_t>(std::clamp(setup.USBpackets, 1, 100));
    // Only the value 1 switches these on; any other value reads as off.
    c.recordTracker = setup.recordTracker == 1;
    c.positionsWanted = setup.showTracker == 1;
    c.window = {setup.xmin, setup.xmax, setup.ymin, setup.ymax};
    return c;
}

// ---- the raw file ----------------------------------------------------------------------

RawFileWriter::~RawFileWriter() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawFileWriter::OnStart(AcquisitionContext& ctx) {
    // O_TRUNC empties a file of the same name left from before, and O_CLOEXEC keeps the descriptor
    // out of programs started later.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        ctx.status().fail("Cannot create the raw data file \"" + path_ + "\": " + std::strerror(errno));
        return false;
    }
    return true;
}

void RawFileWriter::OnBlock(const std::uint8_t* block, std::uint32_t packets, AcquisitionContext& ctx) {
    // After a failed write every later block is dropped, so nothing lands behind the cut.
    if (writeFailed_) return;
    AcquisitionStatus& status = ctx.status();
    // The block holds packets whole packets of kRawPacketBytes each.
    const std::size_t bytes = static_cast<std::size_t>(packets) * kRawPacketBytes;
    if (!WriteAll(fd_, block, bytes)) {
        // Keep the file whole: whatever part of the block got out is cut off again, so the
        // recording up to here reads back; then the trial ends with the reason.
        const int err = errno;
        writeFailed_ = true;
        // If even the cut fails, readers still ignore a trailing part packet.
        [[maybe_unused]] const int cut = ::ftruncate(fd_, static_cast<off_t>(status.bytesWritten.load()));
        ctx.EndTrial("Writing the raw data file failed: " + std::string(std::strerror(err)) +
                     ". The recording was stopped; the data up to this point are kept.");
        return;
    }
    status.bytesWritten.fetch_add(bytes, std::memory_order_relaxed);
    // This posts on every tenth block, and only if rawStatusDrawn was set. The exchange clears the
    // flag, so no second update is posted until something sets it again.
    if (++blocksWritten_ % 10 == 0 && status.rawStatusDrawn.exchange(false)) ctx.sink().Post(WM_RAW_STATUS_UPDATE);
}

void RawFileWriter::OnEnd(AcquisitionContext& ctx) {
    if (fd_ < 0) return;
    // fsync's EINVAL (a file that cannot be synced) is not a failure. After a failed write the
    // trial already has its reason, so later errors from fsync and close are not reported.
    if (::fsync(fd_) != 0 && errno != EINVAL && !writeFailed_)
        ctx.status().fail("Writing the raw data file failed: " + std::string(std::strerror(errno)));
    if (::close(fd_) != 0 && !writeFailed_)
        ctx.status().fail("Writing the raw data file failed: " + std::string(std::strerror(errno)));
    // -1 keeps the destructor from closing the descriptor a second time.
    fd_ = -1;
}

// ---- shared duties -------------------------------------------------------------------------

void RemoteStop::OnBlock(const std::uint8_t* block, std::uint32_t packets, AcquisitionContext& ctx) {
    // Every packet: a pulse shorter than a block must still stop the trial.
    const int line = std::clamp(line_, 1, 16);
    for (std::uint32_t i = 0; i < packets; ++i) {
        if (RawPacket(block + static_cast<std::size_t>(i) * kRawPacketBytes).inputLine(line)) {
            // The first packet with the line set ends the trial; the rest of the block is not
            // checked.
            ctx.EndTrial();
            return;
        }
    }
}

void SyncOutput::OnBlock(const std::uint8_t*, std::uint32_t, AcquisitionContext& ctx) {
    // The words go out at most once: started_ stays set. A trial that is already ending never
    // starts the output, even if its count has passed after_.
    if (started_ || ctx.PacketsCounted() <= after_ || ctx.Ending()) return;
    started_ = true;
    for (std::uint32_t w : words_) send_(kTargetMaster, w);
}

BlockConsumers SharedTrialConsumers(const SystemSetup& setup, RecordingUnit& unit, std::uint64_t syncAfterPackets) {
    BlockConsumers out;
    if (setup.sync_out == 1) {
        // When SyncOutputWords gives no words for this sample rate and sync rate, no sync consumer
        // is added.
        if (auto words = SyncOutputWords(unit.DspSampleRate(), setup.syncRate)) {
            out.push_back(std::make_shared<SyncOutput>(
                *words, syncAfterPackets,
                [&unit](std::uint16_t target, std::uint32_t word) { unit.SendCommand(target, word); }));
        }
    }
    if (setup.remoteStop == 1) out.push_back(std::make_shared<RemoteStop>(setup.remoteStopChan));
    return out;
}

// ---- recorders of the stream -------------------------------------------------------------------

bool StreamRecorder::StartListener(const TrialPlan& plan, const ListenerConfig& config, AcquisitionStatus& status,
                                   BlockConsumers own, std::uint64_t syncAfterPackets, std::uint32_t ringMinimum) {
    // The recorder's own consumers stay in front; the shared duties and then the plan's extras are
    // appended after them.
    for (auto& c : SharedTrialConsumers(s_.settings.setup, s_.unit, syncAfterPackets)) own.push_back(c);
    for (auto& c : plan.extra) own.push_back(c);
    listener_ = std::make_unique<StreamListener>(s_.unit.usb(), s_.sink, status, config, std::move(own));
    // On a failed start the listener is dropped at once, so a failed start leaves nothing running.
    if (listener_->Start(StreamListener::RingBlocks(config, ringMinimum))) return true;
    listener_.reset();
    return false;
}

bool StreamRecorder::StopListener() {
    if (!listener_) return false;
    listener_->Stop();
    listener_.reset();
    return true;
}

// ---- raw recording ---------------------------------------------------------------------------

namespace {
// Raw trials start the synchronisation output after 0.2 s (3,200 packets at 16,000/s).
constexpr std::uint64_t kRawSyncStartPackets = 3200;
}  // namespace

TBufferListener::~TBufferListener() = default;

StreamFormat TBufferListener::Format(const SystemSetup& setup) const {
    StreamFormat f;
    // Any ChannelCount other than 128 streams as 64 channels.
    f.mode = setup.ChannelCount == 128 ? ChannelMode::Channels128 : ChannelMode::Channels64;
    f.reducedRate = setup.rawRate == 1;
    return f;
}

bool TBufferListener::Start(const TrialPlan& plan, AcquisitionStatus& status) {
    plan_ = plan;
    status_ = &status;
    // The raw writer is the only consumer of this recorder. Sync output starts after 3,200 counted
    // packets, and the ring holds at least 256 blocks.
    return StartListener(plan, plan.config, status, {std::make_shared<RawFileWriter>(plan.rawFile)},
                         kRawSyncStartPackets, 256);
}

TrialEnd TBufferListener::Stop(const std::vector<KeyPress>& keys) {
    TrialEnd end;
    // Without a running listener nothing is written and the end stays empty.
    if (!StopListener()) return end;
    // For raw trials count holds the packet loss events, which OfferSave weighs.
    end.count = status_->lossEvents.load();
    const StreamFormat fmt = plan_.config.format;
    if (!keys.empty()) {
        // Only the first problem is kept; later failures still run but don't replace the message.
        if (auto r = markKeysInRawFile(plan_.rawFile, keys, fmt); !r && end.problem.empty()) end.problem = r.error;
        if (auto r = AtomicWriteFile(plan_.base + ".key", keyLogText(keys)); !r && end.problem.empty())
            end.problem = r.error;
    }
    // The trial's setup file, with the duration the file really holds.
    SystemSetup& setup = s_.settings.setup;
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(plan_.rawFile, ec);
    // The duration comes from the file as it is: the integer division drops a part packet at the
    // end, and a failed size query gives 0.
    setup.duration = ec ? 0.0 : rawDurationSeconds(bytes / kRawPacketBytes, fmt);
    setup.lasttrialdatetime = plan_.startTime;
    // The shared setup keeps the measured duration and start time after this call.
    if (!SaveSystemSetup(s_.settings.ctx, plan_.base + ".set", true) && end.problem.empty())
        end.problem = "Couldn't write the trial's setup file \"" + plan_.base + ".set\".";
    return end;
}

bool TBufferListener::OfferSave(Prompt& prompt, const TrialEnd& end) {
    // One or two loss events pass silently, and three or more give one warning. Either way the
    // data are kept (true).
    if (end.count >= 3)
        prompt.message("zorvUSB", "Warning: " + std::to_string(end.count) + " packet loss events", MsgIcon::Warning,
                       MsgButtons::Ok);
    return true;
}

}  // namespace zorv
