// The simulated unit's oscilloscope as the host reads it: the frame poll, the blocks of a
// frame, decimation and display modes, the slot words, the triggers and slow sweeps, and
// the reads a unit refuses.
#include "unit_rig.h"

#include "device/channel_program.h"  // the host's channel tables, to name channels in words

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace zorv {
namespace {

using test::UnitRig;

constexpr std::uint32_t kBlock = 432;
constexpr int kBlocks = 96;
constexpr int kPoints = 960;
constexpr double kAdcPerUv = 5000 * 32768.0 / 1.5e6;  // at the unit's gain before programming

using Trace = std::array<int, kPoints>;

int word(const std::uint8_t* block, int point, int slot) {
    return test::le16(block + 32 + 20 * point + 2 * slot);
}

struct Frame {
    std::vector<std::uint8_t> lead, blocks;  // the block before the frame, and its 96 blocks
    int at(int point, int slot) const {
        return static_cast<std::int16_t>(word(blocks.data() + kBlock * static_cast<std::size_t>(point / 10), point % 10, slot));
    }
    Trace trace(int slot) const {
        Trace t{};
        for (int p = 0; p < kPoints; ++p) t[static_cast<std::size_t>(p)] = at(p, slot);
        return t;
    }
};

sim::SimConfig quiet(double hz, double uv, std::vector<int> electrodes, sim::Variant variant = sim::Variant::Full) {
    sim::SimConfig cfg = test::quietToneConfig(hz, uv, std::move(electrodes));
    cfg.variant = variant;
    return cfg;
}

// A unit switched to its scope stream, on the stepped clock (a step is 100 packets: 300
// samples at 48 kHz).
struct ScopeRig : UnitRig {
    ChannelMap map;
    explicit ScopeRig(const sim::SimConfig& config = test::steppedConfig(), bool mode128 = false)
        : UnitRig(config), map(ChannelMap::For(mode128, config.variant != sim::Variant::Full)) {
        EXPECT_TRUE(bringUp(mode128));
        master(reg::StreamFormat, 0);
        master(reg::Streaming, 1);
    }
    void master(unsigned r, std::uint32_t value) { regs.SetRegister(kTargetMaster, r, value); }
    void sweep(std::uint16_t value) { regs.SetRegister(kTargetSlave, reg::SweepRate, value); }
    void slot(int s, int channel) { master(reg::ScopeChannel, ScopeChannelValue(s, map.position(channel))); }
    void trigger(std::uint16_t mode, int channel, int threshold, int trigPoint) {
        master(reg::TriggerMode, mode);
        master(reg::TriggerChannel, TriggerChannelValue(map.position(channel)));
        master(reg::TriggerThreshold, static_cast<std::uint32_t>(threshold) & 0xFFFF);
        master(reg::TriggerPoint, static_cast<std::uint32_t>(trigPoint));
    }
    // The channel unfiltered (no DC block either), shown as the mean of its samples or as
    // their extremes.
    void direct(int c, int displayMode = 0) {
        regs.SendCommand(map.slot(c), SetRegister(reg::Filter, FilterValue(map.local(c), 0, 0)));
        regs.SendCommand(map.slot(c), SetRegister(reg::DisplayMode, DisplayModeValue(map.local(c), displayMode)));
    }
    std::uint32_t poll() { return regs.QueryCommand(kTargetMaster, SetRegister(reg::ScopeReady, 0)); }
    std::uint32_t read(std::uint8_t* dst, std::uint32_t bytes) { return usb.BulkInRead(dst, bytes); }
    Frame take(bool together = true) {
        Frame f;
        f.lead.resize(kBlock);
        f.blocks.resize(kBlock * kBlocks);
        EXPECT_EQ(read(f.lead.data(), kBlock), kBlock);
        if (together) {
            EXPECT_EQ(read(f.blocks.data(), kBlock * kBlocks), kBlock * kBlocks);
        } else {
            for (std::size_t b = 0; b < kBlocks; ++b) EXPECT_EQ(read(f.blocks.data() + kBlock * b, kBlock), kBlock);
        }
        return f;
    }
    // The next frame, a step at a time, polled as the host's timer polls.
    std::optional<Frame> next(int maxSteps = 200, bool together = true) {
        for (int i = 0; i < maxSteps; ++i) {
            if (poll() != 0) return take(together);
            unit.step(1);
        }
        return std::nullopt;
    }
};

// Average spacing of the upward zero crossings, in points.
double period(const Trace& t) {
    std::vector<int> up;
    for (std::size_t p = 1; p < t.size(); ++p)
        if (t[p - 1] < 0 && t[p] >= 0) up.push_back(static_cast<int>(p));
    if (up.size() < 2) return 0;
    return static_cast<double>(up.back() - up.front()) / static_cast<double>(up.size() - 1);
}

TEST(SimScope, ThePollAnswersAtOnceAndOnlyForAWholeFrame) {
    {
        ScopeRig rig;
        rig.sweep(1);
        // 960 points of one sample each take 320 packets: three steps are not enough.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(rig.poll(), 0u) << i;
            rig.unit.step(1);
        }
        EXPECT_EQ(rig.poll(), 0u);
        rig.unit.step(1);
        EXPECT_EQ(rig.poll(), 97u);  // the leading block and the frame's 96
        std::vector<std::uint8_t> bytes(kBlock * kBlocks);
        EXPECT_EQ(rig.read(bytes.data(), kBlock), kBlock);
        EXPECT_EQ(rig.poll(), 96u);
        EXPECT_EQ(rig.read(bytes.data(), kBlock * kBlocks), kBlock * kBlocks);
        EXPECT_EQ(rig.poll(), 0u);
    }
    {
        // The fast clock waits for nothing: a frame is there whenever the host asks.
        sim::SimConfig cfg = test::steppedConfig();
        cfg.clock = sim::ClockMode::Fast;
        ScopeRig rig(cfg);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NE(rig.poll(), 0u) << i;
            rig.take();
        }
    }
    {
        // Real time: 20 ms frames arrive as the wall clock moves.
        sim::SimConfig cfg = test::steppedConfig();
        cfg.clock = sim::ClockMode::RealTime;
        ScopeRig rig(cfg);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int frames = 0;
        while (frames < 3 && std::chrono::steady_clock::now() < until) {
            if (rig.poll() != 0) {
                rig.take();
                ++frames;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(frames, 3);
    }
}

TEST(SimScope, NoFramesUnlessTheScopeStreamIsOn) {
    const struct {
        int format, streaming;
    } cases[] = {{1, 1}, {0, 0}, {1, 0}};
    for (const auto& c : cases) {
        ScopeRig rig;
        rig.master(reg::StreamFormat, static_cast<std::uint32_t>(c.format));
        rig.master(reg::Streaming, static_cast<std::uint32_t>(c.streaming));
        rig.unit.step(10);
        // Asking is no slip: the host's timer asks whatever the unit is doing.
        EXPECT_EQ(rig.poll(), 0u) << c.format << c.streaming;
        std::vector<std::uint8_t> bytes(kBlock);
        EXPECT_EQ(rig.read(bytes.data(), kBlock), 0u);
        EXPECT_EQ(rig.unit.scopeFrames(), 0u);
    }
}

TEST(SimScope, AFrameIsALeadingBlockAndNinetySixBlocksOfTenPoints) {
    // Channel 0's electrode is driven far below the converter's range: its samples are the
    // bottom of the range, which the stream must not send as the word that means "repeat".
    // Channel 1 is quiet: 0 in every point.
    auto run = [](bool together) {
        ScopeRig rig(quiet(0, -1e5, {0}));
        rig.direct(0);
        rig.direct(1);
        rig.slot(0, 0);
        rig.slot(1, 1);
        rig.sweep(1);
        auto f = rig.next(200, together);
        EXPECT_TRUE(f);
        return f.value_or(Frame{});
    };
    const Frame f = run(true);
    ASSERT_EQ(f.blocks.size(), kBlock * kBlocks);
    EXPECT_EQ(f.lead, std::vector<std::uint8_t>(kBlock, 0));
    for (int b = 0; b < kBlocks; ++b) {
        const std::uint8_t* block = f.blocks.data() + kBlock * static_cast<std::size_t>(b);
        // A header of zeros, ten points of ten slots, zeros after them.
        EXPECT_TRUE(std::all_of(block, block + 32, [](std::uint8_t v) { return v == 0; })) << b;
        EXPECT_TRUE(std::all_of(block + 232, block + kBlock, [](std::uint8_t v) { return v == 0; })) << b;
        for (int p = 0; p < 10; ++p) {
            EXPECT_EQ(word(block, p, 0), 0x8001) << b << " " << p;
            EXPECT_EQ(word(block, p, 1), 0) << b << " " << p;
            for (int s = 0; s < 10; ++s) EXPECT_NE(word(block, p, s), 0x8000);
        }
    }
    // A block at a time gives the same frame.
    EXPECT_EQ(run(false).blocks, f.blocks);
}

TEST(SimScope, TheSweepWordSetsSamplesPerPoint) {
    // A 1 kHz tone has 48 samples a period at 48 kHz.
    const struct {
        std::uint16_t sweep;
        double pointsPerPeriod;
    } cases[] = {{1, 48}, {2, 48 / 2.5}, {5, 48 / 5.0}, {10, 4.8}};
    for (const auto& c : cases) {
        ScopeRig rig(quiet(1000, 100, {2}));
        rig.direct(2);
        rig.slot(3, 2);
        rig.sweep(c.sweep);
        const auto f = rig.next();
        ASSERT_TRUE(f) << c.sweep;
        const Trace t = f->trace(3);
        EXPECT_NEAR(period(t), c.pointsPerPeriod, 0.005 * c.pointsPerPeriod) << c.sweep;
        // Averages keep the tone's size while a point is short against its period.
        if (c.sweep <= 2) {
            EXPECT_GT(*std::max_element(t.begin(), t.end()), 0.9 * 100 * kAdcPerUv) << c.sweep;
        }
    }
}

TEST(SimScope, PeakDetectKeepsTheSpikesThatAveragingFlattens) {
    // Units on tetrode 0, nothing else; 25 samples a point (about half a millisecond). The
    // same seed and the same words give the same samples to both display modes.
    sim::SimConfig cfg = test::steppedConfig();
    cfg.signal.noiseUv = 0;
    cfg.signal.thetaUv = 0;
    auto frame = [&](int displayMode) {
        ScopeRig rig(cfg);
        for (int c = 0; c < 4; ++c) {
            rig.regs.SendCommand(rig.map.slot(c), SetRegister(reg::DisplayMode, DisplayModeValue(rig.map.local(c), displayMode)));
            rig.slot(c, c);
        }
        rig.sweep(25);
        auto f = rig.next(200);
        EXPECT_TRUE(f);
        return f.value_or(Frame{});
    };
    const Frame mean = frame(0), peak = frame(1);
    int tallest = 0, tallestMean = 0;
    for (int s = 0; s < 4; ++s) {
        const Trace a = mean.trace(s), b = peak.trace(s);
        // Each pair of points shows the lowest and the highest sample of both: beyond
        // their means on either side.
        for (std::size_t p = 0; p < kPoints; p += 2) {
            ASSERT_LE(std::min(b[p], b[p + 1]), std::min(a[p], a[p + 1])) << s << " " << p;
            ASSERT_GE(std::max(b[p], b[p + 1]), std::max(a[p], a[p + 1])) << s << " " << p;
        }
        tallest = std::max(tallest, *std::max_element(b.begin(), b.end()));
        tallestMean = std::max(tallestMean, *std::max_element(a.begin(), a.end()));
    }
    // The spikes were there (a truth spike is at least 80 uV on its nearest channel) and
    // averaging loses most of their height.
    EXPECT_GT(tallest, 0.8 * 80 * kAdcPerUv);
    EXPECT_LT(tallestMean, tallest / 2);
}

TEST(SimScope, SlotWordsShowTheChannelTheyName) {
    const struct {
        sim::Variant variant;
        bool mode128;
        int channel;
    } cases[] = {{sim::Variant::Full, false, 13}, {sim::Variant::Full, true, 77}, {sim::Variant::Reduced, false, 42}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.channel);
        ScopeRig rig(quiet(1000, 100, {k.channel}, k.variant), k.mode128);
        // Slot 6 shows the channel with the tone; the others its neighbours.
        const int channels[10] = {k.channel - 3, k.channel - 2, k.channel - 1, k.channel + 1, k.channel + 2,
                                  k.channel + 3, k.channel, k.channel + 4, k.channel + 5, k.channel + 6};
        for (int s = 0; s < 10; ++s) {
            rig.direct(channels[s]);
            rig.slot(s, channels[s]);
        }
        rig.sweep(1);
        const auto f = rig.next();
        ASSERT_TRUE(f);
        for (int s = 0; s < 10; ++s) {
            const Trace t = f->trace(s);
            const int top = *std::max_element(t.begin(), t.end());
            if (s == 6) EXPECT_GT(top, 0.9 * 100 * kAdcPerUv);
            else EXPECT_EQ(top, 0) << s;
        }
    }
    // A slot's word names a word position and nothing else: the host's "no channel" word
    // (position 0) shows the channel at position 0, channel 8 in 64-channel mode.
    ScopeRig rig(quiet(1000, 100, {8}));
    rig.direct(8);
    rig.master(reg::ScopeChannel, ScopeChannelValue(4, std::nullopt));
    rig.sweep(1);
    const auto f = rig.next();
    ASSERT_TRUE(f);
    const Trace t = f->trace(4);
    EXPECT_GT(*std::max_element(t.begin(), t.end()), 0.9 * 100 * kAdcPerUv);
}

TEST(SimScope, ASignalTriggerPutsTheCrossingAtTheTriggerPoint) {
    // A 100 Hz tone (480 samples a period) of about 10,900 on channel 5 crosses 3,000 once
    // each way every period.
    constexpr int kLevel = 3000;
    const struct {
        int trigPoint;
        bool falling;
    } cases[] = {{1, false}, {5, false}, {9, false}, {1, true}, {5, true}, {9, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << "point " << k.trigPoint << (k.falling ? " falling" : " rising"));
        ScopeRig rig(quiet(100, 100, {5}));
        rig.direct(5);
        rig.slot(2, 5);
        rig.sweep(1);
        rig.trigger(TriggerModeValue(TriggerChoice::Channel, 0, 0, 4, k.falling ? -1 : 1), 5, kLevel, k.trigPoint);
        for (int frame = 0; frame < 3; ++frame) {
            const auto f = rig.next();
            ASSERT_TRUE(f) << frame;
            const int at = 96 * k.trigPoint;
            const int before = f->at(at - 1, 2), now = f->at(at, 2);
            if (k.falling) {
                EXPECT_GT(before, kLevel) << frame;
                EXPECT_LE(now, kLevel) << frame;
            } else {
                EXPECT_LT(before, kLevel) << frame;
                EXPECT_GE(now, kLevel) << frame;
            }
        }
    }
}

TEST(SimScope, AnExternalInputEdgeTriggers) {
    // A 50 Hz pulse of 5 ms on an input line and a 50 Hz tone that peaks as each pulse
    // begins: the rising edge finds the tone at its top, the falling edge a quarter period
    // later, at its downward zero.
    const struct {
        int line;
        int rising;
    } cases[] = {{3, 1}, {3, 0}, {11, 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << "line " << k.line << (k.rising ? " rising" : " falling"));
        sim::SimConfig cfg = quiet(50, 100, {0});
        cfg.signal.pulseLine = k.line;
        cfg.signal.pulseHz = 50;
        cfg.signal.pulseMs = 5;
        ScopeRig rig(cfg);
        rig.direct(0);
        rig.slot(0, 0);
        rig.sweep(1);
        const int port = (k.line - 1) / 8 + 4, bit = (k.line - 1) % 8;
        rig.trigger(TriggerModeValue(TriggerChoice::External, k.rising, bit, port, 1), 0, 0, 5);
        for (int frame = 0; frame < 2; ++frame) {
            const auto f = rig.next();
            ASSERT_TRUE(f) << frame;
            const double top = 100 * kAdcPerUv;
            if (k.rising) {
                EXPECT_GT(f->at(480, 0), 0.99 * top) << frame;
            } else {
                EXPECT_LT(std::abs(f->at(480, 0)), 0.01 * top) << frame;
                EXPECT_GT(f->at(460, 0), 0.1 * top) << frame;
            }
        }
    }
}

TEST(SimScope, NoTriggerNoFrame) {
    // As a scope in normal mode: without its trigger it keeps what it showed last.
    const struct {
        const char* what;
        std::uint16_t mode;
        bool channel;
        int threshold;
    } cases[] = {{"the stimulator (the scope does not watch it)", 3, true, 0},
                 {"a signal trigger without a channel", 1, false, 0},
                 {"a level the signal never reaches", 1, true, 20000}};
    for (const auto& k : cases) {
        ScopeRig rig(quiet(1000, 100, {0}));
        rig.direct(0);
        rig.slot(0, 0);
        rig.sweep(1);
        rig.trigger(k.mode, 0, k.threshold, 5);
        if (!k.channel) rig.master(reg::TriggerChannel, TriggerChannelValue(std::nullopt));
        for (int i = 0; i < 20; ++i) rig.unit.step(1);
        EXPECT_EQ(rig.poll(), 0u) << k.what;
        EXPECT_EQ(rig.unit.scopeFrames(), 0u) << k.what;
    }
}

TEST(SimScope, SlowSweepsGoOutBlockByBlock) {
    // Frames of 2 s and more at 48 kHz (over 25 samples a point on the 12 kHz unit) are
    // read a block at a time: each block can be read as soon as its ten points are made,
    // and not before. Shorter ones come whole.
    const struct {
        sim::Variant variant;
        std::uint16_t sweep;
        bool blockByBlock;
    } cases[] = {{sim::Variant::Full, 250, true}, {sim::Variant::Full, 100, false}, {sim::Variant::Reduced, 50, true},
                 {sim::Variant::Reduced, 25, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.sweep);
        ScopeRig rig(quiet(1000, 100, {0}, k.variant));
        rig.slot(0, 0);
        rig.sweep(k.sweep);
        std::vector<std::uint8_t> block(kBlock);
        int read = 0;
        bool led = false;
        for (int step = 1; step <= 40; ++step) {
            rig.unit.step(1);
            const int made = 300 * step / k.sweep / 10;  // 300 samples a step, ten points a block
            if (!k.blockByBlock) {
                EXPECT_EQ(rig.poll(), 0u) << step;
                continue;
            }
            EXPECT_EQ(rig.poll() != 0, made > read) << step;
            if (!led && made > 0) {
                ASSERT_EQ(rig.read(block.data(), kBlock), kBlock);  // the frame's leading block
                led = true;
            }
            while (rig.read(block.data(), kBlock) == kBlock) ++read;
            // A block not made yet is not waited for: the read comes back empty at once.
            EXPECT_EQ(read, made) << step;
        }
    }
}

TEST(SimScope, ReadsAUnitRefuses) {
    {
        ScopeRig rig;
        rig.protocolErrorsExpected = true;
        std::vector<std::uint8_t> bytes(kBlock);
        EXPECT_EQ(rig.read(bytes.data(), 100), 0u);
        ASSERT_EQ(rig.unit.protocolErrors().size(), 1u);
        EXPECT_NE(rig.unit.protocolErrors()[0].find("not whole blocks of 432"), std::string::npos);
    }
    {
        // While the packet stream runs the scope has nothing to give.
        ScopeRig rig;
        rig.protocolErrorsExpected = true;
        ASSERT_TRUE(rig.startStream(100, 4));
        EXPECT_EQ(rig.unit.step(1), 1);
        EXPECT_EQ(rig.poll(), 0u);
        std::vector<std::uint8_t> bytes(kBlock);
        EXPECT_EQ(rig.read(bytes.data(), kBlock), 0u);
        ASSERT_EQ(rig.unit.protocolErrors().size(), 1u);
        EXPECT_NE(rig.unit.protocolErrors()[0].find("while the packet stream runs"), std::string::npos);
        EXPECT_TRUE(rig.stopStream());
    }
}

}  // namespace
}  // namespace zorv
