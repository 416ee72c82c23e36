#pragma once
// The small controller program that serves request 0xA3 (writes to external memory),
// loaded before firmware segments that lie above the controller's internal memory.
// This is our own image: a marked block the unit recognises as its loader.

#include <cstdint>
#include <vector>

namespace zorv {

inline constexpr std::size_t kExternalLoaderBytes = 3456;
inline constexpr char kExternalLoaderMagic[] = "ZORV XMEM LOADER";  // 16 bytes, no terminator sent

// The loader's bytes, for address 0x0000: the magic, a fill pattern, and the CRC-32 of
// everything before it in the last four bytes (little-endian). Any thread.
const std::vector<std::uint8_t>& ExternalMemoryLoader();

}  // namespace zorv
