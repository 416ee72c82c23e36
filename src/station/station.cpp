#include "station/station.h"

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
    recording_->AddRecorder(*rawRecorder_);
    recording_->AddRecorder(*unitRecorder_);
    // The last step of the bring-up: the unit triggers on the trigger slot's channel (the
    // preamplifier probe left it on its test channel).
    initialised_ = events_.Subscribe<UnitInitialised>([this](const UnitInitialised&) {
        Apply(SettingGroup::ThresholdAndTrigger);
    });
    // Every recording fills the display feed (no thread writes it between trials).
    recording_->AddConsumerSource([this](RecordingKind, const ListenerConfig& config) {
        feed_.Reset(config.format);
        return std::make_shared<DisplayFeedWriter>(feed_);
    });
}

Station::~Station() {
    Shutdown();
    conversions_.reset();
    // Recording control goes before the unit it streams from; the unit stops its stream
    // and lets go of the library before the settings it refers to.
    recording_.reset();
    unitRecorder_.reset();
    rawRecorder_.reset();
    recordingUnit_.reset();
    unit_.reset();
}

void Station::SetTriggerChannel(int channel) {
    triggerChannel_ = channel >= 0 && channel < kMaxChannels ? channel : -1;
    if (unit_->Initialised())
        unit_->programmer().SendTriggerChannel(triggerChannel_ >= 0 ? std::optional<int>(triggerChannel_) : std::nullopt);
    events_.Publish(SettingGroupChanged{SettingGroup::ThresholdAndTrigger, -1});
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
    if (u.Initialised()) {
        switch (group) {
        case SettingGroup::Gains: each([&](int c) { p.ProgramGain(c); }); break;
        case SettingGroup::Filters: each([&](int c) { p.ProgramFilter(c); }); break;
        case SettingGroup::References:
            if (channel >= 0) p.ProgramReference(channel, true);
            else p.ProgramAllReferences(true);
            break;
        case SettingGroup::ModesAndDisplay:
            each([&](int c) {
                p.ProgramMode(c, true);
                p.ProgramDisplayMode(c);
            });
            break;
        case SettingGroup::ThresholdAndTrigger:
            triggerChannel_ = TriggerSlotChannel(s);
            p.SendTriggerChannel(triggerChannel_ >= 0 ? std::optional<int>(triggerChannel_) : std::nullopt);
            break;
        case SettingGroup::Tracker: u.IdentifyTracker(s); break;
        case SettingGroup::Stimulator: break;  // the stimulator controller takes its settings when it runs
        case SettingGroup::DigitalOutputs: u.WriteDigitalOutputs(s.digout_state); break;
        case SettingGroup::Audio: u.SendAudioMode(s.contaudio); break;
        }
    }
    events_.Publish(SettingGroupChanged{group, channel});
}

void Station::ApplyAll() {
    Unit& u = *unit_;
    if (u.Initialised()) {
        // The full upload sends gains, filters, display modes, the notch, references and
        // modes, the spot mode and the audio mode in the unit's order.
        u.programmer().ProgramAll();
        u.WriteDigitalOutputs(settings_->setup.digout_state);
    }
    for (SettingGroup g : {SettingGroup::Gains, SettingGroup::Filters, SettingGroup::References,
                           SettingGroup::ModesAndDisplay, SettingGroup::ThresholdAndTrigger, SettingGroup::Stimulator,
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

}  // namespace zorv
