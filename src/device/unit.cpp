/*
 * Brings the unit from USB arrival to a programmed state and drops that state on removal.
 * Construction installs this object as ctx_.hardware and its CoefficientSets as ctx_.designer;
 * destruction restores the previous pointers. An arrival either hands firmware to a loader, or
 * downloads both DSP programs, sets channel count and slot routing, and publishes UnitArrived.
 * InitHardware then measures the clock, picks rate and reduced variant, rebuilds the channel map,
 * settles the preamplifier type, applies the start-up configuration and programs every channel.
 * The atomics HardwareConnected and HardwareInitialised gate these steps.
 */
#include "device/unit.h"

#include "hardware/dsp_loader.h"
#include "hardware/slot_routing.h"
#include "tracker/tracker_settings.h"
#include "hardware/unit_requests.h"
#include "settings/configuration.h"
#include "settings/setup_file.h"

#include <algorithm>
#include <vector>

namespace zorv {

UnitView::~UnitView() = default;

namespace {

inline constexpr const char* kLoaderNames[] = {"ZorvUSBLdr", "ZorvUSBLd2"};
inline constexpr const char* kFirmwareFile = "Zorvusb_FW.hex";

constexpr int kProbeChannel = 4;
constexpr std::uint16_t kReducedFilterLimit = 6000;

}  // namespace

Unit::Unit(UsbLibrary& library, SetupContext& ctx, Prompt& prompt, Sleeper& sleeper, UnitView& view,
           EventBus& events)
    : ctx_(ctx),
      prompt_(prompt),
      sleeper_(sleeper),
      view_(view),
      events_(events),
      previousHardware_(ctx.hardware),
      previousDesigner_(ctx.designer),
      usb_(library),
      regs_(usb_, HardwareConnected),
      programmer_(regs_, ctx_, map_, sets_) {
    usb_.OnUSBArrival = [this] { HardwareArrived(); };
    usb_.OnUSBRemove = [this] { HardwareRemoved(); };
    ctx_.hardware = this;
    ctx_.designer = &sets_;
    ApplyDefaultFilterDesigns(ctx_);
}

Unit::~Unit() {
    ctx_.hardware = previousHardware_;
    ctx_.designer = previousDesigner_;
}

bool Unit::Open() { return usb_.OpenDevice(UnitVendorId, UnitProductId); }

// ---- arrival and removal ----------------------------------------------------------

void Unit::HardwareArrived() {
    if (HardwareConnected.load()) return;
    USBDeviceName = usb_.DeviceName();
    const bool loader = std::any_of(std::begin(kLoaderNames), std::end(kLoaderNames),
                                    [&](const char* n) { return USBDeviceName == n; });
    if (loader) {
        view_.SetStatusText(kStatusLoader);
        // Success shows itself as a new arrival under the acquisition firmware's name.
        usb_.DownloadFirmware(ctx_.locations.ProgramFolder + kFirmwareFile);
        return;
    }
    view_.SetStatusText(kStatusConnected);
    usb_.VendorWrite(kReqFirmwareReady, 0, 0, nullptr, 0);
    usb_.VendorWrite(kReqFirmwareReady, 0xC2, 0, nullptr, 0);
    const bool mode128 = ctx_.setup.mode128channels == 1;
    if (!downloadDsps(mode128)) {
        // A unit without its DSP programs is not connected: say why instead of letting
        // the initialisation blame the preamplifier later.
        view_.SetStatusText(usb_.DownloadStatus);
        return;
    }
    usb_.VendorWrite(kReqStartDsps, 2, 0, nullptr, 0);
    int revision = 0;
    // In 128-channel mode the count is fixed at 128 with rawRate 1 and saved at once. The board
    // revision is read only in 64-channel mode and stays 0 otherwise.
    if (mode128) {
        ctx_.setup.ChannelCount = 128;
        ctx_.setup.rawRate = 1;
        SaveLastSetup(ctx_);
        regs_.WriteUnitPort(kCrosspointLow, 16);
        regs_.WriteUnitPort(kCrosspointLow, 48);
    } else {
        ctx_.setup.ChannelCount = 64;
        regs_.WriteUnitPort(kCrosspointLow, 16);
        regs_.WriteUnitPort(kCrosspointLow, 32);
        revision = regs_.ReadBoardByte() >> 5;
    }
    programSlots(mode128, revision);
    // mode128_ is stored before HardwareConnected turns true, and HardwareInitialised is reset.
    // The next InitHardware therefore runs the full initialisation for this unit.
    mode128_.store(mode128, std::memory_order_release);
    HardwareInitialised.store(false);
    HardwareConnected.store(true);
    events_.Publish(UnitArrived{});
}

bool Unit::downloadDsps(bool mode128) {
    const std::string& dir = ctx_.locations.ProgramFolder;
    std::string status;
    // The && stops at the first failure, so the slave program is not sent when the master's fails.
    // status holds the message of the last download tried.
    const bool ok =
        DownloadDspProgram(usb_, dir + (mode128 ? "MasterScopeV2.ldr" : "MasterScopeV1.ldr"), kMasterDsp, status) &&
        DownloadDspProgram(usb_, dir + (mode128 ? "SlaveScopeV2.ldr" : "SlaveScopeV1.ldr"), kSlaveDsp, status);
    usb_.DownloadStatus = status;
    return ok;
}

void Unit::programSlots(bool mode128, int revision) { SendSlotRouting(regs_, mode128, revision); }

void Unit::HardwareRemoved() {
    USBDeviceName.clear();
    view_.SetStatusText(kStatusDisconnected);
    HardwareConnected.store(false);
    HardwareInitialised.store(false);
    stimulator_.SetPresent(false);
    events_.Publish(UnitRemoved{});
}

// ---- initialisation -------------------------------------------------------------------

bool Unit::InitHardware() {
    view_.StopStartupTimer();
    // Retry re-checks the flag after PumpNotices. Any other answer leaves the loop, and the next
    // line reports failure.
    while (!HardwareConnected.load()) {
        if (prompt_.message("Error", kNotConnectedText, MsgIcon::Error, MsgButtons::RetryCancel) != MsgResult::Retry)
            break;
        // The user may have plugged the unit in while the box was up.
        PumpNotices();
    }
    if (!HardwareConnected.load()) return false;
    if (HardwareInitialised.load()) return true;
    view_.StatusOn(kInitPanelText);
    view_.StatusPercent(0);
    const bool ok = initialise();
    view_.StatusOff();
    return ok;
}

std::uint32_t Unit::measureClock() {
    // The count is taken across a 100 ms sleep, and its size decides the sample rate in
    // initialise.
    regs_.SetRegister(kTargetMaster, reg::ClockCountStart, 0);
    sleeper_.sleepMs(100);
    return regs_.QueryCommand(kTargetMaster, SetRegister(reg::ClockCountStop, 0));
}

bool Unit::initialise() {
    SystemSetup& s = ctx_.setup;
    if (regs_.ReadBoardByte() == kBoardNeedsInit14) regs_.SetRegister(kTargetMaster, reg::BoardInit, 0);
    regs_.SetRegister(kTargetMaster, reg::Streaming, 0);
    regs_.WriteUnitPort(96, 16);
    regs_.WriteUnitPort(96, 32);

    const std::uint32_t count = measureClock();
    if (count == 0) {
        prompt_.message(kNoPreampCaption, kNoPreampText, MsgIcon::Error, MsgButtons::Ok);
        return false;
    }
    // Counts up to 999 give 6000, up to 1999 give 12000, up to 2999 give 24000, and higher counts
    // give 48000. A 12000 reading is measured again below.
    int rate = count <= 999 ? 6000 : count <= 1999 ? 12000 : count <= 2999 ? 24000 : 48000;
    bool reduced = false, reduced48 = false;
    if (rate == 12000) {
        regs_.WriteUnitPort(96, 16);
        regs_.WriteUnitPort(96, 16);
        // A second count above 1999 marks the 48 kHz reduced model and raises the rate; otherwise
        // the unit is the reduced model at 12000. Counts of 1500 then 2500 give reduced48 at
        // 48000.
        if (measureClock() > 1999) {
            reduced48 = true;
            rate = 48000;
        } else {
            reduced = true;
        }
    }
    dspSampleRate.store(rate);
    ReducedModel.store(reduced);
    ReducedModel48.store(reduced48);
    ctx_.dspSampleRate = rate;
    // The tables come from the constants every time, so a full unit after a reduced one
    // gets the full mapping back.
    map_ = ChannelMap::For(Mode128(), reduced || reduced48);
    view_.StatusPercent(10);

    regs_.SetRegister(kTargetMaster, reg::ClockDivider, ClockDividerValue(rate));
    regs_.SetRegister(kTargetSlave, reg::ClockDivider, ClockDividerValue(rate));

    if (!reduced && !reduced48) probePreamplifier();
    // The user's choice of preamplifier stands over the probe, on every variant.
    if (auto forced = ctx_.store.RegistryReadDword(kParametersKey, "preamptype")) {
        // Only 1 (free referencing) and 2 (not) override the probe. Other stored values leave the
        // probe's result, or on a reduced unit the setup's own value.
        if (*forced == 1 || *forced == 2) {
            s.FreeReferencing = *forced == 1 ? 1 : 0;
            ctx_.referencingKnown = true;
        }
    }
    view_.StatusPercent(20);

    ConfigureAtHardwareStart(ctx_);
    view_.StatusPercent(30);
    // After the reload, which would otherwise undo them.
    if (reduced || reduced48) limitReducedSettings();

    programmer_.ProgramAll([this](int p) { view_.StatusPercent(30 + p * 70 / 100); });
    HardwareInitialised.store(true);
    events_.Publish(UnitInitialised{});
    return true;
}

void Unit::probePreamplifier() {
    SystemSetup& s = ctx_.setup;
    const auto c = static_cast<std::size_t>(kProbeChannel);
    // Channel 4 first gets crosspoint mode 0 with full gain and filter type 2, which ProgramFilter
    // serves from the shared highpass set. It then switches to free referencing with mode 6, which
    // takes the default branch sending g on both lines.
    s.FreeReferencing = 0;
    s.mode_ch[c] = 0;
    programmer_.ProgramMode(kProbeChannel, true);
    s.gain_ch[c] = 100000;
    programmer_.ProgramGain(kProbeChannel);
    s.filter_ch[c] = 2;
    programmer_.ProgramFilter(kProbeChannel);
    s.FreeReferencing = 1;
    s.mode_ch[c] = 6;
    programmer_.ProgramMode(kProbeChannel, true);
    programmer_.SendTriggerChannel(kProbeChannel);
    sleeper_.sleepMs(1000);
    regs_.SetRegister(kTargetMaster, reg::RoutingD, 0);
    sleeper_.sleepMs(10);
    const std::uint32_t reply = regs_.QueryCommand(kTargetMaster, SetRegister(reg::RoutingE, 0));
    // After the one-second wait and the RoutingD/RoutingE exchange, a reply below 1000 is taken as
    // free referencing. Channel 4 keeps the settings written here.
    s.FreeReferencing = reply < 1000 ? 1 : 0;
    ctx_.referencingKnown = true;
}

void Unit::limitReducedSettings() {
    SystemSetup& s = ctx_.setup;
    // All four default frequencies are capped at 6000 on both reduced variants. The per-channel
    // rewrite below runs only on the 48 kHz variant.
    for (std::uint16_t* f : {&s.default_filtfreq1_hp, &s.default_filtfreq2_hp, &s.default_filtfreq1_lp,
                             &s.default_filtfreq2_lp})
        *f = std::min(*f, kReducedFilterLimit);
    if (ReducedModel48.load()) {
        if (s.default_filtresp_hp == 1) s.default_filtresp_hp = 2;
        const int channels = std::min<int>(static_cast<int>(s.ChannelCount), kMaxChannels);
        for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c) {
            // Filter types 0 and 1 become custom type 5 with response 0, kind 1, first frequency
            // 6000 and ripple 0.1, and then pass through the caps below.
            if (s.filter_ch[c] == 0 || s.filter_ch[c] == 1) {
                s.filter_ch[c] = 5;
                s.filtresp_ch[c] = 0;
                s.filtkind_ch[c] = 1;
                s.filtfreq1_ch[c] = kReducedFilterLimit;
                s.filtfreq2_ch[c] = 0;
                s.filtripple_ch[c] = 0.1;
            }
            if (s.filter_ch[c] != 5) continue;
            // Response 1 becomes response 2 with its second frequency at 6000. Response 2 keeps
            // its second frequency up to 6000. Response 0 has its first frequency capped.
            if (s.filtresp_ch[c] == 1) {
                s.filtresp_ch[c] = 2;
                s.filtfreq2_ch[c] = kReducedFilterLimit;
            } else if (s.filtresp_ch[c] == 2) {
                s.filtfreq2_ch[c] = std::min(s.filtfreq2_ch[c], kReducedFilterLimit);
            }
            if (s.filtresp_ch[c] == 0) s.filtfreq1_ch[c] = std::min(s.filtfreq1_ch[c], kReducedFilterLimit);
        }
    }
    ApplyDefaultFilterDesigns(ctx_);
}

