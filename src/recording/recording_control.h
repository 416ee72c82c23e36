#pragma once
// The life of one recording, from the user's command to the saved files: the start
// checks, the start dialog, the acquisition thread, automatic series, the end and abort
// paths, the end dialogs and saving under a chosen name. No window: the desktop program,
// the automation service and `zorv record` drive the same machine through the
// RecordingFrontEnd, and every question goes through its Prompt.
//
// Threads: every method runs on the main thread. The acquisition thread reports only
// through the MessageSink; its posts come back here through OnMessage.

#include "acquisition/stream_listener.h"
#include "convert/converter_table.h"
#include "packets/raw_file.h"
#include "platform/event_bus.h"
#include "platform/prompt.h"
#include "recording/recorder.h"
#include "recording/recording_events.h"
#include "recording/recording_unit.h"
#include "settings/configuration.h"
#include "settings/setting_groups.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorv {

struct StartDialogSpec {
    std::string caption;        // "Start raw recording", ...
    int seconds = 120;          // proposed in Edit1
    bool sampleRateWarning = false;
    bool remoteStart = false;   // watch the remote-start input
};

// What recording control needs from the program's windows (or their stand-ins).
class RecordingFrontEnd {
public:
    virtual ~RecordingFrontEnd();
    virtual Prompt& prompt() = 0;
    // The start dialog: the seconds entered, or nothing when cancelled. With remoteStart
    // the dialog closes as by OK when RecordingControl::RemoteStartSeen() turns true.
    virtual std::optional<int> StartDialog(const StartDialogSpec& spec) = 0;
    virtual void Beep(int hz, int ms) = 0;
    // A conversion while a trial is saved: the status panel with its progress, and its end.
    virtual void ShowProgress(const std::string& /*text*/, int /*percent*/) {}
    virtual void HideProgress() {}
    // Runs a program with its parameters and waits for it, keeping the windows alive.
    virtual int RunAndWait(const std::string& program, const std::vector<std::string>& args);
};

// Why a start may not go on: the box's caption and text when the start has dialogs, and
// LastStartError of a start without.
struct StartRefusal {
    std::string caption;
    std::string text;
    std::string lastError;
};

// Something that runs beside a trial on a thread of its own (the control script). It
// may refuse the start, adds its duties to the trial's plan, hears the keys typed in the
// recording window, and is stopped when the trial ends, on every path. Main thread.
class TrialCompanion {
public:
    virtual ~TrialCompanion();
    // After the unit is up, before the other start checks and the start dialog.
    virtual std::optional<StartRefusal> Prepare(RecordingKind kind, bool silent) = 0;
    // The trial's plan is made: consumers to attach, a count to gate.
    virtual void Attach(TrialPlan& plan) = 0;
    // The trial runs now.
    virtual void Started() = 0;
    // A key other than Esc, with the trial time in ms.
    virtual void KeyPressed(int key, std::int64_t trialMs) = 0;
    // The trial is ending: called before its thread stops and its files are finished.
    virtual void Ending() = 0;
};

class RecordingControl {
public:
    // Announces starts, ends and saves on `events` and takes the acquisition threads' posts
    // from it; settings it changes reach the unit through `apply`; trials are saved
    // through `converters`.
    RecordingControl(SettingsSession& settings, RecordingUnit& unit, RecordingFrontEnd& front, EventBus& events,
                     SettingsApplier& apply, const ConverterTable& converters);
    ~RecordingControl();
    RecordingControl(const RecordingControl&) = delete;
    RecordingControl& operator=(const RecordingControl&) = delete;

    // Each kind of recording; a start of a kind without its recorder is refused. The
    // recorder must outlive recording control.
    void AddRecorder(Recorder& recorder);
    // Duties a recording attaches beside its recorder's own (the display feed, and later
    // the oscilloscope feed, capture, the stimulation schedule): asked once per trial.
    // The source sees the trial's listener settings (its format among them).
    using ConsumerSource = std::function<std::shared_ptr<BlockConsumer>(RecordingKind, const ListenerConfig&)>;
    void AddConsumerSource(ConsumerSource source);
    // What may forbid a start (a stimulation protocol asked for while a pattern already
    // runs): asked at every start after the unit is up, before the start dialog.
    using StartRefusal = zorv::StartRefusal;
    using StartCheck = std::function<std::optional<StartRefusal>(RecordingKind)>;
    void AddStartCheck(StartCheck check);
    // What runs beside every trial (the control script); must outlive recording control.
    void AddCompanion(TrialCompanion& companion);

