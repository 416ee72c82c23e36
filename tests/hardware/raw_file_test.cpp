/*
 * Checks summarising, chunked reading and key marking of raw packet files written into a temporary
 * folder. Packets are all zero apart from the fields a test sets, so losses and order depend only
 * on the counters.
 */
#include "packets/raw_file.h"

#include <gtest/gtest.h>

#include "hardware/packet_builder.h"
#include "support/test_support.h"

namespace zorv {
namespace {

using test::PacketBuilder;

// One packet per counter value, appended in order to form the file contents.
std::string packetsWithCounters(const std::vector<std::uint32_t>& counters) {
    std::string s;
    for (auto c : counters) {
        PacketBuilder b;
        b.counter(c);
        s.append(b.bytes.begin(), b.bytes.end());
    }
    return s;
}

TEST(RawFile, PacketCountIgnoresAPartialPacketAndLossesAreCountedPerBlock) {
    test::TempDir dir;
    const StreamFormat fmt{};
    struct Case {
        std::string bytes;
        std::uint64_t packets, trailing;
    } cases[] = {{"", 0, 0}, {std::string(433, '\0'), 1, 1}, {std::string(431, '\0'), 0, 431}};
    for (const auto& c : cases) {
        test::writeFile(dir / "r.bin", c.bytes);
        RawFileSummary s;
        ASSERT_TRUE(summariseRawFile(dir / "r.bin", fmt, 100, s));
        EXPECT_EQ(s.packets, c.packets);
        EXPECT_EQ(s.trailingBytes, c.trailing);
        EXPECT_EQ(s.lossEvents, 0u);
    }
    // Blocks of 2: firsts 0, 2, 5, 7 -> one loss; a trailing half block still counts.
    test::writeFile(dir / "r.bin", packetsWithCounters({0, 1, 2, 3, 5, 6, 7}));
    RawFileSummary s;
    // Reduced 64-channel format with blocks of 2, so duration is 7 packets at 8000 per second.
    ASSERT_TRUE(summariseRawFile(dir / "r.bin", StreamFormat{ChannelMode::Channels64, true}, 2, s));
    EXPECT_EQ(s.packets, 7u);
    EXPECT_EQ(s.lossEvents, 1u);
    EXPECT_DOUBLE_EQ(s.durationSeconds, 7.0 / 8000);

    RawFileSummary missing;
    const auto r = summariseRawFile(dir / "none.bin", fmt, 100, missing);
    EXPECT_FALSE(r);
    // Failure still carries a message naming the file.
    EXPECT_NE(r.error.find("none.bin"), std::string::npos);
    EXPECT_FALSE(summariseRawFile(dir.path(), fmt, 100, missing));  // a folder is no raw file
}

TEST(RawFile, ReaderDeliversWholePacketsInChunks) {
    test::TempDir dir;
    std::vector<std::uint32_t> counters(250);
    for (std::uint32_t i = 0; i < 250; ++i) counters[i] = i;
    // The trailing three bytes form a partial packet the reader never delivers.
    test::writeFile(dir / "r.bin", packetsWithCounters(counters) + "xyz");
    RawFileReader reader;
    ASSERT_TRUE(reader.open(dir / "r.bin"));
    EXPECT_EQ(reader.packetCount(), 250u);
    std::vector<std::uint8_t> buf(100 * kRawPacketBytes);
    std::uint32_t expected = 0;
    // Chunks of up to 100 packets come as 100, 100 and 50; a read of 0 ends the loop.
    for (std::size_t n; (n = reader.read(buf.data(), 100)) > 0;)
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(RawPacket(&buf[i * kRawPacketBytes]).packetCounter(), expected++);
    EXPECT_EQ(expected, 250u);
    EXPECT_TRUE(reader.error().empty());
    // Seeking to the last packet leaves exactly one to read; 251 lies beyond the 250 packets.
    ASSERT_TRUE(reader.seekPacket(249));
    EXPECT_EQ(reader.read(buf.data(), 100), 1u);
    EXPECT_FALSE(reader.seekPacket(251));
}

TEST(RawFile, KeyMarksLandAtTheRealPacketRateAndNeverGrowTheFile) {
    test::TempDir dir;
    const std::string original = packetsWithCounters(std::vector<std::uint32_t>(20, 0));
    // Times are milliseconds: at 16 packets per millisecond, times 0, 1, 2 and 5 map to packets 0,
    // 16, 32 and 80, and only 0 and 16 fall within 20 packets.
    const std::vector<KeyPress> keys{{0, 0x41}, {1, 0x42}, {2, 0x0143}, {5, 0x44}};
    struct Case {
        StreamFormat format;
        std::vector<std::pair<std::size_t, std::uint16_t>> marks;  // packet, code
        std::size_t marked;
    } cases[] = {
        // 16,000 packets/s: 16 per millisecond; 5 ms = packet 80 is past the end.
        {{ChannelMode::Channels64, false}, {{0, 0x41}, {16, 0x42}}, 2},
        {{ChannelMode::Channels128, true}, {{0, 0x41}, {16, 0x42}}, 2},
        // 8,000 packets/s: 8 per millisecond.
        {{ChannelMode::Channels64, true}, {{0, 0x41}, {8, 0x42}, {16, 0x0143}}, 3},
    };
    for (const auto& c : cases) {
        test::writeFile(dir / "k.bin", original);
        std::size_t marked = 0;
        ASSERT_TRUE(markKeysInRawFile(dir / "k.bin", keys, c.format, &marked));
        EXPECT_EQ(marked, c.marked);
        std::string expected = original;
        for (auto [packet, code] : c.marks) {
            // The code is stored little-endian at bytes 430 and 431 of its packet, the offset
            // PacketBuilder::keyCode uses.
            expected[packet * kRawPacketBytes + 430] = static_cast<char>(code & 0xFF);
            expected[packet * kRawPacketBytes + 431] = static_cast<char>(code >> 8);
        }
        EXPECT_EQ(test::readFile(dir / "k.bin"), expected);
    }
    EXPECT_FALSE(markKeysInRawFile(dir / "absent.bin", keys, {}));
    // Each pair is written as two decimal lines, each ended by CR LF.
    EXPECT_EQ(keyLogText({{1500, 65}, {2, 13}}), "1500\r\n65\r\n2\r\n13\r\n");
}

}  // namespace
}  // namespace zorv
