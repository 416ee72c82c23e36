/*
 * Records single units straight into a BPF file. The recorder prepares a BpfTrial on the main
 * thread and hands it to a BpfUnitConsumer, which the listener drives through OnStart, OnBlock and
 * OnEnd on its own thread. The processor built in OnStart calls back into EegBatch and
 * SpikeSnapshot to fill the shared UnitDisplayData. Stop must call SetKeys before StopListener,
 * because OnEnd writes those keys as it closes the file.
 */
#include "recording/bpf_recorder.h"

#include "platform/calendar.h"

#include <algorithm>

namespace zorv {

BpfUnitConsumer::BpfUnitConsumer(BpfTrial trial, UnitDisplayData& display)
    : trial_(std::move(trial)), display_(display) {}

BpfUnitConsumer::~BpfUnitConsumer() = default;

void BpfUnitConsumer::SetKeys(std::vector<KeyPress> keys) {
    std::lock_guard lock(keysMutex_);
    keys_ = std::move(keys);
}

// If the file cannot be opened, the reason goes into the status and the trial is refused; the
// header is written before the processor exists, so its output follows the header.
bool BpfUnitConsumer::OnStart(AcquisitionContext& ctx) {
    if (!file_.Open(trial_.path)) {
        ctx.status().fail(file_.error());
        return false;
    }
    file_.Write(reinterpret_cast<const std::uint8_t*>(trial_.header.data()), trial_.header.size());
    BpfProcessorOptions options;
    options.display = this;
    // The processor writes through file_ and reports display data back through this object's
    // hooks.
    processor_.emplace(trial_.layout, trial_.positions, file_, options);
    return true;
}

void BpfUnitConsumer::OnBlock(const std::uint8_t* block, std::uint32_t packets, AcquisitionContext& ctx) {
    // Every fifth block a redraw is posted, but only if the window finished its last one;
    // exchange(false) claims that flag, so at most one request is pending.
    if (++blocks_ % 5 == 0 && display_.redrawDone.exchange(false)) ctx.sink().Post(WM_UNIT_DISPLAY);
    // While a gated trial waits for its start nothing is recorded.
    if (!ctx.Counting() || !file_.IsOpen()) return;
    processor_->Process(block, packets);
    const std::uint32_t spikes = processor_->Spikes();
    spikes_.store(spikes, std::memory_order_relaxed);
    display_.spikesCollected.store(spikes, std::memory_order_relaxed);
    display_.packetsDone.store(processor_->Packets(), std::memory_order_relaxed);
    // Packets divided by 16 give milliseconds, so 48000 packets show as 3000 ms.
    display_.trialMs.store(static_cast<std::uint32_t>(processor_->Packets() / 16), std::memory_order_relaxed);
    // About ten times a second what was written goes to disk, so a full disk ends the
    // trial at once instead of being found at the end.
    if (blocks_ % 16 == 0 && !file_.Flush()) {
        // The error is kept for Stop to report; once the file is closed, later blocks return at
        // the IsOpen check and OnEnd writes no keys.
        fileError_ = file_.error();
        ctx.EndTrial(fileError_ + ". The recording was stopped; the data up to this point are kept.");
        file_.Close();
    }
}

void BpfUnitConsumer::OnEnd(AcquisitionContext& ctx) {
    // Without a processor OnStart failed, so there is no file to finish.
    if (!processor_) return;
    std::vector<KeyPress> keys;
    {
        std::lock_guard lock(keysMutex_);
        // The copy under the lock keeps SetKeys on the main thread from changing the keys while
        // they are written.
        keys = keys_;
    }
    if (file_.IsOpen()) processor_->WriteKeys(keys);
    // A close failure is reported only when no flush failure came first, so the first error is the
    // one kept.
    if (!file_.Close() && fileError_.empty()) {
        fileError_ = file_.error();
        ctx.status().fail(fileError_);
    }
    spikes_.store(processor_->Spikes());
}

void BpfUnitConsumer::EegBatch(const std::int16_t* values, std::size_t n) {
    // With try_to_lock, a batch is dropped rather than wait when the window holds the buffer or
    // has not yet taken the last batch.
    std::unique_lock lock(display_.eegMutex, std::try_to_lock);
    if (!lock.owns_lock() || display_.eegReady) return;
    // Longer batches are cut to kMaxEegBatch so they fit eegBatch.
    n = std::min<std::size_t>(n, UnitDisplayData::kMaxEegBatch);
    std::copy(values, values + n, display_.eegBatch.begin());
    display_.eegCount = static_cast<int>(n);
    display_.eegReady = true;
}

void BpfUnitConsumer::SpikeSnapshot(int tetrode, const Snapshot& waves) {
    // The window may be drawing: then this snapshot is not shown.
    std::unique_lock lock(display_.spikeMutex, std::try_to_lock);
    // Tetrode t fills channels 4t to 4t+3, e.g. tetrode 2 fills 8 to 11, so t must be below
    // kChannels/4.
    if (!lock.owns_lock() || tetrode < 0 || tetrode >= UnitDisplayData::kChannels / 4) return;
    for (std::size_t d = 0; d < 4; ++d) {
        const auto ch = static_cast<std::size_t>(4 * tetrode) + d;
        display_.spikes[ch] = waves[d];
        display_.spikeNew[ch] = true;
    }
}

// ---- the recorder ------------------------------------------------------------------------

TBPFUnitBufferListener::~TBPFUnitBufferListener() = default;

std::string TBPFUnitBufferListener::ModeRefusal(const SystemSetup& setup) const {
    return setup.ChannelCount == 128 ? "Only raw recording supported in 128-channel mode." : std::string();
}

bool TBPFUnitBufferListener::Start(const TrialPlan& plan, AcquisitionStatus& status) {
    const SystemSetup& setup = s_.settings.setup;
    display_.reset();
    // Stop puts this trigger channel back if it changed during the trial.
    triggerAtStart_ = s_.apply.TriggerChannel();
    BpfTrial trial;
    // Live detection is on rising crossings of the scope's threshold, on every channel.
    trial.layout = BpfLayoutFrom(setup, setup.threshold, 1);
    trial.positions = s_.unit.PositionTable();
    trial.header = BuildBpfHeader(setup, trial.layout, CivilFromSeconds(plan.startTime));
    trial.path = plan.base + ".bpf";
    consumer_ = std::make_shared<BpfUnitConsumer>(std::move(trial), display_);
    ListenerConfig config = plan.config;
    config.positionsWanted = false;  // the window shows no positions in this mode
    // On failure the consumer is dropped, so a later Stop finds no trial and returns an empty end.
    if (StartListener(plan, config, status, {consumer_}, 0, 64)) return true;
    consumer_.reset();
    return false;
}

TrialEnd TBPFUnitBufferListener::Stop(const std::vector<KeyPress>& keys) {
    TrialEnd end;
    if (!consumer_) return end;
    // The keys must arrive before StopListener, since OnEnd on the listener thread writes them.
    consumer_->SetKeys(keys);
    StopListener();
    // Read after the thread stopped, so FileError is no longer being written.
    end.count = consumer_->SpikesCollected();
    end.problem = consumer_->FileError();
    consumer_.reset();
    if (s_.apply.TriggerChannel() != triggerAtStart_) s_.apply.SetTriggerChannel(triggerAtStart_);
    return end;
}

bool TBPFUnitBufferListener::OfferSave(Prompt& prompt, const TrialEnd& end) {
    // A trial whose file could not be written was not completed, whatever it collected.
    return prompt.message(end.problem.empty() ? "Recording complete" : "Recording stopped", "Collected " + std::to_string(end.count) + " spikes.\r\nSave data?",
                          MsgIcon::Question, MsgButtons::YesNo) == MsgResult::Yes;
}

}  // namespace zorv
