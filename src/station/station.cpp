#include "station/station.h"

#include "acquisition/health.h"
#include "companions/last_trial.h"
#include "units/video_positions.h"
#include "platform/file_ops.h"
#include "platform/text.h"
#include "settings/setup_file.h"
#include "settings/stim_settings.h"
#include "stim/stimulation_consumer.h"

#include <algorithm>
#include <filesystem>

namespace zorv {

Station::Station(Options options) {
    settings_ = std::make_unique<SettingsSession>(std::move(options.locations), std::move(options.store));
    settings_->StartUp();
    unit_ = std::make_unique<Unit>(options.library ? *options.library : noUnit_, settings_->ctx, prompt_,
                                   options.sleeper ? *options.sleeper : realSleeper_, view_, events_);
    // Device notices come on the library's thread; their handlers run on the main thread.
    unit_->usb().OnNoticeQueued = [this] { commands_.Post([this] { unit_->PumpNotices(); }); };
    // A failure inside the arrival or removal handler is the user's to see; the program goes on.
    unit_->usb().OnHandlerError = [this](const std::string& what) {
        prompt_.message("zorvUSB", what, MsgIcon::Error, MsgButtons::Ok);
    };
    recordingUnit_ = std::make_unique<UnitForRecording>(*unit_);
    recording_ =
        std::make_unique<RecordingControl>(*settings_, *recordingUnit_, front_, events_, *this, converters_);
    conversions_ = std::make_unique<ConversionQueue>(converters_, commands_, events_);
    const RecorderServices services{*settings_, *recordingUnit_, sink_, *this};
    rawRecorder_ = std::make_unique<TBufferListener>(services);
    unitRecorder_ = std::make_unique<TUnitBufferListener>(services);
    // Single units in BPF format draw in the same window as those of a dataset.
    bpfRecorder_ = std::make_unique<TBPFUnitBufferListener>(services, unitRecorder_->Display());
    recording_->AddRecorder(*rawRecorder_);
    recording_->AddRecorder(*unitRecorder_);
    recording_->AddRecorder(*bpfRecorder_);
    epRecorder_ = std::make_unique<EpRecorder>(services);
    recording_->AddRecorder(*epRecorder_);
    // Captured sweeps go into the session on the main thread; the window redraws on the event.
    epSweeps_ = events_.Subscribe<AcquisitionPost>([this](const AcquisitionPost& p) {
        if (p.code != WM_EP_CAPTURED || !epRecorder_->Active()) return;
        auto problem = epRecorder_->TakeSweeps();
        events_.Publish(EpSweepsTaken{problem.value_or(std::string())});
    });
    // Leaving evoked-potential mode leaves nothing stimulating, whoever started it.
    epEnded_ = events_.Subscribe<RecordingEnded>([this](const RecordingEnded& e) {
        if (e.kind == RecordingKind::Evoked && unit_->stimulator().Running()) unit_->stimulator().Stop();
    });
    scriptTrial_ = std::make_unique<script::ScriptTrial>(setup(), settings_->locations, *unit_, *this, commands_,
                                                         *recording_, prompt_, tone_);
    recording_->AddCompanion(*scriptTrial_);
    // The last step of the bring-up: the unit triggers on the trigger slot's channel (the
    // preamplifier probe left it on its test channel).
    initialised_ = events_.Subscribe<UnitInitialised>([this](const UnitInitialised&) {
        Apply(SettingGroup::TriggerChannel);
    });
    // A trial keeps its health figures beside it (BASE.health), and a save takes them along.
    healthAtEnd_ = events_.Subscribe<RecordingEnded>([this](const RecordingEnded&) {
        const std::string base = settings_->locations.DatasetBase;
        const auto blockBytes = static_cast<std::uint64_t>(std::max<std::int32_t>(1, setup().USBpackets)) * kRawPacketBytes;
        const HealthFigures f =
            TrialHealth(recording_->Status(), blockBytes, DiskFreeBytes(std::filesystem::path(base).parent_path().string()));
        // Only a summary beside the trial: a folder that cannot take it has failed the trial already.
        [[maybe_unused]] const auto written = AtomicWriteFile(base + kHealthExtension, FormatHealthFile(f));
    });
    healthSaved_ = events_.Subscribe<TrialSaved>([](const TrialSaved& saved) {
        std::error_code ec;
        std::filesystem::copy_file(saved.source + kHealthExtension,
                                   std::filesystem::path(saved.destination).replace_extension(kHealthExtension),
                                   std::filesystem::copy_options::overwrite_existing, ec);
    });
    // A dataset saved under its own name is the one the analysis program should open next.
    lastTrial_ = events_.Subscribe<TrialSaved>([this](const TrialSaved& saved) {
        const std::filesystem::path dest(saved.destination);
        if (DetectDataKind(saved.source) != DataKind::Dataset || !equalsNoCase(dest.extension().string(), ".set")) return;
        const std::string base = (dest.parent_path() / dest.stem()).string();
        SettingsStore& store = settings_->store;
        HandOffLastTrial(store, base, AnalysisFolder(store));
    });
    // Video runs alongside a trial that is already recording: a companion that cannot be
    // reached costs the video, never the trial.
    videoStart_ = events_.Subscribe<RecordingStarted>([this](const RecordingStarted& e) {
        if (!video_ || !video_->Wanted(setup())) return;
        std::string why;
        if (!video_->Start(settings_->locations.DatasetBase, setup(), e.silent, &why) && !why.empty())
            recording_->NoteStartProblem(why);
    });
    videoEnd_ = events_.Subscribe<RecordingEnded>([this](const RecordingEnded& e) {
        if (!video_ || !video_->Recording()) return;
        const std::string base = settings_->locations.DatasetBase;
        const VideoTrialKind kind = e.kind == RecordingKind::Raw ? VideoTrialKind::Raw : VideoTrialKind::Units;
        video_->End(base, kind, true, [&] {
            // Positions that cannot be taken from the video leave the trial's own.
            [[maybe_unused]] const bool imported = ImportVideoPositions(base, base, setup(), ctx().swVersion);
        });
    });
    // With the option the raw viewer shows a raw trial's file as it grows; the trial never
    // waits for the viewer.
    liveStart_ = events_.Subscribe<RecordingStarted>([this](const RecordingStarted& e) {
        if (liveView_ && e.kind == RecordingKind::Raw && RawLiveView::Wanted(setup()))
            liveView_->Start(settings_->locations.RawFileName);
    });
    liveEnd_ = events_.Subscribe<RecordingEnded>([this](const RecordingEnded& e) {
        if (liveView_ && e.kind == RecordingKind::Raw) liveView_->End();
    });
    // Every recording fills the display feed (no thread writes it between trials).
    recording_->AddConsumerSource([this](RecordingKind, const ListenerConfig& config) {
        feed_.Reset(config.format);
        return std::make_shared<DisplayFeedWriter>(feed_);
    });
    // With the option, every recording runs the active protocol; a pattern started by hand
    // must be stopped first, or the two would fight over the stimulator.
    // Evoked-potential mode always runs the protocol, for that mode only (the option stays as it is).
    recording_->AddStartCheck([this](RecordingKind kind) -> std::optional<RecordingControl::StartRefusal> {
        const bool protocol = setup().stim_during_rec == 1 || kind == RecordingKind::Evoked;
        if (!protocol || !unit_->stimulator().Running()) return std::nullopt;
        return RecordingControl::StartRefusal{kProtocolStartCaption, kProtocolPatternRunningText,
                                              kProtocolPatternRunningError};
    });
    recording_->AddConsumerSource([this](RecordingKind kind, const ListenerConfig& config) -> std::shared_ptr<BlockConsumer> {
        const SystemSetup& s = setup();
        StimulatorController& stim = unit_->stimulator();
        const StimOptions stimOptions = StimOptionsOf(s);
        std::optional<ProtocolSchedule> schedule;
        // The schedule and its patterns are copied now: editing the library during the
        // recording changes nothing that runs.
        if (s.stim_during_rec == 1 || kind == RecordingKind::Evoked)
            schedule = PrepareProtocol(ActiveProtocol(s), s.patterns, stimOptions, packetsPerSecond(config.format));
        // Without a phase to run, evoked-potential mode leaves the stimulator to the user's pattern.
        if (kind == RecordingKind::Evoked && schedule && schedule->start[6] <= 0) schedule.reset();
        if (!schedule && !stim.Running()) return nullptr;
        return std::make_shared<StimulationConsumer>(stim, std::move(schedule), stimOptions, stim.Running());
    });
}

Station::~Station() {
    Shutdown();
    // Nothing the program started keeps stimulating after it.
    unit_->stimulator().Drain();
    unit_->stimulator().Stop();
    conversions_.reset();
    // Recording control goes before the unit it streams from; the unit stops its stream
    // and lets go of the library before the settings it refers to.
    recording_.reset();
    epRecorder_.reset();
    bpfRecorder_.reset();
    unitRecorder_.reset();
    rawRecorder_.reset();
    recordingUnit_.reset();
    unit_.reset();
}

void Station::SetTriggerChannel(int channel) {
    triggerChannel_ = channel >= 0 && channel < kMaxChannels ? channel : -1;
    if (unit_->Initialised())
        unit_->programmer().SendTriggerChannel(triggerChannel_ >= 0 ? std::optional<int>(triggerChannel_) : std::nullopt);
    events_.Publish(SettingGroupChanged{SettingGroup::TriggerChannel, -1});
}

void Station::SetScopeTrigger(ScopeTrigger source) {
    scopeTrigger_ = source;
    Apply(SettingGroup::TriggerMode);
}

void Station::Shutdown() {
    if (recording_) recording_->Shutdown();
}

void Station::PostToMainThread::Post(int code, const std::string& text) {
    Station& s = station_;
    s.commands_.Post([&s, code, text] { s.events_.Publish(AcquisitionPost{code, text}); });
}

void Station::Apply(SettingGroup group, int channel) {
    Unit& u = *unit_;
    SystemSetup& s = settings_->setup;
    ChannelProgrammer& p = u.programmer();
    const int channels = std::min<int>(static_cast<int>(s.ChannelCount), kMaxChannels);
    auto each = [&](auto&& one) {
        if (channel >= 0) one(channel);
        else
            for (int c = 0; c < channels; ++c) one(c);
    };
    // The shared designs exist without a unit too: the next bring-up sends them.
    if (group == SettingGroup::DefaultHighpass || group == SettingGroup::DefaultLowpass)
        ApplyDefaultFilterDesigns(settings_->ctx);
    if (u.Initialised()) {
        switch (group) {
        case SettingGroup::Gains: each([&](int c) { p.ProgramGain(c); }); break;
        case SettingGroup::Filters: each([&](int c) { p.ProgramFilter(c); }); break;
        case SettingGroup::References:
            // With free referencing a channel's reference is one side of its input
            // arrangement, so the mode carries it.
            if (channel < 0) p.ProgramAllReferences(true);
            else if (s.FreeReferencing) p.ProgramMode(channel, true);
            else p.ProgramReference(channel, true);
            break;
        case SettingGroup::Modes: each([&](int c) { p.ProgramMode(c, true); }); break;
        case SettingGroup::DisplayModes: each([&](int c) { p.ProgramDisplayMode(c); }); break;
        case SettingGroup::Labels: break;  // kept for the analysis programs; the unit has no use for them
        case SettingGroup::ScopeView: break;
        case SettingGroup::Notch: p.ProgramNotch(); break;
        case SettingGroup::DefaultHighpass:
        case SettingGroup::DefaultLowpass: {
            const bool high = group == SettingGroup::DefaultHighpass;
            each([&](int c) {
                const int type = s.filter_ch[static_cast<std::size_t>(c)];
                if (high ? type == 2 : type == 3 || type == 4) p.ProgramFilter(c);
            });
            break;
        }
        case SettingGroup::TriggerChannel:
            triggerChannel_ = TriggerSlotChannel(s);
            p.SendTriggerChannel(triggerChannel_ >= 0 ? std::optional<int>(triggerChannel_) : std::nullopt);
            break;
        case SettingGroup::Threshold: u.scope().SendThreshold(s.threshold); break;
        case SettingGroup::TriggerMode: u.scope().SendTriggerMode(scopeTrigger_, s); break;
        case SettingGroup::TriggerPoint: u.scope().SendTrigPoint(s.trig_point); break;
        case SettingGroup::Sweep: u.scope().SendSweep(s.sweeprate); break;
        case SettingGroup::ScopeSlots: u.scope().SendSlotChannels(s.slot_chan, channels); break;
        case SettingGroup::Tracker: u.IdentifyTracker(s); break;
        case SettingGroup::Stimulator:
            // Patterns take the settings when they start; only a new trigger level is loaded
            // into the one running now.
            u.stimulator().RestartRunning(StimOptionsOf(s));
            break;
        case SettingGroup::DigitalOutputs: u.WriteDigitalOutputs(s.digout_state); break;
        case SettingGroup::Audio: u.SendAudioMode(s.contaudio); break;
        }
    }
    events_.Publish(SettingGroupChanged{group, channel});
}

void Station::Commit(std::span<const SettingChange> changes) {
    if (changes.empty()) return;
    for (const SettingChange& c : changes) Apply(c.group, c.channel);
    SaveLastSetup(settings_->ctx);
}

bool Station::CommitChannelEdits(std::span<const ChannelSnapshot> before) {
    std::vector<SettingChange> changes;
    for (const ChannelSnapshot& snap : before) {
        const auto one = ChangesSince(snap, settings_->setup);
        changes.insert(changes.end(), one.begin(), one.end());
    }
    Commit(changes);
    return !changes.empty();
}

void Station::SetReferenceBuses(std::span<const BusChange> changes, bool high) {
    if (changes.empty()) return;
    SystemSetup& s = settings_->setup;
    auto& table = high ? s.ref128 : s.ref;
    for (const BusChange& c : changes) {
        if (c.bus < 0 || c.bus > 7) continue;
        const int input = c.input >= 0 && c.input < 64 ? c.input : -1;  // relative to the half
        // The programmer moves the switches and stores the input; without a unit the
        // input is only stored, and the next bring-up routes every bus.
        if (unit_->Initialised()) unit_->programmer().SetReferenceBusInput(c.bus, input, high);
        else table[static_cast<std::size_t>(c.bus)] = input;
    }
    events_.Publish(SettingGroupChanged{SettingGroup::References, -1});
    SaveLastSetup(settings_->ctx);
}

void Station::ApplyAll() {
    Unit& u = *unit_;
    if (u.Initialised()) {
        // The full upload sends gains, filters, display modes, the notch, references and
        // modes, the spot mode and the audio mode in the unit's order.
        u.programmer().ProgramAll();
        u.WriteDigitalOutputs(settings_->setup.digout_state);
    }
    for (SettingGroup g :
         {SettingGroup::Gains, SettingGroup::Filters, SettingGroup::References, SettingGroup::Modes,
          SettingGroup::DisplayModes, SettingGroup::Labels, SettingGroup::Notch, SettingGroup::DefaultHighpass,
          SettingGroup::DefaultLowpass, SettingGroup::TriggerChannel, SettingGroup::Threshold,
          SettingGroup::TriggerMode, SettingGroup::TriggerPoint, SettingGroup::Sweep, SettingGroup::ScopeSlots, SettingGroup::Stimulator,
          SettingGroup::DigitalOutputs, SettingGroup::Audio})
        events_.Publish(SettingGroupChanged{g, -1});
    // Every setup load is followed by the tracker board's identification and set-up.
    Apply(SettingGroup::Tracker);
}

OpenSetupResult Station::OpenSystemSetup() {
    OpenSetupResult r = OpenSystemSetupCommand(ctx(), prompt_);
    if (!r.loaded) return r;
    ApplyAll();
    events_.Publish(SetupLoaded{r.path, r.palettePath});
    return r;
}

void Station::AttachCompanions(CompanionConnector* connector) {
    video_ = connector ? std::make_unique<VideoSession>(*connector, prompt_) : nullptr;
    liveView_ = connector ? std::make_unique<RawLiveView>(*connector) : nullptr;
}

}  // namespace zorv
