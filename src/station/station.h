#pragma once
// The application core. One Station holds the one SystemSetup (in its settings session),
// the unit, recording control, the event bus and the command queue; the desktop program,
// `zorv`, the automation service, scripts and the tests all drive the same station and
// none of them wires these parts itself. Front ends attach their prompt, unit view and
// recording windows through ports, and learn what happened from the events.
//
// Threads: everything here runs on the main thread (the thread that built the station),
// except commands().Post() and sink().Post(), which any thread may call.

#include "acquisition/display_feed.h"
#include "companions/raw_live_view.h"
#include "companions/video_session.h"
#include "convert/conversion_queue.h"
#include "convert/converter_table.h"
#include "hardware/no_unit_library.h"
#include "hardware/sleeper.h"
#include "device/unit.h"
#include "platform/command_queue.h"
#include "platform/event_bus.h"
#include "recording/BufListen.h"
#include "recording/recording_control.h"
#include "recording/unit_recording.h"
#include "recording/UnitBufListen.h"
#include "recording/bpf_recorder.h"
#include "ep/ep_recorder.h"
#include "settings/channel_changes.h"
#include "settings/configuration.h"
#include "settings/setting_groups.h"
#include "settings/setup_commands.h"
#include "script/script_trial.h"
#include "station/front_end_ports.h"

#include <chrono>
#include <memory>
#include <span>

namespace zorv {

class Station final : public SettingsApplier {
public:
    struct Options {
        Locations locations;
        SettingsStore store;
        UsbLibrary* library = nullptr;  // the unit's library; none: the program runs without a unit
        Sleeper* sleeper = nullptr;     // the unit's waits; none: real time
    };

    // Starts the settings (defaults, then the user's last setup); the unit is not opened yet.
    explicit Station(Options options);
    // Ends a running trial and keeps it, then lets go of the unit.
    ~Station() override;
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    SettingsSession& settings() { return *settings_; }
    SystemSetup& setup() { return settings_->setup; }
    SetupContext& ctx() { return settings_->ctx; }
    Unit& unit() { return *unit_; }
    RecordingControl& recording() { return *recording_; }
    EventBus& events() { return events_; }
    CommandQueue& commands() { return commands_; }
    // How worker threads report: each post becomes an AcquisitionPost event on the main thread.
    MessageSink& sink() { return sink_; }
    // The recent stream of every recording, for the displays that read it.
    DisplayFeed& displayFeed() { return feed_; }
    // The single-unit recorder (its window draws what the thread hands over).
    TUnitBufferListener& unitRecorder() { return *unitRecorder_; }
    // Evoked-potential mode (its window shows the session while the mode runs).
    EpRecorder& epRecorder() { return *epRecorder_; }
    // The control script that runs beside trials with `useScript`, and the tone output
    // its scripts play through (silent until a front end attaches one).
    script::ScriptTrial& scriptTrial() { return *scriptTrial_; }
    script::TonePort& tone() { return tone_; }
    // Every save and conversion of stored data goes through the one table; conversions
    // asked for from File > Convert wait in the queue and run off the main thread.
    const ConverterTable& converters() const { return converters_; }
    ConversionQueue& conversions() { return *conversions_; }
    // A request for `source` into `destination` with the settings in force.
    ConversionRequest RequestFor(const std::string& source, const std::string& destination) const {
        return recording_->RequestFor(source, destination);
    }

    // Front ends; null detaches (nobody to ask, nothing shown).
    void AttachPrompt(Prompt* prompt) { prompt_.attach(prompt); }
    void AttachUnitView(UnitView* view) { view_.attach(view); }
    void AttachRecordingFrontEnd(RecordingFrontEnd* front) { front_.attach(front); }
    // The companion programs; without them trials record no video. The connector outlives
    // the station's use of it (detach with nullptr).
    void AttachCompanions(CompanionConnector* connector);
    VideoSession* Video() { return video_.get(); }
    RawLiveView* LiveView() { return liveView_.get(); }
    Prompt& prompt() { return prompt_; }
    // The prompt attached now (the unattended one when none is), to put back after a
    // stretch of work that must ask nobody.
    Prompt* AttachedPrompt() { return &prompt_.target(); }

