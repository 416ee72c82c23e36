/*
 * Derives the stream's rates and times from its format and builds the channel position table. The
 * packet rate is 8000 per second only in reduced-rate 64-channel mode and 16000 otherwise. The
 * constructor fills the table once, and applyReducedVariant can patch it afterwards.
 */
#include "packets/raw_packet.h"

namespace zorv {

int packetsPerSecond(const StreamFormat& f) {
    return (f.reducedRate && f.mode == ChannelMode::Channels64) ? 8000 : 16000;
}

int channelSampleRate(const StreamFormat& f) {
    return (f.reducedRate || f.mode == ChannelMode::Channels128) ? 24000 : 48000;
}

double packetTimeSeconds(std::uint64_t packetIndex, const StreamFormat& f) {
    return static_cast<double>(packetIndex) / packetsPerSecond(f);
}

double frameTimeSeconds(std::uint64_t packetIndex, int frame, const StreamFormat& f) {
    // Frame j of packet n lies at (3n + j) / (3 × rate); at 16,000 packets per second, frame 2 of
    // packet 1 falls at 5/48000 s.
    return (3.0 * static_cast<double>(packetIndex) + frame) / (3.0 * packetsPerSecond(f));
}

double rawDurationSeconds(std::uint64_t packets, const StreamFormat& f) { return packetTimeSeconds(packets, f); }

ChannelPositionTable::ChannelPositionTable() {
    static constexpr int kReducedOrder[8] = {6, 4, 7, 5, 2, 0, 3, 1};
    for (int c = 0; c < 64; ++c) {
        const int g = c / 8, k = c % 8;
        // Even groups of eight start at 32 + 8(g/2) and odd groups at 8(g/2); for example, channel
        // 9 (g 1, k 1) sits at word 1.
        const int base = 8 * (g / 2) + (g % 2 == 0 ? 32 : 0);
        entries_[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(base + k);
        entries_[static_cast<std::size_t>(c + 64)] = static_cast<std::uint16_t>(base + k);
        entries_[static_cast<std::size_t>(256 + c)] = static_cast<std::uint16_t>(base + kReducedOrder[k]);
    }
    for (int c = 0; c < 128; ++c) {
        const int t = c / 4, k = c % 4;
        // Channel 5 (t 1, k 1) maps to 4·0 + 1 + 64 = 65, which is word 1 of the following frame.
        const int p = 4 * (t / 2) + k + (t % 2 == 0 ? 0 : 64);
        entries_[static_cast<std::size_t>(128 + c)] = static_cast<std::uint16_t>(p);
    }
}

void ChannelPositionTable::applyReducedVariant(ChannelMode mode) {
    // The entries at 256..319 overwrite the first 64 entries of the given mode's block of 128.
    const std::size_t base = static_cast<std::size_t>(mode) * 128;
    for (std::size_t c = 0; c < 64; ++c) entries_[base + c] = entries_[256 + c];
}

}  // namespace zorv
