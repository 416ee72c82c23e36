#pragma once
// What the setup operations work on: the one SystemSetup and the parts of the program
// around it (locations, the settings store, the unit, the filter designer). The
// application object owns all of them; this only refers to them. Main thread only.

#include "dsp/iir_designer.h"
#include "platform/locations.h"
#include "platform/settings_store.h"
#include "settings/system_setup.h"

#include <optional>
#include <string>

namespace zorv {

enum class DefaultDesign { Highpass, Lowpass };

// Receives the two default designs (hardware filter selections 2 and 3).
class FilterDesigner {
public:
    virtual ~FilterDesigner();
    virtual void DesignDefault(DefaultDesign which, const FilterDesignRequest& request) = 0;
};

// The unit, as the settings code needs it. Without a unit every call answers "nothing
// there" (NoSetupHardware).
class SetupHardware {
public:
    virtual ~SetupHardware();
    // Asks the tracker board to identify itself and, when one answers, programs the
    // tracker settings and colour map into it. True when a board answered.
    virtual bool IdentifyTracker(const SystemSetup& setup) = 0;
    // The channel mode the unit's DSP programs were loaded in; nothing while no unit is up.
    virtual std::optional<std::uint32_t> LoadedChannelCount() const = 0;
    virtual bool Initialised() const = 0;
    // Starts the peripheral bus with every digital output off.
    virtual void StartPeripheralBus() = 0;
    // True when a stimulator answered the presence probe.
    virtual bool ProbeStimulator() = 0;
    virtual void WriteDigitalOutputs(std::uint16_t state) = 0;
    // Register 0x20: 0 thresholded, 1 continuous.
    virtual void SendAudioMode(std::uint16_t mode) = 0;
};

class NoSetupHardware : public SetupHardware {
public:
    bool IdentifyTracker(const SystemSetup&) override { return false; }
    std::optional<std::uint32_t> LoadedChannelCount() const override { return std::nullopt; }
    bool Initialised() const override { return false; }
    void StartPeripheralBus() override {}
    bool ProbeStimulator() override { return false; }
    void WriteDigitalOutputs(std::uint16_t) override {}
    void SendAudioMode(std::uint16_t) override {}
};

struct SetupContext {
    SystemSetup& setup;
    Locations& locations;
    SettingsStore& store;
    SetupHardware* hardware;  // never null; NoSetupHardware while there is no unit
    FilterDesigner* designer = nullptr;
    // Sample rate of every filter design: the unit's measured clock, 48 kHz until known.
    double dspSampleRate = 48000.0;
    // Version text for trial headers; the main window sets the program's own when first shown.
    std::string swVersion = "4.00a";
    // False until the referencing kind is known from the preamplifier or the user's choice;
    // until then a load adopts the file's kind and converts nothing.
    bool referencingKnown = false;
    // Set by the configuration file reader.
    std::uint16_t div10 = 1;
    int trackerBoardType = 0;
    // Whether the identified board squeezes x (every board but one), so positions are
    // stretched back; true while no board has told otherwise.
    bool trackerAspectCorrection = true;
};

}  // namespace zorv
