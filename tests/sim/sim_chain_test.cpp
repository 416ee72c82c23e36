// The unit's channel settings as it takes them from the host's words and crosspoint bytes,
// and what they do to the stream: a tone on the electrodes, read back from the packets.
#include "sim_recording.h"

#include "device/channel_program.h"  // the host's coefficient sets, to program real designs
#include "dsp/iir_designer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <numbers>

namespace zorv {
namespace {

using test::Recording;
using test::UnitRig;

// The channel a slot's local channel carries, from the host's tables.
int channelAt(int slot, int local, bool mode128, bool reduced) {
    const ChannelTable table = SelectChannelDspTable(mode128, reduced);
    for (int c = 0; c < (mode128 ? 128 : 64); ++c)
        if (table[static_cast<std::size_t>((mode128 ? 128 : 0) + c)] == slot && chanInSlot(c, mode128, reduced) == local)
            return c;
    return -1;
}

std::uint32_t halves(std::uint32_t cls, unsigned index, float v, std::uint32_t* high) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    *high = SetRegister(reg::HighHalf, bits >> 16);
    return cls << 24 | index << 16 | (bits & 0xFFFF);
}

TEST(SimChannelWords, CoefficientIndexNamesTheLocalChannelAndTheCoefficient) {
    // 128-channel mode: eight local channels per slot, so every index form occurs.
    UnitRig rig;
    ASSERT_TRUE(rig.bringUp(true));
    const int slot = 8;
    for (unsigned local = 0; local < 8; ++local) {
        for (unsigned i : {0u, 11u}) {
            std::uint32_t high = 0;
            const std::uint32_t low = halves(0x85, 24 * (local / 2) + 2 * i + local % 2,
                                                      100.0f * static_cast<float>(local) + static_cast<float>(i) + 0.5f, &high);
            rig.regs.SendCommands(slot, std::vector<std::uint32_t>{high, low});
        }
        std::uint32_t high = 0;
        const std::uint32_t low = halves(0x86, local, -0.25f * static_cast<float>(local + 1), &high);
        rig.regs.SendCommands(slot, std::vector<std::uint32_t>{high, low});
    }
    const sim::ChannelFilter start = sim::StartFilter();
    for (int local = 0; local < 8; ++local) {
        const int c = channelAt(slot, local, true, false);
        ASSERT_GE(c, 0);
        const sim::ChannelFilter f = rig.unit.channelState(c).filter;
        EXPECT_EQ(f.c[0], 100.0f * static_cast<float>(local) + 0.5f) << local;
        EXPECT_EQ(f.c[11], 100.0f * static_cast<float>(local) + 11.5f) << local;
        for (std::size_t k = 1; k < 11; ++k) EXPECT_EQ(f.c[k], start.c[k]) << local << " " << k;
        EXPECT_EQ(f.gain, -0.25f * static_cast<float>(local + 1)) << local;
    }
}

TEST(SimChannelWords, EveryChannelTakesItsFilterDisplayAndInputModeOnEachVariant) {
    const struct {
        sim::Variant variant;
        bool mode128;
    } cases[] = {{sim::Variant::Full, false}, {sim::Variant::Full, true}, {sim::Variant::Reduced, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.mode128 ? "128 channels" : k.variant == sim::Variant::Full ? "64 channels" : "reduced");
        sim::SimConfig cfg = test::steppedConfig();
        cfg.variant = k.variant;
        UnitRig rig(cfg);
        ASSERT_TRUE(rig.bringUp(k.mode128));
        const bool reduced = k.variant != sim::Variant::Full;
        const ChannelTable table = SelectChannelDspTable(k.mode128, reduced);
        const int channels = k.mode128 ? 128 : 64;
        auto coefficients = [](int c) {
            std::array<float, 12> v{};
            for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(c) + static_cast<float>(i) / 16.0f;
            return v;
        };
        for (int c = 0; c < channels; ++c) {
            const int local = chanInSlot(c, k.mode128, reduced);
            std::vector<std::uint32_t> words{SetRegister(reg::Filter, FilterValue(local, c % 2, c % 6))};
            const auto coeffs = CoefficientWords(local, c, reduced, coefficients(c), -static_cast<float>(c));
            words.insert(words.end(), coeffs.begin(), coeffs.end());
            words.push_back(SetRegister(reg::DisplayMode, DisplayModeValue(local, (c + 1) % 2)));
            if (reduced) words.push_back(SetRegister(reg::InputMode, InputModeValue(local, c % 3 == 0 ? 2 : 0)));
            rig.regs.SendCommands(table[static_cast<std::size_t>((k.mode128 ? 128 : 0) + c)], words);
        }
        // An inverted channel's amplifier sees its own electrode negated.
        const sim::InputRouting routing = rig.unit.inputRouting();
        std::vector<int> negated;
        for (const auto& t : routing.terms)
            if (t.channel == t.electrode && t.weight == -1.0f) negated.push_back(t.channel);
        for (int c = 0; c < channels; ++c) {
            const sim::ChannelState s = rig.unit.channelState(c);
            EXPECT_EQ(routing.routed[static_cast<std::size_t>(c)], s.inverted) << c;
            EXPECT_EQ(std::count(negated.begin(), negated.end(), c), s.inverted ? 1 : 0) << c;
            EXPECT_EQ(static_cast<int>(s.filter.type), c % 6) << c;
            EXPECT_EQ(s.filter.dcBlock, c % 2 == 1) << c;
            EXPECT_EQ(s.filter.c, coefficients(c)) << c;
            EXPECT_EQ(s.filter.gain, -static_cast<float>(c)) << c;
            EXPECT_EQ(s.displayMode, (c + 1) % 2) << c;
            EXPECT_EQ(s.inverted, reduced && c % 3 == 0) << c;
        }
    }
}

TEST(SimChannelWords, AFreshChannelRunsTheHostsDefaultHighpassSet) {
    UnitRig rig;
    ASSERT_TRUE(rig.bringUp());
    const CoefficientSet set = BuildCoefficientSet({2, 0, 300, 7000, 0, 48000, 3});
    const sim::ChannelState s = rig.unit.channelState(17);
    EXPECT_EQ(s.filter.type, sim::FilterType::Highpass);
    EXPECT_TRUE(s.filter.dcBlock);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(s.filter.c[i], static_cast<float>(set.c[i])) << i;
    EXPECT_EQ(s.filter.gain, static_cast<float>(set.gain));
    EXPECT_EQ(s.gain, 5000);
    EXPECT_EQ(rig.unit.notchHz(), 50);
}

// ---- crosspoint switches -----------------------------------------------------------

// A channel's amplifier input by electrode; nothing for a channel on its own electrode.
std::map<int, float> inputOf(const sim::Crosspoint& x, int channel) {
    sim::InputRouting r;
    x.route(r, 64);
    std::map<int, float> terms;
    if (!r.routed[static_cast<std::size_t>(channel)]) return {{channel, 1.0f}};
    for (const auto& t : r.terms)
        if (t.channel == channel) terms[t.electrode] += t.weight;
    return terms;
}

void write(sim::Crosspoint& x, std::initializer_list<int> bytes) {
    for (int b : bytes) x.write(static_cast<std::uint8_t>(b));
}

TEST(SimCrosspoint, ModesPutTheElectrodeAndTheTetrodeReferenceOnTheAmplifierSides) {
    // Channel 5: chip 0, electrode column 7, positive line 1, negative line 0. Reference
    // bus 3 (line 11) carries electrode 9 from chip 3 (column 4); chip 0's reference
    // column takes bus 3.
    const struct {
        const char* mode;
        int p, n;
        std::map<int, float> input;
    } modes[] = {
        {"Signal", 16 * 7 + 1, 0, {{5, 1.0f}}},       {"Ref", 16 + 1, 0, {{9, 1.0f}}},
        {"-Signal", 1, 16 * 7, {{5, -1.0f}}},         {"-Ref", 1, 16, {{9, -1.0f}}},
        {"Sig-Ref", 16 * 7 + 1, 16, {{5, 1.0f}, {9, -1.0f}}},
        {"Ref-Sig", 16 + 1, 16 * 7, {{9, 1.0f}, {5, -1.0f}}}, {"Grounded", 1, 0, {}},
    };
    for (const auto& m : modes) {
        sim::Crosspoint x(sim::Crosspoint::Wiring::Matrix);
        write(x, {0x10, 0x10, 0xD3, 11 + 16 * 4, 0xD0, 16 + 11});
        write(x, {0xD0, m.p, 0xD0, m.n});
        EXPECT_EQ(inputOf(x, 5), m.input) << m.mode;
        EXPECT_TRUE(x.ignored().empty()) << m.mode;
    }
}

TEST(SimCrosspoint, BusInputChangesReachTheReferenceAndResetOpensEverything) {
    sim::Crosspoint x(sim::Crosspoint::Wiring::Matrix);
    EXPECT_EQ(inputOf(x, 5), (std::map<int, float>{{5, 1.0f}}));  // power-on: every channel on its electrode
    // Channel 5 in Ref; bus 3 from nothing to electrode 9: the stray disconnect of the
    // input -1 (chip 1) changes nothing.
    write(x, {0x10, 0x10, 0xD0, 16 + 11, 0xD0, 16 + 1, 0xD0, 0});
    EXPECT_EQ(inputOf(x, 5), (std::map<int, float>{}));
    write(x, {0xC1, 11 + 16 * 5, 0xD3, 11 + 16 * 4});
    EXPECT_EQ(inputOf(x, 5), (std::map<int, float>{{9, 1.0f}}));
    // Bus 3 to electrode 2 (chip 2, column 7): the reference follows.
    write(x, {0xC3, 11 + 16 * 4, 0xD2, 11 + 16 * 7});
    EXPECT_EQ(inputOf(x, 5), (std::map<int, float>{{2, 1.0f}}));
    // A second bus on the same reference column, and a second electrode on that bus: means.
    write(x, {0xD3, 12 + 16 * 4, 0xD0, 16 + 12, 0xD1, 12 + 16 * 6});
    EXPECT_EQ(inputOf(x, 5), (std::map<int, float>{{2, 0.5f}, {9, 0.25f}, {12, 0.25f}}));
    // Chips 4..15 are not fitted: their bytes are kept aside and change nothing.
    write(x, {0xC4, 11 + 16 * 5, 0xDF, 0x21});
    EXPECT_EQ(x.ignored(), (std::vector<std::uint8_t>{0xC4, 11 + 16 * 5, 0xDF, 0x21}));
    write(x, {0x10});
    EXPECT_EQ(inputOf(x, 5), (std::map<int, float>{}));
    EXPECT_EQ(inputOf(x, 0), (std::map<int, float>{}));
    EXPECT_EQ(inputOf(x, 16), (std::map<int, float>{{16, 1.0f}}));  // no switches from channel 16 on
}

TEST(SimCrosspoint, FreeReferencingSelectsEachSideOfAChannel) {
    // Channel 5's selector code is 1; its reference input here is electrode 40.
    const struct {
        const char* mode;
        std::initializer_list<int> sides;
        std::map<int, float> input;
    } modes[] = {
        {"Signal", {0xC0, 5, 0xC1, 0x40}, {{5, 1.0f}}},          {"Ref", {0xC0, 40, 0xC1, 0x40}, {{40, 1.0f}}},
        {"-Signal", {0xC1, 5, 0xC0, 0x40}, {{5, -1.0f}}},        {"Sig-Ref", {0xC0, 5, 0xC1, 40}, {{5, 1.0f}, {40, -1.0f}}},
        {"Ref-Sig", {0xC1, 5, 0xC0, 40}, {{40, 1.0f}, {5, -1.0f}}}, {"Grounded", {0xC0, 0x40, 0xC1, 0x40}, {}},
    };
    for (const auto& m : modes) {
        sim::Crosspoint x(sim::Crosspoint::Wiring::Selectors);
        write(x, {0xD0, 1});
        for (int b : m.sides) x.write(static_cast<std::uint8_t>(b));
        EXPECT_EQ(inputOf(x, 5), m.input) << m.mode;
        EXPECT_EQ(inputOf(x, 4), (std::map<int, float>{{4, 1.0f}})) << m.mode;
    }
    // A side before any channel was picked, and a channel without selectors, change nothing.
    sim::Crosspoint x(sim::Crosspoint::Wiring::Selectors);
    write(x, {0xC0, 7, 0xD0, 16, 0xC1, 3});
    EXPECT_EQ(x.ignored().size(), 6u);
    EXPECT_EQ(inputOf(x, 0), (std::map<int, float>{{0, 1.0f}}));
}

// ---- the chain, from the packets ----------------------------------------------------

constexpr double kRate = 48000;
constexpr double kAdcPerUv = 5000 * 32768.0 / test::kFullScaleUv;  // at the unit's starting gain

sim::SimConfig toneConfig(double hz, double uv, std::vector<int> electrodes,
                          sim::Referencing referencing = sim::Referencing::Free) {
    sim::SimConfig cfg = test::quietToneConfig(hz, uv, std::move(electrodes));
    cfg.referencing = referencing;
    return cfg;
}

// 64-channel mode: slot and local channel from the host's tables.
void programFilter(UnitRig& rig, int c, int type, int dcBlock, const CoefficientSet* set = nullptr) {
    const int local = chanInSlot(c, false, false);
    std::vector<std::uint32_t> words{SetRegister(reg::Filter, FilterValue(local, dcBlock, type))};
    if (set) {
        std::array<float, 12> single{};
        for (std::size_t i = 0; i < 12; ++i) single[i] = static_cast<float>(set->c[i]);
        const auto coeffs = CoefficientWords(local, c, false, single, static_cast<float>(set->gain));
        words.insert(words.end(), coeffs.begin(), coeffs.end());
    }
    rig.regs.SendCommands(SelectChannelDspTable(false, false)[static_cast<std::size_t>(c)], words);
}

// The tone's amplitude on a channel in converter units (for 0 Hz its signed level), from
// `from` seconds on.
double toneOn(const Recording& r, int c, double hz, double from) {
    const auto first = static_cast<std::size_t>(from * kRate);
    const std::size_t samples = r.packets() * 3;
    double a = 0, b = 0;
    for (std::size_t s = first; s < samples; ++s) {
        const double v = r.sample64(s, c), ph = 2 * std::numbers::pi * hz * static_cast<double>(s) / kRate;
        a += v * std::cos(ph);
        b += v * std::sin(ph);
    }
    const auto n = static_cast<double>(samples - first);
    return hz == 0 ? a / n : 2 * std::hypot(a, b) / n;
}

TEST(SimChain, AProgrammedLowpassStopsAToneTheDefaultBandPasses) {
    const FilterDesignRequest lowpass{0, 1, 500, 0, 0.1, kRate, 6}, band{2, 0, 300, 7000, 0, kRate, 3};
    const CoefficientSet lowpassSet = BuildCoefficientSet(lowpass);
    const FilterDesign lowpassDesign = designIirFilter(lowpass), bandDesign = designIirFilter(band);
    const struct {
        double hz, filterScale;
    } cases[] = {{5000, -4}, {700, -4}, {5000, 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.hz << " Hz, filter scale " << k.filterScale);
        sim::SimConfig cfg = toneConfig(k.hz, 50, {8, 9});
        cfg.signal.filterScale = k.filterScale;
        UnitRig rig(cfg);
        ASSERT_TRUE(rig.bringUp());
        programFilter(rig, 8, 3, 1, &lowpassSet);  // channel 9 keeps the unit's own setup
        ASSERT_TRUE(rig.startStream(100, 8));
        const Recording r{rig.collect(160)};  // 1 s
        const double tone = 50 * kAdcPerUv * std::abs(k.filterScale);
        const double passed = tone * magnitudeAt(bandDesign, k.hz, kRate);
        EXPECT_NEAR(toneOn(r, 9, k.hz, 0.25), passed, 0.01 * passed);
        // 5 kHz is 135 dB down: below the converter's last bit.
        const double stopped = tone * magnitudeAt(lowpassDesign, k.hz, kRate);
        EXPECT_NEAR(toneOn(r, 8, k.hz, 0.25), stopped, 0.01 * stopped + 0.5);
        EXPECT_LT(toneOn(r, 10, k.hz, 0.25), 0.5);  // no tone on its electrode
    }
}

TEST(SimChain, GainNotchAndDcBlockAsProgrammed) {
    const CoefficientSet lowpassSet = BuildCoefficientSet({0, 1, 500, 0, 0.1, kRate, 6});
    const FilterDesign lowpassDesign = designIirFilter({0, 1, 500, 0, 0.1, kRate, 6});
    const double tone = 20 * kAdcPerUv;
    // Channels 0..3 as each case sets them; the tone (20 uV) on all of them.
    struct Channel {
        int type, dcBlock;
        double share;  // of the tone's size the channel should show (an offset keeps its sign)
    };
    const struct {
        const char* what;
        double hz;
        int notchHz;
        std::array<Channel, 4> channels;
    } cases[] = {
        {"an offset", 0, 50, {{{0, 0, 1.0}, {0, 1, 0.0}, {2, 1, 0.0}, {3, 0, -4 * magnitudeAt(lowpassDesign, 0, kRate)}}}},
        {"mains at 50 Hz", 50, 50,
         {{{1, 1, 0.0}, {0, 1, 1.0}, {4, 1, 0.0}, {3, 1, 4 * magnitudeAt(lowpassDesign, 50, kRate)}}}},
        {"50 Hz with the 60 Hz notch", 50, 60, {{{1, 1, 0.97}, {0, 1, 1.0}, {1, 1, 0.97}, {0, 1, 1.0}}}},
        {"60 Hz with the 60 Hz notch", 60, 60, {{{1, 1, 0.0}, {0, 1, 1.0}, {1, 1, 0.0}, {0, 1, 1.0}}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        UnitRig rig(toneConfig(k.hz, 20, {}));
        ASSERT_TRUE(rig.bringUp());
        rig.regs.SetRegister(kTargetSlave, reg::Notch, NotchValue(k.notchHz));
        for (int c = 0; c < 4; ++c) {
            const Channel& ch = k.channels[static_cast<std::size_t>(c)];
            programFilter(rig, c, ch.type, ch.dcBlock, ch.type >= 3 ? &lowpassSet : nullptr);
        }
        // Half the gain on channel 4, a Direct channel.
        programFilter(rig, 4, 0, 0);
        rig.regs.SetRegister(SelectChannelDspTable(false, false)[4], reg::Gain, GainValue(chanInSlot(4, false, false), 2500));
        ASSERT_TRUE(rig.startStream(100, 8));
        const Recording r{rig.collect(320)};  // 2 s: the DC block and the notch settle within the first
        for (int c = 0; c < 4; ++c) {
            const double want = tone * k.channels[static_cast<std::size_t>(c)].share;
            EXPECT_NEAR(toneOn(r, c, k.hz, 1.0), want, 0.02 * std::abs(want) + 0.01 * tone) << "channel " << c;
        }
        EXPECT_NEAR(toneOn(r, 4, k.hz, 1.0), tone / 2, 0.01 * tone) << "channel 4";
    }
}

TEST(SimChain, AChannelAnUnstableSetDroveWildRecoversWithAGoodOne) {
    UnitRig rig(toneConfig(1000, 20, {3}));
    ASSERT_TRUE(rig.bringUp());
    const FilterDesignRequest band{2, 0, 300, 7000, 0, kRate, 3};
    CoefficientSet unstable = BuildCoefficientSet(band);
    unstable.c[2] = 4;  // the first section's poles at radius 2
    programFilter(rig, 3, 2, 1, &unstable);
    ASSERT_TRUE(rig.startStream(100, 8));
    const Recording wild{rig.collect(16)};
    EXPECT_EQ(wild.sample64(wild.packets() * 3 - 1, 3), -32768);
    const CoefficientSet good = BuildCoefficientSet(band);
    programFilter(rig, 3, 2, 1, &good);
    const Recording calm{rig.collect(80)};
    const double tone = 20 * kAdcPerUv * 4 * magnitudeAt(designIirFilter(band), 1000, kRate);
    EXPECT_NEAR(toneOn(calm, 3, 1000, 0.2), tone, 0.01 * tone);
}

TEST(SimChain, TheReferenceBusBringsItsElectrodeToAChannelInRef) {
    // Limited referencing: the matrix. The tone is on electrode 9 only.
    UnitRig rig(toneConfig(1000, 20, {9}, sim::Referencing::Limited));
    ASSERT_TRUE(rig.bringUp());
    auto bytes = [&](std::initializer_list<int> list) {
        for (int b : list) rig.regs.WriteUnitPort(48, static_cast<std::uint8_t>(b));
    };
    // All open; bus 3 <- electrode 9; chip 0's reference <- bus 3; channel 5 in Ref,
    // channel 4 in Signal.
    bytes({0x10, 0x10, 0xD3, 11 + 16 * 4, 0xD0, 16 + 11, 0xD0, 16 + 1, 0xD0, 0, 0xD0, 16 * 6 + 5, 0xD0, 4});
    ASSERT_TRUE(rig.startStream(100, 8));
    const double tone = 20 * kAdcPerUv * 4 * magnitudeAt(designIirFilter({2, 0, 300, 7000, 0, kRate, 3}), 1000, kRate);
    const Recording before{rig.collect(80)};
    EXPECT_NEAR(toneOn(before, 5, 1000, 0.1), tone, 0.01 * tone);
    EXPECT_LT(toneOn(before, 4, 1000, 0.1), 0.5);
    EXPECT_LT(toneOn(before, 9, 1000, 0.1), 0.5);  // opened by the reset and never routed again
    // Bus 3 moves to electrode 2: the tone leaves channel 5.
    bytes({0xC3, 11 + 16 * 4, 0xD2, 11 + 16 * 7});
    const Recording after{rig.collect(80)};
    EXPECT_LT(toneOn(after, 5, 1000, 0.1), 0.5);
    EXPECT_TRUE(rig.unit.protocolErrors().empty());
}

}  // namespace
}  // namespace zorv
