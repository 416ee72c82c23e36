/*
 * Drives every trial through the registered recorders. A start picks the first recorder that
 * accepts the setup, runs the refusals, companions and start checks, settles the duration, clears
 * leftover files and starts the recorder with a TrialPlan. Every end (Escape, the thread's notice,
 * shutdown) goes through AbortRecording. It stops the recorder, publishes the outcome and then
 * either starts the next series trial or offers to save. Series trials are numbered one above the
 * highest existing .set file; a save clears the unsaved flag only when conversion succeeds.
 */
#include "recording/recording_control.h"

#include "convert/conversion_queue.h"
#include "platform/file_ops.h"
#include "settings/setup_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <limits>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace zorv {
namespace fs = std::filesystem;

RecordingFrontEnd::~RecordingFrontEnd() = default;
TrialCompanion::~TrialCompanion() = default;

// Spawns the program with posix_spawnp, which searches PATH, and blocks until it exits; the result
// is its exit code, or -1 if it could not be spawned or did not exit normally.
int RecordingFrontEnd::RunAndWait(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, which live until the spawn returns.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // A wait cut short by a signal is retried.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {
constexpr const char* kStartCaption = "Start Recording";
constexpr int kEsc = 27;

std::string lower(std::string s) {
    // The cast to unsigned char keeps tolower from getting negative values; used only to compare
    // extensions regardless of case.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

RecordingControl::RecordingControl(SettingsSession& settings, RecordingUnit& unit, RecordingFrontEnd& front,
                                   EventBus& events, SettingsApplier& apply, const ConverterTable& converters)
    : settings_(settings),
      setup_(settings.setup),
      locations_(settings.locations),
      unit_(unit),
      front_(front),
      events_(events),
      apply_(apply),
      converters_(converters) {
    // posts_ holds what Subscribe returned; each acquisition post is routed to OnMessage.
    posts_ = events_.Subscribe<AcquisitionPost>([this](const AcquisitionPost& p) { OnMessage(p.code, p.text); });
}

RecordingControl::~RecordingControl() {
    // A trial still running at destruction is stopped with the keys gathered so far.
    if (active_) active_->Stop(keys_);
}

void RecordingControl::AddRecorder(Recorder& recorder) { recorders_.push_back(&recorder); }

void RecordingControl::AddConsumerSource(ConsumerSource source) { consumerSources_.push_back(std::move(source)); }
void RecordingControl::AddStartCheck(StartCheck check) { startChecks_.push_back(std::move(check)); }

void RecordingControl::AddCompanion(TrialCompanion& companion) { companions_.push_back(&companion); }

Recorder* RecordingControl::recorderFor(RecordingKind kind) const {
    for (Recorder* r : recorders_)
        if (r->Kind() == kind && r->Accepts(setup_)) return r;
    return nullptr;
}

std::string RecordingControl::refuse(bool silent, const std::string& caption, const std::string& text,
                                     const std::string& lastError, MsgIcon icon) {
    // A silent start keeps the error for its caller to show; otherwise it goes straight to a
    // message box. Either way it is returned.
    if (silent) lastStartError_ = lastError;
    else front_.prompt().message(caption, text, icon, MsgButtons::Ok);
    return lastError;
}

// ---- series ------------------------------------------------------------------------------

int RecordingControl::GetFirstAutoFileNumber() const {
    const fs::path prefix(setup_.trialPrefix);
    // A bare prefix is looked for in the folder of the current DatasetBase.
    const fs::path folder = prefix.has_parent_path() ? prefix.parent_path() : fs::path(locations_.DatasetBase).parent_path();
    const std::string stem = prefix.filename().string();
    int best = 0;
    std::error_code ec;
    // A folder that cannot be read gives no entries, so the result is 0.
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        // A match is stem, digits, ".set": with stem "rat", "rat12.SET" gives 12, while "rat.set"
        // (no digits) and "rat12b.set" (p stops at b) are skipped.
        if (name.size() < stem.size() + 4 || name.compare(0, stem.size(), stem) != 0) continue;
        if (lower(name.substr(name.size() - 4)) != ".set") continue;
        const std::string rest = name.substr(stem.size(), name.size() - stem.size() - 4);
        int n = 0;
        auto [p, err] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
        if (err == std::errc() && p == rest.data() + rest.size() && !rest.empty()) best = std::max(best, n);
    }
    return best;
}

bool RecordingControl::seriesNames() {
    const fs::path prefix(setup_.trialPrefix);
    const std::string number = std::to_string(autofilenumber_);
    // With prefix "d/rat" and number 4, "d" is created and the names become "d/rat4" and
    // "d/rat4.bin"; a bare prefix goes into DatasetBase's current folder.
    if (prefix.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(prefix.parent_path(), ec);
        if (ec || !fs::is_directory(prefix.parent_path())) {
            front_.prompt().message("Start recording",
                                    "Could not create folder \"" + prefix.parent_path().string() +
                                        "\" specified in automatic recording prefix entry.",
                                    MsgIcon::Error, MsgButtons::Ok);
            return false;
        }
        locations_.DatasetBase = setup_.trialPrefix + number;
    } else {
        locations_.DatasetBase = (fs::path(locations_.DatasetBase).parent_path() / (setup_.trialPrefix + number)).string();
    }
    locations_.RawFileName = locations_.DatasetBase + ".bin";
    return true;
}

bool RecordingControl::StartSilently(RecordingKind kind, int seconds) {
    if (Recording()) return false;
    // A silent start is never part of a series.
    seriesRunning_ = false;
    // At least one second; startRecording prefers silentSeconds_, and it is reset afterwards so
    // later starts follow the normal rules.
    silentSeconds_ = std::max(seconds, 1);
    const bool started = startRecording(kind, true);
    silentSeconds_ = 0;
    return started;
}

void RecordingControl::StartRawRecordingClick() { startClick(RecordingKind::Raw); }

void RecordingControl::StartUnitRecordingClick() { startClick(RecordingKind::Units); }

void RecordingControl::startClick(RecordingKind kind) {
    if (Recorder* rec = recorderFor(kind)) {
        // The mode refusal comes before the series question, so no series is confirmed that could
        // not record.
        if (const std::string why = rec->ModeRefusal(setup_); !why.empty()) {
            front_.prompt().message("Start recording", why, MsgIcon::Error, MsgButtons::Ok);
            return;
        }
    }
    if (setup_.autoTrial == 0) {
        seriesRunning_ = false;
        startRecording(kind, false);
        return;
    }
    startSeries(kind);
}

void RecordingControl::startSeries(RecordingKind kind) {
    const Recorder* rec = recorderFor(kind);
    const std::string what = rec ? rec->Texts().seriesWhat : " trials, each of duration ";
    if (front_.prompt().message("Start recording",
                                "Start automatic recording of " + std::to_string(setup_.numTrials) + what +
                                    std::to_string(setup_.defaultTime) + " seconds?",
                                MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
        return;
    seriesCancelRequested_ = false;
    seriesRunning_ = true;
    trialDuration_ = setup_.defaultTime;
    // Numbering continues after the highest trial already in the folder.
    autofilenumber_ = GetFirstAutoFileNumber() + 1;
    if (!seriesNames()) {
        seriesRunning_ = false;
        return;
    }
    seriesRemaining_ = setup_.numTrials;
    if (!startRecording(kind, true)) {
        // The first trial was asked for by the user: a refusal must not pass unseen.
        seriesRunning_ = false;
        // The series names are replaced by temporary ones again before the reason is shown.
        locations_.RebuildTemporaryNames(setup_.dataDir);
        front_.prompt().message(kStartCaption, lastStartError_, MsgIcon::Error, MsgButtons::Ok);
    }
}

// ---- start ---------------------------------------------------------------------------------

bool RecordingControl::startRecording(RecordingKind kind, bool silent) {
    if (Recording()) return false;
    // Cleared so a silent caller reads only this attempt's reason.
    lastStartError_.clear();
    Recorder* rec = recorderFor(kind);
    if (!rec) {
        const std::string text = "This kind of recording is not available in this version.";
        refuse(silent, kStartCaption, text, text);
        return false;
    }
    if (const std::string why = rec->ModeRefusal(setup_); !why.empty()) {
        refuse(silent, "Start recording", why, why);
        return false;
    }
    events_.Publish(RecordingStarting{kind});
    if (!unit_.InitHardware()) {
        // A hardware failure sets the error but shows no message, even on a start that is not
        // silent.
        lastStartError_ = "Couldn't initialise the hardware";
        return false;
    }
    for (TrialCompanion* c : companions_) {
        // The first companion or start check that returns a refusal ends the start with its own
        // caption, text and error.
        if (auto r = c->Prepare(kind, silent)) {
            refuse(silent, r->caption, r->text, r->lastError);
            return false;
        }
    }
    for (const auto& check : startChecks_) {
        if (auto r = check(kind)) {
            refuse(silent, r->caption, r->text, r->lastError);
            return false;
        }
    }
    if (const std::string why = rec->SettingsRefusal(setup_); !why.empty()) {
        refuse(silent, kStartCaption, why, why);
        return false;
    }
    // Loops until the user discards the data or a save succeeds; SaveFiles clears unsavedData_
    // only on success, so a cancelled or failed save asks again.
    while (!silent && unsavedData_) {
        if (front_.prompt().message(kStartCaption,
                                    "Unsaved data from previous trial!\r\nClick on OK to lose it forever, or click "
                                    "on Cancel to save it.",
                                    MsgIcon::Warning, MsgButtons::OkCancel) == MsgResult::Ok) {
            unsavedData_ = false;
        } else {
            SavedatafilesasClick();
        }
    }
    // The temporary file must be creatable where the data folder says.
    if (!AtomicWriteFile(locations_.RawFileName, {})) {
        const std::string text =
            "The temporary data file cannot be written to. Please select a writeable LOCAL disk folder (NOT a network "
            "folder) in \"Tools|Options...|Data folder\".";
        refuse(silent, kStartCaption, text, text);
        return false;
    }

    const RecorderTexts texts = rec->Texts();
    // An untimed kind gets duration 0 and, below, an unlimited packet count.
    if (!rec->Timed()) {
        trialDuration_ = 0;
    } else if (!silent) {
        StartDialogSpec spec;
        spec.caption = texts.startDialog;
        spec.seconds = setup_.defaultTime;
        spec.sampleRateWarning = rec->RateWarning(setup_);
        spec.remoteStart = setup_.remoteStart == 1;
        auto seconds = front_.StartDialog(spec);
        if (!seconds) return false;
        // Clamped to 1 s through 43200 s (12 hours).
        trialDuration_ = std::clamp(*seconds, 1, 43200);
    } else {
        // Silent: an explicit silentSeconds_ first; a series keeps the duration set when it began,
        // unless that is not positive; anything else takes the default.
        if (silentSeconds_ > 0) trialDuration_ = silentSeconds_;
        else if (!seriesRunning_ || trialDuration_ <= 0) trialDuration_ = setup_.defaultTime;
    }
    // A trial the user started asks its end questions, whatever ran silently before it.
    silentStarted_ = silent;

    // Files of an earlier trial left under the same name would be saved with this one.
    const auto left = DeleteTemporaryFiles(locations_.DatasetBase);
    if (!left.empty()) {
        const std::string text = "The files of the previous recording cannot be deleted (" + left.front().string() +
                                 "). Please remove them or choose another data folder.";
        refuse(silent, kStartCaption, text, text);
        // The trial never began, so no end handling is left to consume the flag.
        silentStarted_ = false;
        return false;
    }
    trialStartTime_ = LocalNowSeconds();
    SaveLastSetup(settings_.ctx);

    const StreamFormat fmt = rec->Format(setup_);
    // For example, 10 s at 48000 packets a second gives 480000 packets, unless PacketLimit is
    // lower.
    packetsToRecord_ = !rec->Timed() ? std::numeric_limits<std::uint64_t>::max()
                                     : std::min(static_cast<std::uint64_t>(trialDuration_) *
                                                    static_cast<std::uint64_t>(packetsPerSecond(fmt)),
                                                rec->PacketLimit());
    // From here the trial counts as unsaved with an empty key list; endHandled_ lets
    // AbortRecording finish this trial once.
    unsavedData_ = true;
    keys_.clear();
    endHandled_ = false;

    std::string caption = texts.window;
    if (seriesRunning_) {
        // Trials count from 1: with 5 trials and 3 remaining the caption reads TRIAL 3 OF 5.
        caption += "  AUTOMATIC RECORDING: TRIAL " + std::to_string(setup_.numTrials - seriesRemaining_ + 1) + " OF " +
                   std::to_string(setup_.numTrials);
    }

    // Streaming begins before the recorder starts; a failed start cancels it below.
    unit_.BeginStreaming(fmt);
    TrialPlan plan;
    plan.config = ListenerConfigFrom(setup_);
    plan.config.format = fmt;
    plan.config.aspectCorrection = settings_.ctx.trackerAspectCorrection;
    // The listener ends the trial when this many packets are counted.
    plan.config.counterEnd = packetsToRecord_;
    plan.config.state = rec->State();
    plan.base = locations_.DatasetBase;
    plan.rawFile = locations_.RawFileName;
    plan.startTime = trialStartTime_;
    plan.seconds = trialDuration_;
    for (const auto& source : consumerSources_)
        if (auto c = source(kind, plan.config)) plan.extra.push_back(std::move(c));
    for (TrialCompanion* c : companions_) c->Attach(plan);

    // Each trial starts its counters from zero and with no failure recorded.
    status_.lossEvents = 0;
    status_.blocksLost = 0;
    status_.packetsLost = 0;
    status_.ringFillPermille = 0;
    status_.ringPeakPermille = 0;
    status_.busyPermille = 0;
    status_.busyPeakPermille = 0;
    status_.blocksTaken = 0;
    status_.elapsedMs = 0;
    status_.packetsCounted = 0;
    status_.bytesWritten = 0;
    status_.rawStatusDrawn = true;
    status_.clearFailure();
    kind_ = kind;
    state_ = plan.config.state;
    if (!rec->Start(plan, status_)) {
        unit_.CancelStreaming();
        state_ = RecordingState::Idle;
        unsavedData_ = false;
        silentStarted_ = false;
        // A failure the recorder left in the status is preferred over the generic reason.
        const std::string why = status_.failed ? status_.failureText() : "The unit did not start streaming.";
        refuse(silent, kStartCaption, why, why);
        return false;
    }
    // active_ is set only after a successful start; AbortRecording and the destructor stop it.
    active_ = rec;
    for (TrialCompanion* c : companions_) c->Started();
    events_.Publish(RecordingStarted{kind, caption, packetsToRecord_, silent});
    return true;
}

// ---- during and after --------------------------------------------------------------------

bool RecordingControl::RemoteStartSeen() {
    // remoteChan is clamped to 1 to 16 and picks bit line-1: channel 3 tests bit 2 (mask 4).
    const int line = std::clamp<int>(setup_.remoteChan, 1, 16);
    const unsigned inputs = unit_.ReadDigitalInputs();
    return ((inputs >> static_cast<unsigned>(line - 1)) & 1u) != 0;
}

void RecordingControl::Shutdown() {
    if (!Recording()) return;
    // The program is closing: the trial is ended and kept, with no questions and no next trial.
    seriesRunning_ = false;
    silentStarted_ = true;
    AbortRecording();
}

void RecordingControl::KeyPressed(int key) {
    if (!Recording()) return;
    if (key == kEsc) {
        // Escape marks the series as cancelled, so endOfRecording asks whether to drop the
        // remaining trials.
        seriesCancelRequested_ = true;
        AbortRecording();
        return;
    }
    for (TrialCompanion* c : companions_) c->KeyPressed(key, std::max<std::int64_t>(0, status_.elapsedMs.load()));
    // Keys beyond kMaxKeyEvents are dropped; each keeps the elapsed milliseconds, negatives as 0,
    // and the key's low byte.
    if (keys_.size() < kMaxKeyEvents) {
        keys_.push_back({static_cast<std::uint32_t>(std::max<std::int64_t>(0, status_.elapsedMs.load())),
                         static_cast<std::uint16_t>(key & 0xFF)});
    }
}

void RecordingControl::OnMessage(int code, const std::string& /*text*/) {
    if (code == WM_RAW_STATUS_UPDATE) {
        status_.rawStatusDrawn.store(true);
    } else if (code == WM_RECORDING_END && Recording() && active_->EndNoticePosted()) {
        // A notice is this trial's only when its thread posted one: one left in the queue
        // by the trial before (a series goes on at once) must not end the new one.
        AbortRecording();
    }
}

void RecordingControl::AbortRecording() {
    if (!Recording()) return;
    // The sync output and beep run on every call; everything after runs once per trial through
    // endHandled_.
    if (setup_.sync_out == 1) unit_.SendSyncOutputOff();
    if (setup_.endBeep == 1) front_.Beep(440, 500);
    if (endHandled_) return;
    endHandled_ = true;

    for (TrialCompanion* c : companions_) c->Ending();
    Recorder* rec = active_;
    lastEnd_ = rec->Stop(keys_);
    active_ = nullptr;
    if (lastEnd_.keptNothing) unsavedData_ = false;
    // The thread may have started the sync output while it was being stopped.
    if (setup_.sync_out == 1) unit_.SendSyncOutputOff();
    unit_.EndStreaming();
    state_ = RecordingState::Idle;

    // A failure recorded in the status outranks the recorder's own problem.
    const std::string problem = status_.failed ? status_.failureText() : lastEnd_.problem;
    events_.Publish(RecordingEnded{kind_, problem});
    if (!problem.empty()) front_.prompt().message("zorvUSB", problem, MsgIcon::Error, MsgButtons::Ok);
    endOfRecording();
}

void RecordingControl::endOfRecording() {
    // The post-processor runs and finishes before a series goes on or saving is offered.
    if (setup_.postProcess == 1) RunPostProcessor();

    if (seriesRunning_) {
        // A series trial is recorded under its own name already: nothing waits to be saved.
        unsavedData_ = false;
        locations_.RebuildTemporaryNames(setup_.dataDir);
        // At zero the series ends with a notice and no further trial.
        --seriesRemaining_;
        if (seriesRemaining_ <= 0) {
            seriesRunning_ = false;
            front_.prompt().message("Recording complete", "All automatic trials completed.", MsgIcon::Information,
                                    MsgButtons::Ok);
            return;
        }
        // Asked only after Escape; a "No" lets the series go on.
        if (seriesCancelRequested_ &&
            front_.prompt().message("Recording aborted", "Cancel all further automatic trials?", MsgIcon::Question,
                                    MsgButtons::YesNo) == MsgResult::Yes) {
            seriesRunning_ = false;
            return;
        }
        seriesCancelRequested_ = false;
        if (setup_.autoPrompt == 1 &&
            front_.prompt().message("Start next trial",
                                    "Click Ok to run next trial, Cancel to abort all further automatic trials.",
                                    MsgIcon::Question, MsgButtons::OkCancel) != MsgResult::Ok) {
            seriesRunning_ = false;
            return;
        }
        nextSeriesTrial();
        return;
    }
    // Silent and shutdown trials end without the save offer; the flag is cleared for the next
    // start.
    if (silentStarted_) {
        silentStarted_ = false;
        return;
    }
    // The kind's recorder decides from the trial's outcome whether the save dialog follows.
    if (Recorder* rec = recorderFor(kind_); rec && rec->OfferSave(front_.prompt(), lastEnd_)) SavedatafilesasClick();
}

void RecordingControl::nextSeriesTrial() {
    // Each series trial takes the next number, so its files get a new name.
    ++autofilenumber_;
    if (!seriesNames()) {
        seriesRunning_ = false;
        return;
    }
    if (!startRecording(kind_, true)) {
        seriesRunning_ = false;
        locations_.RebuildTemporaryNames(setup_.dataDir);
        front_.prompt().message(kStartCaption, lastStartError_, MsgIcon::Error, MsgButtons::Ok);
    }
}

void RecordingControl::RunPostProcessor() {
    if (setup_.postProcessor.empty()) return;
    // postProcessing_ stays true while the blocking run lasts; the parameters go as one argument,
    // not split.
    postProcessing_ = true;
    front_.RunAndWait(setup_.postProcessor, {setup_.postProcessorParams});
    postProcessing_ = false;
}

// ---- saving --------------------------------------------------------------------------------

void RecordingControl::SavedatafilesasClick() { SaveFiles(locations_.DatasetBase); }

ConversionRequest RecordingControl::RequestFor(const std::string& source, const std::string& destination) const {
    // Bundles the current setup and unit state the converter needs.
    ConversionRequest rq;
    rq.sourceBase = source;
    rq.destination = destination;
    rq.current = setup_;
    rq.swVersion = settings_.ctx.swVersion;
    rq.aspectCorrection = settings_.ctx.trackerAspectCorrection;
    rq.positions = unit_.PositionTable();
    rq.stimulatorRunning = unit_.StimulatorRunning();
    return rq;
}

bool RecordingControl::SaveFiles(const std::string& base) {
    const DataKind kind = DetectDataKind(base);
    // The destination is asked for by the detected kind of data; cancelling returns false and
    // leaves the data unsaved.
    const auto destination =
        AskSaveDestination(front_.prompt(), converters_, kind, base, locations_.DatasetBase, setup_.lastfileext);
    if (!destination) return false;

    const ConversionRequest rq = RequestFor(base, *destination);
    // The destination is cleared first; if that fails nothing is converted.
    if (auto r = converters_.ClearDestination(rq); !r) {
        front_.prompt().message("Save recorded data", "The data could not be saved: " + r.error, MsgIcon::Error,
                                MsgButtons::Ok);
        return false;
    }
    const std::string text = ConversionStatusText(*destination);
    front_.ShowProgress(text, 0);
    // Each progress value from the conversion updates the progress display.
    const ConversionOutcome outcome = converters_.Convert(rq, [&](int p) { front_.ShowProgress(text, p); });
    front_.HideProgress();
    if (!outcome.ok()) {
        // Nothing is taken for saved: the temporary files stay and still count as unsaved.
        front_.prompt().message("zorvUSB", outcome.message, MsgIcon::Error, MsgButtons::Ok);
        return false;
    }
    // Only here does the trial stop counting as unsaved.
    unsavedData_ = false;
    events_.Publish(TrialSaved{base, *destination});
    RememberSaveExtension(settings_.ctx, converters_, kind, *destination);
    return true;
}

}  // namespace zorv
