// Channel programming: coefficient sets from designs, and the words and crosspoint bytes
// a channel's settings become.
#include "hardware/unit_rig.h"
#include "support/station_fixture.h"

#include <bit>
#include <complex>
#include <tuple>

namespace zorv {
namespace {

using test::steppedSim;
using test::StationFixture;

// Magnitude of the cascade at f: gain times three sections. Section j has the numerator 1 −
// c[4j+1]z⁻¹ − c[4j]z⁻², with the signs of the stored coefficients negated, and the denominator 1
// + c[4j+3]z⁻¹ + c[4j+2]z⁻².
double setMagnitude(const CoefficientSet& set, double f, double fs) {
    const std::complex<double> zi = std::polar(1.0, -2 * M_PI * f / fs);  // z^-1
    std::complex<double> h = set.gain;
    for (std::size_t j = 0; j < 3; ++j) {
        h *= (1.0 - set.c[4 * j + 1] * zi - set.c[4 * j] * zi * zi) /
             (1.0 + set.c[4 * j + 3] * zi + set.c[4 * j + 2] * zi * zi);
    }
    return std::abs(h);
}

TEST(CoefficientSet, SectionsReproduceTheDesign) {
    struct Case {
        int response, kind;
        double f1, f2, ripple;
    };
    for (const Case& k : {Case{0, 0, 500, 0, 0}, Case{1, 0, 300, 0, 0}, Case{0, 1, 6000, 0, 0.1},
                          Case{2, 1, 300, 7000, 0.5}, Case{3, 2, 45, 55, 0}, Case{1, 2, 1, 0, 0}}) {
        // Responses below 2 are designed at order 6 and the others at order 3; the rate is 48000
        // in every case.
        FilterDesignRequest r{k.response, k.kind, k.f1, k.f2, k.ripple, 48000, k.response >= 2 ? 3 : 6};
        const CoefficientSet set = BuildCoefficientSet(r);
        const FilterDesign d = designIirFilter(r);
        for (double f : {k.f1 / 3, k.f1, k.f1 * 2, 10000.0, 20000.0}) {
            const double want = magnitudeAt(d, f, 48000);
            // The tolerance is 1e-9 absolute plus 1e-6 relative, so it stays meaningful deep in
            // the stopband.
            EXPECT_NEAR(setMagnitude(set, f, 48000), want, 1e-9 + 1e-6 * want) << k.response << " " << k.kind << " " << f;
        }
    }
    // Butterworth zeros sit on the real axis: at -1 for a lowpass, +1 for a highpass.
    const auto lp = BuildCoefficientSet({0, 0, 500, 0, 0, 48000, 6});
    const auto hp = BuildCoefficientSet({1, 0, 300, 0, 0, 48000, 6});
    for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_NEAR(lp.c[4 * j], -1, 1e-12);
        EXPECT_NEAR(lp.c[4 * j + 1], -2, 1e-12);
        EXPECT_NEAR(hp.c[4 * j], -1, 1e-12);
        EXPECT_NEAR(hp.c[4 * j + 1], 2, 1e-12);
    }
}

// A unit that is up, with its request log cleared.
struct Programmed : StationFixture {
    explicit Programmed(const sim::SimConfig& cfg = steppedSim()) : StationFixture(cfg) {
        // Bring-up must succeed. Clearing the log afterwards leaves only the requests the test
        // itself causes.
        EXPECT_TRUE(arrive() && unit().InitHardware());
        device.clearLog();
    }
    ChannelProgrammer& p() { return unit().programmer(); }
    // Words of class 0x80..0x86 the unit received, with the target selected.
    std::vector<std::pair<int, std::uint32_t>> words() {
        std::vector<std::pair<int, std::uint32_t>> out;
        // Only outbound 0xB5 requests with 4-byte payloads count, decoded little-endian.
        for (const auto& r : device.requestLog())
            if (r.request == 0xB5 && !r.in && r.data.size() == 4) out.emplace_back(r.selected, test::le32(r.data.data()));
        return out;
    }
    std::vector<std::uint8_t> crosspoint(std::uint16_t device48or50 = 48) {
        std::vector<std::uint8_t> out;
        for (const auto& r : device.requestLog())
            if (r.request == 0xB6 && r.value == device48or50) out.push_back(r.data.at(0));
        return out;
    }
};

TEST(ChannelProgramming, GainWordsGoToTheChannelsSlot) {
    Programmed f;
    f.s().gain_ch[6] = 5000;
    f.p().ProgramGain(6);
    f.s().gain_ch[31] = 1000;
    f.p().ProgramGain(31);
    const int slot31 = f.unit().Channels().slot(31), local31 = f.unit().Channels().local(31);
    // Channel 6 yields a single word on slot 16. Channel 31 yields two on its own slot: Gain and
    // then AfterGain31, each holding local × 0x1000 plus a small value.
    EXPECT_EQ(f.words(), (std::vector<std::pair<int, std::uint32_t>>{
                             {16, 0x800C2032},
                             {slot31, SetRegister(reg::Gain, static_cast<std::uint32_t>(local31 * 0x1000 + 10))},
                             {slot31, SetRegister(reg::AfterGain31, static_cast<std::uint32_t>(local31 * 0x1000 + 1))}}));
    f.device.clearLog();
    // A channel out of range sends no request at all.
    f.p().ProgramGain(64);  // no such channel in 64-channel mode
    EXPECT_TRUE(f.device.requestLog().empty());
}

TEST(ChannelProgramming, FilterTypesChooseTheirCoefficientSet) {
    Programmed f;
    auto filterWords = [&](int type) {
        f.device.clearLog();
        f.s().filter_ch[8] = static_cast<std::uint8_t>(type);
        f.p().ProgramFilter(8);
        return f.words();
    };
    const auto direct = filterWords(0), highpass = filterWords(2), lowpass = filterWords(3);
    // One word selects the filter register, and the remaining 26 carry the coefficient set.
    ASSERT_EQ(direct.size(), 27u);
    EXPECT_EQ(direct[0].second, SetRegister(reg::Filter, 0x0000 + 0x00));  // DC block on (1), local 0
    EXPECT_EQ(highpass[0].second, SetRegister(reg::Filter, 0x0002));
    // Direct and highpass share every coefficient word and differ only in the first word, while
    // the lowpass set differs.
    EXPECT_TRUE(std::equal(direct.begin() + 1, direct.end(), highpass.begin() + 1));
    EXPECT_FALSE(std::equal(direct.begin() + 1, direct.end(), lowpass.begin() + 1));
    // The first coefficient's halves are the single-precision value of the highpass set's.
    const CoefficientSet hp = BuildCoefficientSet({1, 0, 300, 0, 0.1, 48000, 6});
    // The coefficient is sent as float bits: the high 16 bits in a HighHalf word, the low 16 bits
    // in the low half of the next word.
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(hp.c[0]));
    EXPECT_EQ(highpass[1].second, SetRegister(reg::HighHalf, bits >> 16));
    EXPECT_EQ(highpass[2].second & 0xFFFF, bits & 0xFFFF);
    for (const auto& [target, w] : highpass) EXPECT_EQ(target, f.unit().Channels().slot(8));
}

