// Channel settings reaching the unit through the station's apply entries: only what an
// edit changed is sent, once, and the setup is saved once per action.
#include "hardware/unit_rig.h"
#include "support/station_fixture.h"

#include <complex>

namespace zorv {
namespace {

using test::steppedSim;
using test::StationFixture;

// Brings the unit up in its constructor and clears the device log, so each test sees only the
// requests its own actions cause.
struct Up : StationFixture {
    explicit Up(const sim::SimConfig& cfg = steppedSim()) : StationFixture(cfg) {
        EXPECT_TRUE(bringUp());
        device.clearLog();
    }
    // (request, target selected, data) of everything sent since the log was cleared.
    std::vector<std::uint32_t> words() {
        std::vector<std::uint32_t> out;
        // Only outgoing 0xB5 requests with a four-byte payload count, each read as one
        // little-endian word, in the order sent.
        for (const auto& r : device.requestLog())
            if (r.request == 0xB5 && !r.in && r.data.size() == 4) out.push_back(test::le32(r.data.data()));
        return out;
    }
    std::vector<std::uint8_t> crosspoint(std::uint16_t dev = 48) {
        std::vector<std::uint8_t> out;
        // Keeps the first data byte of every 0xB6 request whose value is dev, 48 by default.
        for (const auto& r : device.requestLog())
            if (r.request == 0xB6 && r.value == dev) out.push_back(r.data.at(0));
        return out;
    }
    // Reads the last-setup file, where the station's saves land.
    std::string lastSet() { return test::readFile(station->settings().ctx.locations.LastSetupPath()); }
};

TEST(ChannelSettings, AnEditSendsOnlyWhatChangedAndSavesOnce) {
    Up f(steppedSim(sim::Variant::Full, sim::Referencing::Limited));
    auto& s = f.s();
    const int local6 = f.unit().Channels().local(6);
    struct Case {
        const char* what;
        std::function<void()> edit;
        std::vector<std::uint32_t> words;  // exact, in order
        // Crosspoint bytes expected: the mode case sends 8 * 4 + 4 = 36 and the reference case 8 *
        // 2 + 2 = 18.
        std::size_t crosspointBytes;
    } cases[] = {
        {"gain", [&] { s.gain_ch[6] = 5000; }, {SetRegister(reg::Gain, GainValue(local6, 5000))}, 0},
        {"display mode only", [&] { s.dispmode_ch[6] = 0; }, {SetRegister(reg::DisplayMode, DisplayModeValue(local6, 0))}, 0},
        {"name and signal input: stored only", [&] { s.channame_ch[6] = "CA1"; s.a_in_ch[6] = 5; }, {}, 0},
        {"mode: cleared, then routed", [&] { s.mode_ch[6] = 2; }, {}, 8 * 4 + 4},
        {"reference bus: cleared, then routed", [&] { s.b_in_ch[6] = 3; }, {}, 8 * 2 + 2},
        {"DC block: the filter again", [&] { s.filtdcblock_ch[6] = 0; }, {}, 0},
    };
    for (const Case& c : cases) {
        // Edits pile up across the cases, so each snapshot holds every earlier edit and only this
        // case's change differs. The log is cleared after the edit and before the commit, so the
        // count covers the commit alone.
        const ChannelSnapshot before = TakeSnapshot(s, 6);
        c.edit();
        f.device.clearLog();
        EXPECT_TRUE(f.station->CommitChannelEdits(std::span(&before, 1))) << c.what;
        // Changing the DC block sends the whole filter again: 27 words, of which only the first,
        // the filter word with DC block 0 and the channel's filter, is checked exactly.
        if (std::string(c.what).starts_with("DC")) {
            const auto w = f.words();
            ASSERT_EQ(w.size(), 27u);
            EXPECT_EQ(w[0], SetRegister(reg::Filter, FilterValue(local6, 0, s.filter_ch[6])));
        } else {
            EXPECT_EQ(f.words(), c.words) << c.what;
        }
        EXPECT_EQ(f.crosspoint().size(), c.crosspointBytes) << c.what;
    }
    // Each edited value appears in the saved setup as a name_channel value line ending in CRLF.
    const std::string saved = f.lastSet();
    for (const char* line : {"gain_ch_6 5000\r\n", "channame_ch_6 CA1\r\n", "a_in_ch_6 5\r\n", "mode_ch_6 2\r\n",
                             "b_in_ch_6 3\r\n", "filtdcblock_ch_6 0\r\n", "dispmode_ch_6 0\r\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line;

    // Nothing changed: nothing sent, nothing saved.
    const ChannelSnapshot same = TakeSnapshot(s, 6);
    f.device.clearLog();
    // The file is removed first, so a save would show as its reappearance; the false return says
    // no change was found.
    std::filesystem::remove(f.station->settings().ctx.locations.LastSetupPath());
    EXPECT_FALSE(f.station->CommitChannelEdits(std::span(&same, 1)));
    EXPECT_TRUE(f.device.requestLog().empty());
    EXPECT_FALSE(std::filesystem::exists(f.station->settings().ctx.locations.LastSetupPath()));
}

TEST(ChannelSettings, AReferenceChangeWithFreeReferencingMovesTheInputArrangement) {
    Up f;  // free referencing
    // The default stepped configuration uses free referencing.
    ASSERT_EQ(f.s().FreeReferencing, 1);
    const ChannelSnapshot before = TakeSnapshot(f.s(), 2);
    f.s().mode_ch[2] = 4;
    f.s().b_in_ch[2] = 9;
    f.station->CommitChannelEdits(std::span(&before, 1));
    // The mode and then the reference both program the arrangement: Sig-Ref against input 9.
    EXPECT_EQ(f.crosspoint(), (std::vector<std::uint8_t>{0xD0, 12, 0xC0, 2, 0xC1, 9, 0xD0, 12, 0xC0, 2, 0xC1, 9}));
}

TEST(ChannelSettings, DefaultDesignsReprogramOnlyTheChannelsThatUseThem) {
    Up f;
    auto& s = f.s();
    for (int c = 0; c < 64; ++c) s.filter_ch[static_cast<std::size_t>(c)] = 0;
    s.filter_ch[1] = 1;  // direct + notch: carries the highpass set, but is not filtered by it
    s.filter_ch[2] = 2;
    s.filter_ch[3] = 3;
    s.filter_ch[4] = 4;
    s.filter_ch[5] = 5;
    // Maps each sent word whose upper half is 0x800D back to the channel whose slot received it
    // and whose local number sits in bits 12 to 15, so a word 0x800D3xxx sent to a slot names that
    // slot's local channel 3.
    auto filterWordsFor = [&] {
        std::vector<int> channels;
        for (const auto& r : f.device.requestLog())
            if (r.request == 0xB5 && !r.in && r.data.size() == 4 && (test::le32(r.data.data()) >> 16) == 0x800D)
                for (int c = 0; c < 64; ++c)
                    if (f.unit().Channels().slot(c) == r.selected &&
                        static_cast<std::uint32_t>(f.unit().Channels().local(c)) == (test::le32(r.data.data()) & 0xF000) >> 12)
                        channels.push_back(c);
        return channels;
    };
    s.default_filtfreq1_hp = 600;
    // Of filters 1 to 5, only the channel with filter 2 gets a new filter word.
    const SettingChange hp{SettingGroup::DefaultHighpass};
    f.station->Commit(std::span(&hp, 1));
    EXPECT_EQ(filterWordsFor(), std::vector<int>{2});
    f.device.clearLog();
    s.default_filtfreq1_lp = 300;
    const SettingChange lp{SettingGroup::DefaultLowpass};
    f.station->Commit(std::span(&lp, 1));
    // Both channels with filters 3 and 4 are reprogrammed by the lowpass change.
    EXPECT_EQ(filterWordsFor(), (std::vector<int>{3, 4}));
    // The shared set now is the new design.
    const CoefficientSet want = BuildCoefficientSet({0, 1, 300, 0, 0.1, f.ctx().dspSampleRate, 6});
    EXPECT_EQ(f.unit().programmer().sets().lowpass().c, want.c);
    EXPECT_NE(f.lastSet().find("default_filtfreq1_lp 300\r\n"), std::string::npos);
}

TEST(ChannelSettings, ReferenceBusesMoveOnlyTheirSwitches) {
    Up f(steppedSim(sim::Variant::Full, sim::Referencing::Limited));
    f.s().ref[3] = -1;
    // Each change is a bus and the input it connects, and -1 leaves the bus unconnected, so ref[5]
    // stays -1.
    const BusChange changes[] = {{3, 6}, {5, -1}};
    f.station->SetReferenceBuses(changes, false);
    EXPECT_EQ(f.s().ref[3], 6);
    EXPECT_EQ(f.s().ref[5], -1);
    // Bus 3: disconnect the old "input -1" (as the unit expects), connect input 6; bus 5:
    // disconnect input 40 (chip 11: no such chip, the byte goes anyway), connect nothing.
    EXPECT_EQ(f.crosspoint(), (std::vector<std::uint8_t>{0xC1, 11 + 16 * 5, 0xD0, 11 + 16 * 4, 0xCB, 13 + 16 * 5}));
    // The saved setup lists the buses in order, with the untouched bus 4 at its stored 32 between
    // them.
    EXPECT_NE(f.lastSet().find("ref_3 6\r\nref_4 32\r\nref_5 -1\r\n"), std::string::npos);

    // Without bringUp the fixture has no unit: the value is stored and the log stays empty.
    StationFixture down;  // no unit: stored for the next bring-up
    const BusChange one[] = {{0, 12}};
    down.station->SetReferenceBuses(one, false);
    EXPECT_EQ(down.s().ref[0], 12);
    EXPECT_TRUE(down.device.requestLog().empty());
}

TEST(ChannelSettings, HandEditedValuesNeverReachTheUnitAsGarbage) {
    Up f;
    const int local = f.unit().Channels().local(6);
    struct Case {
        std::uint32_t gain, sent;
    } cases[] = {{0, 100}, {150, 100}, {12345, 12300}, {409500, 100000}, {1000000, 100000}};
    // The expected values keep a sent gain between 100 and 100000 and round it down to a multiple
    // of 100 in between: 0 and 150 both send 100, 12345 sends 12300, and 409500 sends 100000.
    for (const Case& c : cases) {
        f.device.clearLog();
        f.s().gain_ch[6] = c.gain;
        f.unit().programmer().ProgramGain(6);
        EXPECT_EQ(f.words(), std::vector<std::uint32_t>{SetRegister(reg::Gain, GainValue(local, c.sent))}) << c.gain;
    }
    // A custom design at or past Nyquist with ripple 0 and reversed corners is clamped
    // into the designer's domain: every value sent is a finite number.
    auto& s = f.s();
    s.filter_ch[6] = 5;
    // Each tuple is response, kind, first corner and second corner; ripple 0 is set for all three
    // before filter 5 is programmed.
    for (auto [resp, kind, f1, f2] : {std::tuple{2, 1, 30000, 200}, std::tuple{0, 1, 24000, 0}, std::tuple{3, 0, 0, 0}}) {
        s.filtresp_ch[6] = static_cast<std::uint8_t>(resp);
        s.filtkind_ch[6] = static_cast<std::uint8_t>(kind);
        s.filtfreq1_ch[6] = static_cast<std::uint16_t>(f1);
        s.filtfreq2_ch[6] = static_cast<std::uint16_t>(f2);
        s.filtripple_ch[6] = 0;
        f.device.clearLog();
        f.unit().programmer().ProgramFilter(6);
        const auto w = f.words();
        ASSERT_EQ(w.size(), 27u);
        // After the first word, the 26 words form 13 pairs. The low halves of a pair are the upper
        // and lower 16 bits of one float, so words 1 and 2 give the first coefficient, and each
        // coefficient must be finite.
        for (std::size_t k = 1; k < w.size(); k += 2) {
            const std::uint32_t bits = (w[k] & 0xFFFF) << 16 | (w[k + 1] & 0xFFFF);
            EXPECT_TRUE(std::isfinite(std::bit_cast<float>(bits))) << resp << " " << f1;
        }
    }
}

TEST(CoefficientSet, EqualRootsPairWithTheirOwnConjugates) {
    // Three identical conjugate pairs, listed with every root of one sign first: sorting
    // alone cannot tell them apart.
    const std::complex<double> z = std::polar(1.0, 0.3), p = std::polar(0.9, 0.3);
    FilterDesign d;
    d.zeros = {z, z, z, std::conj(z), std::conj(z), std::conj(z)};
    d.poles = {p, std::conj(p), p, std::conj(p), std::conj(p), p};
    d.gain = 1;
    // Each section must take a root with its conjugate, whose product |z|^2 and sum 2 Re z are
    // real. Pairing z with z would give other numbers, so when all three sections match the same
    // four values, each root found its own conjugate.
    const CoefficientSet set = CoefficientSetOf(d);
    for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_NEAR(set.c[4 * j], -1.0, 1e-12);                      // -|z|^2
        EXPECT_NEAR(set.c[4 * j + 1], 2 * std::cos(0.3), 1e-12);     // 2 Re z
        EXPECT_NEAR(set.c[4 * j + 2], 0.81, 1e-12);                  // |p|^2
        EXPECT_NEAR(set.c[4 * j + 3], -2 * 0.9 * std::cos(0.3), 1e-12);
    }
}

}  // namespace
}  // namespace zorv

namespace zorv {
namespace {

TEST(ChannelSettings, ProgramAllSendsInTheUnitsOrder) {
    test::StationFixture f(test::steppedSim(sim::Variant::Full, sim::Referencing::Limited));
    ASSERT_TRUE(f.bringUp());
    f.ctx().div10 = 1;
    f.device.clearLog();
    f.unit().programmer().ProgramAll();
    // Each word as its register class; a run of crosspoint bytes as one "X".
    std::vector<std::uint32_t> seq;
    // Reduces the log to the upper half of each register word, its class, and turns each run of
    // 0xB6 requests into one 'X', so only the order is compared.
    for (const auto& r : f.device.requestLog()) {
        if (r.request == 0xB5 && !r.in && r.data.size() == 4) seq.push_back(test::le32(r.data.data()) >> 16);
        else if (r.request == 0xB6 && (seq.empty() || seq.back() != 'X')) seq.push_back('X');
    }
    std::vector<std::uint32_t> want{0x8012, 0x8008};
    // Per channel: 0x800C, an extra 0x8023 after channel 31, 0x800D, then twelve 0x8017 words,
    // each followed by 0x8500 + 24 * (local / 2) + 2 * k + c % 2 (0x8530 for k 0 on an even
    // channel with local 4), one more pair with 0x8600 + local, and 0x8013.
    for (int c = 0; c < 64; ++c) {
        want.push_back(0x800C);
        if (c == 31) want.push_back(0x8023);
        want.push_back(0x800D);
        for (int k = 0; k < 12; ++k) want.insert(want.end(), {0x8017, static_cast<std::uint32_t>(0x8500 + 24 * (f.unit().Channels().local(c) / 2) + 2 * k + c % 2)});
        want.insert(want.end(), {0x8017, static_cast<std::uint32_t>(0x8600 + f.unit().Channels().local(c))});
        want.push_back(0x8013);
    }
    // Tracked spots 1 or 2 send 0x8015 after the crosspoint bytes; any other value sends 0x8016.
    const std::uint32_t spots = f.s().tracked_spots == 1 || f.s().tracked_spots == 2 ? 0x8015 : 0x8016;
    want.insert(want.end(), {0x800E, 'X', spots, 0x8020});
    ASSERT_EQ(seq.size(), want.size());
    for (std::size_t i = 0; i < seq.size(); ++i) ASSERT_EQ(seq[i], want[i]) << "at " << i;
}

}  // namespace
}  // namespace zorv
