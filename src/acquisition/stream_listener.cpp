#include "acquisition/stream_listener.h"

#include "platform/text.h"

#include <algorithm>
#include <chrono>
#include <sys/resource.h>

namespace zorv {

namespace {
// How long Stop waits for the library to report the end of streaming. A unit pulled out
// mid-stream may never answer; the stop must still finish.
constexpr auto kStopWait = std::chrono::seconds(3);
}  // namespace

AcquisitionContext::~AcquisitionContext() = default;
BlockConsumer::~BlockConsumer() = default;

StreamListener::StreamListener(TComponentUSB& usb, MessageSink& sink, AcquisitionStatus& status,
                               ListenerConfig config, BlockConsumers consumers)
    : sink_(sink),
      status_(status),
      config_(std::move(config)),
      consumers_(std::move(consumers)),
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

std::uint64_t StreamListener::BacklogBytes() const {
    return reader_ ? reader_->backlog() * config_.usbPackets * kRawPacketBytes : 0;
}

std::uint64_t StreamListener::RingBytes() const { return buffers_ ? buffers_->ring.size() : 0; }

void StreamListener::StartCounting() {
    if (counting_) return;
    counting_ = true;
    elapsedMs_ = 0.0;
}

void StreamListener::EndTrial(const std::string& failure) {
    if (endPosted_) return;
    endPosted_ = true;
    endPostedFlag_.store(true, std::memory_order_release);
    if (!failure.empty()) status_.fail(failure);
    sink_.Post(WM_RECORDING_END, failure);
}

void StreamListener::run() {
    // Best effort: a recording thread should not wait behind the desktop.
    ::setpriority(PRIO_PROCESS, 0, -5);
    counter_ = 0;
    counting_ = !config_.countingGated;
    for (auto& c : consumers_) {
        if (!c->OnStart(*this)) {
            startup_.store(-1, std::memory_order_release);
            return;
        }
    }
    startup_.store(1, std::memory_order_release);

    // Every block, in order, until the requested packets are in. The first block is always
    // taken, so a request of 0 packets still ends after one counted block.
    // Health: the ring's fill at every block taken (a slow consumer shows as a rising
    // fill long before the ring overruns), and the thread's time on blocks per second.
    auto publishFill = [this] {
        const std::uint64_t ring = RingBytes();
        const auto fill = ring ? static_cast<std::uint32_t>(std::min<std::uint64_t>(1000, BacklogBytes() * 1000 / ring)) : 0u;
        status_.ringFillPermille.store(fill, std::memory_order_relaxed);
        if (fill > status_.ringPeakPermille.load(std::memory_order_relaxed))
            status_.ringPeakPermille.store(fill, std::memory_order_relaxed);
    };
    auto drain = [this, &publishFill] {
        while ((counter_ < config_.counterEnd || counter_ == 0) && reader_->next(block_.data())) {
            publishFill();
            common(block_.data());
            status_.blocksTaken.fetch_add(1, std::memory_order_release);
        }
        if (counter_ >= config_.counterEnd && counter_ > 0) EndTrial({});
    };
    using Clock = std::chrono::steady_clock;
    auto windowStart = Clock::now();
    Clock::duration busy{};
    while (!terminate_.load(std::memory_order_acquire)) {
        buffers_->event.waitFor(std::chrono::milliseconds(250));
        const auto from = Clock::now();
        drain();
        const auto to = Clock::now();
        busy += to - from;
        if (to - windowStart >= std::chrono::seconds(1)) {
            const auto share = static_cast<std::uint32_t>(std::min<std::int64_t>(
                1000, std::chrono::duration_cast<std::chrono::microseconds>(busy).count() * 1000 /
                          std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::microseconds>(to - windowStart).count())));
            status_.busyPermille.store(share, std::memory_order_relaxed);
            if (share > status_.busyPeakPermille.load(std::memory_order_relaxed))
                status_.busyPeakPermille.store(share, std::memory_order_relaxed);
            windowStart = to;
            busy = {};
        }
    }
    // Blocks that arrived before the stop are part of the trial: a slow disk must not lose them.
    drain();
    for (auto& c : consumers_) c->OnEnd(*this);
}

void StreamListener::common(const std::uint8_t* block) {
    const std::uint32_t n = config_.usbPackets;
    // A ring overrun loses blocks the thread never saw; the counter jump of the block
    // after them is its loss event.
    if (reader_->blocksLost() != lostSeen_) {
        status_.blocksLost.store(reader_->blocksLost(), std::memory_order_relaxed);
        lostSeen_ = reader_->blocksLost();
    }

    const std::uint32_t first = RawPacket(block).packetCounter();
    if (loss_.checkBlock(first)) {
        status_.lossEvents.fetch_add(1, std::memory_order_relaxed);
        // The packets the jump skipped; a counter that went back (a restarted unit) lost
        // nothing that can be counted.
        const std::uint32_t gap = first - (*lastFirstCounter_ + n);
        if (gap < 0x80000000u) status_.packetsLost.fetch_add(gap, std::memory_order_relaxed);
    }
    lastFirstCounter_ = first;

    if (config_.state != RecordingState::Evoked || counting_) {
        elapsedMs_ += 1000.0 * n / packetsPerSecond(config_.format);
        status_.elapsedMs.store(roundHalfEvenToInt(elapsedMs_), std::memory_order_relaxed);
    }

    if (config_.recordTracker && config_.positionsWanted && positions_.updateFromBlock(block, n)) {
        const PositionSample& p = positions_.positions();
        for (std::size_t k = 0; k < 4; ++k) {
            status_.positions[2 * k].store(p[k].x, std::memory_order_relaxed);
            status_.positions[2 * k + 1].store(p[k].y, std::memory_order_relaxed);
        }
    }
    status_.digitalInputs.store(RawPacket(block + static_cast<std::size_t>(n - 1) * kRawPacketBytes).inputLines(),
                                std::memory_order_relaxed);

    // A gate that a consumer opens during this block counts from the next one.
    if (counting_) {
        counter_ += n;
        status_.packetsCounted.store(counter_, std::memory_order_relaxed);
    }
    for (auto& c : consumers_) c->OnBlock(block, n, *this);
}

}  // namespace zorv
