#pragma once
// Per-block and per-packet rules every reader of the stream shares: packet-loss counting,
// tracked positions with the window check and aspect correction, and event extraction.
// Each class is owned by one thread at a time; the free functions are pure.

#include <array>
#include <cstddef>
#include <cstdint>

#include "packets/raw_packet.h"

namespace zorv {

// Counts blocks whose first packet counter is not the previous block's plus the block
// size. Counters are compared modulo 2^32, so the counter's wrap after 74 hours of
// streaming is not taken for a loss.
class LossDetector {
public:
    explicit LossDetector(std::uint32_t blockPackets) : blockPackets_(blockPackets) {}

    // Returns true when this block counts as a loss.
    bool checkBlock(std::uint32_t firstCounter) {
        const bool lost = haveReference_ && firstCounter != reference_ + blockPackets_;
        if (lost) ++losses_;
        reference_ = firstCounter;
        haveReference_ = true;
        return lost;
    }
    std::uint32_t losses() const { return losses_; }

private:
    std::uint32_t blockPackets_;
    std::uint32_t reference_ = 0;
    bool haveReference_ = false;
    std::uint32_t losses_ = 0;
};

// The tracking window of the setup ("xmin", "xmax", "ymin", "ymax").
struct TrackingWindow {
    int xmin = 0, xmax = 768, ymin = 0, ymax = 574;
};

struct PositionPair {
    std::uint16_t x = kMissingPosition;
    std::uint16_t y = kMissingPosition;
    friend bool operator==(const PositionPair&, const PositionPair&) = default;
};
using PositionSample = std::array<PositionPair, 4>;

// Every tracker board except "2SPOT TRK V 3.2" delivers squeezed x coordinates.
inline constexpr double kAspectCorrection = 1.0925925925925926;  // 59/54

// A pair outside the window becomes missing (1023, 1023); otherwise x is stretched by
// the aspect factor when asked (rounded half to even). The window extent is computed
// signed, so a window with xmax < xmin makes every pair invalid.
PositionPair checkedPosition(PositionPair raw, const TrackingWindow& window, bool aspectCorrection);

// The four pairs as stored in the packet (x = horizontal, y = vertical), unchecked.
PositionSample packetPositions(RawPacket packet);

// The positions a reader keeps from block to block: the first packet of a block with a
// fresh position replaces them, checked; a block without one leaves them unchanged.
class PositionTracker {
public:
    PositionTracker(const TrackingWindow& window, bool aspectCorrection)
        : window_(window), aspect_(aspectCorrection) {}

    // Returns true when the block carried a fresh position.
    bool updateFromBlock(const std::uint8_t* packets, std::size_t count);
    const PositionSample& positions() const { return positions_; }

private:
    TrackingWindow window_;
    bool aspect_;
    PositionSample positions_{};
};

// One logged event of a packet. Types: 'I' input lines changed (value = lines 16..1),
// 'O' output lines changed, 'V' rising edge of the event input (value 1), 'K' key
// (value = the key code, high byte 0).
struct PacketEvent {
    char type;
    std::uint16_t value;
    friend bool operator==(const PacketEvent&, const PacketEvent&) = default;
};

// What the extractor compares a packet with. Readers differ in where they start: unit
// recording starts from the first packet's own state, the Plexon export from all clear.
struct EventState {
    std::uint16_t inputs = 0;
    std::uint16_t outputs = 0;
    bool eventInput = false;

    static EventState of(RawPacket packet) {
        return {packet.inputLines(), packet.digitalOut(), packet.eventInput()};
    }
};

class EventExtractor {
public:
    static constexpr int kMaxEventsPerPacket = 4;

    explicit EventExtractor(EventState initial = {}, bool keyEvents = true)
        : state_(initial), keyEvents_(keyEvents) {}

    // Writes this packet's events to out in the order 'I', 'V', 'O', 'K' and returns how
    // many there are. Stimulation is separate: stimulationIn().
    int extract(RawPacket packet, PacketEvent* out);
    const EventState& state() const { return state_; }

private:
    EventState state_;
    bool keyEvents_;
};

inline bool stimulationIn(RawPacket packet) { return packet.stimMarker() != 0; }

}  // namespace zorv
