/*
 * Turns filter designs into the twelve-coefficient sets the unit takes, and writes each channel's
 * settings from SystemSetup. Settings go either as register words to the channel's slot or as byte
 * pairs to a crosspoint device. pairUp and CoefficientSetOf reduce a design's zeros and poles to
 * three second-order sections. ProgramFilter then picks or builds a set per channel and sends it
 * after the filter-type word. ProgramAll programs gain, filter and display mode per channel, then
 * the notch, then all references and modes, reporting progress from 0 to 100.
 */
#include "device/channel_program.h"

#include "settings/filter_designs.h"

#include "hardware/usb_component.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace zorv {

namespace {

// Crosspoint wiring by channel mod 16: chip, electrode column, positive and negative line.
constexpr int T0[16] = {2, 2, 2, 2, 0, 0, 0, 0, 3, 3, 3, 3, 1, 1, 1, 1};
constexpr int T1[16] = {5, 4, 7, 6, 6, 7, 4, 5, 5, 4, 7, 6, 6, 7, 4, 5};
constexpr int T2[16] = {5, 1, 6, 2, 5, 1, 6, 2, 5, 1, 6, 2, 5, 1, 6, 2};
constexpr int T3[16] = {4, 0, 7, 3, 4, 0, 7, 3, 4, 0, 7, 3, 4, 0, 7, 3};
// The free-referencing preamplifier's preamble byte per channel.
constexpr int A32[32] = {4,  5,  12, 13, 0,  1,  8,  9,  6,  7,  14, 15, 2,  3,  10, 11,
                         20, 21, 28, 29, 16, 17, 24, 25, 22, 23, 30, 31, 18, 19, 26, 27};
// Routing exists for the first sixteen channels only; the others keep their settings
// without a switch behind them.
constexpr int kRoutedChannels = 16;

// Sums and products of root pairs: complex roots first (sorted by real part, then by the
// size of the imaginary part, so conjugates sit together), real roots after them.
std::array<std::pair<double, double>, 3> pairUp(std::vector<std::complex<double>> roots) {
    // Parts below 1e-13 become exactly zero. A real root with rounding noise in its imaginary part
    // is then sorted as real, and the real-part comparisons below treat near-equal values as
    // equal.
    for (auto& r : roots) {
        double re = r.real(), im = r.imag();
        if (std::abs(re) < 1e-13) re = 0;
        if (std::abs(im) < 1e-13) im = 0;
        r = {re, im};
    }
    std::vector<std::complex<double>> complexRoots, realRoots;
    for (const auto& r : roots) (r.imag() != 0 ? complexRoots : realRoots).push_back(r);
    std::stable_sort(complexRoots.begin(), complexRoots.end(), [](const auto& a, const auto& b) {
        if (a.real() != b.real()) return a.real() < b.real();
        return std::abs(a.imag()) < std::abs(b.imag());
    });
    std::stable_sort(realRoots.begin(), realRoots.end(), [](const auto& a, const auto& b) { return a.real() < b.real(); });
    // Equal roots tie on both keys, so the sort alone may set two roots of the same sign
    // side by side (a band-stop design has three identical pairs of zeros): give each
    // complex root its own conjugate as partner.
    for (std::size_t i = 0; i + 1 < complexRoots.size(); i += 2) {
        // Each step keeps slot i and moves the remaining root nearest its conjugate into slot i +
        // 1. For -1+2i the partner is -1-2i, even when another -1+2i sits next to it.
        const auto want = std::conj(complexRoots[i]);
        const auto partner = std::min_element(complexRoots.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                              complexRoots.end(), [&](const auto& a, const auto& b) {
                                                  return std::abs(a - want) < std::abs(b - want);
                                              });
        std::iter_swap(complexRoots.begin() + static_cast<std::ptrdiff_t>(i + 1), partner);
    }
    std::vector<std::complex<double>> all = complexRoots;
    all.insert(all.end(), realRoots.begin(), realRoots.end());
    // resize also drops any roots past the sixth. With five roots the padding zero pairs with the
    // fifth root r, giving the first-order section (0, r).
    all.resize(6, {0, 0});  // a design of fewer roots leaves its last sections plain
    std::array<std::pair<double, double>, 3> out{};
    for (std::size_t j = 0; j < 3; ++j) {
        // Each section is the (product, sum) of its two roots, real parts only. -1±2i gives (5,
        // -2); real roots -3 and -0.5 give (1.5, -3.5).
        const auto a = all[2 * j], b = all[2 * j + 1];
        out[j] = {(a * b).real(), (a + b).real()};
    }
    return out;
}

}  // namespace

