#pragma once
// Walks a packet stream sample by sample. In 64-channel mode every frame is one sample of
// all channels. In 128-channel mode a sample spans two consecutive frames, which may lie in
// two packets (frame 2 of one, frame 0 of the next) and even in two blocks: the stream
// carries the first half over, joins it only with the very next packet, drops halves it
// cannot pair (a lost packet, a stream that starts mid-sample) and never reads outside the
// packets it is given. Owned by one thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "packets/raw_packet.h"

namespace zorv {

// Reads logical channels from one whole sample (64 or 128 contiguous words).
class ChannelLayout {
public:
    ChannelLayout(const ChannelPositionTable& table, ChannelMode mode);

    int channelCount() const { return count_; }
    std::int16_t sample(const std::uint8_t* words, int channel) const {
        return static_cast<std::int16_t>(loadLe16(words + offset_[static_cast<std::size_t>(channel)]));
    }

private:
    std::array<std::uint16_t, 128> offset_{};  // byte offset of each channel in the sample
    int count_;
};

class FrameStream {
public:
    explicit FrameStream(ChannelMode mode) : mode_(mode) {}

    // Calls onSample(words, packet, frame) for every whole sample in `count` packets at
    // `packets`, in order. `words` points at the sample's 64 or 128 little-endian words and
    // is valid during the call only; the sample begins in frame `frame` (0..2) of packet
    // `packet` (0..count-1, or -1: the last packet of the previous call).
    template <class OnSample>
    void feed(const std::uint8_t* packets, std::size_t count, OnSample&& onSample);

    // Forgets a carried half (after a gap in the stream).
    void reset() { havePending_ = false; }
    // Halves that could not be paired so far.
    std::uint64_t droppedHalves() const { return dropped_; }

private:
    ChannelMode mode_;
    bool havePending_ = false;
    std::uint32_t pendingCounter_ = 0;
    std::uint64_t dropped_ = 0;
    alignas(16) std::array<std::uint8_t, 2 * kFrameBytes> pending_{};
};

template <class OnSample>
void FrameStream::feed(const std::uint8_t* packets, std::size_t count, OnSample&& onSample) {
    for (std::size_t i = 0; i < count; ++i) {
        const RawPacket packet(packets + i * kRawPacketBytes);
        if (mode_ == ChannelMode::Channels64) {
            for (int j = 0; j < kFramesPerPacket; ++j) onSample(packet.frame(j), static_cast<std::ptrdiff_t>(i), j);
            continue;
        }
        bool secondHalf = packet.beginsWithSecondHalf();
        int j = 0;
        if (secondHalf) {
            // A carried first half pairs only with the packet that directly follows it.
            if (havePending_ && packet.packetCounter() == pendingCounter_ + 1u) {
                std::memcpy(pending_.data() + kFrameBytes, packet.frame(0), kFrameBytes);
                onSample(static_cast<const std::uint8_t*>(pending_.data()), static_cast<std::ptrdiff_t>(i) - 1, 2);
            } else {
                ++dropped_;
            }
            havePending_ = false;
            j = 1;
        } else if (havePending_) {
            ++dropped_;
            havePending_ = false;
        }
        for (; j + 1 < kFramesPerPacket; j += 2) onSample(packet.frame(j), static_cast<std::ptrdiff_t>(i), j);  // frames j, j+1 are contiguous
        if (j < kFramesPerPacket) {
            std::memcpy(pending_.data(), packet.frame(j), kFrameBytes);
            pendingCounter_ = packet.packetCounter();
            havePending_ = true;
        }
    }
}

}  // namespace zorv
