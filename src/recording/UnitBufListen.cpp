/*
 * Runs single-unit trials. On the listener's thread UnitEngineConsumer does the work. OnStart
 * creates the dataset files and the engine. OnBlock feeds each block to the engine, hands spikes,
 * positions and progress to the window under try-locks, and flushes the files. OnEnd finishes the
 * engine with the keys and closes the files. The engine writes through Tap, which forwards every
 * record to the files and gathers the shown EEG slot in batches of 25. TUnitBufferListener builds
 * the UnitTrial on the main thread. Its Stop sets the keys before stopping the listener, because
 * OnEnd reads them.
 */
#include "recording/UnitBufListen.h"

#include "platform/calendar.h"
#include "settings/setup_file.h"
#include "units/conversion.h"

#include <algorithm>
#include <cmath>

namespace zorv {

UnitEngineConsumer::UnitEngineConsumer(UnitTrial trial, UnitDisplayData& display)
    : trial_(std::move(trial)), display_(display), tap_(files_, display_, trial_.engine.eegDisplaySlot) {}

UnitEngineConsumer::~UnitEngineConsumer() = default;

bool UnitEngineConsumer::OnStart(AcquisitionContext& ctx) {
    // On failure no engine is made, and OnEnd then does nothing.
    if (auto r = files_.create(trial_.base, trial_.headers, trial_.plan, trial_.setupBody); !r) {
        ctx.status().fail(r.error);
        return false;
    }
    // The engine writes through tap_, so every record reaches the files and, for the shown slot,
    // the EEG strip.
    engine_ = std::make_unique<UnitEngine>(trial_.engine, trial_.positions, tap_);
    return true;
}

void UnitEngineConsumer::OnBlock(const std::uint8_t* block, std::uint32_t packets, AcquisitionContext& ctx) {
    engine_->process(block, packets);
    const std::uint32_t spikes = engine_->counts().totalSpikes;
    // spikes_ keeps the running total for the main thread once the thread has stopped.
    spikes_.store(spikes, std::memory_order_relaxed);
    display_.spikesCollected.store(spikes, std::memory_order_relaxed);
    display_.trialMs.store(engine_->milliseconds(), std::memory_order_relaxed);
    display_.packetsDone.store(engine_->packetsProcessed(), std::memory_order_relaxed);
    handOver(ctx.status());
    // This posts every fifth block, and only once the window has finished its last redraw, because
    // the exchange clears the flag.
    if (++blocks_ % 5 == 0 && display_.redrawDone.exchange(false)) ctx.sink().Post(WM_UNIT_DISPLAY);
    // About ten times a second what the engine wrote goes to disk, so a crash or a pulled
    // plug costs at most that much, and a full disk ends the trial at once.
    if (blocks_ % 16 == 0) {
        // An empty string means every file flushed; any text is the reason the trial ends.
        if (std::string error = files_.flushAll(); !error.empty())
            ctx.EndTrial(error + ". The recording was stopped; the data up to this point are kept.");
    }
}

void UnitEngineConsumer::handOver(const AcquisitionStatus& status) {
    // The window may be drawing: then this round's waveforms wait for the next block.
    std::unique_lock lock(display_.spikeMutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    for (int t = 1; t <= kTetrodes; ++t) {
        const std::uint64_t serial = engine_->displaySpikeSerial(t);
        auto& shown = shownSerial_[static_cast<std::size_t>(t - 1)];
        // An unchanged serial means the tetrode has no new spike since the last hand-over.
        if (serial == shown) continue;
        shown = serial;
        const SpikeRecord& r = engine_->displaySpike(t);
        for (int d = 0; d < 4; ++d) {
            // Only channels whose bit is set in r.blocks are copied: a value of 0b0101 copies d 0
            // and d 2.
            if ((r.blocks >> d & 1) == 0) continue;
            // Tetrode t, channel d maps to 4(t-1)+d, so tetrode 2 with d 3 is channel 7.
            const auto ch = static_cast<std::size_t>(4 * (t - 1) + d);
            for (std::size_t j = 0; j < UnitDisplayData::kSpikeSamples; ++j)
                display_.spikes[ch][j] = r.samples[static_cast<std::size_t>(d)][j];
            display_.spikeNew[ch] = true;
        }
    }
    // The spike lock is released before the position lock is tried, so the two are never held
    // together.
    lock.unlock();
    std::unique_lock pos(display_.positionMutex, std::try_to_lock);
    if (!pos.owns_lock()) return;
    for (std::size_t k = 0; k < 8; ++k) display_.positions[k] = status.positions[k].load(std::memory_order_relaxed);
    display_.positionsReady = true;
}

void UnitEngineConsumer::Tap::write(DatasetFileKind kind, int index, const std::uint8_t* bytes, std::size_t n) {
    files_.write(kind, index, bytes, n);
    if (kind != DatasetFileKind::Eeg || index != slot_) return;
    // EEG records are 8-bit samples at 250 Hz; the strip shows sample / 1024.
    for (std::size_t i = 0; i < n; ++i) {
        // The byte is read as signed, then divided by 4 with truncation: 0x80 (-128) gives -32,
        // 0x7F (127) gives 31.
        batch_[static_cast<std::size_t>(filled_++)] = static_cast<std::int16_t>(static_cast<std::int8_t>(bytes[i]) / 4);
        // 25 samples at 250 Hz make a batch every tenth of a second.
        if (filled_ < 25) continue;
        filled_ = 0;
        std::unique_lock lock(display_.eegMutex, std::try_to_lock);
        // If the window holds the lock or hasn't taken the last batch, this batch is dropped.
        // filled_ is already 0, so the next batch starts fresh.
        if (!lock.owns_lock() || display_.eegReady) continue;
        std::copy(batch_.begin(), batch_.end(), display_.eegBatch.begin());
        display_.eegCount = 25;
        display_.eegReady = true;
    }
}

void UnitEngineConsumer::OnEnd(AcquisitionContext& ctx) {
    if (!engine_) return;
    // keys_ was set by SetKeys on the main thread before the listener stopped.
    counts_ = engine_->finish(keys_);
    // The final total replaces the running one, so SpikesCollected reads it after the stop.
    spikes_.store(counts_.totalSpikes);
    if (auto r = files_.finish(counts_); !r) ctx.status().fail(r.error);
}

// ---- the recorder ------------------------------------------------------------------------

TUnitBufferListener::~TUnitBufferListener() = default;

std::string TUnitBufferListener::ModeRefusal(const SystemSetup& setup) const {
    // An empty string means the mode is accepted.
    return setup.ChannelCount == 128 ? "Only raw recording supported in 128-channel mode." : std::string();
}

std::uint64_t TUnitBufferListener::PacketLimit() const { return kMaxUnitTrialPackets; }

bool TUnitBufferListener::Start(const TrialPlan& plan, AcquisitionStatus& status) {
    SystemSetup& setup = s_.settings.setup;
    display_.reset();
    // Kept so that Stop can undo a trigger channel picked during the trial.
    triggerAtStart_ = s_.apply.TriggerChannel();
    UnitTrial trial;
    trial.engine = UnitEngineSettingsFrom(setup);
    // The live detector looks for rising crossings only; the slope setting is the conversion's.
    trial.engine.triggerSlope = 1;
    trial.engine.aspectCorrection = s_.settings.ctx.trackerAspectCorrection;
    // Stimulus logging is on if the settings ask for it or the stimulator is running.
    trial.engine.stimLogging = trial.engine.stimLogging || s_.unit.StimulatorRunning();
    trial.positions = s_.unit.PositionTable();
    trial.headers = BuildDatasetHeaders(DatasetHeaderValuesFrom(setup, CivilFromSeconds(plan.startTime),
                                                                s_.settings.ctx.swVersion,
                                                                s_.settings.ctx.trackerBoardType));
    trial.plan = PlanDataset(trial.engine);
    trial.base = plan.base;
    setup.lasttrialdatetime = plan.startTime;
    // Unlike raw trials, the setup body records the planned seconds, written before the trial
    // starts.
    setup.duration = plan.seconds;
    trial.setupBody = FormatSystemSetup(setup, false, s_.settings.ctx.swVersion);
    // Shared so the listener can run the consumer while this recorder still reads its counts after
    // the stop.
    engine_ = std::make_shared<UnitEngineConsumer>(std::move(trial), display_);

    ListenerConfig config = plan.config;
    config.positionsWanted = true;  // the window plots them
    // Unit trials start the synchronisation output with their first block.
    if (StartListener(plan, config, status, {engine_}, 0, 64)) return true;
    // After a failed start no consumer is kept, and a later Stop returns an empty end.
    engine_.reset();
    return false;
}

TrialEnd TUnitBufferListener::Stop(const std::vector<KeyPress>& keys) {
    TrialEnd end;
    if (!engine_) return end;
    // The keys must be in place before StopListener, since OnEnd passes them to the engine.
    engine_->SetKeys(keys);
    StopListener();
    // By now OnEnd has stored the final spike total.
    end.count = engine_->SpikesCollected();
    engine_.reset();
    // A trigger channel picked in the window during the trial goes back to the one before.
    if (s_.apply.TriggerChannel() != triggerAtStart_) s_.apply.SetTriggerChannel(triggerAtStart_);
    return end;
}

bool TUnitBufferListener::OfferSave(Prompt& prompt, const TrialEnd& end) {
    // Only Yes keeps the data.
    return prompt.message("Recording complete", "Collected " + std::to_string(end.count) + " spikes.\r\nSave data?",
                          MsgIcon::Question, MsgButtons::YesNo) == MsgResult::Yes;
}

}  // namespace zorv