CoefficientSet BuildCoefficientSet(const FilterDesignRequest& request) {
    return CoefficientSetOf(designIirFilter(request));
}

CoefficientSet CoefficientSetOf(const FilterDesign& d) {
    const auto zeros = pairUp(d.zeros);
    const auto poles = pairUp(d.poles);
    CoefficientSet set;
    for (std::size_t j = 0; j < 3; ++j) {
        // Section j fills c[4j..4j+3] with negated zero product, zero sum, pole product and
        // negated pole sum. Zeros (5, -2) with poles (0.25, -1) become -5, -2, 0.25, 1.
        set.c[4 * j] = -zeros[j].first;
        set.c[4 * j + 1] = zeros[j].second;
        set.c[4 * j + 2] = poles[j].first;
        set.c[4 * j + 3] = -poles[j].second;
    }
    set.gain = d.gain;
    return set;
}

// Clamps into kMinGain..kMaxGain, then integer division drops the last two digits. So 12345
// becomes 12300, 50 becomes 100, and 409500 becomes 100000.
std::int64_t UsableGain(std::int64_t gain) { return std::clamp<std::int64_t>(gain, kMinGain, kMaxGain) / 100 * 100; }

bool Finite(const CoefficientSet& set) {
    return std::isfinite(set.gain) && std::all_of(set.c.begin(), set.c.end(), [](double v) { return std::isfinite(v); });
}

void CoefficientSets::DesignDefault(DefaultDesign which, const FilterDesignRequest& request) {
    (which == DefaultDesign::Highpass ? highpass_ : lowpass_) = BuildCoefficientSet(request);
}

ChannelMap ChannelMap::For(bool mode128, bool reduced) {
    ChannelMap m;
    m.mode128 = mode128;
    m.reduced = reduced;
    m.dsp = SelectChannelDspTable(mode128, reduced);
    m.positions = ChannelPositionTable();
    if (reduced) m.positions.applyReducedVariant(mode128 ? ChannelMode::Channels128 : ChannelMode::Channels64);
    return m;
}

ChannelProgrammer::ChannelProgrammer(UnitRegisters& unit, SetupContext& ctx, const ChannelMap& map,
                                     const CoefficientSets& sets)
    : unit_(unit), ctx_(ctx), map_(map), sets_(sets) {}

void ChannelProgrammer::routingBytes(std::initializer_list<int> bytes, std::uint16_t device) {
    for (int b : bytes) unit_.WriteUnitPort(device, static_cast<std::uint8_t>(b & 0xFF));
}

void ChannelProgrammer::ProgramGain(int c) {
    if (!valid(c)) return;
    const auto i = static_cast<std::size_t>(c);
    const int local = map_.local(c);
    std::vector<std::uint32_t> words{SetRegister(reg::Gain, GainValue(local, UsableGain(ctx_.setup.gain_ch[i])))};
    // A channel's words go out together in one SendCommands to its slot. Channel 31 alone adds an
    // AfterGain31 word after its gain word.
    if (c == 31) words.push_back(SetRegister(reg::AfterGain31, AfterGain31Value(local)));
    unit_.SendCommands(map_.slot(c), words);
}

void ChannelProgrammer::ProgramFilter(int c) {
    if (!valid(c)) return;
    const auto i = static_cast<std::size_t>(c);
    const SystemSetup& s = ctx_.setup;
    const int local = map_.local(c);
    // Type 5 designs a set from the channel's own response, kind, frequencies and ripple at the
    // current DSP rate. Types 3 and 4 take the shared lowpass set. Every other type keeps the
    // shared highpass set.
    const int type = s.filter_ch[i];
    CoefficientSet custom;
    const CoefficientSet* set = &sets_.highpass();
    if (type == 5) {
        custom = BuildCoefficientSet(ProgramDesignRequest(s.filtresp_ch[i], s.filtkind_ch[i], s.filtfreq1_ch[i], s.filtfreq2_ch[i],
                                               s.filtripple_ch[i], ctx_.dspSampleRate));
        set = &custom;
    } else if (type == 3 || type == 4) {
        set = &sets_.lowpass();
    }
    // A set that is not finite would put garbage into the unit's filter. The designer
    // clamps every request into its domain, so this is a last guard: the channel keeps
    // the filter it has.
    if (!Finite(*set)) return;
    std::vector<std::uint32_t> words{SetRegister(reg::Filter, FilterValue(local, s.filtdcblock_ch[i], type))};
    std::array<float, 12> single{};
    // Coefficients and gain are narrowed to float before CoefficientWords encodes them. They
    // follow the filter word in the same command list.
    for (std::size_t k = 0; k < 12; ++k) single[k] = static_cast<float>(set->c[k]);
    const auto coeffs = CoefficientWords(local, c, map_.reduced, single, static_cast<float>(set->gain));
    words.insert(words.end(), coeffs.begin(), coeffs.end());
    unit_.SendCommands(map_.slot(c), words);
}

