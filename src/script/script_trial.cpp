/*
 * Runs a control script beside a recording trial, acting both as the recording's trial companion
 * and as the device the script reads and drives. The main thread calls Prepare, Attach, Started
 * and Ending in that order: Prepare compiles, Attach adds a block consumer sharing a Feed with the
 * acquisition thread, Started launches the script and Ending stops it. Work for the main thread is
 * posted tagged with the trial counter, so posts arriving after their trial are dropped.
 */
#include "script/script_trial.h"

#include "acquisition/block_consumer.h"
#include "settings/stim_settings.h"
#include "stim/stim_pattern.h"
#include "stim/stim_plan.h"

#include <algorithm>
#include <mutex>

namespace zorv::script {

// What the acquisition thread tells the script: trial time, input lines, positions, and
// the gate the script opens. Shared, so a consumer that outlives the trial stays valid.
struct ScriptTrial::Feed {
    // Starts open; Attach closes it when the script gates the recording, and OpenGate or an error
    // box opens it again.
    std::atomic<bool> gateOpen{true};
    std::atomic<std::int64_t> trialMs{0};
    std::atomic<std::uint16_t> inputs{0};
    std::atomic<std::uint64_t> positionSerial{0};
    mutable std::mutex positionsMutex;  // held only to copy 16 bytes; the consumer never waits for it
    PositionSample positions{};
};

class ScriptTrial::FeedConsumer final : public BlockConsumer {
public:
    FeedConsumer(std::shared_ptr<Feed> feed, const ListenerConfig& config)
        : feed_(std::move(feed)), tracker_(config.window, config.aspectCorrection),
          packetsPerSecond_(static_cast<std::uint64_t>(std::max(1, packetsPerSecond(config.format)))) {}

