/*
 * Builds the loader image once, on first call, and returns the same vector after that. The image
 * holds the 16 magic characters without their terminator, then bytes from a linear congruential
 * generator (each byte is the top byte of the next state), then the CRC-32 of all earlier bytes,
 * low byte first.
 */
#include "hardware/external_loader.h"

#include "hardware/crc32.h"

namespace zorv {

const std::vector<std::uint8_t>& ExternalMemoryLoader() {
    static const std::vector<std::uint8_t> image = [] {
        std::vector<std::uint8_t> b(kExternalLoaderBytes);
        for (std::size_t i = 0; i < 16; ++i) b[i] = static_cast<std::uint8_t>(kExternalLoaderMagic[i]);
        std::uint32_t x = 0x12345678u;
        for (std::size_t i = 16; i < b.size() - 4; ++i) {
            x = x * 1664525u + 1013904223u;
            b[i] = static_cast<std::uint8_t>(x >> 24);
        }
        const std::uint32_t crc = crc32(b.data(), b.size() - 4);
        for (std::size_t k = 0; k < 4; ++k) b[b.size() - 4 + k] = static_cast<std::uint8_t>(crc >> (8 * k));
        return b;
    }();
    return image;
}

}  // namespace zorv
