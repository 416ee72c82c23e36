#pragma once
// The consumer's side of the streaming contract: takes whole blocks in stream order
// from the ring, and when it has fallen a whole ring behind counts the blocks it lost
// and skips to the oldest block still intact, so it never hands on a block the library
// was overwriting while it was copied. One consumer thread.

#include "hardware/usb_library.h"

#include <cstdint>

namespace zorv {

class BlockRingReader {
public:
    BlockRingReader(const std::uint8_t* ring, std::uint32_t ringBytes, std::uint32_t blockBytes,
                    const StreamProgress& progress);
    BlockRingReader(const BlockRingReader&) = delete;
    BlockRingReader& operator=(const BlockRingReader&) = delete;

    // Copies the next block to dst (blockBytes long). False when none is complete yet.
    bool next(std::uint8_t* dst);

    std::uint64_t blocksRead() const { return read_; }
    std::uint64_t blocksLost() const { return lost_; }
    std::uint64_t backlog() const;  // complete blocks not read yet

private:
    const std::uint8_t* ring_;
    std::uint32_t blockBytes_;
    std::uint64_t blocks_;
    const StreamProgress& progress_;
    std::uint64_t read_ = 0;  // sequence number of the next block to take
    std::uint64_t lost_ = 0;
};

}  // namespace zorv
