#pragma once
// Reads the USB controller's firmware from Intel-HEX text into a 64 KiB memory image
// and the list of segments to transfer. Every digit, length, checksum and address is
// checked, so a damaged file fails instead of becoming firmware. Any thread; no state.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

struct FirmwareSegment {
    std::uint16_t address = 0;
    std::uint16_t length = 0;  // at most kMaxSegmentBytes
};

struct FirmwareImage {
    static constexpr std::size_t kMemoryBytes = 65536;
    static constexpr std::uint16_t kMaxSegmentBytes = 4096;
    // Internal memory ends here; segments never cross it, since the two sides are
    // written with different requests.
    static constexpr std::uint32_t kExternalStart = 0x2000;

    std::vector<std::uint8_t> data = std::vector<std::uint8_t>(kMemoryBytes, 0);
    std::vector<FirmwareSegment> segments;
    std::size_t byteCount = 0;
};

inline constexpr const char* kHexOutOfRange = "Error loading file: address out of range.";
inline constexpr const char* kHexBadRecord = "Error loading file: bad record.";

// Parses the text of a HEX file into image. False with status set when the text is not a
// complete, valid image (no end record, bad record, address out of range, no data).
bool ParseIntelHex(std::string_view text, FirmwareImage& image, std::string& status);

// Reads a HEX file; "Can't open hex file: NAME." when it cannot be read.
bool ReadIntelHexFile(const std::string& fileName, FirmwareImage& image, std::string& status);

}  // namespace zorv