    // Opens the unit when it is plugged in; one plugged in later arrives through the notices.
    bool OpenUnit() { return unit_->Open(); }
    // A headless front end's loop: runs the oldest queued command, waiting up to `wait`.
    bool Pump(std::chrono::milliseconds wait) { return commands_.RunNext(wait); }
    // Runs every queued command, oldest first.
    std::size_t PumpPending() { return commands_.RunPending(); }

    // The apply entry of each setting group: sends the group (or one channel of it) to
    // the unit when it is initialised, then announces SettingGroupChanged.
    void Apply(SettingGroup group, int channel = -1) override;
    int TriggerChannel() const override { return triggerChannel_; }
    // Sends the channel to the unit (when up) and announces the threshold and trigger group.
    void SetTriggerChannel(int channel) override;
    // Every group, as after a setup was loaded over the settings.
    void ApplyAll();
    // What the unit's scope triggers on (not a setting that is saved: every scope starts free-running).
    ScopeTrigger ScopeTriggerSource() const { return scopeTrigger_; }
    void SetScopeTrigger(ScopeTrigger source);

    // One user action over several settings (already stored in the setup): each change
    // through its apply entry, then the setup saved once. Nothing is saved for none.
    void Commit(std::span<const SettingChange> changes);
    // Channels edited since their snapshots: sends only what differs, saves once; false
    // when nothing changed.
    bool CommitChannelEdits(std::span<const ChannelSnapshot> before);
    // New inputs (-1: none) for reference buses 0..7 of channels 1..64, or (high) of the
    // channels of groups 9..16: each bus's switches moved, the references announced, the
    // setup saved once.
    void SetReferenceBuses(std::span<const BusChange> changes, bool high);

    // File > Open system setup: the dialog, the load, and the loaded settings applied to
    // a unit that is up; announces SetupLoaded.
    OpenSetupResult OpenSystemSetup();
    bool SaveSystemSetup() { return SaveSystemSetupCommand(ctx(), prompt_); }
    bool SaveSystemSetupAs() { return SaveSystemSetupAsCommand(ctx(), prompt_); }

    // The program is closing: a running trial is ended and kept, asking nothing.
    void Shutdown();

private:
    class PostToMainThread final : public MessageSink {
    public:
        explicit PostToMainThread(Station& s) : station_(s) {}
        void Post(int code, const std::string& text = {}) override;

    private:
        Station& station_;
    };

    EventBus events_;
    CommandQueue commands_;
    PostToMainThread sink_{*this};
    PromptPort prompt_;
    UnitViewPort view_;
    RecordingFrontEndPort front_{prompt_};
    NoUnitLibrary noUnit_;
    RealSleeper realSleeper_;
    std::unique_ptr<SettingsSession> settings_;
    std::unique_ptr<Unit> unit_;
    std::unique_ptr<UnitForRecording> recordingUnit_;
    DisplayFeed feed_;
    ConverterTable converters_ = StandardConverters();
    std::unique_ptr<ConversionQueue> conversions_;
    std::unique_ptr<TBufferListener> rawRecorder_;
    std::unique_ptr<TUnitBufferListener> unitRecorder_;
    std::unique_ptr<TBPFUnitBufferListener> bpfRecorder_;
    std::unique_ptr<EpRecorder> epRecorder_;
    std::unique_ptr<RecordingControl> recording_;
    script::TonePort tone_;
    std::unique_ptr<script::ScriptTrial> scriptTrial_;  // goes before recording control
    EventBus::Subscription initialised_;
    EventBus::Subscription epSweeps_, epEnded_;
    EventBus::Subscription healthAtEnd_, healthSaved_;  // the trial's health file, written and kept with it
    EventBus::Subscription lastTrial_;                  // the analysis program learns of each saved dataset
    std::unique_ptr<VideoSession> video_;
    std::unique_ptr<RawLiveView> liveView_;  // the raw viewer follows raw trials
    EventBus::Subscription videoStart_, videoEnd_;      // the companion records video along each trial
    EventBus::Subscription liveStart_, liveEnd_;
    int triggerChannel_ = -1;
    ScopeTrigger scopeTrigger_ = ScopeTrigger::Auto;
};

}  // namespace zorv
