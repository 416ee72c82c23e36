/*
 * Turns the unit's channel, trigger, gain, filter and sync settings into 16-bit field values and
 * 32-bit command words, and sends them through TComponentUSB vendor requests. The free functions
 * are pure encoders. UnitRegisters carries their words: it selects a target, sends each word as
 * four little-endian bytes, and releases the selection. It also maps numbered ports onto reads and
 * writes of bus registers on the master target; ports 4 and 5 share a latched or saved low byte,
 * so the order of port calls matters.
 */
#include "hardware/readslot.h"

#include "hardware/usb_component.h"
#include "platform/text.h"

#include <bit>
#include <cmath>

namespace zorv {

namespace {

// Each entry serves four consecutive channels in 64-channel mode; kSlotsReduced fills the reduced
// block the same way.
constexpr std::uint16_t kSlots64[16] = {15, 16, 7, 8, 13, 14, 5, 6, 11, 12, 3, 4, 9, 10, 1, 2};
constexpr std::uint16_t kSlotsReduced[16] = {16, 15, 8, 7, 14, 13, 6, 5, 12, 11, 4, 3, 10, 9, 2, 1};
// Slot position by channel % 4 in the reduced variant.
constexpr int kReducedIndex[4] = {2, 0, 3, 1};

// Puts the low four bits of the slot index into bits 12 to 15; slot 3 gives 0x3000 and slot 17
// gives 0x1000.
std::uint16_t field12(int slotIndex) { return static_cast<std::uint16_t>((slotIndex & 0xF) * 0x1000); }

}  // namespace

// Built once: entries 0..63 for 64-channel mode, 128..255 for 128-channel mode, and 64
// reduced-variant entries at kReducedTableStart.
const ChannelTable& ChannelDspTableConstants() {
    static const ChannelTable table = [] {
        ChannelTable t{};
        for (int c = 0; c < 64; ++c) t[static_cast<std::size_t>(c)] = kSlots64[c / 4];
        for (int c = 0; c < 128; ++c) {
            const int g = c / 8;
            // Example: channel 0 gives 8, channel 4 gives 16, channel 16 (g = 2) gives 7, and
            // channel 127 (g = 15) gives 16 - 7 = 9.
            t[static_cast<std::size_t>(128 + c)] = static_cast<std::uint16_t>((c % 8 < 4 ? 8 : 16) - g / 2);
        }
        for (int c = 0; c < 64; ++c) t[static_cast<std::size_t>(kReducedTableStart + c)] = kSlotsReduced[c / 4];
        return t;
    }();
    return table;
}

ChannelTable SelectChannelDspTable(bool mode128, bool reducedVariant) {
    ChannelTable t = ChannelDspTableConstants();
    // The reduced variant copies its 64 entries over the start of the active mode's block, 0..63
    // or 128..191; the rest stays unchanged.
    if (reducedVariant) {
        const std::size_t base = mode128 ? 128 : 0;
        for (std::size_t c = 0; c < 64; ++c) t[base + c] = t[kReducedTableStart + c];
    }
    return t;
}

int chanInSlot(int channel, bool mode128, bool reducedVariant) {
    // Example: channel 13 is 1 + 4 * 1 = 5 in 128-channel mode and 1 in 64-channel mode. Negative
    // channels give 0.
    if (channel < 0) return 0;
    if (reducedVariant && channel < 64) return kReducedIndex[channel % 4];
    if (mode128) return channel % 4 + 4 * ((channel / 8) % 2);
    return channel % 4;
}

std::uint16_t SweepRateValue(int s) {
    // Values 2 and 3 both map to 1 and 4 maps to 2; every other value passes through.
    if (s == 2 || s == 3) return 1;
    if (s == 4) return 2;
    return static_cast<std::uint16_t>(s);
}

std::uint16_t TriggerChannelValue(std::optional<int> position) {
    // Position 5 gives 0x1005 and no position gives 0; only the low 12 bits of the position fit.
    return position ? static_cast<std::uint16_t>(0x1000 + (*position & 0xFFF)) : 0;
}

std::uint16_t ScopeChannelValue(int i, std::optional<int> position) {
    // Index in the high byte, position in the low byte: i = 2 with position 7 gives 0x0207.
    const int base = (i & 0xFF) * 0x100;
    return static_cast<std::uint16_t>(position ? base + (*position & 0xFF) : base);
}

std::uint16_t TriggerModeValue(TriggerChoice choice, int extinEdge, int extinBit, int extinPort, int trigSlope) {
    // Any choice not named below encodes as 1.
    int m = 1;
    if (choice == TriggerChoice::FreeRunning) m = 0;
    if (choice == TriggerChoice::External) m = 2;
    if (choice == TriggerChoice::Stimulator) m = 3;
    if (choice == TriggerChoice::External) {
        // Example: edge 1, bit 3, port 1 gives 2 + 16 + 768 + 2048 - 8192 = -5358, kept to 16 bits
        // as 0xEB12.
        const std::int64_t tail = 256LL * extinBit + 2048LL * extinPort - 8192;
        return static_cast<std::uint16_t>((m + 16LL * extinEdge + tail) & 0xFFFF);
    }
    // Slope -1 sets 0x10.
    return static_cast<std::uint16_t>(m + (trigSlope == -1 ? 0x10 : 0));
}

std::uint16_t GainValue(int slotIndex, std::int64_t gain) {
    // The field holds gain / 100 in 12 bits; a larger gain would overwrite the slot index.
    std::int64_t g = gain / 100;
    if (g < 0) g = 0;
    if (g > 0xFFF) g = 0xFFF;
    return static_cast<std::uint16_t>(field12(slotIndex) + g);
}

std::uint16_t FilterValue(int slotIndex, int dcBlock, int filterType) {
    // Any dcBlock other than 1 sets 0x10; the filter type takes the low four bits.
    return static_cast<std::uint16_t>(field12(slotIndex) + (dcBlock != 1 ? 0x10 : 0) + (filterType & 0xF));
}

// 50 gives 0; any other frequency gives 2.
std::uint16_t NotchValue(int notchFrequency) { return notchFrequency == 50 ? 0 : 2; }

std::uint16_t InputModeValue(int slotIndex, int inputMode) {
    return static_cast<std::uint16_t>(field12(slotIndex) + (inputMode == 2 ? 1 : 0));
}

std::uint16_t DisplayModeValue(int slotIndex, int displayMode) {
    return static_cast<std::uint16_t>(field12(slotIndex) + (displayMode & 0xFFF));
}

std::uint16_t ClockDividerValue(int dspSampleRate) {
    // Only 6000 and 12000 have dividers; any other rate gives 0.
    if (dspSampleRate == 6000) return 7;
    if (dspSampleRate == 12000) return 3;
    return 0;
}

// Value 1 in the field of slot % 16.
std::uint16_t AfterGain31Value(int slotIndex) { return static_cast<std::uint16_t>(field12(slotIndex % 16) + 1); }

std::vector<std::uint32_t> CoefficientWords(int slotIndex, int channel, bool reducedVariant,
                                            const std::array<float, 12>& coefficients, float finalCoefficient) {
    // Each coefficient takes two words: its high 16 bits in the HighHalf register, then a command
    // carrying the low 16 bits. 12 coefficients plus the final one give 26 words.
    std::vector<std::uint32_t> words;
    words.reserve(26);
    // q picks one of two interleaved places: the slot's parity in the reduced variant, the
    // channel's parity otherwise.
    const int q = reducedVariant ? slotIndex % 2 : channel % 2;
    for (int i = 0; i < 12; ++i) {
        const auto bits = std::bit_cast<std::uint32_t>(coefficients[static_cast<std::size_t>(i)]);
        words.push_back(SetRegister(reg::HighHalf, bits >> 16));
        // Example: slot 5, channel 2, not reduced: q = 0, and coefficient 3 goes to 24 * 2 + 6 =
        // 54.
        words.push_back(CommandWord(kClassCoefficient, static_cast<unsigned>(24 * (slotIndex / 2) + 2 * i + q),
                                    bits & 0xFFFF));
    }
    const auto bits = std::bit_cast<std::uint32_t>(finalCoefficient);
    words.push_back(SetRegister(reg::HighHalf, bits >> 16));
    words.push_back(CommandWord(kClassFinalCoefficient, static_cast<unsigned>(slotIndex), bits & 0xFFFF));
    return words;
}

std::optional<std::array<std::uint32_t, 3>> SyncOutputWords(int dspSampleRate, double syncRate) {
    // !(syncRate > 0) also rejects NaN.
    if (!(syncRate > 0) || dspSampleRate <= 0) return std::nullopt;
    // Samples per sync cycle, rounded half to even; the register holds half of it. Example: 12000
    // / 10 = 1200 gives a period of 600.
    const double full = roundHalfEven(dspSampleRate / syncRate);
    // Fewer than two samples per cycle would give a period of 0, so no words are produced.
    if (!(full >= 2)) return std::nullopt;
    // At 2 * 0xFFFFFFFF or more, the period is pinned at 0xFFFFFFFF.
    const std::uint64_t period = full >= 8589934590.0 ? 0xFFFFFFFFull : static_cast<std::uint64_t>(full) / 2;
    return std::array<std::uint32_t, 3>{SetRegister(reg::HighHalf, static_cast<std::uint32_t>(period >> 16)),
                                        SetRegister(reg::SyncPeriod, static_cast<std::uint32_t>(period & 0xFFFF)),
                                        SetRegister(reg::SyncOutput, 1)};
}

// ---- UnitRegisters -----------------------------------------------------------------

UnitRegisters::UnitRegisters(TComponentUSB& usb, const std::atomic<bool>& hardwareConnected)
    : usb_(usb), connected_(hardwareConnected) {}

namespace {

// The word goes out low byte first as a 4-byte command request.
void sendWord(TComponentUSB& usb, std::uint32_t word) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                               static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
    usb.VendorWrite(kReqCommand, 0, 0, b, 4);
}

// Selecting is a request with no data, with the target in its value field.
void select(TComponentUSB& usb, std::uint16_t target) { usb.VendorWrite(kReqSelectTarget, target, 0, nullptr, 0); }

}  // namespace