void ChannelProgrammer::ProgramDisplayMode(int c) {
    if (!valid(c)) return;
    unit_.SendCommand(map_.slot(c),
                      SetRegister(reg::DisplayMode, DisplayModeValue(map_.local(c), ctx_.setup.dispmode_ch[static_cast<std::size_t>(c)])));
}

void ChannelProgrammer::ProgramMode(int c, bool clearFirst) {
    if (!valid(c)) return;
    const auto i = static_cast<std::size_t>(c);
    const int mode = ctx_.setup.mode_ch[i];
    // On a reduced unit the mode is one InputMode register word and no crosspoint is touched, so
    // this branch also serves channels past the sixteenth.
    if (map_.reduced) {
        unit_.SendCommand(map_.slot(c), SetRegister(reg::InputMode, InputModeValue(map_.local(c), mode)));
        return;
    }
    if (c >= kRoutedChannels) return;
    TComponentUSB::Transaction guard(unit_.usb());
    if (ctx_.setup.FreeReferencing) {
        // o is the channel's own index, r the low byte of its reference input, and g a fixed 0x40.
        // The mode decides which of them follow the 0xC0 and 0xC1 bytes; any mode outside 0..5
        // puts g on both.
        const int o = c, r = ctx_.setup.b_in_ch[i] & 0xFF, g = 0x40;
        routingBytes({0xD0, A32[c]});
        switch (mode) {
        case 0: routingBytes({0xC0, o, 0xC1, g}); break;
        case 1: routingBytes({0xC0, r, 0xC1, g}); break;
        case 2: routingBytes({0xC1, o, 0xC0, g}); break;
        case 3: routingBytes({0xC1, r, 0xC0, g}); break;
        case 4: routingBytes({0xC0, o, 0xC1, r}); break;
        case 5: routingBytes({0xC1, o, 0xC0, r}); break;
        default: routingBytes({0xC0, g, 0xC1, g}); break;
        }
        return;
    }
    const int k = T0[c % 16], col = T1[c % 16], pos = T2[c % 16], neg = T3[c % 16];
    // Clearing sends the 0xC0 form for the positive and negative lines in all eight rows (value +
    // 16 * line) before the chosen pair is set.
    if (clearFirst)
        for (int line = 0; line < 8; ++line) routingBytes({0xC0 + k, pos + 16 * line, 0xC0 + k, neg + 16 * line});
    int p = pos, n = neg;
    switch (mode) {
    case 0: p = 16 * col + pos; break;
    case 1: p = 16 + pos; break;
    case 2: n = 16 * col + neg; break;
    case 3: n = 16 + neg; break;
    case 4: p = 16 * col + pos, n = 16 + neg; break;
    case 5: p = 16 + pos, n = 16 * col + neg; break;
    default: break;  // grounded: both sides on column 0
    }
    routingBytes({0xD0 + k, p, 0xD0 + k, n});
}

void ChannelProgrammer::ProgramReference(int c, bool clearFirst) {
    // Only crosspoint setups and the first sixteen channels get reference switches. Under free
    // referencing the reference byte travels inside ProgramMode instead.
    if (!valid(c) || ctx_.setup.FreeReferencing || c >= kRoutedChannels) return;
    const int k = T0[c % 16];
    const int bus = ctx_.setup.b_in_ch[static_cast<std::size_t>(c)];
    TComponentUSB::Transaction guard(unit_.usb());
    // Clearing covers 0x18 through 0x1F, the same range a bus 0..7 maps to below, so any value the
    // next line could send is cleared first. Bus 3 gives 0x1B.
    if (clearFirst)
        for (int line = 8; line < 16; ++line) routingBytes({0xC0 + k, 0x10 + line});
    // A reference outside the eight buses has no switch to close.
    if (bus >= 0 && bus < 8) routingBytes({0xD0 + k, 0x10 + bus + 8});
}

