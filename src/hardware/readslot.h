#pragma once
// The command layer of the unit: target selection, command words, queries, the
// channel-to-slot table, the emulated peripheral bus (digital I/O, stimulator, tracker
// byte channel) and the value encodings of the register catalogue.

#include "hardware/unit_requests.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zorv {

class TComponentUSB;

// ---- channel to slot --------------------------------------------------------------

inline constexpr int kChannelTableEntries = 320;
inline constexpr int kReducedTableStart = 256;
using ChannelTable = std::array<std::uint16_t, kChannelTableEntries>;

// The table as the unit is built: entries mode*128 + channel (mode 0: 64 channels,
// 1: 128 channels) give the slot 1..16; 256..319 the slots of the reduced variants.
const ChannelTable& ChannelDspTableConstants();

// The table to use for a unit: a fresh copy of the constants, with the reduced variants'
// slots over the current mode's channels 0..63 when the unit is a reduced variant.
ChannelTable SelectChannelDspTable(bool mode128, bool reducedVariant);

// Index 0..7 of a channel inside its slot.
int chanInSlot(int channel, bool mode128, bool reducedVariant);

// ---- register value encodings (class 0x80 unless noted) -------------------------

namespace reg {
inline constexpr unsigned SweepRate = 0x00, TriggerChannel = 0x02, RoutingA = 0x04, RoutingB = 0x05,
                          RoutingC = 0x06, ArrivalDone = 0x07, TriggerThreshold = 0x08, ScopeReady = 0x09,
                          ScopeChannel = 0x0A, TriggerMode = 0x0B, Gain = 0x0C, Filter = 0x0D, Notch = 0x0E,
                          StreamFormat = 0x0F, Streaming = 0x10, InputMode = 0x11, GainDiv10 = 0x12,
                          DisplayMode = 0x13, BoardInit = 0x14, SpotsTwo = 0x15, SpotsFour = 0x16, HighHalf = 0x17,
                          ClockCountStart = 0x18, ClockCountStop = 0x19, TriggerPoint = 0x1A, ClockDivider = 0x1B,
                          RawRate24k = 0x1C, StimGate = 0x1D, SyncOutput = 0x1E, SyncPeriod = 0x1F,
                          ContAudio = 0x20, RoutingD = 0x21, RoutingE = 0x22, AfterGain31 = 0x23;
}  // namespace reg

// Register 0x00: sweep rate index s: 2 or 3 -> 1, 4 -> 2, otherwise s.
std::uint16_t SweepRateValue(int s);
// Register 0x02: 0 without a trigger channel, else 0x1000 + position.
std::uint16_t TriggerChannelValue(std::optional<int> position);
// Register 0x0A: display channel i (0..9) with its position, or only i * 0x100 when unused.
std::uint16_t ScopeChannelValue(int i, std::optional<int> position);

enum class TriggerChoice { FreeRunning, Channel, External, Stimulator };
// Register 0x0B.
std::uint16_t TriggerModeValue(TriggerChoice choice, int extinEdge, int extinBit, int extinPort, int trigSlope);
// Register 0x0C: chanInSlot * 0x1000 + gain / 100 (gain limited to what the field holds).
std::uint16_t GainValue(int slotIndex, std::int64_t gain);
// Register 0x0D: chanInSlot * 0x1000 + 0x10 unless the DC block value is 1 + filter type.
std::uint16_t FilterValue(int slotIndex, int dcBlock, int filterType);
// Register 0x0E: 0 for 50 Hz, otherwise 2.
std::uint16_t NotchValue(int notchFrequency);
// Register 0x11: chanInSlot * 0x1000 + 1 when the input mode is 2.
std::uint16_t InputModeValue(int slotIndex, int inputMode);
// Register 0x13: chanInSlot * 0x1000 + display mode.
std::uint16_t DisplayModeValue(int slotIndex, int displayMode);
// Register 0x1B: 7 at 6 kHz, 3 at 12 kHz, 0 otherwise.
std::uint16_t ClockDividerValue(int dspSampleRate);
// Register 0x23 after the gain of channel 31.
std::uint16_t AfterGain31Value(int slotIndex);

// The words after register 0x0D: twelve coefficients as 0x17 + 0x85 pairs and the final
// coefficient as 0x17 + 0x86. q is chanInSlot mod 2 on reduced variants, else channel mod 2.
std::vector<std::uint32_t> CoefficientWords(int slotIndex, int channel, bool reducedVariant,
                                            const std::array<float, 12>& coefficients, float finalCoefficient);

// Synchronisation output: 0x17 (high half), 0x1F (low half), 0x1E = 1. Nothing when the
// rate gives no period (rate not positive, or a period below one sample).
std::optional<std::array<std::uint32_t, 3>> SyncOutputWords(int dspSampleRate, double syncRate);

// ---- the command layer ------------------------------------------------------------

// Sends commands, queries and bus operations. Any thread: every operation is one
// transaction on the unit, so the selection of one never routes the word of another.
class UnitRegisters {
public:
    // hardwareConnected gates the bus: without it writes are dropped and reads give 0.
    UnitRegisters(TComponentUSB& usb, const std::atomic<bool>& hardwareConnected);
    UnitRegisters(const UnitRegisters&) = delete;
    UnitRegisters& operator=(const UnitRegisters&) = delete;

    // Select, word, release.
    void SendCommand(std::uint16_t target, std::uint32_t word);
    // Select, every word, release.
    void SendCommands(std::uint16_t target, std::span<const std::uint32_t> words);
    // Select and every word, leaving the target selected (the arrival's slot routing).
    void SendCommandsUnreleased(std::uint16_t target, std::span<const std::uint32_t> words);
    // Select, word, release, select, read the 4-byte reply (the selection stays).
    std::uint32_t QueryCommand(std::uint16_t target, std::uint32_t word);
    void SetRegister(std::uint16_t target, unsigned reg, std::uint32_t value) {
        SendCommand(target, zorv::SetRegister(reg, value));
    }

    // The unit's byte ports (request 0xB6): crosspoint switches, initialisation strobes.
    void WriteUnitPort(std::uint16_t port, std::uint8_t value);
    // The board byte (request 0xB3); 0 when the unit does not answer.
    std::uint8_t ReadBoardByte();

    // Peripheral bus ports: 4, 5, 7, 8, 15 and 128 + r.
    void PortWrite(int port, std::uint16_t value);
    std::uint16_t PortRead(int port);
    void BusAddressWrite(int address, std::uint16_t value);
    std::uint16_t BusAddressRead(int address);

    // The 16-bit digital I/O word in one transaction (outputs high byte 9..16, low 1..8).
    void WriteDigitalOutputs(std::uint16_t word);
    std::uint16_t ReadDigitalInputs();

    // Bus start-up: port 4 <- 0, port 5 <- 0 (all outputs off).
    void StartBus();

    TComponentUSB& usb() { return usb_; }

private:
    void busWrite(unsigned reg, std::uint16_t value);
    std::uint16_t busRead(unsigned reg);

    TComponentUSB& usb_;
    const std::atomic<bool>& connected_;
    // Port state, changed only inside a transaction.
    std::uint8_t latchedLow_ = 0;
    std::uint8_t savedLow_ = 0;
    int busAddress_ = 0;
};

}  // namespace zorv
