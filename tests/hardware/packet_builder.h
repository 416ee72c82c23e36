/*
 * Builds a raw packet as kRawPacketBytes zero bytes and writes fields at fixed offsets through
 * chained setters, multi-byte fields little-endian; concat joins packets into one stream.
 */
#pragma once
// Hand-built packets for the decoding tests: every field written at its documented offset.

#include <cstdint>
#include <vector>

#include "packets/byte_order.h"
#include "packets/raw_packet.h"

namespace zorv::test {

struct PacketBuilder {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kRawPacketBytes, 0);

    PacketBuilder& flags(std::uint8_t v) { bytes[3] = v; return *this; }
    PacketBuilder& counter(std::uint32_t v) { storeLe32(&bytes[4], v); return *this; }
    PacketBuilder& digitalIn(std::uint32_t v) { storeLe32(&bytes[8], v); return *this; }
    PacketBuilder& frameStamp(std::uint32_t v) { storeLe32(&bytes[12], v); return *this; }
    // Pair k counts from 1 and takes four bytes from offset 16, with y stored before x; e.g. k = 2
    // puts y at 20 and x at 22.
    PacketBuilder& pair(int k, std::uint16_t x, std::uint16_t y) {
        storeLe16(&bytes[static_cast<std::size_t>(16 + 4 * (k - 1))], y);
        storeLe16(&bytes[static_cast<std::size_t>(18 + 4 * (k - 1))], x);
        return *this;
    }
    // Frames are 128 bytes each from offset 32, two bytes per word; frame 2 word 63 lands at 32 +
    // 256 + 126 = 414.
    PacketBuilder& word(int frame, int w, std::int16_t v) {
        storeLe16(&bytes[static_cast<std::size_t>(32 + 128 * frame + 2 * w)], static_cast<std::uint16_t>(v));
        return *this;
    }
    PacketBuilder& digitalOut(std::uint16_t v) { storeLe16(&bytes[416], v); return *this; }
    PacketBuilder& stimMarker(std::uint16_t v) { storeLe16(&bytes[418], v); return *this; }
    PacketBuilder& keyCode(std::uint16_t v) { storeLe16(&bytes[430], v); return *this; }
};

inline std::vector<std::uint8_t> concat(const std::vector<PacketBuilder>& packets) {
    std::vector<std::uint8_t> out;
    for (const auto& p : packets) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
    return out;
}

}  // namespace zorv::test
