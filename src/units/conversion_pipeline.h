#pragma once
// The two heavy stages of the raw-to-dataset conversion, arranged so the conversion keeps
// up with the disk: the highpass over whole blocks of packets, and a hand-over that reads
// and filters on a worker thread while the calling thread runs spike detection, so the
// two stages share the machine's cores instead of taking turns on one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "dsp/iir_designer.h"
#include "packets/raw_file.h"
#include "packets/raw_packet.h"

namespace zorv {

// The conversion's highpass over the chosen words of every frame, then x4, negated,
// rounded half to even and saturated at the 16-bit limits, all in place. Each word gets
// exactly the arithmetic of IirFilterBank run one frame at a time followed by the
// conversion's scaling, so the bytes match that one-frame path; the speed comes from
// running each section over many frames of all 64 words at once, in wide vectors.
// Owned by one thread at a time.
class PacketBlockFilter {
public:
    // `filtered`: word positions (0..63) through the highpass; the others are only scaled.
    PacketBlockFilter(const FilterDesign& design, const std::vector<std::size_t>& filtered);

    void packets(std::uint8_t* packets, std::size_t count);

    // The highpass alone over `count` frames of 64 values in place, every word filtered:
    // bit for bit what IirFilterBank::process gives one frame at a time.
    void highpassFrames(double* frames, std::size_t count);

private:
    static constexpr std::size_t kTilePackets = 16;  // the tile's doubles stay in the L1 cache
    static constexpr std::size_t kTileFrames = kTilePackets * kFramesPerPacket;
    static constexpr std::size_t kWords = kWordsPerFrame;

    void tile(std::uint8_t* packets, std::size_t count);

    std::vector<IirFilter::Section> sections_;  // coefficients only
    std::vector<double> z1_, z2_;               // sections x 64 words
    std::vector<double> values_;                // kTileFrames x 64 words
    std::vector<std::uint8_t> filtered_;        // per word of a packet: 1 when it takes the highpass
    std::vector<std::size_t> unfiltered_;       // the other words of a packet
    std::vector<std::int16_t> words_;           // kTileFrames x 64 words

public:
    using Scale = void (*)(const double* in, std::int16_t* out, std::size_t n);

private:
    Scale scale_;  // the widest the processor runs
};

// How a conversion's packets are handed over: blocks of blockPackets through a ring of
// `slots` buffers (at least 2), allocated once.
struct PacketPipelineShape {
    std::size_t blockPackets = 4096;
    std::size_t slots = 3;
};

// Reads up to `total` packets from `reader` in blocks on a worker thread, runs `prepare`
// over each block there, and hands the blocks in file order to `consume` on the calling
// thread. The worker waits while every slot is full, so memory stays bounded however far
// detection falls behind. A read error ends the stream early and stays in
// reader.error(), which may be read once this returns; an exception from either callback
// stops both threads and is rethrown here. Returns the packets consumed.
std::uint64_t RunPacketPipeline(RawFileReader& reader, std::uint64_t total, const PacketPipelineShape& shape,
                                const std::function<void(std::uint8_t* packets, std::size_t count)>& prepare,
                                const std::function<void(const std::uint8_t* packets, std::size_t count)>& consume);

}  // namespace zorv
