#include "packets/raw_packet.h"

#include <gtest/gtest.h>

#include "packets/frame_stream.h"
#include "hardware/packet_builder.h"

namespace zorv {
namespace {

using test::PacketBuilder;

TEST(ChannelPositionTable, FollowsTheThreeRules) {
    const ChannelPositionTable t;
    for (int c = 0; c < 64; ++c) {
        const int g = c / 8, k = c % 8;
        const int base = 8 * (g / 2) + (g % 2 == 0 ? 32 : 0);
        EXPECT_EQ(t.entry(static_cast<std::size_t>(c)), base + k) << c;
        EXPECT_EQ(t.entry(static_cast<std::size_t>(c + 64)), base + k) << c;
    }
    for (int c = 0; c < 128; ++c) {
        const int tet = c / 4;
        EXPECT_EQ(t.position(ChannelMode::Channels128, c), 4 * (tet / 2) + c % 4 + (tet % 2) * 64) << c;
    }
    // The examples as written out.
    EXPECT_EQ(t.position(ChannelMode::Channels64, 8), 0);
    EXPECT_EQ(t.position(ChannelMode::Channels64, 16), 40);
    EXPECT_EQ(t.position(ChannelMode::Channels64, 63), 31);
    EXPECT_EQ(t.position(ChannelMode::Channels128, 4), 64);
    EXPECT_EQ(t.position(ChannelMode::Channels128, 12), 68);
    EXPECT_EQ(t.position(ChannelMode::Channels128, 127), 127);
    const std::uint16_t reducedFirst[8] = {38, 36, 39, 37, 34, 32, 35, 33};
    const std::uint16_t reducedLast[8] = {30, 28, 31, 29, 26, 24, 27, 25};
    for (std::size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(t.entry(256 + k), reducedFirst[k]);
        EXPECT_EQ(t.entry(256 + 56 + k), reducedLast[k]);
    }
}

TEST(ChannelPositionTable, ReducedVariantReplacesTheFirst64EntriesOfTheMode) {
    ChannelPositionTable t;
    t.applyReducedVariant(ChannelMode::Channels64);
    for (int c = 0; c < 64; ++c) EXPECT_EQ(t.position(ChannelMode::Channels64, c), t.entry(256 + static_cast<std::size_t>(c)));
    EXPECT_EQ(t.position(ChannelMode::Channels64, 0), 38);
    EXPECT_EQ(t.entry(64), 32);  // the repeat is left alone
    EXPECT_EQ(t.position(ChannelMode::Channels128, 0), 0);
}

TEST(RawPacket, FieldsAtTheirOffsets) {
    PacketBuilder b;
    b.flags(0x46).counter(0xA1B2C3D4).digitalIn(0x0001'8001).frameStamp(77).pair(1, 540, 300).pair(4, 1, 2);
    b.word(2, 63, -2).digitalOut(0x1234).stimMarker(9).keyCode(0x0041);
    b.bytes[0] = 0xEE;  // uninterpreted bytes do not disturb anything
    const RawPacket p(b.bytes.data());
    EXPECT_EQ(p.flags(), 0x46);
    EXPECT_TRUE(p.freshPosition());
    EXPECT_TRUE(p.beginsWithSecondHalf());
    EXPECT_EQ(p.packetCounter(), 0xA1B2C3D4u);
    EXPECT_TRUE(p.inputLine(1));
    EXPECT_TRUE(p.inputLine(16));
    EXPECT_FALSE(p.inputLine(2));
    EXPECT_TRUE(p.eventInput());
    EXPECT_EQ(p.inputLines(), 0x8001);
    EXPECT_EQ(p.frameStamp(), 77u);
    EXPECT_EQ(p.posX(1), 540);
    EXPECT_EQ(p.posY(1), 300);
    EXPECT_EQ(p.posX(4), 1);
    EXPECT_EQ(p.posY(4), 2);
    EXPECT_EQ(p.word(2, 63), -2);
    EXPECT_EQ(p.digitalOut(), 0x1234);
    EXPECT_EQ(p.stimMarker(), 9);
    EXPECT_EQ(p.keyCode(), 0x41);
    for (int f : {0x30, 0x40, 0x44, 0x33}) {
        b.flags(static_cast<std::uint8_t>(f));
        EXPECT_FALSE(RawPacket(b.bytes.data()).freshPosition()) << int(f);
    }
}

TEST(RawPacket, RatesAndTimesComeFromOnePacketRate) {
    const StreamFormat full{ChannelMode::Channels64, false}, reduced{ChannelMode::Channels64, true},
        wide{ChannelMode::Channels128, true};
    EXPECT_EQ(packetsPerSecond(full), 16000);
    EXPECT_EQ(packetsPerSecond(reduced), 8000);
    EXPECT_EQ(packetsPerSecond(wide), 16000);
    EXPECT_EQ(channelSampleRate(full), 48000);
    EXPECT_EQ(channelSampleRate(wide), 24000);
    EXPECT_DOUBLE_EQ(rawDurationSeconds(16000 * 90, full), 90.0);
    EXPECT_DOUBLE_EQ(rawDurationSeconds(16000 * 90, reduced), 180.0);
    EXPECT_DOUBLE_EQ(rawDurationSeconds(16000 * 90, wide), 90.0);
    EXPECT_DOUBLE_EQ(frameTimeSeconds(1, 2, full), 5.0 / 48000);
    EXPECT_DOUBLE_EQ(frameTimeSeconds(1, 2, reduced), 5.0 / 24000);
    EXPECT_EQ(rawDurationSeconds(0, full), 0.0);
}

TEST(FrameStream, SixtyFourChannelSamplesAreOneFrameEach) {
    const ChannelPositionTable table;
    const ChannelLayout layout(table, ChannelMode::Channels64);
    PacketBuilder b;
    for (int j = 0; j < 3; ++j)
        for (int w = 0; w < 64; ++w) b.word(j, w, static_cast<std::int16_t>(j * 1000 + w));
    const RawPacket p(b.bytes.data());
    // Channel 0 of frame 2 is the word at byte 352; channel 8 of frame 0 the one at byte 32.
    EXPECT_EQ(layout.sample(p.frame(2), 0), loadLe16(&b.bytes[352]));
    EXPECT_EQ(layout.sample(p.frame(0), 8), loadLe16(&b.bytes[32]));
    FrameStream stream(ChannelMode::Channels64);
    int n = 0;
    stream.feed(b.bytes.data(), 1, [&](const std::uint8_t* words, std::ptrdiff_t packet, int frame) {
        EXPECT_EQ(packet, 0);
        EXPECT_EQ(frame, n);
        for (int c = 0; c < 64; ++c) EXPECT_EQ(layout.sample(words, c), frame * 1000 + table.position(ChannelMode::Channels64, c));
        ++n;
    });
    EXPECT_EQ(n, 3);
}

// A 128-channel stream in which the value of channel c in sample s is s * 128 + c, laid
// out by the position rule: sample s occupies frames 2s and 2s + 1 of the stream.
std::vector<PacketBuilder> wideStream(int packets, int firstFrame, std::uint32_t firstCounter) {
    const ChannelPositionTable table;
    std::vector<PacketBuilder> out(static_cast<std::size_t>(packets));
    for (int i = 0; i < packets; ++i) {
        auto& b = out[static_cast<std::size_t>(i)];
        const int f0 = firstFrame + 3 * i;
        b.counter(firstCounter + static_cast<std::uint32_t>(i)).flags(f0 % 2 ? 0x44 : 0x40);
        for (int j = 0; j < 3; ++j) {
            const int f = f0 + j, s = f / 2;
            for (int c = 0; c < 128; ++c) {
                const int pos = table.position(ChannelMode::Channels128, c);
                if ((pos >= 64) == (f % 2 == 1)) b.word(j, pos % 64, static_cast<std::int16_t>(s * 128 + c));
            }
        }
    }
    return out;
}

struct WideSink {
    ChannelLayout layout{ChannelPositionTable(), ChannelMode::Channels128};
    std::vector<int> samples;
    void operator()(const std::uint8_t* words, std::ptrdiff_t, int) {
        const int s = layout.sample(words, 0) / 128;
        for (int c = 0; c < 128; ++c) ASSERT_EQ(layout.sample(words, c), s * 128 + c) << "sample " << s;
        samples.push_back(s);
    }
};

TEST(FrameStream, PairsWideSamplesAcrossPacketsAndBlocks) {
    for (std::size_t blockPackets : {1u, 2u, 7u, 10u}) {
        SCOPED_TRACE(blockPackets);
        const auto packets = wideStream(10, 0, 5);  // 30 frames = samples 0..14
        FrameStream stream(ChannelMode::Channels128);
        WideSink sink;
        for (std::size_t i = 0; i < packets.size(); i += blockPackets) {
            // Each block in its own allocation, so reading past it shows under ASan.
            const std::size_t n = std::min(blockPackets, packets.size() - i);
            const auto block = test::concat({packets.begin() + static_cast<std::ptrdiff_t>(i),
                                             packets.begin() + static_cast<std::ptrdiff_t>(i + n)});
            stream.feed(block.data(), n, std::ref(sink));
        }
        std::vector<int> expected(15);
        for (int s = 0; s < 15; ++s) expected[static_cast<std::size_t>(s)] = s;
        EXPECT_EQ(sink.samples, expected);
        EXPECT_EQ(stream.droppedHalves(), 0u);
    }
}

TEST(FrameStream, DropsHalvesItCannotPair) {
    // Starts on a packet that begins with a second half: that half is skipped.
    auto packets = wideStream(4, 3, 100);  // frames 3..14; frame 3 is a lone half, 14 an unfinished one
    FrameStream stream(ChannelMode::Channels128);
    WideSink sink;
    auto bytes = test::concat(packets);
    stream.feed(bytes.data(), packets.size(), std::ref(sink));
    EXPECT_EQ(sink.samples, (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(stream.droppedHalves(), 1u);

    // A lost packet between a carried first half and a second half breaks the pair, even
    // when the flags happen to match.
    auto lossy = wideStream(4, 0, 0);  // frames 0..11
    lossy.erase(lossy.begin() + 1);    // frames 3..5 lost: frame 2 (sample 1) stays alone
    lossy[1].counter(1);               // and the counter does not show the gap...
    lossy[2].counter(3);
    FrameStream s2(ChannelMode::Channels128);
    WideSink sink2;
    bytes = test::concat(lossy);
    s2.feed(bytes.data(), 1, std::ref(sink2));
    s2.feed(bytes.data() + kRawPacketBytes, 2, std::ref(sink2));
    // Packet 2 (frames 6..8) begins with a first half, so the carried half is dropped;
    // then packet 3's counter jumps, so frame 8's half cannot pair with frame 9.
    EXPECT_EQ(sink2.samples, (std::vector<int>{0, 3, 5}));
    EXPECT_EQ(s2.droppedHalves(), 2u);
}

}  // namespace
}  // namespace zorv
