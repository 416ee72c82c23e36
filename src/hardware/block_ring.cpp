#include "hardware/block_ring.h"

#include <atomic>
#include <cstring>

namespace zorv {

BlockRingReader::BlockRingReader(const std::uint8_t* ring, std::uint32_t ringBytes, std::uint32_t blockBytes,
                                 const StreamProgress& progress)
    : ring_(ring), blockBytes_(blockBytes), blocks_(blockBytes ? ringBytes / blockBytes : 0), progress_(progress) {}

std::uint64_t BlockRingReader::backlog() const {
    const std::uint64_t done = progress_.completedBlocks.load(std::memory_order_acquire);
    return done > read_ ? done - read_ : 0;
}

bool BlockRingReader::next(std::uint8_t* dst) {
    if (blocks_ == 0) return false;
    for (;;) {
        const std::uint64_t done = progress_.completedBlocks.load(std::memory_order_acquire);
        if (done <= read_) return false;
        // While block `done` is being written, slot done % blocks is not intact: the oldest
        // block worth copying is done - blocks + 1.
        if (done - read_ >= blocks_) {
            const std::uint64_t oldest = done - blocks_ + 1;
            lost_ += oldest - read_;
            read_ = oldest;
        }
        std::memcpy(dst, ring_ + (read_ % blocks_) * blockBytes_, blockBytes_);
        std::atomic_thread_fence(std::memory_order_acquire);
        // If the writer reached this slot during the copy, the copy may be torn: drop it.
        const std::uint64_t after = progress_.completedBlocks.load(std::memory_order_acquire);
        if (after - read_ >= blocks_) continue;
        ++read_;
        return true;
    }
}

}  // namespace zorv
