#pragma once
// The acquisition thread: a ring the unit streams into, a thread that takes every block in
// order behind the library's write position, loss counting, the trial's packet count and
// elapsed time, the tracked positions, and the start and stop procedure. What a recording
// does with each block is its list of block consumers (the raw writer, the unit engine,
// the display feed, ...).
//
// Threads: Start and Stop on the main thread; the consumers on the listener's own thread;
// the AcquisitionStatus fields may be read from any thread.

#include "acquisition/block_consumer.h"
#include "hardware/block_ring.h"
#include "packets/packet_decoding.h"
#include "packets/raw_packet.h"
#include "hardware/usb_component.h"
#include "platform/message_sink.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorv {

// What the recording is: 1 single units, 3 raw, 4 BPF single units, 5 evoked potentials.
enum class RecordingState : int { Idle = 0, Units = 1, Raw = 3, BpfUnits = 4, Evoked = 5 };

// What a running acquisition thread publishes for the windows and the control code.
struct AcquisitionStatus {
    std::atomic<std::uint32_t> lossEvents{0};     // blocks whose counter did not follow, and ring overruns
    std::atomic<std::uint64_t> blocksLost{0};     // blocks the ring overwrote before they were read
    std::atomic<std::uint64_t> blocksTaken{0};    // blocks the thread has processed
    std::atomic<std::int64_t> elapsedMs{0};       // recorded time, rounded
    std::atomic<std::uint64_t> packetsCounted{0};  // FCounter
    std::atomic<std::uint64_t> bytesWritten{0};
    // Health: packets missing from the stream (counter gaps, ring overruns included), the
    // share of the ring waiting to be taken and of the thread's time spent on blocks (last
    // second), now and at most, in thousandths.
    std::atomic<std::uint64_t> packetsLost{0};
    std::atomic<std::uint32_t> ringFillPermille{0};
    std::atomic<std::uint32_t> ringPeakPermille{0};
    std::atomic<std::uint32_t> busyPermille{0};
    std::atomic<std::uint32_t> busyPeakPermille{0};
    std::atomic<std::uint16_t> digitalInputs{0};  // lines 16..1 of the last block
    std::array<std::atomic<std::uint16_t>, 8> positions{};  // x1 y1 .. x4 y4; 1023 when missing
    // The raw status window's redraw-done flag: the thread clears it when it posts an
    // update, the window sets it again when it has drawn, so one update at most is queued.
    std::atomic<bool> rawStatusDrawn{true};
    std::atomic<bool> failed{false};  // set (release) after `failure` was written

    std::string failureText() const {
        std::lock_guard lock(mutex_);
        return failure_;
    }
    // A new trial starts with a clean slate.
    void clearFailure() {
        std::lock_guard lock(mutex_);
        failure_.clear();
        failed.store(false);
    }
    void fail(const std::string& why) {
        {
            std::lock_guard lock(mutex_);
            if (failure_.empty()) failure_ = why;
        }
        failed.store(true, std::memory_order_release);
    }

private:
    mutable std::mutex mutex_;
    std::string failure_;
};

// The settings a listener needs, copied at the start: nothing it reads can change under it.
struct ListenerConfig {
    StreamFormat format;
    std::uint32_t usbPackets = 100;
    std::uint64_t counterEnd = 0;  // packets to record
    RecordingState state = RecordingState::Raw;
    bool countingGated = false;    // counting waits until a consumer opens it (the script's start)
    bool recordTracker = true;
    bool positionsWanted = false;  // showTracker, a script or evoked potentials
    TrackingWindow window;
    bool aspectCorrection = true;
};

using BlockConsumers = std::vector<std::shared_ptr<BlockConsumer>>;

class StreamListener final : private AcquisitionContext {
public:
    // The consumers run in list order for every block.
    StreamListener(TComponentUSB& usb, MessageSink& sink, AcquisitionStatus& status, ListenerConfig config,
                   BlockConsumers consumers);
    ~StreamListener() override;
    StreamListener(const StreamListener&) = delete;
    StreamListener& operator=(const StreamListener&) = delete;

    // Main thread. Allocates the ring (ringBlocks blocks, at least 2 s of stream), starts
    // the thread, then the unit's streaming. False, with nothing left running, when the
    // thread's start-up failed (the raw file cannot be created) or the library refused.
    bool Start(std::uint32_t ringBlocks);
    // Main thread. Stops the stream (a bounded wait, so a unit pulled out mid-stream
    // cannot hang the program), wakes and joins the thread, frees the ring.
    void Stop();

    bool running() const { return thread_.joinable(); }
    // True once this run posted its end notice; a notice left over from an earlier run
    // can then be told apart. Any thread.
    bool endNoticePosted() const { return endPostedFlag_.load(std::memory_order_acquire); }
    const ListenerConfig& config() const override { return config_; }

    // Blocks needed for at least two seconds of stream at this packet rate, and never fewer than `minimum`.
    static std::uint32_t RingBlocks(const ListenerConfig& c, std::uint32_t minimum);

private:
    // AcquisitionContext, for the consumers (listener thread).
    AcquisitionStatus& status() override { return status_; }
    MessageSink& sink() override { return sink_; }
    void EndTrial(const std::string& failure) override;
    bool Ending() const override { return endPosted_ || terminate_.load(std::memory_order_acquire); }
    std::uint64_t PacketsCounted() const override { return counter_; }
    void StartCounting() override;
    bool Counting() const override { return counting_; }
    std::uint64_t BacklogBytes() const override;
    std::uint64_t RingBytes() const override;

    void run();
    void common(const std::uint8_t* block);

    MessageSink& sink_;
    AcquisitionStatus& status_;
    const ListenerConfig config_;
    BlockConsumers consumers_;
    std::uint64_t counter_ = 0;  // FCounter
    bool counting_ = false;

    TComponentUSB& usb_;
    // What the library writes into while it streams. Kept apart, so that a library that
    // never reports its stop (a unit pulled out mid-stream) keeps valid memory.
    struct StreamBuffers {
        std::vector<std::uint8_t> ring;
        StreamProgress progress;
        AutoResetEvent event;
    };
    std::unique_ptr<StreamBuffers> buffers_;
    std::vector<std::uint8_t> block_;
    std::unique_ptr<BlockRingReader> reader_;
    std::thread thread_;
    std::atomic<bool> terminate_{false};
    std::atomic<int> startup_{0};  // 0 pending, 1 ok, -1 failed
    std::atomic<bool> endPostedFlag_{false};
    bool endPosted_ = false;
    double elapsedMs_ = 0.0;
    LossDetector loss_;
    std::optional<std::uint32_t> lastFirstCounter_;
    PositionTracker positions_;
    std::uint64_t lostSeen_ = 0;
};

}  // namespace zorv
