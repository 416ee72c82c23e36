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
// rounded half to even and saturated at the 16-bit limits, all in place, for the words
// [firstWord, endWord) of each frame; the others are left alone, so two filters over
// complementary ranges can share the packets between two threads. Each word gets
// exactly the arithmetic of IirFilterBank run one frame at a time followed by the
// conversion's scaling, so the bytes match that one-frame path; the speed comes from
// running each section over many frames of the whole range at once, in wide vectors.
// Owned by one thread at a time.
class PacketBlockFilter {
public:
    using Scale = void (*)(const double* in, std::uint8_t* outLe16, std::size_t n);

    // `filtered`: word positions (0..63) through the highpass; the others are only scaled.
    PacketBlockFilter(const FilterDesign& design, const std::vector<std::size_t>& filtered, std::size_t firstWord = 0,
                      std::size_t endWord = kWordsPerFrame);

    void packets(std::uint8_t* packets, std::size_t count);

    // The highpass alone over `count` frames of width() values in place, every one
    // filtered: bit for bit what IirFilterBank::process gives one frame at a time.
    void highpassFrames(double* frames, std::size_t count);
    std::size_t width() const { return width_; }

private:
    static constexpr std::size_t kTilePackets = 16;  // the tile's doubles stay in the L1 cache
    static constexpr std::size_t kTileFrames = kTilePackets * kFramesPerPacket;
    static constexpr std::size_t kWords = kWordsPerFrame;

    void tile(std::uint8_t* packets, std::size_t count);

    std::vector<IirFilter::Section> sections_;  // coefficients only
    std::size_t first_, width_;                 // the range of words
    std::vector<double> z1_, z2_;               // sections x width
    std::vector<double> values_;                // kTileFrames x width
    std::vector<std::size_t> unfiltered_;       // positions in the range that skip the highpass
    Scale scale_;                               // the widest the processor runs
    // The tile in one pass, sections and scaling together, where the processor and the
    // design allow (null otherwise), with a lane mask per group of eight words saying
    // which of them the highpass keeps.
    using Fused = void (*)(const IirFilter::Section* sections, double* z1, double* z2, std::size_t width,
                           const std::uint8_t* filteredMasks, std::uint8_t* packets, std::size_t first,
                           std::size_t frames);
    Fused fused_ = nullptr;
    std::vector<std::uint8_t> filteredMasks_;
};

// The words of each frame the reading thread filters; the thread that detects filters
// the rest before detection. The highpass of all 64 words costs about three times what
// detection does, and the reading thread also reads the file, so this share keeps both
// threads about equally busy (see the conversion benchmarks). A multiple of eight, so
// both shares take the one-pass tile.
inline constexpr std::size_t kReadingThreadWords = 40;

// How a conversion's packets are handed over: blocks of blockPackets through a ring of
// `slots` buffers (at least 2), allocated once.
struct PacketPipelineShape {
    std::size_t blockPackets = 4096;
    std::size_t slots = 3;
};

// Reads up to `total` packets from `reader` in blocks on a worker thread, runs `prepare`
// over each block there, and hands the blocks in file order to `consume` on the calling
// thread, which may change them in place. The worker waits while every slot is full, so memory stays bounded however far
// detection falls behind. A read error ends the stream early and stays in
// reader.error(), which may be read once this returns; an exception from either callback
// stops both threads and is rethrown here. Returns the packets consumed.
std::uint64_t RunPacketPipeline(RawFileReader& reader, std::uint64_t total, const PacketPipelineShape& shape,
                                const std::function<void(std::uint8_t* packets, std::size_t count)>& prepare,
                                const std::function<void(std::uint8_t* packets, std::size_t count)>& consume);

}  // namespace zorv
