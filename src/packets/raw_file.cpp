/*
 * Reads raw recordings as whole 432-byte packets through a file descriptor, summarises a file by
 * its packets, trailing bytes, duration and counter breaks, and writes key codes into packets in
 * place. RawFileReader keeps the file size and a next-packet cursor: open sets them, read advances
 * the cursor, seekPacket moves it, and close resets everything, so a failed open leaves the reader
 * closed. summariseRawFile drives one reader and a LossDetector over chunked reads.
 * markKeysInRawFile opens its own descriptor and uses positioned writes.
 */
#include "packets/raw_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "packets/packet_decoding.h"
#include "platform/text.h"

namespace zorv {
namespace {

std::string describe(const std::filesystem::path& path, const char* what) {
    // The message is built from errno, so this must run before any other call that could change
    // errno.
    return std::string(what) + " \"" + path.string() + "\": " + std::strerror(errno);
}

}  // namespace

RawFileReader::~RawFileReader() { close(); }

void RawFileReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // The counts are cleared as well, so packetCount and fileBytes report 0 after close or a
    // failed open.
    bytes_ = packets_ = next_ = 0;
}

FileResult RawFileReader::open(const std::filesystem::path& path) {
    close();
    error_.clear();
    fd_ = OpenRegularFile(path, error_);
    if (fd_ < 0) return FileResult::failure(error_);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        error_ = describe(path, "Cannot read");
        close();
        return FileResult::failure(error_);
    }
    bytes_ = static_cast<std::uint64_t>(st.st_size);
    // A trailing partial packet is left out; for example, a 1000-byte file gives 2 packets.
    packets_ = bytes_ / kRawPacketBytes;
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return {};
}

std::size_t RawFileReader::read(std::uint8_t* buffer, std::size_t maxPackets) {
    if (fd_ < 0 || next_ >= packets_) return 0;
    // A request is capped at the packets that remain; with 5 left and maxPackets 100, 5 are read.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(maxPackets, packets_ - next_));
    std::size_t got = 0;
    if (!ReadFullyAt(fd_, buffer, n * kRawPacketBytes, next_ * kRawPacketBytes, got)) {
        error_ = std::string("Read error in raw file: ") + std::strerror(errno);
        return 0;
    }
    // Only whole packets are counted, so a partial tail left by a shrinking file is not consumed
    // and the cursor stays on it.
    const std::size_t whole = got / kRawPacketBytes;
    if (whole < n) error_ = "The raw file became shorter while it was read.";
    next_ += whole;
    return whole;
}

bool RawFileReader::seekPacket(std::uint64_t index) {
    if (fd_ < 0 || index > packets_) return false;
    next_ = index;
    return true;
}

FileResult summariseRawFile(const std::filesystem::path& path, const StreamFormat& format,
                            std::uint32_t blockPackets, RawFileSummary& out) {
    out = {};
    // A block size of 0 is treated as 1 so that the chunk division and the loop step stay nonzero.
    if (blockPackets == 0) blockPackets = 1;
    RawFileReader reader;
    if (auto r = reader.open(path); !r) return r;
    out.packets = reader.packetCount();
    out.trailingBytes = reader.fileBytes() - out.packets * kRawPacketBytes;
    out.durationSeconds = rawDurationSeconds(out.packets, format);
    // Read in large chunks; check the first counter of every block in them.
    const std::size_t blocksPerChunk = std::max<std::size_t>(1, 2400 / blockPackets);
    std::vector<std::uint8_t> buf(blocksPerChunk * blockPackets * kRawPacketBytes);
    LossDetector loss(blockPackets);
    while (true) {
        const std::size_t n = reader.read(buf.data(), blocksPerChunk * blockPackets);
        if (n == 0) break;
        // A chunk holds a whole number of blocks, so each step lands on a block's first packet,
        // until a shorter final read ends with a short block.
        for (std::size_t b = 0; b < n; b += blockPackets) loss.checkBlock(RawPacket(&buf[b * kRawPacketBytes]).packetCounter());
    }
    // A read error ends the loop just as end of file does; only error() tells the two apart.
    if (!reader.error().empty()) return FileResult::failure(reader.error());
    out.lossEvents = loss.losses();
    return {};
}

std::uint64_t keyPacketIndex(std::uint32_t milliseconds, const StreamFormat& format) {
    // For example, 1500 ms at 16,000 packets per second gives packet 24,000; fractional results
    // round half to even.
    return static_cast<std::uint64_t>(roundHalfEvenToInt(milliseconds * (packetsPerSecond(format) / 1000.0)));
}

FileResult markKeysInRawFile(const std::filesystem::path& binPath, const std::vector<KeyPress>& keys,
                             const StreamFormat& format, std::size_t* marked) {
    if (marked) *marked = 0;
    const int fd = ::open(binPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return FileResult::failure(describe(binPath, "Cannot open"));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const auto r = FileResult::failure(describe(binPath, "Cannot read"));
        ::close(fd);
        return r;
    }
    const std::uint64_t packets = static_cast<std::uint64_t>(st.st_size) / kRawPacketBytes;
    FileResult result;
    for (const auto& key : keys) {
        const std::uint64_t index = keyPacketIndex(key.milliseconds, format);
        // Keys at or past the packet count are skipped, so the write never extends the file.
        if (index >= packets) continue;
        std::uint8_t field[2];
        storeLe16(field, key.code);
        // Offset 430 is the packet's keyCode field, which is written little-endian.
        const auto offset = static_cast<off_t>(index * kRawPacketBytes + 430);
        if (::pwrite(fd, field, 2, offset) != 2) {
            result = FileResult::failure(describe(binPath, "Cannot write key marks to"));
            break;
        }
        if (marked) ++*marked;
    }
    // A close failure is reported only when no write failed, so the first error is the one kept.
    if (::close(fd) != 0 && result) result = FileResult::failure(describe(binPath, "Cannot close"));
    return result;
}

std::string keyLogText(const std::vector<KeyPress>& keys) {
    std::string s;
    for (const auto& k : keys) {
        s += std::to_string(k.milliseconds) + "\r\n";
        s += std::to_string(k.code) + "\r\n";
    }
    return s;
}

}  // namespace zorv
