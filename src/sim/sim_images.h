#pragma once
// The simulated unit's own program images: the controller firmware (Intel HEX) and the
// four DSP loader files. The build writes them beside the programs; the simulated unit
// accepts exactly these, as a real unit accepts only its own images. Also the checks the
// unit applies to what it received.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorv::sim {

inline constexpr const char* kFirmwareFile = "Zorvusb_FW.hex";
inline constexpr const char* kMasterV1File = "MasterScopeV1.ldr";
inline constexpr const char* kSlaveV1File = "SlaveScopeV1.ldr";
inline constexpr const char* kMasterV2File = "MasterScopeV2.ldr";
inline constexpr const char* kSlaveV2File = "SlaveScopeV2.ldr";

// Intel-HEX text of address runs: 16-byte data records, then the end record (CR LF).
std::string WriteHex(const std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>& runs);

// The firmware: a marked image in internal memory from 0x0000 and a part in external
// memory from 0x2000, each covered by a CRC-32 in the header.
std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> FirmwareRuns();
std::string MakeFirmwareHex();
// True when internal (64 KiB, as written with 0xA0) and external memory (64 KiB, as
// written with 0xA3) hold the firmware.
bool FirmwareValid(const std::vector<std::uint8_t>& internal, const std::vector<std::uint8_t>& external);
// True when internal memory holds the external-memory loader.
bool ExternalLoaderValid(const std::vector<std::uint8_t>& internal);

struct DspProgram {
    bool master = false;
    bool mode128 = false;
};
// A loader file for one DSP: kernel, blocks of tags 3, 4, 5, 6 and 1, closing tag 0 and a
// tail ending in the CRC-32 of everything before it.
std::string MakeDspLoader(bool master, bool mode128);
// The DSP's check of a received loader stream: the block grammar, its marks and the CRC.
std::optional<DspProgram> CheckDspLoader(std::string_view stream);

// Writes the five files into folder; false with why set on failure.
bool WriteUnitImages(const std::filesystem::path& folder, std::string& why);

}  // namespace zorv::sim
