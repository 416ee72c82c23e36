#pragma once
// The acquisition unit as the program sees it: the device component and the command
// layer over one library, the hardware state, the arrival and removal handlers (firmware
// and DSP downloads, slot routing) and the hardware initialisation (clock, variant,
// preamplifier, configuration, peripherals, channels). The main window, zorv and the
// recording code share the one instance the application owns.

#include "device/channel_program.h"
#include "device/scope_stream.h"
#include "device/stimulator_port.h"
#include "device/tracker_port.h"
#include "hardware/readslot.h"
#include "hardware/sleeper.h"
#include "tracker/tracker_board.h"
#include "hardware/usb_component.h"
#include "platform/event_bus.h"
#include "platform/prompt.h"
#include "settings/setup_context.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace zorv {

// What the unit's handlers show. Main thread.
class UnitView {
public:
    virtual ~UnitView();
    virtual void SetStatusText(const std::string& text) = 0;
    // The message panel of long operations with its progress bar (0..100).
    virtual void StatusOn(const std::string& text) = 0;
    virtual void StatusPercent(int percent) = 0;
    virtual void StatusOff() = 0;
    // The start-up timer that runs the first initialisation; stopped by every initialisation.
    virtual void StopStartupTimer() {}
};

// What the unit announces on the event bus (main thread).
struct UnitArrived {};      // the acquisition firmware is up with its DSP programs
struct UnitRemoved {};      // the unit went away
struct UnitInitialised {};  // the hardware initialisation has succeeded

// A view that shows nothing (command line, tests).
class SilentUnitView : public UnitView {
public:
    void SetStatusText(const std::string&) override {}
    void StatusOn(const std::string&) override {}
    void StatusPercent(int) override {}
    void StatusOff() override {}
};

inline constexpr const char* kStatusLoader = "ZorvUSB loader";
inline constexpr const char* kStatusConnected = "ZorvUSB hardware connected";
inline constexpr const char* kStatusDisconnected = "ZorvUSB hardware disconnected";
inline constexpr const char* kNotConnectedText = "ZorvUSB hardware not connected.";
inline constexpr const char* kNoPreampCaption = "ZorvUSB hardware problem";
inline constexpr const char* kNoPreampText =
    "No data coming from preamp.  Switch off preamp\r\nand system unit, check connections, then turn\r\non preamp "
    "followed by system unit.";
inline constexpr const char* kInitPanelText = "Initializing zorvUSB hardware, please wait...";

class Unit final : public SetupHardware {
public:
    // Main thread. Takes over ctx.hardware and ctx.designer for its lifetime; everything
    // passed in must outlive it.
    Unit(UsbLibrary& library, SetupContext& ctx, Prompt& prompt, Sleeper& sleeper, UnitView& view, EventBus& events);
    ~Unit() override;
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    // Main thread. Opens the unit if it is there (the arrival handler runs then); a unit
    // plugged in later arrives through the notices.
    bool Open();
    // Main thread. Runs the handlers of queued device notices.
    void PumpNotices() { usb_.PumpNotices(); }

    // Main thread. The handlers of the device component's arrival and removal events.
    void HardwareArrived();
    void HardwareRemoved();
    // Main thread. True when the unit is connected and initialised; runs the
    // initialisation when it has not run since the unit arrived.
    bool InitHardware();

    // Hardware state. Written on the main thread; read from any thread.
    std::atomic<bool> HardwareConnected{false};
    std::atomic<bool> HardwareInitialised{false};
    std::atomic<int> dspSampleRate{48000};
    std::atomic<bool> ReducedModel{false};
    std::atomic<bool> ReducedModel48{false};
    // Main thread: the name the unit reported last.
    std::string USBDeviceName;

    // The DSP programs' channel mode while connected.
    bool Mode128() const { return mode128_.load(std::memory_order_acquire); }
    bool StimulatorPresent() const { return stimulator_.Present(); }
    // The stimulator fitted in the unit: every sequence sent to it goes through here.
    StimulatorController& stimulator() { return stimulator_; }
    const TrackerBoardInfo& Tracker() const { return tracker_; }
    // The tracker board for the set-up dialog and the tracker display (main thread).
    TrackerPort& trackerPort() { return trackerPort_; }
    // The DSP word for the number of tracked spots (main thread).
    void SendTrackedSpots(int spots) {
        if (HardwareConnected.load())
            regs_.SetRegister(kTargetMaster, spots == 1 || spots == 2 ? reg::SpotsTwo : reg::SpotsFour, 0);
    }
    // Slot and word position of every channel as the unit is now (main thread).
    const ChannelMap& Channels() const { return map_; }

    TComponentUSB& usb() { return usb_; }
    UnitRegisters& registers() { return regs_; }
    ChannelProgrammer& programmer() { return programmer_; }
    // The oscilloscope's words and frames.
    ScopeWords& scope() { return scope_; }
    const std::string& DownloadStatus() const { return usb_.DownloadStatus; }

    // SetupHardware (main thread).
    bool IdentifyTracker(const SystemSetup& setup) override;
    std::optional<std::uint32_t> LoadedChannelCount() const override;
    bool Initialised() const override { return HardwareInitialised.load(std::memory_order_acquire); }
    void StartPeripheralBus() override { regs_.StartBus(); }
    bool ProbeStimulator() override;
    void WriteDigitalOutputs(std::uint16_t state) override { regs_.WriteDigitalOutputs(state); }
    void SendAudioMode(std::uint16_t mode) override { regs_.SetRegister(kTargetMaster, reg::ContAudio, mode); }

private:
    bool downloadDsps(bool mode128);
    void programSlots(bool mode128, int revision);
    std::uint32_t measureClock();
    bool initialise();
    void probePreamplifier();
    void limitReducedSettings();

    SetupContext& ctx_;
    Prompt& prompt_;
    Sleeper& sleeper_;
    UnitView& view_;
    EventBus& events_;
    SetupHardware* previousHardware_;
    FilterDesigner* previousDesigner_;
    TComponentUSB usb_;
    UnitRegisters regs_;
    CoefficientSets sets_;
    ChannelMap map_;
    ChannelProgrammer programmer_;
    ScopeWords scope_{regs_, map_};
    std::atomic<bool> mode128_{false};
    UnitStimulatorPort stimulatorPort_{regs_};
    StimulatorController stimulator_{stimulatorPort_, sleeper_};
    TrackerBoardInfo tracker_;
    UnitTrackerPort trackerPort_{regs_, sleeper_, tracker_, HardwareConnected};
};

}  // namespace zorv