TEST(ChannelProgramming, ModeAndReferenceRouting) {
    Programmed limited(steppedSim(sim::Variant::Full, sim::Referencing::Limited));
    auto& s = limited.s();
    ASSERT_EQ(s.FreeReferencing, 0);
    s.mode_ch[5] = 4;  // Sig-Ref: chip 0, electrode column 7, lines 1 and 0
    limited.p().ProgramMode(5, false);
    EXPECT_EQ(limited.crosspoint(), (std::vector<std::uint8_t>{0xD0, 16 * 7 + 1, 0xD0, 16 + 0}));
    limited.device.clearLog();
    limited.p().ProgramMode(5, true);
    EXPECT_EQ(limited.crosspoint().size(), 8u * 4 + 4);
    limited.device.clearLog();
    s.b_in_ch[4] = 3;
    limited.p().ProgramReference(4, true);
    const auto ref = limited.crosspoint();
    ASSERT_EQ(ref.size(), 18u);
    EXPECT_EQ(ref[16], 0xD0);
    // The final pair programs the reference for b_in_ch[4] = 3.
    EXPECT_EQ(ref[17], 0x10 + 3 + 8);
    limited.device.clearLog();
    s.mode_ch[16] = 2;
    limited.p().ProgramMode(16, true);
    limited.p().ProgramReference(16, true);
    EXPECT_TRUE(limited.crosspoint().empty());  // no switches behind channels 16 and up
    // Bus 3 from no input to input 6, then to input 20, which no chip reaches.
    s.ref[3] = -1;
    limited.p().SetReferenceBusInput(3, 6);
    EXPECT_EQ(limited.crosspoint(), (std::vector<std::uint8_t>{0xC1, 11 + 16 * 5, 0xD0, 11 + 16 * 4}));
    limited.device.clearLog();
    limited.p().SetReferenceBusInput(3, 20);
    EXPECT_EQ(limited.crosspoint(), (std::vector<std::uint8_t>{0xC0, 11 + 16 * 4}));
    // The setting records input 20 even though no crosspoint byte can reach it.
    EXPECT_EQ(s.ref[3], 20);

    Programmed free;
    // The default simulator has free referencing.
    ASSERT_EQ(free.s().FreeReferencing, 1);
    free.s().mode_ch[2] = 4;
    free.s().b_in_ch[2] = 9;
    free.p().ProgramMode(2, true);
    EXPECT_EQ(free.crosspoint(), (std::vector<std::uint8_t>{0xD0, 12, 0xC0, 2, 0xC1, 9}));

    Programmed reduced(steppedSim(sim::Variant::Reduced));
    reduced.s().mode_ch[1] = 2;
    reduced.p().ProgramMode(1, true);
    EXPECT_TRUE(reduced.crosspoint().empty());
    // The reduced variant sends no crosspoint bytes at all, only an InputMode word.
    EXPECT_EQ(reduced.words(), (std::vector<std::pair<int, std::uint32_t>>{
                                   {16, SetRegister(reg::InputMode, 0x0000 + 1)}}));  // channel 1: local 0 of slot 16
}

