/*
 * Checks the Intel HEX parser that turns the firmware file into segments: adjacent data records
 * join, while a gap, a 4096-byte length or the 0x2000 boundary starts a new segment. Malformed
 * records and addresses beyond 64 KiB fail with fixed status strings. Records are generated with
 * correct checksums, so each damaged case changes just one thing.
 */
#include "hardware/intel_hex.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace zorv {
namespace {

// One data record in the standard layout with a correct checksum.
std::string rec(unsigned address, const std::vector<unsigned>& bytes, unsigned type = 0) {
    char buf[32];
    // The checksum is the two's complement of the low byte of the sum of count, both address
    // bytes, type and data; e.g. 4 bytes 0..3 at address 0 sum to 10, giving F6.
    unsigned sum = static_cast<unsigned>(bytes.size()) + (address >> 8) + (address & 0xFF) + type;
    std::snprintf(buf, sizeof buf, ":%02X%04X%02X", static_cast<unsigned>(bytes.size()), address, type);
    std::string s = buf;
    for (unsigned b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        s += buf;
        sum += b;
    }
    std::snprintf(buf, sizeof buf, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return s + buf + "\r\n";
}

// Gives n byte values counting up from first, wrapping at 256.
std::vector<unsigned> run(unsigned n, unsigned first = 0) {
    std::vector<unsigned> v(n);
    for (unsigned i = 0; i < n; ++i) v[i] = (first + i) & 0xFF;
    return v;
}

const std::string kEnd = ":00000001FF\r\n";

TEST(IntelHex, JoinsAdjacentRecordsAndStartsNewSegmentAfterGap) {
    FirmwareImage image;
    std::string status;
    // Records at 0x00 and 0x10 touch and merge into 32 bytes; the one at 0x30 follows a 16-byte
    // gap, so it opens a second segment, for 36 bytes in all.
    ASSERT_TRUE(ParseIntelHex(rec(0x0000, run(16)) + rec(0x0010, run(16, 16)) + rec(0x0030, run(4)) + kEnd, image, status));
    ASSERT_EQ(image.segments.size(), 2u);
    EXPECT_EQ(image.segments[0].address, 0x0000);
    EXPECT_EQ(image.segments[0].length, 32);
    EXPECT_EQ(image.segments[1].address, 0x0030);
    EXPECT_EQ(image.byteCount, 36u);
    EXPECT_EQ(image.data[0x1F], 31);
}

TEST(IntelHex, SegmentsStopAt4096BytesAndAtExternalMemory) {
    std::string text;
    // 257 records of 16 bytes cover 0x1000..0x200F: 4096 bytes fill the first segment and the
    // record at 0x2000 starts another.
    for (unsigned a = 0x1000; a < 0x2010; a += 16) text += rec(a, run(16));
    FirmwareImage image;
    std::string status;
    ASSERT_TRUE(ParseIntelHex(text + rec(0x3FF8, run(16)) + kEnd, image, status));
    ASSERT_EQ(image.segments.size(), 3u);
    EXPECT_EQ(image.segments[0].length, 4096);      // 0x1000..0x1FFF
    EXPECT_EQ(image.segments[1].address, 0x2000);   // the record at 0x2000 starts the external side
    EXPECT_EQ(image.segments[1].length, 16);
    EXPECT_EQ(image.segments[2].address, 0x3FF8);
    // A record that crosses into external memory is split there, never merged across it.
    FirmwareImage crossing;
    // A 16-byte record at 0x1FF8 yields 8 bytes below 0x2000 and 8 from 0x2000 in separate
    // segments.
    ASSERT_TRUE(ParseIntelHex(rec(0x1FF8, run(16)) + kEnd, crossing, status));
    ASSERT_EQ(crossing.segments.size(), 2u);
    EXPECT_EQ(crossing.segments[0].length, 8);
    EXPECT_EQ(crossing.segments[1].address, 0x2000);
}

TEST(IntelHex, ReadsSpacedLayoutAndLowerCaseDigits) {
    FirmwareImage image;
    std::string status;
    ASSERT_TRUE(ParseIntelHex(": 03 0100 00 a1b2c3\r\n: 00 0000 01 FF\r\n", image, status));
    EXPECT_EQ(image.data[0x100], 0xA1);
    EXPECT_EQ(image.data[0x102], 0xC3);
}

TEST(IntelHex, RefusesDamagedFiles) {
    std::string okRec = rec(0x0000, run(4));
    std::string badDigit = okRec;
    // Index 10 falls in the data field, after the colon and the count, address and type fields.
    badDigit[10] = 'G';
    std::string badSum = okRec;
    // Changes the first checksum digit, which sits three characters from the end, before CR LF.
    badSum[badSum.size() - 3] = badSum[badSum.size() - 3] == '0' ? '1' : '0';
    const struct {
        const char* name;
        std::string text;
        const char* status;
    } cases[] = {
        {"no end record", okRec, kHexBadRecord},
        {"end only", kEnd, kHexBadRecord},
        {"bad digit", badDigit + kEnd, kHexBadRecord},
        {"bad checksum", badSum + kEnd, kHexBadRecord},
        {"short line", okRec.substr(0, 12) + "\r\n" + kEnd, kHexBadRecord},
        {"no colon", "0400000001020304F2\r\n" + kEnd, kHexBadRecord},
        {"past 64 KiB", rec(0xFFF8, run(16)) + kEnd, kHexOutOfRange},
        {"extended address", rec(0x0000, {0x00, 0x01}, 4) + okRec + kEnd, kHexOutOfRange},
    };
    for (const auto& c : cases) {
        FirmwareImage image;
        std::string status;
        EXPECT_FALSE(ParseIntelHex(c.text, image, status)) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
    }
}

TEST(IntelHex, MissingFileSaysWhichFile) {
    FirmwareImage image;
    std::string status;
    EXPECT_FALSE(ReadIntelHexFile("/nonexistent/Zorvusb_FW.hex", image, status));
    EXPECT_EQ(status, "Can't open hex file: /nonexistent/Zorvusb_FW.hex.");
}

}  // namespace
}  // namespace zorv
