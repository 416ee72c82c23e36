#pragma once
// The raw recording file (packets back to back, no header): a chunked reader with 64-bit
// sizes, the summary `zorv info` shows, and the key marks written after a recording.
// A reader is owned by one thread at a time; the free functions share no state.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "packets/raw_packet.h"
#include "platform/file_ops.h"

namespace zorv {

class RawFileReader {
public:
    RawFileReader() = default;
    ~RawFileReader();
    RawFileReader(const RawFileReader&) = delete;
    RawFileReader& operator=(const RawFileReader&) = delete;

    FileResult open(const std::filesystem::path& path);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // Whole packets in the file; a partial packet at the end is not counted.
    std::uint64_t packetCount() const { return packets_; }
    std::uint64_t fileBytes() const { return bytes_; }
    std::uint64_t nextPacket() const { return next_; }

    // Reads up to maxPackets whole packets into buffer (maxPackets * 432 bytes) and
    // returns how many; 0 at the end or on a read error (then error() says why).
    std::size_t read(std::uint8_t* buffer, std::size_t maxPackets);
    bool seekPacket(std::uint64_t index);
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    std::uint64_t bytes_ = 0;
    std::uint64_t packets_ = 0;
    std::uint64_t next_ = 0;
    std::string error_;
};

struct RawFileSummary {
    std::uint64_t packets = 0;
    double durationSeconds = 0;
    std::uint32_t lossEvents = 0;  // blocks whose first counter broke the sequence
    std::uint64_t trailingBytes = 0;  // bytes after the last whole packet
};

// Reads the whole file in blocks of blockPackets (the last block may be shorter) and
// applies the loss rule.
FileResult summariseRawFile(const std::filesystem::path& path, const StreamFormat& format,
                            std::uint32_t blockPackets, RawFileSummary& out);

// A key pressed during a raw recording: its code and the milliseconds since the start.
struct KeyPress {
    std::uint32_t milliseconds = 0;
    std::uint16_t code = 0;
};

// The packet a key lands in: milliseconds times the real packet rate, rounded.
std::uint64_t keyPacketIndex(std::uint32_t milliseconds, const StreamFormat& format);

// Writes each key's code into the keyCode field of its packet, in place. Keys that land
// past the last whole packet are skipped; the file's length never changes. `marked`
// receives how many were written.
FileResult markKeysInRawFile(const std::filesystem::path& binPath, const std::vector<KeyPress>& keys,
                             const StreamFormat& format, std::size_t* marked = nullptr);

// The ".key" text: per key the milliseconds, then the code, each on its own CR LF line.
std::string keyLogText(const std::vector<KeyPress>& keys);

}  // namespace zorv
