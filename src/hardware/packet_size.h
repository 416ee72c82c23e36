#pragma once
// The one size every part of the stream agrees on: bytes of one packet.

#include <cstdint>

namespace zorv {
inline constexpr std::uint32_t kRawPacketBytes = 432;
}  // namespace zorv
