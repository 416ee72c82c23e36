#pragma once
// The size of one packet of the unit's stream, shared by the library interface and the
// packet decoding.

#include <cstddef>

namespace zorv {

inline constexpr std::size_t kRawPacketBytes = 432;

}  // namespace zorv
