/*
 * Moves filter designs between the SystemSetup arrays (per channel, or the highpass and lowpass
 * defaults) and the text fields of the filter dialog. FieldsFromDesign fills the dialog.
 * CheckFilterSetup is run on OK and must pass before DesignFromFields turns the fields back into a
 * design, starting from the previous one. StoreDefaultDesign writes a default only when the fields
 * differ from what the stored design would show. Numbers are read with ParsePromptNumber and
 * ParsePromptReal from the channel edits.
 */
#include "channels/filter_setup_model.h"

#include "channels/channel_edits.h"
#include "platform/text.h"

#include <algorithm>

namespace zorv {

namespace {

// Used both by the OK check and by DesignFromFields, so a ripple the check would refuse is never
// stored.
constexpr double kMinRipple = 0.1;
constexpr double kMaxRipple = 100.0;

std::size_t At(int channel) { return static_cast<std::size_t>(channel); }

// Bandpass (2) and bandstop (3) are the only responses that use Frequency 2.
bool IsBand(int response) { return response == 2 || response == 3; }
constexpr int kChebyshev = 1;
// The filter_ch value that kFilterTypeNames shows as "Custom".
constexpr std::uint8_t kCustomFilterType = 5;

std::optional<std::uint16_t> ParseFrequency(const std::string& text, int min, int max) {
    const auto v = ParsePromptNumber(text, min, max);
    if (!v) return std::nullopt;
    // The narrowing comes after the range check; DesignFromFields passes 0..65535, which is the
    // whole uint16 range.
    return static_cast<std::uint16_t>(*v);
}

}  // namespace

StoredFilterDesign ChannelFilterDesign(const SystemSetup& s, int channel) {
    const std::size_t i = At(channel);
    // dcBlock is true only when the stored flag is exactly 1.
    return {s.filtresp_ch[i], s.filtkind_ch[i], s.filtfreq1_ch[i], s.filtfreq2_ch[i], s.filtripple_ch[i],
            s.filtdcblock_ch[i] == 1};
}

void SetChannelFilterDesign(SystemSetup& s, int channel, const StoredFilterDesign& d) {
    const std::size_t i = At(channel);
    s.filtresp_ch[i] = static_cast<std::uint8_t>(d.response);
    s.filtkind_ch[i] = static_cast<std::uint8_t>(d.kind);
    s.filtfreq1_ch[i] = d.freq1;
    s.filtfreq2_ch[i] = d.freq2;
    s.filtripple_ch[i] = d.ripple;
    s.filtdcblock_ch[i] = d.dcBlock ? 1 : 0;
}

void SetCustomFilter(SystemSetup& s, int channel, const StoredFilterDesign& d) {
    SetChannelFilterDesign(s, channel, d);
    // The design is stored first, then the channel is switched to the custom type.
    s.filter_ch[At(channel)] = kCustomFilterType;
}

StoredFilterDesign DefaultFilterDesign(const SystemSetup& s, DefaultDesign which) {
    if (which == DefaultDesign::Highpass) {
        return {s.default_filtresp_hp, s.default_filtkind_hp, s.default_filtfreq1_hp, s.default_filtfreq2_hp,
                s.default_filtripple_hp, s.default_filtdcblock_hp == 1};
    }
    return {s.default_filtresp_lp, s.default_filtkind_lp, s.default_filtfreq1_lp, s.default_filtfreq2_lp,
            s.default_filtripple_lp, s.default_filtdcblock_lp == 1};
}

void SetDefaultFilterDesign(SystemSetup& s, DefaultDesign which, const StoredFilterDesign& d) {
    const bool hp = which == DefaultDesign::Highpass;
    (hp ? s.default_filtresp_hp : s.default_filtresp_lp) = static_cast<std::uint8_t>(d.response);
    (hp ? s.default_filtkind_hp : s.default_filtkind_lp) = static_cast<std::uint8_t>(d.kind);
    (hp ? s.default_filtfreq1_hp : s.default_filtfreq1_lp) = d.freq1;
    (hp ? s.default_filtfreq2_hp : s.default_filtfreq2_lp) = d.freq2;
    (hp ? s.default_filtripple_hp : s.default_filtripple_lp) = d.ripple;
    (hp ? s.default_filtdcblock_hp : s.default_filtdcblock_lp) = d.dcBlock ? 1 : 0;
}

FilterSetupFields FieldsFromDesign(const StoredFilterDesign& d) {
    FilterSetupFields f;
    // A stored response outside 0..3 is clamped to the nearest item: 7 shows as Bandstop and -1 as
    // Lowpass.
    f.response = std::clamp(d.response, 0, static_cast<int>(kFilterResponseItems.size()) - 1);
    f.kind = std::clamp(d.kind, 0, static_cast<int>(kFilterKindItems.size()) - 1);
    f.frequency1 = std::to_string(d.freq1);
    f.frequency2 = std::to_string(d.freq2);
    f.ripple = formatGeneral(d.ripple, 3);
    f.dcBlock = d.dcBlock;
    return f;
}

FilterSetupEnabling EnablingFor(int response, int kind) { return {IsBand(response), kind == kChebyshev}; }

std::optional<FilterSetupProblem> CheckFilterSetup(const FilterSetupFields& f, double dspSampleRate) {
    // The rate is truncated before halving: 50000 gives 24999, and 30000.7 gives 14999.
    const int highest = static_cast<int>(dspSampleRate) / 2 - 1;
    const std::string range = " must be a number between 1 and " + std::to_string(highest) + ".";
    const auto f1 = ParseFrequency(f.frequency1, 1, highest);
    if (!f1) return FilterSetupProblem{FilterSetupField::Frequency1, "Frequency 1" + range};
    if (IsBand(f.response)) {
        const auto f2 = ParseFrequency(f.frequency2, 1, highest);
        if (!f2) return FilterSetupProblem{FilterSetupField::Frequency2, "Frequency 2" + range};
        // Equal corners are refused too: 300 and 300 fail.
        if (*f2 <= *f1) {
            return FilterSetupProblem{FilterSetupField::Frequency2, "Frequency 2 must be greater than Frequency 1."};
        }
    }
    if (f.kind == kChebyshev) {
        const auto ripple = ParsePromptReal(f.ripple);
        if (!ripple) return FilterSetupProblem{FilterSetupField::Ripple, "Ripple must be a real number."};
        // "0.05" and "150" fail this range test; "abc" already failed as not a number.
        if (*ripple < kMinRipple || *ripple > kMaxRipple) {
            return FilterSetupProblem{FilterSetupField::Ripple, "Ripple must be between 0.1 and 100."};
        }
    }
    return std::nullopt;
}

StoredFilterDesign DesignFromFields(const FilterSetupFields& f, const StoredFilterDesign& previous) {
    // Starting from previous keeps whatever the fields do not fill.
    StoredFilterDesign d = previous;
    d.response = f.response;
    d.kind = f.kind;
    // Looser than the check (0 is allowed, up to 65535) so that an unused frequency text can still
    // be kept; unreadable text keeps the previous corner.
    d.freq1 = ParseFrequency(f.frequency1, 0, 65535).value_or(previous.freq1);
    d.freq2 = ParseFrequency(f.frequency2, 0, 65535).value_or(previous.freq2);
    const auto ripple = ParsePromptReal(f.ripple);
    // A ripple that is unreadable or outside 0.1..100 keeps the previous value instead of being
    // clamped.
    if (ripple && *ripple >= kMinRipple && *ripple <= kMaxRipple) d.ripple = *ripple;
    d.dcBlock = f.dcBlock;
    return d;
}

bool ShowsStoredDesign(const FilterSetupFields& f, const StoredFilterDesign& stored) {
    // The comparison is on text, so a number written differently, such as "0300" against the "300"
    // the stored design shows, counts as a change.
    return f == FieldsFromDesign(stored);
}

bool StoreDefaultDesign(SystemSetup& s, DefaultDesign which, const FilterSetupFields& f) {
    const StoredFilterDesign stored = DefaultFilterDesign(s, which);
    if (ShowsStoredDesign(f, stored)) return false;
    // Writes only after the comparison above; false means the settings were left untouched.
    SetDefaultFilterDesign(s, which, DesignFromFields(f, stored));
    return true;
}

}  // namespace zorv
