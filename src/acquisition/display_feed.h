#pragma once
// The display feed: a history of the most recent stream, frame by frame (every word of
// every frame), with the input lines, stimulation marker and positions of each packet.
// One thread writes it at a time (the acquisition thread of a recording; later the idle
// oscilloscope stream); the oscilloscope, the tracker display and the evoked-potential
// view read it, each with its own cursor, and never hold the writer up.
//
// Threads: Reset on the main thread while nobody writes; Append on the writing thread;
// Read and Written from any thread.

#include "acquisition/block_consumer.h"
#include "packets/packet_decoding.h"
#include "packets/raw_packet.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zorv {

struct FeedPacketInfo {
    std::uint32_t counter = 0;
    std::uint16_t inputs = 0;      // lines 16..1
    std::uint16_t stimMarker = 0;
    PositionSample positions{};    // as stored in the packet, unchecked
    bool freshPosition = false;
};

class DisplayFeed {
public:
    // Keeps the last `packets` packets (two seconds at 16,000 packets/s by default).
    explicit DisplayFeed(std::uint32_t packets = 32000);
    DisplayFeed(const DisplayFeed&) = delete;
    DisplayFeed& operator=(const DisplayFeed&) = delete;

    // Main thread, while nobody writes: forgets the history; the stream's format from now.
    void Reset(const StreamFormat& format);
    StreamFormat Format() const { return format_; }
    std::uint32_t Capacity() const { return capacity_; }

    // The writing thread: appends whole packets.
    void Append(const std::uint8_t* packets, std::uint32_t count);

    // Packets appended since the last Reset.
    std::uint64_t Written() const { return written_.load(std::memory_order_acquire); }

    // A reader's place in the feed: the next packet it has not read.
    struct Cursor {
        std::uint64_t next = 0;
        std::uint64_t skipped = 0;  // packets that were overwritten before this reader got to them
    };
    // Copies up to `maxPackets` packets from the cursor on: their frames (3 x 64 words per
    // packet) into `frames` and their packet fields into `info` (either may be null).
    // Packets the writer overwrote meanwhile are skipped and counted. Returns how many.
    std::uint32_t Read(Cursor& cursor, std::uint32_t maxPackets, std::int16_t* frames, FeedPacketInfo* info) const;

    static constexpr std::size_t kWordsPerPacket = static_cast<std::size_t>(kFramesPerPacket) * kWordsPerFrame;

private:
    std::uint32_t capacity_;
    StreamFormat format_;
    std::unique_ptr<std::int16_t[]> words_;
    std::unique_ptr<FeedPacketInfo[]> info_;
    std::atomic<std::uint64_t> written_{0};
    // The first packet the writer may be overwriting: readers drop what falls below it.
    std::atomic<std::uint64_t> overwriting_{0};
};

// Fills the feed from a recording's blocks.
class DisplayFeedWriter final : public BlockConsumer {
public:
    explicit DisplayFeedWriter(DisplayFeed& feed) : feed_(feed) {}
    void OnBlock(const std::uint8_t* block, std::uint32_t packets, AcquisitionContext&) override {
        feed_.Append(block, packets);
    }

private:
    DisplayFeed& feed_;
};

}  // namespace zorv
