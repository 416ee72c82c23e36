/*
 * Runs evoked-potential mode as a stream recorder. Start builds the capture and the session from
 * the saved setup and starts the listener; TakeSweeps moves captured sweeps into the session;
 * StartSweepRecording and StopSweepRecording switch the session between set-up and writing files.
 * Stop drains any waiting sweeps, ends a running recording, and then drops the capture, the
 * session and the edited cursors. Cursors() decides which cursor set each sweep is measured with:
 * edits are used only outside a recording.
 */
#include "ep/ep_recorder.h"

#include "settings/setup_file.h"

#include <algorithm>
#include <cmath>

namespace zorv {

std::string EpSettingsProblem(const SystemSetup& s) {
    if (s.waveform_period < 2) return "The sweep period must be at least 2 ms.";
    // The pre-trigger samples must fit the capture buffer. For example, 63 ms gives 3024 samples
    // and passes, while 64 ms gives 3072 and fails.
    if (s.pretrig_period >= s.waveform_period || s.pretrig_period * kEpSamplesPerMs >= kEpMaxSamples)
        return "The pre-trigger period must be shorter than the sweep period (and than 63 ms).";
    return {};
}

EpRecorder::~EpRecorder() = default;

std::string EpRecorder::ModeRefusal(const SystemSetup& setup) const {
    // The capture takes three samples a packet, which 128-channel packets do not carry.
    if (setup.ChannelCount == 128) return "Evoked potentials cannot be recorded in 128-channel mode.";
    return {};
}

StreamFormat EpRecorder::Format(const SystemSetup&) const {
    // Sweeps are 48 samples a millisecond: the full rate, whatever the raw rate option says.
    StreamFormat f;
    f.mode = ChannelMode::Channels64;
    f.reducedRate = false;
    return f;
}

bool EpRecorder::Start(const TrialPlan& plan, AcquisitionStatus& status) {
    plan_ = plan;
    status_ = &status;
    recorded_ = 0;
    edited_.reset();
    const SystemSetup& s = s_.settings.setup;
    // The channel comes from setup groups[17][3], clamped to 0..63, and is mapped to its word
    // position in the 64-channel layout that Format fixes.
    const int channel = std::clamp(s.groups[17][3], 0, 63);
    const int word = s_.unit.PositionTable().position(ChannelMode::Channels64, channel);
    EpCaptureConfig cc = EpCaptureConfig::From(s, word);
    // Samples per ms follow the stream format's channel rate.
    cc.samplesPerMs = channelSampleRate(plan.config.format) / 1000.0;
    capture_ = std::make_shared<EpCapture>(cc);
    EpSessionConfig sc;
    sc.samples = cc.samples;
    sc.waveformPeriodMs = s.waveform_period;
    sc.pretrigMs = s.pretrig_period;
    sc.deadzoneUs = s.deadzone_period;
    // The scale uses the gain of the same clamped channel as the capture.
    sc.fullScaleUv = EpFullScaleUv(s.ADC_fullscale_mv, static_cast<int>(s.gain_ch[static_cast<std::size_t>(channel)]), s_.unit.ReducedVariant());
    // recordTracker 1 keeps all 18 columns; any other value gives 16, dropping the last two (X Pos
    // and Y Pos).
    sc.columns = s.recordTracker == 1 ? kEpParamColumns : 16;
    session_ = std::make_unique<EpSession>(sc);
    ListenerConfig config = plan.config;
    config.positionsWanted = true;
    // On failure both are released, so Active() reports false and TakeSweeps does nothing.
    if (StartListener(plan, config, status, {capture_}, 3200, 256)) return true;
    capture_.reset();
    session_.reset();
    return false;
}

std::optional<std::string> EpRecorder::TakeSweeps() {
    if (!capture_ || !session_) return std::nullopt;
    std::optional<std::string> problem;
    // Every waiting sweep is taken even after a failure, so the capture queue empties; only the
    // first failure's reason is returned.
    while (capture_->Take(sweep_)) {
        const EpMode before = session_->mode();
        if (auto why = session_->AddSweep(sweep_, Cursors()); why && !problem) problem = why;
        else if (before == EpMode::Record) ++recorded_;
    }
    return problem;
}

EpCursorSet EpRecorder::Cursors() const {
    // During a recording the saved setup's cursors always apply, so every recorded sweep is
    // measured the same way.
    if (edited_ && (!session_ || session_->mode() != EpMode::Record)) return *edited_;
    return EpCursorSet::FromSetup(s_.settings.setup);
}

std::optional<std::string> EpRecorder::StartSweepRecording() {
    if (!session_) return "Evoked-potential mode is not running.";
    const SystemSetup& s = s_.settings.setup;
    EpTrialInfo info;
    // Local wall time goes into the trial info and, later, into lasttrialdatetime. Durations use
    // the steady clock below.
    recordingStartLocal_ = LocalNowSeconds();
    info.start = recordingStartLocal_;
    info.experimenter = s.experimenter;
    info.subject = s.info_subject;
    info.trial = s.info_trial;
    info.comments = s.trial_comment;
    info.swVersion = s_.settings.ctx.swVersion;
    info.gain = static_cast<int>(s.gain_ch[static_cast<std::size_t>(std::clamp(s.groups[17][3], 0, 63))]);
    // If the files cannot be created, the session stays in set-up and the clock is not started.
    if (auto why = session_->StartRecording(plan_.base, info)) return why;
    // The steady clock: a recording across midnight or a clock change keeps its duration.
    recordingStart_ = std::chrono::steady_clock::now();
    return std::nullopt;
}

double EpRecorder::RecordingSeconds() const {
    if (!session_ || session_->mode() != EpMode::Record) return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - recordingStart_).count();
}

std::optional<std::string> EpRecorder::StopSweepRecording() {
    if (!session_ || session_->mode() != EpMode::Record) return std::nullopt;
    // Truncated to whole seconds; the same value goes to the files and to the setup.
    const auto seconds = static_cast<std::int64_t>(RecordingSeconds());
    auto problem = session_->StopRecording(seconds);
    // The trial's setup file now, so a pair saved before the mode ends has its settings.
    SystemSetup& s = s_.settings.setup;
    s.duration = static_cast<double>(seconds);
    s.lasttrialdatetime = recordingStartLocal_;
    // The setup is written even when finishing the files failed; its own failure is reported only
    // if nothing failed earlier.
    if (!SaveSystemSetup(s_.settings.ctx, plan_.base + ".set", true) && !problem)
        problem = "Couldn't write the trial's setup file \"" + plan_.base + ".set\".";
    return problem;
}

TrialEnd EpRecorder::Stop(const std::vector<KeyPress>&) {
    TrialEnd end;
    // If the listener does not stop, a default TrialEnd is returned and the capture and session
    // are kept.
    if (!StopListener()) return end;
    if (auto why = TakeSweeps()) end.problem = *why;
    // Sweeps are drained before the recording is closed, so the last captured sweeps still reach
    // the files.
    if (auto why = StopSweepRecording(); why && end.problem.empty()) end.problem = *why;
    end.count = recorded_;
    end.keptNothing = recorded_ == 0;
    capture_.reset();
    session_.reset();
    edited_.reset();
    return end;
}

// Saving is offered only when at least one sweep was recorded.
bool EpRecorder::OfferSave(Prompt&, const TrialEnd& end) { return !end.keptNothing; }

}  // namespace zorv
