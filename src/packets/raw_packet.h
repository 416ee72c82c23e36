#pragma once
// The unit's 432-byte packet: layout, rates, and where each logical channel's sample sits.
// Everything here is pure and may be used from any thread.

#include "packets/packet_size.h"
#include <array>
#include <cstddef>
#include <cstdint>

#include "packets/byte_order.h"
#include "packets/packet_size.h"

namespace zorv {

inline constexpr int kFramesPerPacket = 3;
inline constexpr int kWordsPerFrame = 64;
inline constexpr std::size_t kFrameBytes = 128;
inline constexpr std::size_t kSamplesOffset = 32;
inline constexpr std::uint16_t kMissingPosition = 1023;
inline constexpr std::uint8_t kSecondHalfFlag = 0x04;

// Read-only view of one packet; the 432 bytes must stay readable while it is used.
class RawPacket {
public:
    explicit RawPacket(const std::uint8_t* bytes) : p_(bytes) {}

    const std::uint8_t* bytes() const { return p_; }
    std::uint8_t flags() const { return p_[3]; }
    std::uint32_t packetCounter() const { return loadLe32(p_ + 4); }
    std::uint32_t digitalIn() const { return loadLe32(p_ + 8); }
    std::uint32_t frameStamp() const { return loadLe32(p_ + 12); }
    // Pair k = 1..4 is stored vertical first, horizontal second.
    std::uint16_t posY(int k) const { return loadLe16(p_ + 16 + 4 * (k - 1)); }
    std::uint16_t posX(int k) const { return loadLe16(p_ + 18 + 4 * (k - 1)); }
    // Word w (0..63) of frame j (0..2).
    std::int16_t word(int j, int w) const {
        return static_cast<std::int16_t>(loadLe16(p_ + kSamplesOffset + kFrameBytes * static_cast<std::size_t>(j) +
                                                  2 * static_cast<std::size_t>(w)));
    }
    const std::uint8_t* frame(int j) const { return p_ + kSamplesOffset + kFrameBytes * static_cast<std::size_t>(j); }
    std::uint16_t digitalOut() const { return loadLe16(p_ + 416); }
    std::uint16_t stimMarker() const { return loadLe16(p_ + 418); }
    std::uint16_t keyCode() const { return loadLe16(p_ + 430); }

    bool freshPosition() const {
        const auto f = flags();
        return f == 0x32 || f == 0x42 || f == 0x46;
    }
    // 128-channel mode: the packet begins with the second frame of a sample.
    bool beginsWithSecondHalf() const { return (flags() & kSecondHalfFlag) != 0; }
    // Input line n = 1..16.
    bool inputLine(int n) const { return ((digitalIn() >> (n - 1)) & 1u) != 0; }
    std::uint16_t inputLines() const { return static_cast<std::uint16_t>(digitalIn()); }
    bool eventInput() const { return ((digitalIn() >> 16) & 1u) != 0; }

private:
    const std::uint8_t* p_;
};

enum class ChannelMode { Channels64 = 0, Channels128 = 1 };

// What a stream or a raw file carries: the channel mode and the raw rate (".set" keys
// "mode128channels" and "rawRate"; 128-channel mode always runs at the reduced rate).
struct StreamFormat {
    ChannelMode mode = ChannelMode::Channels64;
    bool reducedRate = false;

    int channelCount() const { return mode == ChannelMode::Channels128 ? 128 : 64; }
};

// The one source of time: 16,000 packets/s at 48 kHz and in 128-channel mode, 8,000 at
// 24 kHz in 64-channel mode.
int packetsPerSecond(const StreamFormat& f);
// Samples per second of one channel: 48,000, or 24,000 at the reduced rate and with 128 channels.
int channelSampleRate(const StreamFormat& f);
double packetTimeSeconds(std::uint64_t packetIndex, const StreamFormat& f);
// Frames are evenly spaced through the packet (three per packet).
double frameTimeSeconds(std::uint64_t packetIndex, int frame, const StreamFormat& f);
double rawDurationSeconds(std::uint64_t packets, const StreamFormat& f);

// Where each logical channel's sample sits inside the frame data. Entry mode*128 + c is
// the word position of channel c; entries 256..319 hold channels 0..63 of the reduced
// hardware variants. Positions of 64 and more (128-channel mode) are word p - 64 of the
// frame that follows.
class ChannelPositionTable {
public:
    static constexpr std::size_t kEntries = 320;

    // The three construction rules.
    ChannelPositionTable();

    std::uint16_t position(ChannelMode mode, int channel) const {
        return entries_[static_cast<std::size_t>(mode) * 128 + static_cast<std::size_t>(channel)];
    }
    std::uint16_t entry(std::size_t i) const { return entries_[i]; }
    // What hardware initialisation does on a reduced unit: the reduced positions replace
    // entries 0..63 of the given mode.
    void applyReducedVariant(ChannelMode mode);

private:
    std::array<std::uint16_t, kEntries> entries_{};
};

}  // namespace zorv
