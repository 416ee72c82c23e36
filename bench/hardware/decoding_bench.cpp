// Decoding cost per packet: every sample of every channel through the frame stream, plus
// the per-block loss, position and event rules. Real time is 16,000 packets/s.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "packets/frame_stream.h"
#include "packets/packet_decoding.h"

namespace {

using namespace zorv;

// The fixed seed 7 makes every run decode identical bytes. The packet counter and byte 3 are then
// overwritten per packet.
std::vector<std::uint8_t> randomBlock(std::size_t packets, bool wide) {
    std::vector<std::uint8_t> b(packets * kRawPacketBytes);
    std::mt19937 rng(7);
    for (auto& v : b) v = static_cast<std::uint8_t>(rng());
    for (std::size_t i = 0; i < packets; ++i) {
        auto* p = &b[i * kRawPacketBytes];
        storeLe32(p + 4, static_cast<std::uint32_t>(i));
        // In wide mode byte 3 alternates between 0x40 and 0x44 on even and odd packets. Otherwise
        // it is always 0x30.
        p[3] = wide ? static_cast<std::uint8_t>(0x40 | (i % 2 ? 4 : 0)) : 0x30;
    }
    return b;
}

void decode(benchmark::State& state, ChannelMode mode) {
    constexpr std::size_t kBlock = 100;
    const auto block = randomBlock(kBlock, mode == ChannelMode::Channels128);
    const ChannelLayout layout(ChannelPositionTable(), mode);
    FrameStream stream(mode);
    LossDetector loss(kBlock);
    PositionTracker positions(TrackingWindow{}, true);
    EventExtractor events;
    std::int64_t sum = 0;
    for (auto _ : state) {
        // The loss rule sees the block once, through its first packet's counter.
        loss.checkBlock(RawPacket(block.data()).packetCounter());
        positions.updateFromBlock(block.data(), kBlock);
        for (std::size_t i = 0; i < kBlock; ++i) {
            PacketEvent ev[EventExtractor::kMaxEventsPerPacket];
            events.extract(RawPacket(&block[i * kRawPacketBytes]), ev);
        }
        // Summing every channel's sample forces each sample to be decoded. DoNotOptimize then
        // keeps sum alive.
        stream.feed(block.data(), kBlock, [&](const std::uint8_t* words, std::ptrdiff_t, int) {
            for (int c = 0; c < layout.channelCount(); ++c) sum += layout.sample(words, c);
        });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBlock));
    // One iteration is 100/16,000 s, or 6.25 ms, of stream. For example, 10,000 iterations in 0.5
    // s give 62.5 / 0.5, which is 125 times real time.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / 16000.0, benchmark::Counter::kIsRate);
}

void BM_Decode64(benchmark::State& s) { decode(s, ChannelMode::Channels64); }
void BM_Decode128(benchmark::State& s) { decode(s, ChannelMode::Channels128); }
BENCHMARK(BM_Decode64);
BENCHMARK(BM_Decode128);

}  // namespace
