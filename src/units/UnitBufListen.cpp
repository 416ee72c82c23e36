/*
 * Records single units on the listener's thread. onStart creates the dataset files and an engine
 * that writes through tap_. processBlock feeds each block to the engine, publishes counts, trial
 * time and progress, and hands waveforms and positions to the shared display data. Tap passes EEG
 * in batches of 25 samples. The display locks are only tried, so the acquisition thread never
 * waits for the window, and data it cannot hand over is skipped. onEnd finishes the engine with
 * the stored keys and closes the files.
 */
#include "units/UnitBufListen.h"

#include <algorithm>
#include <cmath>

namespace zorv {

TUnitBufferListener::TUnitBufferListener(TComponentUSB& usb, MessageSink& sink, AcquisitionStatus& status,
                                         ListenerConfig config, UnitTrial trial, UnitDisplayData& display,
                                         ListenerHooks hooks)
    : StreamListener(usb, sink, status, std::move(config), std::move(hooks)),
      trial_(std::move(trial)),
      display_(display),
      tap_(files_, display_, trial_.engine.eegDisplaySlot) {
    // The step is counterEnd / 128 rounded, and at least 1. For example, a counterEnd of 12800
    // gives 100, so the progress position moves one unit per 100 packets.
    progressStep_ = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(std::llround(static_cast<double>(config_.counterEnd) / 128.0)));
}

TUnitBufferListener::~TUnitBufferListener() { Stop(); }

bool TUnitBufferListener::onStart() {
    // If creating the files fails, the error is reported through status_ and false is returned.
    // The engine is only made once the files exist.
    if (auto r = files_.create(trial_.base, trial_.headers, trial_.plan, trial_.setupBody); !r) {
        status_.fail(r.error);
        return false;
    }
    engine_ = std::make_unique<UnitEngine>(trial_.engine, trial_.positions, tap_);
    return true;
}

void TUnitBufferListener::processBlock(const std::uint8_t* block) {
    engine_->process(block, config_.usbPackets);
    const std::uint32_t spikes = engine_->counts().totalSpikes;
    spikes_.store(spikes, std::memory_order_relaxed);
    display_.spikesCollected.store(spikes, std::memory_order_relaxed);
    display_.trialMs.store(engine_->milliseconds(), std::memory_order_relaxed);
    display_.progressX.store(732 + static_cast<int>(engine_->packetsProcessed() / progressStep_),
                             std::memory_order_relaxed);
    handOver();
    // Every fifth block a redraw is posted, but only if the window cleared the previous one.
    // exchange(false) re-arms the flag, so messages never pile up.
    if (++blocks_ % 5 == 0 && display_.redrawDone.exchange(false)) sink_.post(WM_UNIT_DISPLAY);
    // About ten times a second what the engine wrote goes to disk, so a crash or a pulled
    // plug costs at most that much, and a full disk ends the trial at once.
    if (blocks_ % 16 == 0) {
        if (std::string error = files_.flushAll(); !error.empty())
            postEnd(error + ". The recording was stopped; the data up to this point are kept.");
    }
}

void TUnitBufferListener::handOver() {
    // The window may be drawing: then this round's waveforms wait for the next block.
    std::unique_lock lock(display_.spikeMutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    // A serial equal to the one already shown means there is no new spike. Each tetrode's latest
    // spike is therefore copied at most once. Bit d of r.blocks marks which of the four channels
    // carry data. Tetrode 3, channel 1 goes to display slot 4 * 2 + 1 = 9.
    for (int t = 1; t <= kTetrodes; ++t) {
        const std::uint64_t serial = engine_->displaySpikeSerial(t);
        auto& shown = shownSerial_[static_cast<std::size_t>(t - 1)];
        if (serial == shown) continue;
        shown = serial;
        const SpikeRecord& r = engine_->displaySpike(t);
        for (int d = 0; d < 4; ++d) {
            if ((r.blocks >> d & 1) == 0) continue;
            const auto ch = static_cast<std::size_t>(4 * (t - 1) + d);
            for (std::size_t j = 0; j < UnitDisplayData::kSpikeSamples; ++j)
                display_.spikes[ch][j] = r.samples[static_cast<std::size_t>(d)][j];
            display_.spikeNew[ch] = true;
        }
    }
    lock.unlock();
    // Positions use a separate mutex, and all eight values are copied together before
    // positionsReady is set.
    std::unique_lock pos(display_.positionMutex, std::try_to_lock);
    if (!pos.owns_lock()) return;
    for (std::size_t k = 0; k < 8; ++k) display_.positions[k] = status_.positions[k].load(std::memory_order_relaxed);
    display_.positionsReady = true;
}

void TUnitBufferListener::Tap::write(DatasetFileKind kind, int index, const std::uint8_t* bytes, std::size_t n) {
    files_.write(kind, index, bytes, n);
    if (kind != DatasetFileKind::Eeg || index != slot_) return;
    // EEG records are 8-bit samples at 250 Hz; the strip shows sample / 1024.
    for (std::size_t i = 0; i < n; ++i) {
        // filled_ counts up to 25 and is reset before the lock is tried. When the lock is busy, or
        // the window has not taken the previous batch (eegReady still set), that batch of 25 is
        // dropped.
        batch_[static_cast<std::size_t>(filled_++)] = static_cast<std::int16_t>(static_cast<std::int8_t>(bytes[i]) / 4);
        if (filled_ < 25) continue;
        filled_ = 0;
        std::unique_lock lock(display_.eegMutex, std::try_to_lock);
        if (!lock.owns_lock() || display_.eegReady) continue;
        std::copy(batch_.begin(), batch_.end(), display_.eegBatch.begin());
        display_.eegCount = 25;
        display_.eegReady = true;
    }
}

void TUnitBufferListener::onEnd() {
    // If onStart failed, there is no engine and nothing to finish.
    if (!engine_) return;
    counts_ = engine_->finish(keys_);
    spikes_.store(counts_.totalSpikes);
    if (auto r = files_.finish(counts_); !r) status_.fail(r.error);
}

}  // namespace zorv
