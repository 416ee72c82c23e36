// The conversion's block highpass against the one-frame filter bank, bit for bit, and the
// hand-over between the reading thread and the detecting one.
#include "units/conversion_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

#include "support/test_support.h"
#include "units/engine_fixture.h"

namespace zorv::test {
namespace {

// Designs whose sections take each of the block filter's shortcuts (b0 = 1, b0 = b2) and
// none of them, over ranges of words that fill whole vectors and ranges that do not, on
// noise with full-scale steps, in runs of frames of uneven lengths.
struct DesignCase {
    const char* name;
    FilterDesignRequest request;
    std::size_t firstWord, endWord;
};
const DesignCase kDesignCases[] = {
    {"butterworth highpass", {1, 0, 300, 0, 0, 48000, 6}, 0, 64},
    {"chebyshev lowpass", {0, 1, 6000, 0, 0.5, 48000, 6}, 48, 64},
    {"bessel bandpass", {2, 2, 300, 6000, 0, 48000, 3}, 0, 48},
    {"odd order highpass", {1, 1, 500, 0, 1, 48000, 5}, 5, 16},
    {"the conversion's two shares", {2, 2, 300, 6000, 0, 48000, 3}, 0, kReadingThreadWords},
    {"five sections", {1, 0, 300, 0, 0, 48000, 10}, 8, 24},
    {"bandpass of four sections", {2, 0, 300, 6000, 0, 48000, 4}, 16, 64},
};

TEST(PacketBlockFilter, HighpassFramesMatchTheFilterBankBitForBit) {
    for (const DesignCase& c : kDesignCases) {
        SCOPED_TRACE(c.name);
        const FilterDesign design = designIirFilter(c.request);
        std::vector<std::size_t> all(64);
        for (std::size_t w = 0; w < 64; ++w) all[w] = w;
        PacketBlockFilter block(design, all, c.firstWord, c.endWord);
        const std::size_t width = c.endWord - c.firstWord;
        ASSERT_EQ(block.width(), width);
        IirFilterBank bank(design, width);

        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0, 2000);
        const std::size_t runs[] = {1, 47, 3, 200, 64, 5};
        std::size_t frame = 0;
        for (std::size_t run : runs) {
            std::vector<double> in(run * width);
            for (std::size_t i = 0; i < in.size(); ++i)
                in[i] = (i / width + frame) % 97 < 3 ? 32767.0 : std::round(noise(rng));
            std::vector<double> expected = in;
            for (std::size_t f = 0; f < run; ++f) bank.process(&expected[f * width], &expected[f * width]);
            block.highpassFrames(in.data(), run);
            ASSERT_EQ(std::memcmp(in.data(), expected.data(), in.size() * sizeof(double)), 0) << "frames from " << frame;
            frame += run;
        }
    }
}

// The packet path (one pass per tile where the processor allows, the frame buffer where
// it does not) against the one-frame filter bank and the conversion's scaling written out
// plainly: filtered words, words that skip the highpass, words outside the range left
// alone, and values that saturate, in blocks of uneven lengths.
TEST(PacketBlockFilter, PacketsMatchTheOneFrameRuleBitForBit) {
    for (const DesignCase& c : kDesignCases) {
        SCOPED_TRACE(c.name);
        const FilterDesign design = designIirFilter(c.request);
        std::vector<std::size_t> filtered;
        for (std::size_t w = 0; w < 64; ++w)
            if (w % 7 != 3) filtered.push_back(w);
        PacketBlockFilter block(design, filtered, c.firstWord, c.endWord);
        const std::size_t width = c.endWord - c.firstWord;
        IirFilterBank bank(design, width);

        const std::size_t packets = 500;
        std::vector<std::uint8_t> bytes(packets * kRawPacketBytes);
        std::mt19937 rng(3);
        std::normal_distribution<double> noise(0, 2500);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        auto word = [&](std::size_t frame, std::size_t w) {
            return bytes.data() + (frame / 3) * kRawPacketBytes + kSamplesOffset + (frame % 3) * kFrameBytes + 2 * w;
        };
        for (std::size_t f = 0; f < 3 * packets; ++f)
            for (std::size_t w = 0; w < 64; ++w) {
                const double v = f % 101 < 2 ? 32767.0 : std::clamp(std::round(noise(rng)), -32768.0, 32767.0);
                storeLe16(word(f, w), static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
            }

        std::vector<std::uint8_t> expected = bytes;
        std::vector<double> in(width), out(width);
        for (std::size_t f = 0; f < 3 * packets; ++f) {
            std::uint8_t* words = expected.data() + (f / 3) * kRawPacketBytes + kSamplesOffset + (f % 3) * kFrameBytes;
            for (std::size_t c2 = 0; c2 < width; ++c2)
                in[c2] = static_cast<std::int16_t>(loadLe16(words + 2 * (c.firstWord + c2)));
            bank.process(in.data(), out.data());
            for (std::size_t c2 = 0; c2 < width; ++c2) {
                const std::size_t w = c.firstWord + c2;
                const double v = w % 7 != 3 ? out[c2] : in[c2];
                const double r = std::clamp(-std::nearbyint(v * 4.0), -32768.0, 32767.0);
                storeLe16(words + 2 * w, static_cast<std::uint16_t>(static_cast<std::int16_t>(r)));
            }
        }

        std::size_t done = 0;
        const std::size_t runs[] = {1, 37, 16, 300, 146};
        for (const std::size_t run : runs) {
            block.packets(bytes.data() + done * kRawPacketBytes, run);
            done += run;
        }
        ASSERT_EQ(done, packets);
        for (std::size_t p = 0; p < packets; ++p)
            ASSERT_EQ(std::memcmp(bytes.data() + p * kRawPacketBytes, expected.data() + p * kRawPacketBytes, kRawPacketBytes),
                      0)
                << "packet " << p;
    }
}

struct PipelineFixture {
    TempDir dir;
    RawFileReader reader;
    std::size_t packets;
    explicit PipelineFixture(std::size_t n) : packets(n) {
        PacketRun run(n);
        writeFile(dir / "r.bin", std::string(run.bytes.begin(), run.bytes.end()));
        EXPECT_TRUE(reader.open(dir / "r.bin"));
    }
};

std::uint32_t counterOf(const std::uint8_t* packet) { return loadLe32(packet + 4); }

// Every packet once, in file order, prepared before it is consumed, with never more
// blocks in flight than the ring holds; a total short of the file stops there.
TEST(PacketPipeline, HandsOverEveryPacketInOrderWithinTheRing) {
    struct Case {
        std::size_t filePackets, total, blockPackets, slots;
    };
    const Case cases[] = {{1000, 1000, 7, 2}, {1000, 999, 64, 3}, {5, 5, 4096, 4}, {300, 120, 50, 1}, {0, 0, 16, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.filePackets << " packets, blocks of " << c.blockPackets);
        PipelineFixture f(c.filePackets);
        std::atomic<std::int64_t> inFlight{0};
        std::int64_t mostInFlight = 0;
        std::uint32_t next = 0;
        const std::uint64_t done = RunPacketPipeline(
            f.reader, c.total, {c.blockPackets, c.slots},
            [&](std::uint8_t* p, std::size_t n) {
                ++inFlight;
                for (std::size_t i = 0; i < n; ++i) p[i * kRawPacketBytes + 20] = 0xA5;  // marks it prepared
            },
            [&](std::uint8_t* p, std::size_t n) {
                mostInFlight = std::max(mostInFlight, inFlight.load());
                for (std::size_t i = 0; i < n; ++i) {
                    ASSERT_EQ(counterOf(p + i * kRawPacketBytes), next);
                    ASSERT_EQ(p[i * kRawPacketBytes + 20], 0xA5);
                    ++next;
                }
                --inFlight;
            });
        EXPECT_EQ(done, c.total);
        EXPECT_EQ(next, c.total);
        EXPECT_LE(mostInFlight, static_cast<std::int64_t>(std::max<std::size_t>(c.slots, 2)));
        EXPECT_TRUE(f.reader.error().empty());
    }
}

// A failure on either side ends both threads and reaches the caller; nothing is left
// waiting on a full or an empty ring.
TEST(PacketPipeline, AFailureOnEitherSideStopsBothAndIsRethrown) {
    for (const bool inPrepare : {true, false}) {
        SCOPED_TRACE(inPrepare ? "prepare" : "consume");
        PipelineFixture f(5000);
        std::size_t consumed = 0;
        std::size_t prepared = 0;
        EXPECT_THROW(RunPacketPipeline(
                         f.reader, f.packets, {100, 2},
                         [&](std::uint8_t*, std::size_t n) {
                             prepared += n;
                             if (inPrepare && prepared > 1000) throw std::runtime_error("prepare");
                         },
                         [&](const std::uint8_t*, std::size_t n) {
                             consumed += n;
                             if (!inPrepare && consumed >= 500) throw std::runtime_error("consume");
                         }),
                     std::runtime_error);
        EXPECT_LT(consumed, f.packets);
        EXPECT_LT(prepared, f.packets);
    }
}

}  // namespace
}  // namespace zorv::test
