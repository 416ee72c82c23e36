#pragma once
// The unit's vendor requests, command targets and the 32-bit command word.

#include <cstdint>

namespace zorv {

// Vendor requests (all with index 0).
inline constexpr std::uint8_t kReqWriteInternal = 0xA0;  // controller memory; 0xE600 holds/releases the CPU
inline constexpr std::uint8_t kReqWriteExternal = 0xA3;  // external memory, through the loader firmware
inline constexpr std::uint8_t kReqFirmwareReady = 0xB0;  // value 0, then 0xC2, after the firmware arrived
inline constexpr std::uint8_t kReqBoardByte = 0xB3;      // IN, 1 byte: revision in the top three bits
inline constexpr std::uint8_t kReqSelectTarget = 0xB4;   // value = target
inline constexpr std::uint8_t kReqCommand = 0xB5;        // OUT: word or loader data; IN: 4-byte reply
inline constexpr std::uint8_t kReqPortWrite = 0xB6;      // value = port, 1 byte
inline constexpr std::uint8_t kReqStartDsps = 0xB7;      // value 2

inline constexpr std::uint16_t kCpuControlAddress = 0xE600;
inline constexpr std::uint8_t kBoardNeedsInit14 = 0x46;

// Targets of request 0xB4.
inline constexpr std::uint16_t kTargetSlave = 0;
inline constexpr std::uint16_t kTargetMaster = 17;
inline constexpr std::uint16_t kTargetRelease = 255;

// Command classes (bits 31..24 of a command word).
inline constexpr std::uint8_t kClassSetRegister = 0x80;
inline constexpr std::uint8_t kClassBusWrite = 0x81;
inline constexpr std::uint8_t kClassBusRead = 0x82;
inline constexpr std::uint8_t kClassCoefficient = 0x85;
inline constexpr std::uint8_t kClassFinalCoefficient = 0x86;

// Class in bits 31..24, register in 22..16, value in 15..0. Fields are masked so that an
// out-of-range register or value can never spill into its neighbour.
constexpr std::uint32_t CommandWord(std::uint8_t cls, unsigned reg, std::uint32_t value) {
    return std::uint32_t{cls} << 24 | (reg & 0x7Fu) << 16 | (value & 0xFFFFu);
}
constexpr std::uint32_t SetRegister(unsigned reg, std::uint32_t value) {
    return CommandWord(kClassSetRegister, reg, value);
}

}  // namespace zorv