// The simulated unit takes the host's programming as the host means it: after start-up
// every channel runs the setup's filter on its own electrode, and a channel set to Ref
// carries the electrode its reference names, on either preamplifier.
TEST(ChannelProgramming, TheUnitRunsWhatTheHostProgrammed) {
    for (auto referencing : {sim::Referencing::Free, sim::Referencing::Limited}) {
        SCOPED_TRACE(referencing == sim::Referencing::Free ? "free referencing" : "limited referencing");
        Programmed f(steppedSim(sim::Variant::Full, referencing));
        // Before any mode change, start-up must leave no input routed.
        EXPECT_FALSE(f.device.inputRouting().any());
        for (int c : {0, 5, 15, 40}) {
            const sim::ChannelState st = f.device.channelState(c);
            EXPECT_EQ(st.filter, sim::StartFilter()) << c;  // type 2 with the default set, DC block on
            EXPECT_EQ(st.gain, static_cast<std::int32_t>(f.s().gain_ch[static_cast<std::size_t>(c)])) << c;
        }
        auto& s = f.s();
        s.mode_ch[5] = 1;
        if (referencing == sim::Referencing::Free) {
            s.b_in_ch[5] = 40;
            f.p().ProgramMode(5, true);
        } else {
            // With limited referencing, bus 3 is set to input 9, channels 4..7 are pointed at bus
            // 3, and the reference goes through channel 4 before channel 5's mode.
            f.p().SetReferenceBusInput(3, 9);
            for (std::size_t c = 4; c < 8; ++c) s.b_in_ch[c] = 3;
            f.p().ProgramReference(4, true);
            f.p().ProgramMode(5, true);
        }
        const sim::InputRouting routing = f.device.inputRouting();
        std::vector<std::tuple<int, int, float>> terms;  // channel, electrode, weight
        for (const auto& t : routing.terms) terms.emplace_back(t.channel, t.electrode, t.weight);
        const int reference = referencing == sim::Referencing::Free ? 40 : 9;
        // Exactly one term is expected: channel 5 carries the reference electrode with weight 1.
        EXPECT_EQ(terms, (std::vector<std::tuple<int, int, float>>{{5, reference, 1.0f}}));
    }
}

}  // namespace
}  // namespace zorv