namespace {
// Each group of sixteen inputs spans four chips. Input 20 gives 4 * 1 + T0[4] = 4, so among
// non-negative inputs only 0..15 land on chips 0..3.
int chipOf(int input) { return 4 * (input / 16) + T0[input & 15]; }
}  // namespace

void ChannelProgrammer::SetReferenceBusInput(int bus, int input, bool high) {
    if (ctx_.setup.FreeReferencing || bus < 0 || bus > 7) return;
    auto& table = high ? ctx_.setup.ref128 : ctx_.setup.ref;
    const std::uint16_t device = high ? kCrosspointHigh : kCrosspointLow;
    const auto b = static_cast<std::size_t>(bus);
    TComponentUSB::Transaction guard(unit_.usb());
    // The old input's switch is opened before the table changes. The new input is connected only
    // when it is non-negative and on chips 0..3. Bus 2 with input 5 sends 0xD0 and 10 + 16 * 7 =
    // 122.
    const int old = table[b];
    routingBytes({0xC0 + chipOf(old), (bus + 8) + 16 * T1[old & 15]}, device);
    table[b] = input;
    if (input >= 0 && chipOf(input) <= 3) routingBytes({0xD0 + chipOf(input), (bus + 8) + 16 * T1[input & 15]}, device);
}

void ChannelProgrammer::ProgramAllReferences(bool clearFirst, const std::function<void(int)>& progress) {
    const SystemSetup& s = ctx_.setup;
    const int channels = std::min<int>(static_cast<int>(s.ChannelCount), kMaxChannels);
    TComponentUSB::Transaction guard(unit_.usb());
    if (!s.FreeReferencing) {
        routingBytes({0x10, 0x10});
        if (map_.mode128) routingBytes({0x10, 0x10}, kCrosspointHigh);
        auto connect = [&](const std::array<std::int32_t, 8>& table, std::uint16_t device) {
            for (int bus = 0; bus < 8; ++bus) {
                const int n = table[static_cast<std::size_t>(bus)];
                if (n >= 0 && chipOf(n) <= 3) routingBytes({0xD0 + chipOf(n), (bus + 8) + 16 * T1[n & 15]}, device);
            }
        };
        connect(s.ref, kCrosspointLow);
        if (map_.mode128) connect(s.ref128, kCrosspointHigh);
    }
    for (int c = 0; c < channels; ++c) {
        // T0 is constant across each block of four channels, so every fourth channel runs
        // ProgramReference once for the chip the next three share.
        if (!s.FreeReferencing && c % 4 == 0) ProgramReference(c, clearFirst);
        ProgramMode(c, clearFirst);
        if (progress) progress(100 * (c + 1) / channels);
    }
}

void ChannelProgrammer::ProgramAll(const std::function<void(int)>& progress) {
    const SystemSetup& s = ctx_.setup;
    const int channels = std::min<int>(static_cast<int>(s.ChannelCount), kMaxChannels);
    if (ctx_.div10 == 1) unit_.SetRegister(kTargetSlave, reg::GainDiv10, 0);
    // The low sixteen bits carry a negative threshold as two's complement: -1 is sent as 0xFFFF.
    unit_.SetRegister(kTargetMaster, reg::TriggerThreshold, static_cast<std::uint32_t>(s.threshold) & 0xFFFF);
    for (int c = 0; c < channels; ++c) {
        ProgramGain(c);
        ProgramFilter(c);
        ProgramDisplayMode(c);
        if (progress) progress(80 * (c + 1) / channels);
    }
    ProgramNotch();
    // Reference progress 0..100 is scaled into 80..100, so 50 becomes 90.
    ProgramAllReferences(false, progress ? std::function<void(int)>([&](int p) { progress(80 + p / 5); })
                                         : std::function<void(int)>());
    unit_.SetRegister(kTargetMaster, s.tracked_spots == 1 || s.tracked_spots == 2 ? reg::SpotsTwo : reg::SpotsFour, 0);
    unit_.SetRegister(kTargetMaster, reg::ContAudio, s.contaudio);
}

void ChannelProgrammer::ProgramNotch() {
    unit_.SetRegister(kTargetSlave, reg::Notch, NotchValue(ctx_.setup.notch_frequency));
}

void ChannelProgrammer::SendTriggerChannel(std::optional<int> channel) {
    std::optional<int> position;
    if (channel && valid(*channel)) position = map_.position(*channel);
    unit_.SetRegister(kTargetMaster, reg::TriggerChannel, TriggerChannelValue(position));
}

}  // namespace zorv
