/*
 * Encodes the .plx header records as fixed-size little-endian byte images and streams them to a
 * file through Writer. open writes the file header with the counts it is given, then the caller
 * writes channel headers followed by data blocks. event, spike and slow each add to the count
 * tables in header_ as they write. finish re-encodes the header with the final counts over offset
 * 0 and closes the file. After the first failed write, all later writes are skipped, and finish or
 * discard remove the target.
 */
#include "export/plx_writer.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "packets/byte_order.h"

namespace zorv::plx {

namespace {

// The value is cut to 32 bits and stored as two's complement. For example, -1 becomes the bytes FF
// FF FF FF.
void i32(std::uint8_t* p, std::int64_t v) { storeLe32(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(v))); }
void i16(std::uint8_t* p, int v) { storeLe16(p, static_cast<std::uint16_t>(static_cast<std::int16_t>(v))); }

// Zero-padded text in a fixed field, always leaving room for a terminating zero.
void text(std::uint8_t* p, std::string_view s, std::size_t field) {
    // Nothing is written past the copied text; the zero padding comes from the memset the caller
    // has already done. For example, a 200-byte comment in the 128-byte field keeps its first 127
    // bytes and a zero.
    std::memcpy(p, s.data(), std::min(s.size(), field - 1));
}

constexpr std::uint32_t kMagic = 0x58454C50;  // "PLEX"

}  // namespace

void encodeFileHeader(const FileHeader& h, std::uint8_t* out) {
    std::memset(out, 0, kFileHeaderBytes);
    storeLe32(out + 0, kMagic);
    i32(out + 4, 105);
    text(out + 8, h.comment, 128);
    i32(out + 136, h.adFrequency);
    i32(out + 140, h.numDspChannels);
    i32(out + 144, h.numEventChannels);
    i32(out + 148, h.numSlowChannels);
    i32(out + 152, kPointsPerWave);
    i32(out + 156, 10);  // points before the threshold
    i32(out + 160, h.date.year);
    i32(out + 164, h.date.month);
    i32(out + 168, h.date.day);
    i32(out + 172, h.date.hour);
    i32(out + 176, h.date.minute);
    i32(out + 180, h.date.second);
    // 184 FastRead and 188 WaveformFreq stay 0.
    const auto last = std::bit_cast<std::uint64_t>(h.lastTimestamp);
    storeLe32(out + 192, static_cast<std::uint32_t>(last));
    storeLe32(out + 196, static_cast<std::uint32_t>(last >> 32));
    out[200] = 1;   // Trodalness
    out[201] = 1;   // DataTrodalness
    out[202] = 16;  // bits per spike sample
    out[203] = 16;  // bits per continuous sample
    storeLe16(out + 204, 1500);
    storeLe16(out + 206, 1500);
    storeLe16(out + 208, static_cast<std::uint16_t>(h.spikePreAmpGain));
    // The tables start at byte 256: two tables of 130 × 5 words each (2600 bytes), then 512 event
    // words (2048 bytes). 256 + 2600 + 2600 + 2048 = 7504, which fills kFileHeaderBytes exactly.
    std::uint8_t* p = out + 256;
    for (const auto* table : {&h.tsCounts, &h.wfCounts})
        for (const auto& row : *table)
            for (std::int32_t v : row) {
                i32(p, v);
                p += 4;
            }
    for (std::int32_t v : h.evCounts) {
        i32(p, v);
        p += 4;
    }
}

void encodeSpikeHeader(const SpikeChannelHeader& h, std::uint8_t* out) {
    std::memset(out, 0, kSpikeHeaderBytes);
    text(out, h.name, 32);
    text(out + 32, h.sigName, 32);
    i32(out + 64, h.channel);
    i32(out + 68, h.wfRate);
    i32(out + 72, h.sig);
    i32(out + 76, h.ref);
    i32(out + 80, h.gain);
    // 84 Filter
    i32(out + 88, h.threshold);
    // Method, units, templates, fits, sort width, boxes, comment and the rest stay 0.
}

void encodeEventHeader(const EventChannelHeader& h, std::uint8_t* out) {
    std::memset(out, 0, kEventHeaderBytes);
    text(out, h.name, 32);
    i32(out + 32, h.channel);
}

void encodeSlowHeader(const SlowChannelHeader& h, std::uint8_t* out) {
    std::memset(out, 0, kSlowHeaderBytes);
    text(out, h.name, 32);
    i32(out + 32, h.channel);
    i32(out + 36, h.adFreq);
    i32(out + 40, h.gain);
    i32(out + 44, 1);  // Enabled
    i32(out + 48, h.preAmpGain);
    i32(out + 52, -1);  // no spike channel
}

void encodeBlockHeader(std::int16_t type, std::uint64_t timestamp, int channel, int waveforms, int words,
                       std::uint8_t* out) {
    i16(out, type);
    // Only 40 bits of the timestamp are kept: bits 32 to 39 go at offset 2 and the low 32 bits at
    // offset 4.
    storeLe16(out + 2, static_cast<std::uint16_t>((timestamp >> 32) & 0xFF));
    storeLe32(out + 4, static_cast<std::uint32_t>(timestamp));
    i16(out + 8, channel);
    i16(out + 10, 0);  // unit
    i16(out + 12, waveforms);
    i16(out + 14, words);
}

