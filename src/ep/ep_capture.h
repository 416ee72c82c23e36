#pragma once
// Capture of stimulus-locked sweeps from one channel of the stream: a history of the
// newest samples, a level trigger on the stimulation marker or a digital input line, the
// pre-trigger part copied from the history, and the hand-over of each complete sweep to
// the main thread.
//
// Threads: OnStart/OnBlock on the listener's thread; Take and pending on the main thread.
// The hand-over is one flag: the capture writes the sweep and then sets it (release);
// the main thread copies the sweep out and clears it (release), after which the capture
// may fill the buffer again. While the flag is set the capture only keeps its history.

#include "acquisition/block_consumer.h"
#include "ep/ep_measure.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zorv {

struct SystemSetup;

// What the capture needs, taken once at the start of the session.
struct EpCaptureConfig {
    int frameWord = 0;          // the channel's word in a frame (0..63)
    int samples = 1536;         // samples per sweep, at most kEpMaxSamples
    int pretrigSamples = 192;   // of them before the trigger, fewer than `samples`
    bool onStimulator = true;   // fieldtrig: the marker, else input line `inputLine`
    int inputLine = 1;          // 1..16; any other value never triggers
    bool inputHigh = true;      // extin_edge: the line set, else clear
    double samplesPerMs = 48;   // of the stream the unit sends
    int colour = 0;             // serialColour: the light whose position goes with a sweep

    // From the settings; the channel is display slot 3 of group 17, its word from `channelWord`.
    static EpCaptureConfig From(const SystemSetup& setup, int channelWord);
};

// One captured sweep as the main thread gets it.
struct EpSweep {
    std::vector<std::uint8_t> bytes;
    std::uint32_t timeMs = 0;   // the trigger's time since the start of the stream
    std::uint16_t x = 1023, y = 1023;  // the tracked light at the trigger (1023: not seen)
};

class EpCapture final : public BlockConsumer {
public:
    explicit EpCapture(const EpCaptureConfig& config);
    EpCapture(const EpCapture&) = delete;
    EpCapture& operator=(const EpCapture&) = delete;

    void OnBlock(const std::uint8_t* block, std::uint32_t packets, AcquisitionContext& ctx) override;
    // Listener thread, or a test feeding blocks: the positions of the tracked light for the next block.
    void SetPosition(std::uint16_t x, std::uint16_t y) { x_ = x, y_ = y; }

    // Main thread: the waiting sweep, handing the buffer back to the capture. False when none waits.
    bool Take(EpSweep& out);
    bool pending() const { return pending_.load(std::memory_order_acquire); }
    const EpCaptureConfig& config() const { return cfg_; }

private:
    static constexpr int kHistory = 3072;

    const EpCaptureConfig cfg_;
    std::array<std::uint8_t, kHistory> history_;
    int head_ = 0;  // where the next sample goes
    std::array<std::uint8_t, kEpMaxSamples> sweep_{};
    int filled_ = 0;
    bool capturing_ = false;
    std::uint64_t samplesSeen_ = 0;
    std::uint32_t timeMs_ = 0;
    std::uint16_t x_ = 1023, y_ = 1023, sweepX_ = 1023, sweepY_ = 1023;
    std::atomic<bool> pending_{false};
};

}  // namespace zorv
