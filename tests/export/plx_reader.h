/*
 * Parses a .plx file into its raw bytes, three lists of channel headers and its data blocks.
 * readPlx checks the size and the "PLEX" magic, then reads the spike, event and slow channel
 * headers in turn from offset 7504, taking their counts from the file header. It then reads
 * 16-byte block headers, each followed by waveforms × words 16-bit samples, and marks the file
 * well formed only if the last block ends exactly at the end of the file. The accessors decode
 * little-endian fields from bytes, and PlxChannel::bytes points into that string, so a copied
 * PlxFile's channel pointers still refer to the original's string.
 */
#pragma once
// A reader of ".plx" files for the tests, written from the published layout alone (not
// from the writer): header fields at their offsets, channel headers, and every data block.

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace zorv::test {

struct PlxBlock {
    int type = 0;
    std::uint64_t timestamp = 0;
    int channel = 0, unit = 0, waveforms = 0, words = 0;
    std::vector<std::int16_t> samples;
};

struct PlxChannel {
    std::string name;
    int channel = 0;
    const std::uint8_t* bytes = nullptr;  // the header's first byte
};

struct PlxFile {
    std::string bytes;
    std::vector<PlxChannel> spikeChannels, eventChannels, slowChannels;
    std::vector<PlxBlock> blocks;
    bool wellFormed = false;

    const std::uint8_t* at(std::size_t offset) const { return reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset; }
    std::int32_t i32(std::size_t offset) const {
        std::uint32_t v = 0;
        // Byte 3 is shifted in first, so the bytes 01 00 00 00 give 1.
        for (int i = 3; i >= 0; --i) v = (v << 8) | at(offset)[i];
        return static_cast<std::int32_t>(v);
    }
    // The int16 cast sign-extends, so the bytes FF FF give -1 and not 65535.
    int i16(std::size_t offset) const { return static_cast<std::int16_t>(at(offset)[0] | (at(offset)[1] << 8)); }
    double lastTimestamp() const {
        double d;
        // The 8 bytes are copied in host byte order; unlike i32 and i16, nothing is reordered
        // here.
        std::memcpy(&d, at(192), 8);
        return d;
    }
    std::string comment() const { return std::string(bytes.data() + 8, 128); }
    // Each channel has five int32 entries in this table, and this reads the first of them: channel
    // 2 reads offset 256 + 4·10 = 296. wfCount uses the same layout from 2856, while evCount has
    // one entry per index from 5456.
    int tsCount(int channel) const { return i32(256 + 4 * (5 * static_cast<std::size_t>(channel))); }
    int wfCount(int channel) const { return i32(2856 + 4 * (5 * static_cast<std::size_t>(channel))); }
    int evCount(int index) const { return i32(5456 + 4 * static_cast<std::size_t>(index)); }

    // Blocks of one kind and channel.
    std::vector<const PlxBlock*> of(int type, int channel) const {
        // The pointers refer into blocks and stay valid only while blocks is left unchanged.
        std::vector<const PlxBlock*> out;
        for (const auto& b : blocks)
            if (b.type == type && b.channel == channel) out.push_back(&b);
        return out;
    }
    std::vector<std::int16_t> samplesOf(int type, int channel) const {
        std::vector<std::int16_t> out;
        // Samples are joined in the order the blocks appear in the file.
        for (const auto* b : of(type, channel)) out.insert(out.end(), b->samples.begin(), b->samples.end());
        return out;
    }
};

inline PlxFile readPlx(const std::string& path) {
    PlxFile f;
    f.bytes = readFile(path);
    // A file too short for the fixed header area, or without the magic, comes back with no
    // channels, no blocks and wellFormed false.
    if (f.bytes.size() < 7504 || f.bytes.compare(0, 4, "PLEX") != 0) return f;
    std::size_t p = 7504;
    // Every call advances the shared cursor p, so the three calls below must stay in file order.
    // The name is read up to its first NUL within 32 bytes. The channel number sits at +64 in
    // 1020-byte spike headers and at +32 in 296-byte headers, and reading stops early when a
    // header would run past the end.
    auto channels = [&](int count, std::size_t size, std::vector<PlxChannel>& out) {
        for (int i = 0; i < count && p + size <= f.bytes.size(); ++i, p += size)
            out.push_back({std::string(f.bytes.data() + p, strnlen(f.bytes.data() + p, 32)), f.i32(p + (size == 1020 ? 64 : 32)),
                           f.at(p)});
    };
    channels(f.i32(140), 1020, f.spikeChannels);
    channels(f.i32(144), 296, f.eventChannels);
    channels(f.i32(148), 296, f.slowChannels);
    while (p + 16 <= f.bytes.size()) {
        PlxBlock b;
        b.type = f.i16(p);
        // The upper 16 bits come unsigned from p+2 and the lower 32 from p+4: the values 1 and 5
        // give 2^32 + 5.
        b.timestamp = (std::uint64_t{static_cast<std::uint16_t>(f.i16(p + 2))} << 32) | static_cast<std::uint32_t>(f.i32(p + 4));
        b.channel = f.i16(p + 8);
        b.unit = f.i16(p + 10);
        b.waveforms = f.i16(p + 12);
        b.words = f.i16(p + 14);
        p += 16;
        const auto n = static_cast<std::size_t>(b.waveforms * b.words);
        // When sample data is truncated, the partial block is dropped and wellFormed stays false.
        if (p + 2 * n > f.bytes.size()) return f;
        for (std::size_t i = 0; i < n; ++i) b.samples.push_back(static_cast<std::int16_t>(f.i16(p + 2 * i)));
        p += 2 * n;
        f.blocks.push_back(std::move(b));
    }
    // Fewer than 16 trailing bytes end the loop without a block, which leaves wellFormed false.
    f.wellFormed = p == f.bytes.size();
    return f;
}

}  // namespace zorv::test
