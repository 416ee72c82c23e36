#include "hardware/BufListen.h"

#include "hardware/unit_requests.h"
#include "platform/file_ops.h"
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace zorv {

namespace {
// How long Stop waits for the library to report the end of streaming. A unit pulled out
// mid-stream may never answer; the stop must still finish.
constexpr auto kStopWait = std::chrono::seconds(3);
// Packets after which the synchronisation output starts (0.2 s at 16,000 packets/s).
constexpr std::uint64_t kSyncStartPackets = 3200;
}  // namespace

StreamListener::StreamListener(TComponentUSB& usb, MessageSink& sink, AcquisitionStatus& status,
                               ListenerConfig config, ListenerHooks hooks)
    : sink_(sink),
      status_(status),
      config_(std::move(config)),
      hooks_(std::move(hooks)),
      usb_(usb),
      loss_(config_.usbPackets),
      positions_(config_.window, config_.aspectCorrection) {}

StreamListener::~StreamListener() { Stop(); }

std::uint32_t StreamListener::RingBlocks(const ListenerConfig& c, std::uint32_t minimum) {
    const auto perSecond = static_cast<std::uint32_t>(packetsPerSecond(c.format));
    const std::uint32_t twoSeconds = (2 * perSecond + c.usbPackets - 1) / c.usbPackets;
    return std::max(minimum, twoSeconds);
}

bool StreamListener::Start(std::uint32_t ringBlocks) {
    if (thread_.joinable()) return false;
    const auto blockBytes = static_cast<std::uint32_t>(config_.usbPackets * kRawPacketBytes);
    buffers_ = std::make_unique<StreamBuffers>();
    auto& ring = buffers_->ring;
    ring.assign(static_cast<std::size_t>(blockBytes) * ringBlocks, 0);
    block_.assign(blockBytes, 0);
    buffers_->progress.nextbufptr.store(ring.data());
    reader_ = std::make_unique<BlockRingReader>(ring.data(), static_cast<std::uint32_t>(ring.size()), blockBytes,
                                                buffers_->progress);
    endPostedFlag_.store(false);
    terminate_.store(false);
    startup_.store(0);
    for (auto& p : status_.positions) p.store(kMissingPosition);
    thread_ = std::thread([this] { run(); });
    // The thread has created its files before the unit starts: a failure to do so ends
    // the start without a single packet streamed.
    while (startup_.load(std::memory_order_acquire) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (startup_.load() < 0 ||
        !usb_.StartStreaming(buffers_->event, static_cast<std::uint32_t>(ring.size()), ring.data(), buffers_->progress,
                             static_cast<int>(config_.usbPackets))) {
        terminate_.store(true);
        buffers_->event.set();
        thread_.join();
        buffers_.reset();
        return false;
    }
    return true;
}

void StreamListener::Stop() {
    if (!thread_.joinable()) return;
    usb_.StopStreaming();
    StreamCounters counters;
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    while (usb_.CurrentRunningState(counters) == 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool stopped = usb_.CurrentRunningState(counters) != 1;
    terminate_.store(true, std::memory_order_release);
    buffers_->event.set();
    thread_.join();
    reader_.reset();
    if (stopped) {
        buffers_.reset();
    } else {
        // The library still says it streams: it may write into the ring at any time, so
        // the ring stays where it is for the life of the program.
        static std::mutex orphansMutex;
        static std::vector<std::unique_ptr<StreamBuffers>> orphans;
        std::lock_guard lock(orphansMutex);
        orphans.push_back(std::move(buffers_));
    }
}

void StreamListener::postEnd(const std::string& failure) {
    if (endPosted_) return;
    endPosted_ = true;
    endPostedFlag_.store(true, std::memory_order_release);
    if (!failure.empty()) status_.fail(failure);
    sink_.post(WM_RECORDING_END, failure);
}

void StreamListener::run() {
    // Best effort: a recording thread should not wait behind the desktop.
    ::setpriority(PRIO_PROCESS, 0, -5);
    counter_ = 0;
    counting_ = !config_.useScript;
    if (!onStart()) {
        startup_.store(-1, std::memory_order_release);
        return;
    }
    startup_.store(1, std::memory_order_release);

    // Every block, in order, until the requested packets are in. The first block is always
    // taken, so a request of 0 packets still ends after one counted block.
    auto drain = [this] {
        while ((counter_ < config_.counterEnd || counter_ == 0) && reader_->next(block_.data())) {
            common(block_.data());
            status_.blocksTaken.fetch_add(1, std::memory_order_release);
        }
        if (counter_ >= config_.counterEnd && counter_ > 0) postEnd();
    };
    while (!terminate_.load(std::memory_order_acquire)) {
        buffers_->event.waitFor(std::chrono::milliseconds(250));
        drain();
    }
    // Blocks that arrived before the stop are part of the trial: a slow disk must not lose them.
    drain();
    onEnd();
}

void StreamListener::common(const std::uint8_t* block) {
    const std::uint32_t n = config_.usbPackets;
    // A ring overrun loses blocks the thread never saw; the counter jump of the block
    // after them is its loss event.
    if (reader_->blocksLost() != lostSeen_) {
        status_.blocksLost.store(reader_->blocksLost(), std::memory_order_relaxed);
        lostSeen_ = reader_->blocksLost();
    }

    processBlock(block);

    if (loss_.checkBlock(RawPacket(block).packetCounter())) status_.lossEvents.fetch_add(1, std::memory_order_relaxed);

    if (config_.state != RecordingState::Evoked || counting_) {
        elapsedMs_ += 1000.0 * n / packetsPerSecond(config_.format);
        status_.elapsedMs.store(roundHalfEvenToInt(elapsedMs_), std::memory_order_relaxed);
    }

    if (hooks_.onBlock) hooks_.onBlock(block, n);

    if (config_.recordTracker && config_.positionsWanted) {
        if (positions_.updateFromBlock(block, n)) {
            const PositionSample& p = positions_.positions();
            for (std::size_t k = 0; k < 4; ++k) {
                status_.positions[2 * k].store(p[k].x, std::memory_order_relaxed);
                status_.positions[2 * k + 1].store(p[k].y, std::memory_order_relaxed);
            }
            if (hooks_.onPositions) hooks_.onPositions(p);
        }
    }

    if (counting_) {
        counter_ += n;
        status_.packetsCounted.store(counter_, std::memory_order_relaxed);
    } else if (hooks_.scriptStarted && hooks_.scriptStarted()) {
        counting_ = true;
        elapsedMs_ = 0.0;
    }
    // Raw trials start the sync output after 0.2 s, unit trials with their first block;
    // never once the trial is ending.
    const std::uint64_t syncAfter = config_.state == RecordingState::Raw ? kSyncStartPackets : 0;
    if (counter_ > syncAfter && config_.syncOut && !syncStarted_ && !endPosted_ &&
        !terminate_.load(std::memory_order_acquire)) {
        syncStarted_ = true;
        for (std::uint32_t w : config_.syncWords) sendCommand(kTargetMaster, w);
    }

    if (config_.useScript || config_.remoteStop) {
        const RawPacket last(block + static_cast<std::size_t>(n - 1) * kRawPacketBytes);
        status_.digitalInputs.store(last.inputLines(), std::memory_order_relaxed);
        if (config_.remoteStop && last.inputLine(std::clamp(config_.remoteStopChan, 1, 16))) postEnd();
    }
}

// ---- raw recording ----------------------------------------------------------------------

TBufferListener::~TBufferListener() {
    Stop();
    if (fd_ >= 0) ::close(fd_);
}

bool TBufferListener::onStart() {
    if (config_.state != RecordingState::Raw) return true;
    fd_ = ::open(config_.rawFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        status_.fail("Cannot create the raw data file \"" + config_.rawFile + "\": " + std::strerror(errno));
        return false;
    }
    return true;
}

void TBufferListener::processBlock(const std::uint8_t* block) {
    if (config_.state != RecordingState::Raw || writeFailed_) return;
    const std::size_t bytes = static_cast<std::size_t>(config_.usbPackets) * kRawPacketBytes;
    if (!WriteAll(fd_, block, bytes)) {
        // Keep the file whole: whatever part of the block got out is cut off again, so the
        // recording up to here reads back; then the trial ends with the reason.
        const int err = errno;
        writeFailed_ = true;
        // If even the cut fails, readers still ignore a trailing part packet.
        [[maybe_unused]] const int cut = ::ftruncate(fd_, static_cast<off_t>(status_.bytesWritten.load()));
        postEnd("Writing the raw data file failed: " + std::string(std::strerror(err)) +
                ". The recording was stopped; the data up to this point are kept.");
        return;
    }
    status_.bytesWritten.fetch_add(bytes, std::memory_order_relaxed);
    if (++blocksWritten_ % 10 == 0 && status_.rawStatusDrawn.exchange(false)) sink_.post(WM_RAW_STATUS_UPDATE);
}

void TBufferListener::onEnd() {
    if (fd_ < 0) return;
    if (::fsync(fd_) != 0 && errno != EINVAL && !writeFailed_)
        status_.fail("Writing the raw data file failed: " + std::string(std::strerror(errno)));
    if (::close(fd_) != 0 && !writeFailed_)
        status_.fail("Writing the raw data file failed: " + std::string(std::strerror(errno)));
    fd_ = -1;
}

}  // namespace zorv
