// What the oscilloscope costs: the software feed inside the raw thread per 100-packet
// block (6.25 ms of 64-channel stream at 48 kHz), and a whole sweep of the unit's frames
// decoded and drawn (ten slots, the fastest time base) against the 16.7 ms a frame may
// take at 60 frames per second. Counters give each as a share of its time budget.
#include "acquisition/stream_listener.h"
#include "scope/scope_traces.h"
#include "scope/software_feed.h"

#include "support/null_acquisition.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {
using namespace zorv;

using Context = bench::NullAcquisitionContext;

// 64 channels of a 1 kHz tone with spikes, as 100-packet blocks.
std::vector<std::uint8_t> streamBlock(int blockIndex) {
    std::vector<std::uint8_t> b(100 * kRawPacketBytes, 0);
    for (int k = 0; k < 100; ++k)
        for (int j = 0; j < 3; ++j)
            for (int w = 0; w < 64; ++w) {
                const double n = (blockIndex * 100 + k) * 3 + j;
                const auto v = static_cast<std::int16_t>(8000 * std::sin(n * 2 * M_PI / 48) + (static_cast<int>(n) % 480 == w ? 20000 : 0));
                const std::size_t at = static_cast<std::size_t>(k) * kRawPacketBytes + 32 + 128 * static_cast<std::size_t>(j) + 2 * static_cast<std::size_t>(w);
                b[at] = static_cast<std::uint8_t>(v);
                b[at + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
            }
    return b;
}

void BM_SoftwareFeedBlock(benchmark::State& state) {
    const int sweeprate = static_cast<int>(state.range(0));
    SoftwareScopeFeed feed;
    SoftwareFeedSettings s;
    s.enabled = true;
    for (int i = 0; i < kScopeSlots; ++i) s.slotChannels[static_cast<std::size_t>(i)] = 6 * i;
    s.layout = TraceLayoutFor(ScopeKind::SingleUnit, 0, s.slotChannels);
    s.sweeprate = sweeprate;
    s.autoTrigger = false;
    s.triggerChannel = 0;
    feed.Publish(s);
    Context ctx;
    feed.OnStart(ctx);
    std::vector<std::vector<std::uint8_t>> blocks;
    for (int i = 0; i < 8; ++i) blocks.push_back(streamBlock(i));
    std::size_t i = 0;
    SoftwareSweep sweep;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        feed.OnBlock(blocks[i++ % blocks.size()].data(), 100, ctx);
        feed.TakeSweep(sweep);  // the display takes every sweep at once: the feed never idles
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["% of stream time"] = 100 * seconds / (static_cast<double>(state.iterations()) * 0.00625);
}
BENCHMARK(BM_SoftwareFeedBlock)->Arg(1)->Arg(5)->Arg(100)->UseRealTime();

void BM_DrawSweep(benchmark::State& state) {
    std::array<int, kScopeSlots> channels{};
    for (int i = 0; i < kScopeSlots; ++i) channels[static_cast<std::size_t>(i)] = i;
    const TraceLayout layout = TraceLayoutFor(ScopeKind::SingleUnit, 0, channels);
    std::vector<std::uint8_t> frame(96 * 432, 0);
    for (int b = 0; b < 96; ++b)
        for (int p = 0; p < 10; ++p)
            for (int s = 0; s < 10; ++s) {
                const auto v = static_cast<std::uint16_t>(std::lround(20000 * std::sin((b * 10 + p) * 0.07 + s)));
                const std::size_t at = static_cast<std::size_t>(b) * 432 + 32 + 20 * static_cast<std::size_t>(p) + 2 * static_cast<std::size_t>(s);
                frame[at] = static_cast<std::uint8_t>(v);
                frame[at + 1] = static_cast<std::uint8_t>(v >> 8);
            }
    ScopePicture picture;
    auto surface = picture.surface();
    std::array<std::int32_t, kScopeSlots> last{};
    const Zoom zoom = IdleZoom(static_cast<int>(state.range(0)), 5, false, false);
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        TraceRing ring;
        for (int b = 0; b < 96; ++b) DecodeScopeBlock(frame.data() + 432 * static_cast<std::size_t>(b), ring, layout, last);
        DrawScopeBlock(ring, layout, zoom, surface);
        benchmark::DoNotOptimize(picture.pixels.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // At 60 frames a second a frame may take 16.7 ms of one core.
    state.counters["% of a core at 60 fps"] = 100 * 60 * seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DrawSweep)->Arg(1)->Arg(3)->UseRealTime();

}  // namespace