    void OnBlock(const std::uint8_t* block, std::uint32_t packets, AcquisitionContext& ctx) override {
        // Checked on every block, empty ones too, so counting begins with the first block after
        // the gate opens.
        if (!ctx.Counting() && feed_->gateOpen.load(std::memory_order_acquire)) ctx.StartCounting();
        if (packets == 0) return;
        const RawPacket last(block + std::size_t{packets - 1} * kRawPacketBytes);
        feed_->inputs.store(last.inputLines(), std::memory_order_relaxed);
        // Whole ms of counted packets: 2500 packets at 1000 packets per second give 2500 ms.
        feed_->trialMs.store(static_cast<std::int64_t>(ctx.PacketsCounted() * 1000 / packetsPerSecond_),
                             std::memory_order_relaxed);
        if (tracker_.updateFromBlock(block, packets)) {
            // Skipping the sample while the script holds the lock keeps this thread from waiting;
            // the serial is not bumped, so the script sees no new sample.
            std::unique_lock lock(feed_->positionsMutex, std::try_to_lock);
            if (!lock.owns_lock()) return;  // the script reads; the next sample comes soon
            feed_->positions = tracker_.positions();
            feed_->positionSerial.fetch_add(1, std::memory_order_release);
        }
    }

private:
    std::shared_ptr<Feed> feed_;
    PositionTracker tracker_;
    std::uint64_t packetsPerSecond_;
};

ScriptTrial::ScriptTrial(SystemSetup& setup, Locations& locations, Unit& unit, SettingsApplier& apply,
                         CommandQueue& commands, RecordingControl& control, Prompt& prompt, ToneOutput& tone)
    : setup_(setup), locations_(locations), unit_(unit), apply_(apply), commands_(commands), control_(control),
      prompt_(prompt), script_(*this, tone, console_) {
    // The trial number is read on the script thread when the error happens, so showError can tell
    // whether that trial is still the current one.
    script_.SetErrorHandler([this](const basic::ErrorInfo& e) {
        const std::uint64_t trial = trial_.load();
        commands_.Post([this, e, trial] { showError(e, trial); });
    });
}

// Stopped here first: members declared after script_, such as feed_ and the stimulator settings
// the script thread reads, are destroyed before script_ is.
ScriptTrial::~ScriptTrial() { script_.Stop(); }

std::optional<StartRefusal> ScriptTrial::Prepare(RecordingKind, bool /*silent*/) {
    // A script left from an earlier trial is stopped, and nothing is active until the compile
    // below succeeds.
    script_.Stop();
    active_ = false;
    if (setup_.useScript != 1) return std::nullopt;
    std::optional<std::vector<std::string>> lines;
    if (linesSource_) lines = linesSource_();
    if (!lines) {
        std::string text;
        if (!ReadScriptFile(setup_.script, text))
            return StartRefusal{"Start Recording", "Can't open specified script file.",
                                "Couldn't open specified script file"};
        lines = SplitScriptLines(text);
    }
    lines_ = std::move(*lines);
    // A first compile tells the flags and the errors before the unit streams; the run
    // itself is compiled afresh when the trial is up.
    const CheckResult check = CheckControlScript(lines_, {locations_.DatasetBase, control_.SeriesRunning()});
    if (!check.ok) {
        const auto& e = check.error;
        std::string text = e.message;
        if (e.line > 0) text = "Line " + std::to_string(e.line) + ": " + text;
        return StartRefusal{kScriptErrorCaption, text, "Couldn't start script"};
    }
    gateAtStart_ = check.recordingGate;
    usesStimulator_ = check.usesStimulator;
    active_ = true;
    return std::nullopt;
}

void ScriptTrial::Attach(TrialPlan& plan) {
    if (!active_) return;
    // A fresh Feed per trial: a consumer kept by an earlier trial keeps writing its own Feed, not
    // this one.
    feed_ = std::make_shared<Feed>();
    feed_->gateOpen.store(gateAtStart_);
    // A gated script keeps the count closed until StartUnitRecording opens the feed's gate.
    plan.config.countingGated = !gateAtStart_;
    plan.config.positionsWanted = true;
    plan.extra.push_back(std::make_shared<FeedConsumer>(feed_, plan.config));
    seconds_ = plan.seconds;
    window_ = plan.config.window;
    dataFolder_ = setup_.dataDir.empty() ? locations_.UserDataFolder : setup_.dataDir;
    trialBase_ = plan.base;
    outputs_.store(setup_.digout_state);
    stimOptions_ = StimOptionsOf(setup_);
    stimPattern_ = setup_.stim;
    stimulatorWasRunning_ = unit_.stimulator().Running();
    if (usesStimulator_) unit_.stimulator().PostGate(true);
}

void ScriptTrial::Started() {
    if (!active_) return;
    // A new trial number, so posts tagged by the previous run no longer match.
    trial_.fetch_add(1);
    console_.Clear();
    if (!script_.Start(lines_, {trialBase_, control_.SeriesRunning()})) {
        // It compiled a moment ago: only a changed library could refuse it now.
        const basic::ErrorInfo e = script_.LastError();
        commands_.Post([this, e, trial = trial_.load()] { showError(e, trial); });
    }
}

void ScriptTrial::KeyPressed(int key, std::int64_t) {
    // The time passed in is not used; the script gets the feed's count, or 0 before Attach.
    if (active_) script_.KeyPressed(key, feed_ ? feed_->trialMs.load() : 0);
}

void ScriptTrial::Ending() {
    if (!active_) return;
    active_ = false;
    trial_.fetch_add(1);  // posts of this trial's script find a different trial now
    script_.Stop();
    if (usesStimulator_) unit_.stimulator().PostGate(false);
    // A pattern the script started does not outlive it; one the user started does.
    if (!stimulatorWasRunning_ && unit_.stimulator().Running()) unit_.stimulator().Stop();
}

void ScriptTrial::showError(const basic::ErrorInfo& e, std::uint64_t trial) {
    if (trial != trial_.load() || !control_.Recording()) return;
    std::string text = e.message;
    if (e.line > 0) text = "Line " + std::to_string(e.line) + ": " + text;
    text += "\r\n\r\nClick Abort to stop recording, or Ignore to continue.\r\nIf recording freezes, press Esc to exit.";
    const MsgResult r = prompt_.message(kScriptErrorCaption, text, MsgIcon::Error, MsgButtons::AbortIgnore);
    // Ignore goes on without the script: a trial the script never released starts counting.
    if (feed_) feed_->gateOpen.store(true);
    // Abort or a closed box ends the recording, but only if the same trial is still recording once
    // the modal box returns.
    if (r != MsgResult::Ignore && trial == trial_.load() && control_.Recording()) control_.AbortRecording();
}

std::int64_t ScriptTrial::TrialTimeMs() const { return feed_ ? feed_->trialMs.load() : 0; }
std::uint16_t ScriptTrial::DigitalInputs() const { return feed_ ? feed_->inputs.load() : 0; }
std::uint64_t ScriptTrial::PositionSerial() const {
    return feed_ ? feed_->positionSerial.load(std::memory_order_acquire) : 0;
}
PositionSample ScriptTrial::Positions() const {
    if (!feed_) return {};
    std::lock_guard lock(feed_->positionsMutex);
    return feed_->positions;
}

void ScriptTrial::WriteDigitalOutputs(std::uint16_t word) {
    // Stored at once so DigitalOutputs reads the new word back before the posted apply runs on the
    // main thread.
    outputs_.store(word);
    commands_.Post([this, word] {
        setup_.digout_state = word;
        apply_.Apply(SettingGroup::DigitalOutputs);
    });
}

std::string ScriptTrial::StimSinglePulse(int widthUs, int currentUa) {
    // The user's own single-pulse settings stay as they are.
    StimOptions o = stimOptions_;
    o.singlePulseWidthUs = widthUs;
    o.singlePulseAmpUa = currentUa;
    if (const char* why = SinglePulseRefusal(o)) return why;
    // With the DAC in use the current must lie in 1 to 1000 uA: 1500 gives the message naming
    // 1500.
    if (o.useDac && (currentUa < 1 || currentUa > 1000))
        return "StimSinglePulse: current " + std::to_string(currentUa) + " uA is outside 1 to 1000";
    if (unit_.stimulator().FireSinglePulse(o, 0) == StimResult::Refused) return "StimSinglePulse: pulse refused";
    return {};
}

std::string ScriptTrial::StimPatternOn() {
    if (const int code = ValidateStimPattern(stimPattern_, stimOptions_); code != 0) return StimPatternErrorText(code);
    unit_.stimulator().StartPattern(stimPattern_, stimOptions_, 0);
    return {};
}

void ScriptTrial::StimPatternOff() { unit_.stimulator().Stop(); }

void ScriptTrial::OpenGate() {
    // Release pairs with the acquire load in OnBlock, which starts the count at the next block.
    if (feed_) feed_->gateOpen.store(true, std::memory_order_release);
}

void ScriptTrial::StopRecording() {
    const std::uint64_t trial = trial_.load();
    // Tagged with the trial, so a stop the script asked for never ends a later recording.
    commands_.Post([this, trial] {
        if (trial == trial_.load() && control_.Recording()) control_.AbortRecording();
    });
}

}  // namespace zorv::script
