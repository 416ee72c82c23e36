#pragma once
// The unit as recording control needs it. The hardware layer implements it over the
// device component and the register interface; tests can too. Main thread only, except
// where a method says otherwise.

#include "packets/raw_packet.h"
#include "hardware/usb_component.h"

#include <cstdint>

namespace zorv {

class RecordingUnit {
public:
    virtual ~RecordingUnit();
    // Brings the unit up if it is not yet (firmware, DSP programs, initialisation). False
    // when there is no usable unit; the unit layer has already told the user why.
    virtual bool InitHardware() = 0;
    virtual TComponentUSB& usb() = 0;
    // One command word to a target, as one transaction. Any thread.
    virtual void SendCommand(std::uint16_t target, std::uint32_t word) = 0;
    // Digital input lines 16..1 through the peripheral bus (the remote-start watch).
    virtual std::uint16_t ReadDigitalInputs() = 0;
    // The measured sample clock, for the synchronisation output.
    virtual int DspSampleRate() const = 0;
    // Where each channel's sample sits in a packet, for the variant that is up.
    virtual ChannelPositionTable PositionTable() const { return {}; }
    // A pattern or pulse the user started runs now: its pulses are logged with the trial.
    virtual bool StimulatorRunning() const { return false; }
    // A reduced hardware variant (its converter range differs).
    virtual bool ReducedVariant() const { return false; }

    // The stream's register words around a recording: BeginStreaming switches the unit to
    // the packet stream in `format` (the 24 kHz rate in 64-channel mode); EndStreaming,
    // after the thread stopped, puts the rate back; CancelStreaming undoes a start that
    // failed. Main thread.
    void BeginStreaming(const StreamFormat& format);
    void EndStreaming();
    void CancelStreaming();
    // Register 0x1E = 0: the synchronisation output off.
    void SendSyncOutputOff();

private:
    bool rate24k_ = false;
};

}  // namespace zorv