void UnitRegisters::SendCommand(std::uint16_t target, std::uint32_t word) {
    SendCommands(target, std::span<const std::uint32_t>(&word, 1));
}

// Works as SendCommands does but leaves the target selected after the last word.
void UnitRegisters::SendCommandsUnreleased(std::uint16_t target, std::span<const std::uint32_t> words) {
    TComponentUSB::Transaction guard(usb_);
    select(usb_, target);
    for (std::uint32_t w : words) sendWord(usb_, w);
}

void UnitRegisters::SendCommands(std::uint16_t target, std::span<const std::uint32_t> words) {
    TComponentUSB::Transaction guard(usb_);
    select(usb_, target);
    for (std::uint32_t w : words) sendWord(usb_, w);
    // Releases the selection so that later requests do not reach this target.
    select(usb_, kTargetRelease);
}

// Sends the word, releases and reselects the target, then reads four little-endian bytes back. A
// short read returns 0, which looks the same as a real 0.
std::uint32_t UnitRegisters::QueryCommand(std::uint16_t target, std::uint32_t word) {
    TComponentUSB::Transaction guard(usb_);
    select(usb_, target);
    sendWord(usb_, word);
    select(usb_, kTargetRelease);
    select(usb_, target);
    std::uint8_t b[4];
    if (usb_.VendorRead(kReqCommand, 0, 0, b, 4) != 4) return 0;
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

void UnitRegisters::WriteUnitPort(std::uint16_t port, std::uint8_t value) {
    usb_.VendorWrite(kReqPortWrite, port, 0, &value, 1);
}

std::uint8_t UnitRegisters::ReadBoardByte() {
    std::uint8_t b = 0;
    // b starts at 0, so 0 comes back unless the read fills it.
    usb_.VendorRead(kReqBoardByte, 0, 0, &b, 1);
    return b;
}

void UnitRegisters::busWrite(unsigned reg, std::uint16_t value) {
    // With no hardware connected, writes are dropped and reads give 0.
    if (!connected_.load(std::memory_order_acquire)) return;
    // A bus write leaves the selection in place, as the unit's firmware expects.
    select(usb_, kTargetMaster);
    sendWord(usb_, CommandWord(kClassBusWrite, reg, value));
}

std::uint16_t UnitRegisters::busRead(unsigned reg) {
    if (!connected_.load(std::memory_order_acquire)) return 0;
    return static_cast<std::uint16_t>(QueryCommand(kTargetMaster, CommandWord(kClassBusRead, reg, 0)) & 0xFFFF);
}

// Maps numbered ports onto bus registers. Port 4 only latches a low byte, port 5 writes that byte
// with its own high byte to register 2, and port 7 only stores a bus address. Port 8 accesses
// register 2 * address + 16, port 15 register 8, and ports 128..255 register port - 128; other
// ports are ignored.
void UnitRegisters::PortWrite(int port, std::uint16_t value) {
    TComponentUSB::Transaction guard(usb_);
    switch (port) {
    case 4: latchedLow_ = static_cast<std::uint8_t>(value); break;
    // Example: a latched 0x34 and a value of 0x12 write 0x1234 to register 2.
    case 5: busWrite(2, static_cast<std::uint16_t>((value & 0xFF) * 256 + latchedLow_)); break;
    case 7: busAddress_ = value; break;
    // Bus address 3 writes register 22.
    case 8: busWrite(static_cast<unsigned>(2 * busAddress_ + 16), value); break;
    case 15: busWrite(8, value); break;
    default:
        if (port >= 128 && port < 256) busWrite(static_cast<unsigned>(port - 128), value);
        break;
    }
}

std::uint16_t UnitRegisters::PortRead(int port) {
    TComponentUSB::Transaction guard(usb_);
    switch (port) {
    case 4: return savedLow_;
    // Reading port 5 saves the low byte for a later port 4 read, which returns it without touching
    // the bus.
    case 5: {
        const std::uint16_t v = busRead(2);
        savedLow_ = static_cast<std::uint8_t>(v & 0xFF);
        return static_cast<std::uint16_t>(v >> 8);
    }
    case 8: return busRead(static_cast<unsigned>(2 * busAddress_ + 16));
    case 15: return busRead(8);
    default:
        if (port >= 128 && port < 256) return busRead(static_cast<unsigned>(port - 128));
        return 0;
    }
}

void UnitRegisters::BusAddressWrite(int address, std::uint16_t value) {
    TComponentUSB::Transaction guard(usb_);
    // Both accesses sit inside one transaction, so the address and the data access go out
    // together.
    PortWrite(7, static_cast<std::uint16_t>(address));
    PortWrite(8, value);
}

std::uint16_t UnitRegisters::BusAddressRead(int address) {
    TComponentUSB::Transaction guard(usb_);
    PortWrite(7, static_cast<std::uint16_t>(address));
    return PortRead(8);
}

void UnitRegisters::WriteDigitalOutputs(std::uint16_t word) {
    TComponentUSB::Transaction guard(usb_);
    PortWrite(4, word & 0xFF);
    PortWrite(5, static_cast<std::uint16_t>(word >> 8));
}

std::uint16_t UnitRegisters::ReadDigitalInputs() {
    TComponentUSB::Transaction guard(usb_);
    // Port 5 must be read first: it fetches register 2 and saves the low byte that port 4 then
    // returns. The opposite order would return the byte saved by an earlier read.
    const std::uint16_t high = PortRead(5);
    return static_cast<std::uint16_t>(high << 8 | PortRead(4));
}

// Clears all digital outputs by writing 0 to bus register 2.
void UnitRegisters::StartBus() { WriteDigitalOutputs(0); }

}  // namespace zorv
