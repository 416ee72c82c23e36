#pragma once
// The library's side of the streaming contract (usb_library.h), once for every backend:
// where the next block goes in the caller's ring, and publishing a finished block (the
// next-block pointer, then the block count, then the event). The simulated unit writes a
// whole block at a time; the real unit's transfers may end short, so their bytes are
// gathered into whole blocks before anything is published.
//
// Threads: Begin by the thread that starts the stream, before the writer runs; then one
// writer thread at a time (the sim's worker, the USB event thread). Counters may be read
// from any thread.

#include "hardware/usb_library.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zorv {

class StreamPublisher {
public:
    StreamPublisher() = default;
    StreamPublisher(const StreamPublisher&) = delete;
    StreamPublisher& operator=(const StreamPublisher&) = delete;

    // Bytes of one block of `packetsPerBlock` packets.
    static std::uint64_t BlockBytes(int packetsPerBlock) {
        return std::uint64_t{kRawPacketBytes} * static_cast<std::uint64_t>(std::max(packetsPerBlock, 0));
    }

    // False, with nothing touched, when the start breaks the contract (1..100 packets per
    // block, an event, a ring and progress record, a ring of whole blocks).
    bool Begin(const StreamStart& start) {
        const std::uint64_t block = BlockBytes(start.packetsPerBlock);
        if (start.packetsPerBlock < 1 || start.packetsPerBlock > 100 || !start.listenEvent || !start.userbuffer ||
            !start.progress || start.bufsize < block || start.bufsize % block != 0)
            return false;
        start_ = start;
        blockBytes_ = static_cast<std::size_t>(block);
        blocks_ = start.bufsize / block;
        filled_ = 0;
        successes_.store(0);
        bytes_.store(0);
        start.progress->curbufptr.store(start.userbuffer, std::memory_order_relaxed);
        start.progress->nextbufptr.store(start.userbuffer, std::memory_order_release);
        start.progress->completedBlocks.store(0, std::memory_order_release);
        return true;
    }

    std::size_t blockBytes() const { return blockBytes_; }
    int packetsPerBlock() const { return start_.packetsPerBlock; }

    // Where the next block goes; marks it as the one being written.
    std::uint8_t* Slot() {
        std::uint8_t* slot = start_.userbuffer + (done() % blocks_) * blockBytes_;
        start_.progress->curbufptr.store(slot, std::memory_order_relaxed);
        return slot;
    }

    // The block at Slot() is complete.
    void Publish() {
        const std::uint64_t n = done();
        start_.progress->nextbufptr.store(start_.userbuffer + ((n + 1) % blocks_) * blockBytes_,
                                          std::memory_order_release);
        start_.progress->completedBlocks.store(n + 1, std::memory_order_release);
        successes_.fetch_add(1, std::memory_order_relaxed);
        bytes_.fetch_add(static_cast<std::int64_t>(blockBytes_), std::memory_order_relaxed);
        start_.listenEvent->set();
    }

    // Bytes as a transfer delivered them, in stream order: whole blocks are published as
    // they fill, a partial one waits for the next transfer.
    void Append(const std::uint8_t* bytes, std::size_t n) {
        while (n > 0) {
            const std::size_t take = std::min(n, blockBytes_ - filled_);
            std::memcpy(start_.userbuffer + (done() % blocks_) * blockBytes_ + filled_, bytes, take);
            filled_ += take;
            bytes += take;
            n -= take;
            if (filled_ == blockBytes_) {
                filled_ = 0;
                Publish();
            }
        }
    }

    std::int32_t successes() const { return successes_.load(std::memory_order_relaxed); }
    std::int64_t bytes() const { return bytes_.load(std::memory_order_relaxed); }

private:
    std::uint64_t done() const { return start_.progress->completedBlocks.load(std::memory_order_relaxed); }

    StreamStart start_{};
    std::size_t blockBytes_ = 0;
    std::uint64_t blocks_ = 1;
    std::size_t filled_ = 0;  // bytes of the block at Slot() gathered so far
    std::atomic<std::int32_t> successes_{0};
    std::atomic<std::int64_t> bytes_{0};
};

}  // namespace zorv
