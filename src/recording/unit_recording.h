/*
 * Adapts the program's Unit to the RecordingUnit interface that recording control uses. Each
 * override forwards to the unit itself, its register block, its channel table or its stimulator,
 * so recording control reaches the hardware without depending on Unit directly.
 */
#pragma once
// The program's unit as recording control sees it. Main thread only, except SendCommand.

#include "device/unit.h"
#include "recording/recording_unit.h"

namespace zorv {

class UnitForRecording final : public RecordingUnit {
public:
    explicit UnitForRecording(Unit& unit) : unit_(unit) {}
    bool InitHardware() override { return unit_.InitHardware(); }
    TComponentUSB& usb() override { return unit_.usb(); }
    void SendCommand(std::uint16_t target, std::uint32_t word) override { unit_.registers().SendCommand(target, word); }
    std::uint16_t ReadDigitalInputs() override { return unit_.registers().ReadDigitalInputs(); }
    int DspSampleRate() const override { return unit_.dspSampleRate.load(); }
    // Returns the channel table's position table by value, so the caller gets its own copy.
    ChannelPositionTable PositionTable() const override { return unit_.Channels().positions; }
    bool StimulatorRunning() const override { return unit_.stimulator().Running(); }
    bool ReducedVariant() const override { return unit_.ReducedModel.load(); }

private:
    // Held by reference, so the Unit must outlive this adapter.
    Unit& unit_;
};

}  // namespace zorv
