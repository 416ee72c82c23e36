/*
 * Applies the shared decoding rules: window-checking and aspect-stretching tracked positions,
 * taking them from the first packet of a block flagged fresh, and turning differences between a
 * packet's state and the previous one into events.
 */
#include "packets/packet_decoding.h"

#include <algorithm>

#include "platform/text.h"

namespace zorv {

PositionPair checkedPosition(PositionPair raw, const TrackingWindow& window, bool aspectCorrection) {
    // Values are compared as int, so a coordinate equal to the window's width or height still
    // passes; only larger ones become the missing pair.
    if (raw.x > window.xmax - window.xmin || raw.y > window.ymax - window.ymin) return {};
    if (aspectCorrection) {
        const auto x = roundHalfEvenToInt(raw.x * kAspectCorrection);
        // The stretched x is clamped to 65535 to fit the 16-bit field; for example, 768 becomes
        // 768 × 59/54 ≈ 839.1, which rounds to 839.
        raw.x = static_cast<std::uint16_t>(std::min<std::int64_t>(x, 65535));
    }
    return raw;
}

PositionSample packetPositions(RawPacket packet) {
    PositionSample s;
    for (int k = 1; k <= 4; ++k) s[static_cast<std::size_t>(k - 1)] = {packet.posX(k), packet.posY(k)};
    return s;
}

bool PositionTracker::updateFromBlock(const std::uint8_t* packets, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const RawPacket packet(packets + i * kRawPacketBytes);
        if (!packet.freshPosition()) continue;
        const PositionSample raw = packetPositions(packet);
        // All four pairs are replaced together, and the rest of the block is not examined.
        for (std::size_t k = 0; k < raw.size(); ++k) positions_[k] = checkedPosition(raw[k], window_, aspect_);
        return true;
    }
    return false;
}

int EventExtractor::extract(RawPacket packet, PacketEvent* out) {
    int n = 0;
    const EventState now = EventState::of(packet);
    if (now.inputs != state_.inputs) out[n++] = {'I', now.inputs};
    if (now.eventInput && !state_.eventInput) out[n++] = {'V', 1};
    if (now.outputs != state_.outputs) out[n++] = {'O', now.outputs};
    if (keyEvents_ && packet.keyCode() != 0) out[n++] = {'K', static_cast<std::uint16_t>(packet.keyCode() & 0xFF)};
    state_ = now;
    return n;
}

}  // namespace zorv
