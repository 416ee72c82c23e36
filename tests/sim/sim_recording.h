#pragma once
// Samples of a stretch of the simulated unit's stream, read from the packet layout.

#include "unit_rig.h"

#include <cstdint>
#include <vector>

namespace zorv::test {

inline constexpr double kFullScaleUv = 1.5e6;  // the unit's converter at the electrode after gain

// Word position of a channel in a frame, from the packet layout.
inline int position64(int c) { return 8 * (c / 8 / 2) + c % 8 + (c / 8 % 2 == 0 ? 32 : 0); }
inline int position128(int c) { return (c / 4 % 2 ? 64 : 0) + 4 * (c / 4 / 2) + c % 4; }

struct Recording {
    std::vector<std::uint8_t> bytes;
    std::size_t packets() const { return bytes.size() / 432; }
    const std::uint8_t* packet(std::size_t i) const { return bytes.data() + i * 432; }
    // Sample s of channel c in 64-channel mode (three samples per packet).
    int sample64(std::size_t s, int c) const {
        return static_cast<std::int16_t>(le16(packet(s / 3) + 32 + 128 * (s % 3) + 2 * position64(c)));
    }
    // Sample s of channel c in 128-channel mode (a sample spans two frames).
    int sample128(std::size_t s, int c) const {
        const int p = position128(c);
        const std::size_t frame = 2 * s + (p >= 64 ? 1 : 0);
        return static_cast<std::int16_t>(le16(packet(frame / 3) + 32 + 128 * (frame % 3) + 2 * (p % 64)));
    }
};

}  // namespace zorv::test
