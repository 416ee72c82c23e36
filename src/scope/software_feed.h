#pragma once
// The oscilloscope during a raw recording: the acquisition thread builds sweeps from the
// packets it records (decimated per time base, triggered in software) and hands each
// finished sweep to the main thread, which draws it. The thread never waits for the
// display: a sweep finished while the last one is still being drawn is dropped, and the
// feed pauses while the thread is behind with the stream.
//
// Threads: Publish and TakeSweep on the main thread; the BlockConsumer side on the
// acquisition thread. The settings reach the thread as one snapshot swapped whole.

#include "acquisition/block_consumer.h"
#include "packets/frame_stream.h"
#include "packets/raw_packet.h"
#include "scope/scope_traces.h"

#include <atomic>
#include <memory>

namespace zorv {

// What the thread needs to know of the scope, taken on the main thread after each change.
struct SoftwareFeedSettings {
    bool enabled = false;             // the scope shows, fed by the raw thread
    ScopeKind kind = ScopeKind::SingleUnit;
    TraceLayout layout;
    std::array<int, kScopeSlots> slotChannels{};  // -1: empty
    std::array<int, kScopeSlots> displayMode{};   // of each slot's channel: 0 average, 1 peak detect
    int sweeprate = 3;
    int trigPoint = 5;                // 1..9
    int trigSlope = 1;                // +1 rising, -1 falling
    int threshold = 0;
    bool autoTrigger = true;          // AUTO: free-running sweeps
    int triggerChannel = -1;
    std::uint64_t resumeBacklogBytes = 100 * 864;  // USBpackets x 864
    StreamFormat format;
    ChannelPositionTable positions;
};

// A finished sweep, ready to draw.
struct SoftwareSweep {
    TraceRing ring;  // written = 959, drawn = -1; length and zoom offset of the feed
    Zoom zoom;
};

class SoftwareScopeFeed final : public BlockConsumer {
public:
    SoftwareScopeFeed() = default;
    SoftwareScopeFeed(const SoftwareScopeFeed&) = delete;
    SoftwareScopeFeed& operator=(const SoftwareScopeFeed&) = delete;

    // Main thread: the settings in force from now on (the thread takes them at its next block).
    void Publish(const SoftwareFeedSettings& settings);
    // Main thread, on the "sweep ready" notice: the sweep, and the thread may build the
    // next. False when none is waiting.
    bool TakeSweep(SoftwareSweep& out);
    // Notices posted by the thread, one per finished sweep.
    static constexpr int kSweepReadyCode = 1031;

    // BlockConsumer (acquisition thread).
    bool OnStart(AcquisitionContext& ctx) override;
    void OnBlock(const std::uint8_t* block, std::uint32_t packets, AcquisitionContext& ctx) override;

    // For tests and the status line: sweeps handed over, and sweeps dropped because the
    // display had not taken the last one.
    std::uint64_t sweepsHandedOver() const { return handed_.load(std::memory_order_relaxed); }
    std::uint64_t sweepsDropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    void restart();
    void sample(const std::uint8_t* words);
    void storePoint(int slot, std::int32_t value);
    void pointDone();
    void finishSweep(AcquisitionContext& ctx);

    // The hand-over: the thread writes `ready_` only while `free_` is set.
    std::atomic<std::shared_ptr<const SoftwareFeedSettings>> published_;
    std::atomic<bool> free_{true};
    SoftwareSweep ready_;
    std::atomic<std::uint64_t> handed_{0}, dropped_{0};

    // Thread state.
    std::shared_ptr<const SoftwareFeedSettings> s_;
    std::unique_ptr<FrameStream> frames_;
    std::unique_ptr<ChannelLayout> channels_;
    ChannelMode mode_ = ChannelMode::Channels64;
    bool paused_ = false;
    TraceRing ring_;
    int length_ = kSweepPoints, perDivision_ = 96;
    int next_ = 0;             // ring index of the next point
    int count_ = 0;            // points written in this sweep
    int pretrigger_ = 0;       // P
    bool triggered_ = false;
    int triggerIndex_ = 0;
    std::array<int, 3> history_{};
    int decimation_ = 1, taken_ = 0;
    bool alternate_ = false;   // 5 ms/div: 2, 3, 2, 3 samples per point
    std::uint64_t emitted_ = 0;
    std::array<std::int32_t, kScopeSlots> min_{}, max_{};
    std::array<std::int64_t, kScopeSlots> sum_{};
    bool sweepDone_ = false;
};

}  // namespace zorv