// ---- what the settings code asks of the unit -----------------------------------------

bool Unit::IdentifyTracker(const SystemSetup& setup) {
    if (!HardwareConnected.load()) return false;
    TrackerBoardInfo info;
    const bool answered = zorv::IdentifyTracker(regs_, sleeper_, info);
    // The board info is stored even when nothing answered. In that case the board type is 0,
    // aspect correction is on, and no settings or colour map are sent.
    tracker_ = info;
    ctx_.trackerBoardType = answered ? info.identity.boardType : 0;
    ctx_.trackerAspectCorrection = answered ? info.identity.aspectCorrection : true;
    if (!answered) return false;
    SendTrackerSettings(regs_, sleeper_, setup, tracker_);
    SendColourMap(regs_, sleeper_, setup, tracker_);
    return true;
}

std::optional<std::uint32_t> Unit::LoadedChannelCount() const {
    if (!HardwareConnected.load()) return std::nullopt;
    return Mode128() ? 128u : 64u;
}

bool Unit::ProbeStimulator() {
    // Every hardware set-up loads the stimulator's start-up image before asking whether one
    // answers; a unit that went away answers nothing and so has none.
    if (!HardwareConnected.load()) {
        stimulator_.SetPresent(false);
        return false;
    }
    return stimulator_.Startup(StimulatorImage());
}

}  // namespace zorv