    // ---- commands ----------------------------------------------------------------
    void StartRawRecordingClick();
    void StartUnitRecordingClick();
    // The start procedures; silent = no dialogs (series trials, automation). True when the
    // recording runs; a refused silent start leaves its reason in LastStartError.
    bool StartRawRecording(bool silent) { return startRecording(RecordingKind::Raw, silent); }
    bool StartUnitRecording(bool silent) { return startRecording(RecordingKind::Units, silent); }
    // Evoked-potential mode: runs until AbortRecording (the mode is left).
    bool StartEvokedMode(bool silent) { return startRecording(RecordingKind::Evoked, silent); }
    // A silent start of one trial of `seconds` (the automation service's): no series, no
    // dialogs; a refusal leaves its reason in LastStartError.
    bool StartSilently(RecordingKind kind, int seconds);
    // The Abort button, Esc, closing the window, and the end notice all end here; the
    // end is handled once.
    void AbortRecording();
    // The program is closing: ends a running trial and keeps it, asking nothing.
    void Shutdown();
    // A key pressed in the recording window: Esc ends the trial (and asks about the rest
    // of a series); others are logged with the elapsed time.
    void KeyPressed(int key);
    // "Save data &files as...": saves the temporary files of the last recording.
    void SavedatafilesasClick();
    bool SaveFiles(const std::string& base);
    // A conversion of `source` into `destination` with the settings in force and the unit's
    // channel layout and tracker board.
    ConversionRequest RequestFor(const std::string& source, const std::string& destination) const;
    // Runs the user's post-processor and waits for it to end (the front end keeps the
    // windows and the bus served meanwhile).
    void RunPostProcessor();

    // A post of the acquisition thread, delivered on the main thread.
    void OnMessage(int code, const std::string& text);

    // ---- state -------------------------------------------------------------------
    bool Recording() const { return active_ != nullptr; }
    // The post-processor of the last trial still runs: the trial's end is not over.
    bool PostProcessing() const { return postProcessing_; }
    bool UnsavedData() const { return unsavedData_; }
    const std::string& LastStartError() const { return lastStartError_; }
    // A part of a start that failed while the trial went on (video through the companion).
    void NoteStartProblem(const std::string& why) { lastStartError_ = why; }
    bool SeriesRunning() const { return seriesRunning_; }
    const AcquisitionStatus& Status() const { return status_; }
    AcquisitionStatus& Status() { return status_; }
    RecordingState State() const { return state_; }
    RecordingKind Kind() const { return kind_; }
    // What the last trial's end reported: spikes stored by a unit trial, packet-loss events of a raw one.
    std::uint32_t LastTrialCount() const { return lastEnd_.count; }
    std::uint64_t PacketsToRecord() const { return packetsToRecord_; }
    SettingsSession& Settings() { return settings_; }
    // For the start dialog's remote-start watch (ports 5 and 4 of the bus).
    bool RemoteStartSeen();
    // Highest trial number already used by the series prefix.
    int GetFirstAutoFileNumber() const;


private:
    Recorder* recorderFor(RecordingKind kind) const;
    bool startRecording(RecordingKind kind, bool silent);
    void startClick(RecordingKind kind);
    void startSeries(RecordingKind kind);
    bool seriesNames();
    void endOfRecording();
    void nextSeriesTrial();
    std::string refuse(bool silent, const std::string& caption, const std::string& text, const std::string& lastError,
                       MsgIcon icon = MsgIcon::Error);

    SettingsSession& settings_;
    SystemSetup& setup_;
    Locations& locations_;
    RecordingUnit& unit_;
    RecordingFrontEnd& front_;
    EventBus& events_;
    SettingsApplier& apply_;
    const ConverterTable& converters_;
    EventBus::Subscription posts_;

    std::vector<Recorder*> recorders_;
    std::vector<ConsumerSource> consumerSources_;
    std::vector<StartCheck> startChecks_;
    std::vector<TrialCompanion*> companions_;
    AcquisitionStatus status_;
    Recorder* active_ = nullptr;  // the recorder of the running trial
    TrialEnd lastEnd_;
    RecordingKind kind_ = RecordingKind::Raw;
    RecordingState state_ = RecordingState::Idle;
    std::uint64_t packetsToRecord_ = 0;
    int trialDuration_ = 0;
    int silentSeconds_ = 0;  // the trial time a silent start was given; 0: the setup's
    bool seriesRunning_ = false;
    int seriesRemaining_ = 0;
    bool seriesCancelRequested_ = false;
    bool unsavedData_ = false;
    bool silentStarted_ = false;
    bool endHandled_ = false;
    bool postProcessing_ = false;
    std::string lastStartError_;
    std::int64_t trialStartTime_ = 0;
    int autofilenumber_ = 0;
    std::vector<KeyPress> keys_;
};

inline constexpr std::size_t kMaxKeyEvents = 1000;

}  // namespace zorv
