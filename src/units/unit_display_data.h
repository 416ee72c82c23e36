#pragma once
// What the single-unit recording thread hands to its window. The thread writes, the
// window reads and resets; each part has its own flag, and the thread never waits for
// the window (it skips a hand-over when the window is busy with it).
// Threads: the "thread" methods on the recording thread, the rest on the main thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace zorv {

struct UnitDisplayData {
    static constexpr int kChannels = 64;
    static constexpr int kSpikeSamples = 50;
    static constexpr int kMaxEegBatch = 96;

    // Spike waveforms per channel (sample / 256), new until the window takes them.
    std::mutex spikeMutex;
    std::array<std::array<std::int8_t, kSpikeSamples>, kChannels> spikes{};
    std::array<bool, kChannels> spikeNew{};

    // One batch of the displayed EEG (sample / 1024): 25 values, or 96 in BPF mode.
    std::mutex eegMutex;
    std::array<std::int16_t, kMaxEegBatch> eegBatch{};
    int eegCount = 0;
    bool eegReady = false;

    // The four position pairs, x then y, 1023 = missing.
    std::mutex positionMutex;
    std::array<std::uint16_t, 8> positions{};
    bool positionsReady = false;

    std::atomic<std::uint64_t> packetsDone{0};  // packets of the trial processed so far
    std::atomic<std::uint32_t> trialMs{0};   // trial time
    std::atomic<std::uint32_t> spikesCollected{0};
    // Set by the window after each update; the thread posts the next only while it is set.
    std::atomic<bool> redrawDone{true};

    void reset() {
        {
            std::lock_guard l(spikeMutex);
            spikeNew.fill(false);
        }
        {
            std::lock_guard l(eegMutex);
            eegReady = false;
            eegCount = 0;
        }
        {
            std::lock_guard l(positionMutex);
            positions.fill(1023);
            positionsReady = false;
        }
        packetsDone = 0;
        trialMs = 0;
        spikesCollected = 0;
        redrawDone = true;
    }
};

}  // namespace zorv
