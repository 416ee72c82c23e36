/*
 * Checks the host-side split of a DSP loader file, built here as a 1536-byte kernel, then 12-byte
 * headers whose tag and count fix the payload after each, a closing tag 0 header, and a tail.
 * Contents are plain filler, so only lengths and offsets are tested.
 */
#include "hardware/dsp_loader.h"

#include <gtest/gtest.h>

namespace zorv {
namespace {

// Tag sits in byte 0 and the count little-endian in bytes 4..7; every other byte stays zero.
std::string header(std::uint8_t tag, std::uint32_t count) {
    std::string h(12, '\0');
    h[0] = static_cast<char>(tag);
    for (int k = 0; k < 4; ++k) h[static_cast<std::size_t>(4 + k)] = static_cast<char>(count >> (8 * k));
    return h;
}

TEST(DspLoader, PayloadLengthFollowsTag) {
    const struct {
        std::uint8_t tag;
        std::uint32_t count;
        std::uint64_t bytes;
    } cases[] = {{3, 5, 12}, {3, 4, 8}, {4, 7, 28}, {5, 3, 24}, {6, 10, 80}, {1, 1000, 0}, {0, 0, 0},
                 {6, 0xFFFFFFFFu, 8ull * 0xFFFFFFFFu}};
    // The result is 64-bit, so tag 6 with count 0xFFFFFFFF gives 8 × 0xFFFFFFFF without wrapping;
    // tags 0 and 1 carry no payload whatever the count.
    for (const auto& c : cases) EXPECT_EQ(DspPayloadBytes(c.tag, c.count), c.bytes) << int(c.tag) << " " << c.count;
}

TEST(DspLoader, SplitsIntoKernelHeadersPayloadPiecesAndTail) {
    const std::string file = std::string(1536, 'k') + header(6, 1000) + std::string(8000, 'p') + header(1, 9) +
                             header(0, 0) + std::string(5000, 't');
    std::vector<LoaderPiece> pieces;
    ASSERT_TRUE(SplitDspLoader(file, pieces));
    // Tag 6 with count 1000 carries 8000 payload bytes, sent as 4096 + 3904; the two following
    // headers are 12 bytes each.
    const std::vector<std::size_t> lengths = {1536, 12, 4096, 3904, 12, 12, 5000};  // the rest in one request
    ASSERT_EQ(pieces.size(), lengths.size());
    std::size_t at = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].offset, at);  // the pieces cover the file in order
        EXPECT_EQ(pieces[i].length, lengths[i]);
        at += pieces[i].length;
    }
    EXPECT_EQ(at, file.size());
}

// Each case breaks one bound: the kernel is short, a header is missing or cut, a payload runs past
// the end, or the tail exceeds what one request may carry.
TEST(DspLoader, RefusesTruncatedOrInflatedFiles) {
    const std::string kernel(1536, 'k');
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"short kernel", std::string(1000, 'k')},
        {"no closing header", kernel + header(4, 2) + std::string(8, 'p')},
        {"cut header", kernel + header(0, 0).substr(0, 7)},
        {"payload past the end", kernel + header(4, 100) + std::string(16, 'p') + header(0, 0)},
        {"huge count", kernel + header(6, 0xFFFFFFFFu) + header(0, 0)},
        {"rest too large for one request", kernel + header(0, 0) + std::string(70000, 't')},
    };
    for (const auto& c : cases) {
        std::vector<LoaderPiece> pieces;
        EXPECT_FALSE(SplitDspLoader(c.file, pieces)) << c.name;
    }
}

}  // namespace
}  // namespace zorv