// ---- writer ------------------------------------------------------------------------------

Writer::~Writer() {
    // A writer destroyed before finish leaves no file behind.
    if (file_) discard();
}

FileResult Writer::open(const std::string& path, const FileHeader& header) {
    // Reopening drops any earlier target, and the new header replaces the old counts.
    if (file_) discard();
    path_ = path;
    header_ = header;
    failed_ = false;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return FileResult::failure("Couldn't write file: " + path + " (" + std::strerror(errno) + ")");
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    std::uint8_t bytes[kFileHeaderBytes];
    encodeFileHeader(header_, bytes);
    // A failed header write is not reported here; failed_ carries it to finish.
    put(bytes, sizeof bytes);
    return {};
}

void Writer::put(const void* bytes, std::size_t n) {
    // Once failed, every later write is dropped, and errno_ keeps the first failure's code.
    if (failed_ || !file_) return;
    if (std::fwrite(bytes, 1, n, file_) != n) {
        failed_ = true;
        errno_ = errno;
    }
}

void Writer::samples(const std::int16_t* s, std::size_t n) {
    // On a little-endian host the samples already have file byte order. Elsewhere each sample is
    // re-encoded and written two bytes at a time.
    if constexpr (std::endian::native == std::endian::little) {
        put(s, n * 2);
    } else {
        std::uint8_t b[2];
        for (std::size_t i = 0; i < n; ++i) {
            i16(b, s[i]);
            put(b, 2);
        }
    }
}

void Writer::spikeHeader(const SpikeChannelHeader& h) {
    std::uint8_t b[kSpikeHeaderBytes];
    encodeSpikeHeader(h, b);
    put(b, sizeof b);
}

void Writer::eventHeader(const EventChannelHeader& h) {
    std::uint8_t b[kEventHeaderBytes];
    encodeEventHeader(h, b);
    put(b, sizeof b);
}

void Writer::slowHeader(const SlowChannelHeader& h) {
    std::uint8_t b[kSlowHeaderBytes];
    encodeSlowHeader(h, b);
    put(b, sizeof b);
}

void Writer::event(int channel, std::uint64_t timestamp) {
    std::uint8_t b[kBlockHeaderBytes];
    encodeBlockHeader(kEventBlock, timestamp, channel, 0, 0, b);
    put(b, sizeof b);
    // Event counts sit at the channel's own index; indices from 300 up belong to continuous
    // channels, so events there are not counted.
    if (channel >= 0 && static_cast<std::size_t>(channel) < kSlowCountBase) ++header_.evCounts[static_cast<std::size_t>(channel)];
}

void Writer::spike(int channel, std::uint64_t timestamp, const std::int16_t* s) {
    std::uint8_t b[kBlockHeaderBytes];
    encodeBlockHeader(kSpikeBlock, timestamp, channel, 1, kPointsPerWave, b);
    put(b, sizeof b);
    samples(s, kPointsPerWave);
    // Spike counts go to unit column 0 of both tables.
    if (channel >= 0 && static_cast<std::size_t>(channel) < kCountChannels) {
        ++header_.tsCounts[static_cast<std::size_t>(channel)][0];
        ++header_.wfCounts[static_cast<std::size_t>(channel)][0];
    }
}

void Writer::slow(int channel, std::uint64_t timestamp, const std::int16_t* s, std::size_t count) {
    std::uint8_t b[kBlockHeaderBytes];
    encodeBlockHeader(kSlowBlock, timestamp, channel, 1, static_cast<int>(count), b);
    put(b, sizeof b);
    samples(s, count);
    const auto k = kSlowCountBase + static_cast<std::size_t>(channel);
    // The count grows by the number of samples, not by one per block. Continuous channel 212 and
    // above would land past the 512-entry table and are not counted.
    if (channel >= 0 && k < kEventCounts) header_.evCounts[k] += static_cast<std::int32_t>(count);
}

FileResult Writer::finish() {
    if (!file_) return FileResult::failure("Couldn't write file: " + path_);
    std::uint8_t bytes[kFileHeaderBytes];
    encodeFileHeader(header_, bytes);
    // Buffered data must reach the file before the seek back to offset 0. After a failure, this
    // step and the put that follows do nothing.
    if (!failed_ && (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0)) {
        failed_ = true;
        errno_ = errno;
    }
    put(bytes, sizeof bytes);
    const bool closed = std::fclose(file_) == 0;
    // If a write has already failed, the first error code is kept.
    if (!closed && !failed_) errno_ = errno;
    file_ = nullptr;
    if (failed_ || !closed) {
        std::error_code ec;
        // Removal errors are ignored; the write error is the one reported.
        std::filesystem::remove(path_, ec);
        return FileResult::failure("Couldn't write file: " + path_ + " (" + std::strerror(errno_) + ")");
    }
    return {};
}

void Writer::discard() {
    // The close result is not checked, since the file is removed anyway.
    if (file_) std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

}  // namespace zorv::plx
