/*
 * Turns the per-channel front-end settings into prompt texts, input names, status-bar texts and
 * menu models, and reads typed answers back into setting values. Numeric answers pass through
 * Trim, Unsigned and Whole into ParsePromptNumber, which applies the sign and the range; the
 * setting parsers build on it or on ParseInputName. Reference routing is read from the ref or
 * ref128 array through BusInput, which RefCaptions, ValuesOf and RefPopup all use.
 * ChannelFieldTexts collects one ChannelValues per selected channel and shows a value only where
 * all of them agree. Only SetTetrodeBus writes to the settings; everything else reads them.
 */
#include "channels/channel_edits.h"

#include <algorithm>
#include <charconv>

namespace zorv {

namespace {

// Indexed by the mode_ch value; the order must match the ids ModePopup gives its items, or the
// menu and the status bar would disagree.
constexpr std::array<const char*, 7> kModeNames = {"Signal", "Ref", "-Signal", "-Ref", "Sig-Ref", "Ref-Sig",
                                                   "Grounded"};
// Indexed by the filter_ch value; index 5 is the custom type that SetCustomFilter stores.
constexpr std::array<const char*, 6> kFilterTypeNames = {"Direct", "Dir+Notch", "Highpass",
                                                         "Lowpass", "LP+Notch", "Custom"};
constexpr const char* kNotConnected = "<not connected>";
constexpr const char* kCancelItem = "CANCEL (NO CHANGES)";

std::string_view Trim(std::string_view v) {
    // Only spaces and tabs are trimmed, so an answer holding a newline or another control
    // character fails to parse.
    const auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
    while (!v.empty() && blank(v.front())) v.remove_prefix(1);
    while (!v.empty() && blank(v.back())) v.remove_suffix(1);
    return v;
}

// 0 for every group outside 9..16, 64 inside it, so it can be added to a half-relative input.
int HalfBase(int chanGroup) { return FirstInput(HalfOfGroup(chanGroup)); }

// Plain cast with no range check; callers check the range first with ValidChannel or an explicit
// bound.
std::size_t At(int channel) { return static_cast<std::size_t>(channel); }
bool ValidChannel(int channel) { return channel >= 0 && channel < kMaxChannels; }

}  // namespace

ReferenceHalf HalfOfGroup(int chanGroup) {
    // Group 9 gives High; groups 1, 8 and 17 give Low.
    return chanGroup >= 9 && chanGroup <= 16 ? ReferenceHalf::High : ReferenceHalf::Low;
}

std::string InputName(int input) {
    if (input < 0) return {};
    // Input 5 gives 5/4+1 = 2 and letter 'a'+1, so "2b".
    return std::to_string(input / 4 + 1) + static_cast<char>('a' + input % 4);
}

std::optional<int> ParseInputName(std::string_view text) {
    text = Trim(text);
    // One or two tetrode digits plus the letter; "100a" or a bare "a" is rejected here.
    if (text.size() < 2 || text.size() > 3) return std::nullopt;
    // Setting bit 0x20 maps 'A'..'D' to 'a'..'d'; any other character that lands in a..d this way
    // is already lower case.
    const char letter = static_cast<char>(text.back() | 0x20);  // either case
    if (letter < 'a' || letter > 'd') return std::nullopt;
    const std::string_view digits = text.substr(0, text.size() - 1);
    // digits is never empty here because the size is at least 2; rejecting a leading zero refuses
    // "01a" and "0a".
    if (digits.front() == '0') return std::nullopt;
    int tetrode = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), tetrode);
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    // from_chars accepts a leading minus, so "-1a" parses as -1 and is refused here, while "+1a"
    // already failed the from_chars check.
    if (tetrode < 1 || tetrode > kMaxChannels / 4) return std::nullopt;
    // "17a" gives 4*16+0 = 64; "3c" gives 8+2 = 10.
    return 4 * (tetrode - 1) + (letter - 'a');
}

std::string InputCaption(int input) { return InputName(input) + "  (input " + std::to_string(input + 1) + ")"; }

namespace {

// The typed number without blanks around it and without its sign; nothing when what
// follows the sign cannot start a number (a second sign, a blank).
std::optional<std::string_view> Unsigned(std::string_view answer, bool& negative) {
    answer = Trim(answer);
    negative = false;
    // Only one sign is removed; a second one fails the check below.
    if (!answer.empty() && (answer.front() == '+' || answer.front() == '-')) {
        negative = answer.front() == '-';
        answer.remove_prefix(1);
    }
    // Requiring a digit or '.' first refuses "--5", "- 5", "inf" and a bare sign.
    if (answer.empty() || !((answer.front() >= '0' && answer.front() <= '9') || answer.front() == '.')) {
        return std::nullopt;
    }
    return answer;
}

// The whole text as one number of type T; nothing when anything is left over.
template <class T>
std::optional<T> Whole(std::string_view text) {
    T v{};
    // The whole text must be consumed, so trailing junk such as "12x" or "1 2" is refused rather
    // than read as 12 or 1.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<std::int64_t> ParsePromptNumber(std::string_view answer, std::int64_t min, std::int64_t max) {
    bool negative = false;
    const auto digits = Unsigned(answer, negative);
    if (!digits) return std::nullopt;
    auto v = Whole<std::int64_t>(*digits);  // decimal digits only: "0x10" stops at the "x"
    if (!v) return std::nullopt;
    // The magnitude is parsed before negating, so "-9223372036854775808" fails: its magnitude is
    // outside the int64 range and from_chars reports an error.
    if (negative) *v = -*v;
    // The range is checked after the sign is applied, so min may be negative.
    if (*v < min || *v > max) return std::nullopt;
    return v;
}

std::optional<double> ParsePromptReal(std::string_view answer) {
    bool negative = false;
    const auto digits = Unsigned(answer, negative);
    if (!digits) return std::nullopt;
    auto v = Whole<double>(*digits);  // "inf" and "nan" cannot start with a digit or "."
    if (!v) return std::nullopt;
    return negative ? -*v : *v;
}

std::string SlotChannelPromptText(int chanGroup) {
    return std::string("Select new channel for this") +
           (HalfOfGroup(chanGroup) == ReferenceHalf::High ? " screen slot (65..128 or 0=none): "
                                                          : " screen slot (1..64 or 0=none): ");
}

std::optional<int> ParseSlotChannel(std::string_view answer, int chanGroup) {
    const int base = HalfBase(chanGroup);
    // The upper bound is base+64: 64 in the low half, 128 in the high half.
    const auto v = ParsePromptNumber(answer, 0, base + kInputsPerHalf);
    if (!v) return std::nullopt;
    // 0 is read before the half check, so it always means "no channel".
    if (*v == 0) return -1;
    // In the high half, answers 1..64 are refused because base is 64; in the low half base is 0
    // and nothing extra is refused.
    if (*v <= base) return std::nullopt;
    // The one-based answer becomes zero-based: 65 gives channel 64.
    return static_cast<int>(*v) - 1;
}

std::string GainPromptText() { return std::string("Set new gain for this") + " channel (range 100..100000): "; }

std::optional<std::uint32_t> ParseGain(std::string_view answer) {
    const auto v = ParsePromptNumber(answer, 100, 100000);
    if (!v) return std::nullopt;
    // Rounds down: 199 gives 100, and 100000 stays 100000.
    return static_cast<std::uint32_t>(*v - *v % 100);
}

std::string NamePromptText() { return std::string("Set new channel name") + " (4 chars max): "; }

std::optional<std::string> ParseName(std::string_view answer) {
    // The answer is not trimmed, so leading blanks count among the four characters kept.
    if (answer.empty()) return std::nullopt;
    return std::string(answer.substr(0, 4));
}

std::string SignalInputPromptText(int channel) {
    // Channel 9 (zero-based) is on tetrode 3, so the prompt reads "3a..3d".
    const std::string n = std::to_string(channel / 4 + 1);
    return std::string("Select new Signal input for this") + " channel (range " + n + "a.." + n + "d): ";
}

std::optional<int> ParseSignalInput(std::string_view answer, int channel) {
    const auto input = ParseInputName(answer);
    // Accepts only inputs of the channel's own tetrode: channel 9 accepts inputs 8..11 and refuses
    // "4a".
    if (!input || *input / 4 != channel / 4) return std::nullopt;
    return *input;
}

std::string ReferenceInputPromptText(int channel) {
    return std::string("Select new Ref input for this") +
           (channel <= 63 ? " channel (range 1a..16d): " : " channel (range 17a..32d): ");
}

std::optional<int> ParseReferenceInput(std::string_view answer, int chanGroup) {
    const auto input = ParseInputName(answer);
    const int base = HalfBase(chanGroup);
    // In group 9, "17a" (64) is accepted and "1a" (0) is refused.
    if (!input || *input < base || *input >= base + kInputsPerHalf) return std::nullopt;
    // The result is relative to the half: "17a" gives 0 and "18b" gives 5.
    return *input - base;
}

std::string ReferenceBusPromptText(int bus, int chanGroup) {
    // Shown one-based per half: bus 2 reads "Ref 3" in the low half and "Ref 11" in the high half.
    const int b = bus + (HalfOfGroup(chanGroup) == ReferenceHalf::High ? 9 : 1);
    return std::string("Set new reference (for") + " ALL channels using Ref " + std::to_string(b) + "): ";
}

std::string ModeName(int mode) {
    return mode >= 0 && mode < static_cast<int>(kModeNames.size()) ? kModeNames[At(mode)] : "--";
}

std::string FilterTypeName(int filterType) {
    return filterType >= 0 && filterType < static_cast<int>(kFilterTypeNames.size()) ? kFilterTypeNames[At(filterType)]
                                                                                      : "--";
}

int BusInput(const SystemSetup& s, ReferenceHalf half, int bus) {
    if (bus < 0 || bus >= kReferenceBuses) return -1;
    // The stored value is relative to the half.
    const int stored = (half == ReferenceHalf::High ? s.ref128 : s.ref)[At(bus)];
    if (stored < 0 || stored >= kInputsPerHalf) return -1;
    // A stored value of 3 in the high half gives input 67 ("17d").
    return FirstInput(half) + stored;
}

std::array<std::string, kReferenceBuses> RefCaptions(const SystemSetup& s, ReferenceHalf half) {
    std::array<std::string, kReferenceBuses> captions;
    for (int bus = 0; bus < kReferenceBuses; ++bus) {
        const int input = BusInput(s, half, bus);
        // An unconnected or invalid bus gets kNotConnected instead of a caption.
        captions[At(bus)] = input < 0 ? kNotConnected : InputCaption(input);
    }
    return captions;
}

void SetTetrodeBus(SystemSetup& s, int channel, int bus) {
    if (!ValidChannel(channel)) return;
    // Rounds down to the tetrode's first channel: channel 10 sets channels 8..11.
    const int first = channel - channel % 4;
    // The bus is stored as given, without a range check.
    for (int c = first; c < first + 4; ++c) s.b_in_ch[At(c)] = static_cast<std::uint16_t>(bus);
}

std::optional<int> SharedBus(const SystemSetup& s, const std::vector<int>& channels) {
    std::optional<int> bus;
    for (int c : channels) {
        // Invalid channels are skipped, so a list with none valid gives nothing, just as an empty
        // list does.
        if (!ValidChannel(c)) continue;
        const int b = s.b_in_ch[At(c)];
        // Returns at the first disagreement; later channels are not read.
        if (bus && *bus != b) return std::nullopt;
        bus = b;
    }
    return bus;
}

int FieldColour(FieldRole role) { return role == FieldRole::Name ? 3 : 11; }

namespace {

// The values of one channel as the field shows them.
struct ChannelValues {
    std::string gain, filter, signal, reference, mode;
    // Copied from dispmode_ch; it becomes the trace icon when every selected channel shares it.
    int displayMode = 0;
};

// c must be a valid channel; ChannelFieldTexts checks this before calling.
ChannelValues ValuesOf(const SystemSetup& s, int c, int chanGroup) {
    const std::size_t i = At(c);
    ChannelValues v;
    v.gain = std::to_string(s.gain_ch[i]);
    v.filter = FilterTypeName(s.filter_ch[i]);
    v.signal = InputName(s.a_in_ch[i]);
    // Free referencing names the channel's own reference input; otherwise the channel
    // names a bus, and the input feeding that bus is what the user cares about.
    const int reference = s.FreeReferencing != 0 ? HalfBase(chanGroup) + s.b_in_ch[i]
                                                 : BusInput(s, HalfOfGroup(chanGroup), s.b_in_ch[i]);
    // -1 from BusInput (an unconnected or invalid bus) is shown as "--".
    v.reference = reference < 0 ? "--" : InputName(reference);
    v.mode = ModeName(s.mode_ch[i]);
    v.displayMode = s.dispmode_ch[i];
    return v;
}

// A value shown for several channels only where every one of them has it.
template <class T>
std::optional<T> Shared(const std::vector<ChannelValues>& all, T ChannelValues::*member) {
    // With no valid channel nothing is shared, so the value text is left out.
    if (all.empty()) return std::nullopt;
    for (const ChannelValues& v : all) {
        // Comparing each entry with the first is enough: any value that differs breaks the
        // agreement.
        if (v.*member != all.front().*member) return std::nullopt;
    }
    return all.front().*member;
}

}  // namespace

ChannelField ChannelFieldTexts(const SystemSetup& s, const ChannelFieldView& view) {
    ChannelField field;
    auto& out = field.texts;
    // The label is always added, but a value only when it is present, so a value the channels do
    // not share leaves a blank after its label.
    const auto name = [&out](int x, int y, const char* text) { out.push_back({x, y, text, FieldRole::Name}); };
    const auto value = [&out](int x, int y, const std::optional<std::string>& text) {
        if (text) out.push_back({x, y, *text, FieldRole::Value});
    };

    std::vector<ChannelValues> all;
    for (int c : view.channels) {
        if (ValidChannel(c)) all.push_back(ValuesOf(s, c, view.chanGroup));
        // Without multi-selection only the first entry is looked at, whether or not it is valid.
        if (!view.multiSelection) break;
    }

    if (view.multiSelection) {
        name(391, 728, "MULTI CH");
    } else {
        name(391, 728, "Channel: ");
        // An empty or invalid slot shows "--" as the channel and nothing else, and has no trace
        // icon.
        if (all.empty()) {
            value(487, 728, "--");
            return field;
        }
        // channels.front() is the valid channel collected above; it is shown one-based, so channel
        // 0 reads "1".
        value(487, 728, std::to_string(view.channels.front() + 1));
    }
    name(559, 728, "Gain: ");
    value(655, 728, Shared(all, &ChannelValues::gain));
    name(753, 728, "Filter: ");
    value(849, 728, Shared(all, &ChannelValues::filter));
    // The signal input is per channel, so it is never shown for a multi-selection.
    if (!view.multiSelection) {
        name(391, 749, "Signal: ");
        value(487, 749, Shared(all, &ChannelValues::signal));
    }
    // The reduced model has no reference routing, so the Ref row is left out.
    if (!view.reducedModel) {
        name(559, 749, "Ref: ");
        value(655, 749, Shared(all, &ChannelValues::reference));
    }
    name(753, 749, "Mode: ");
    value(849, 749, Shared(all, &ChannelValues::mode));
    field.traceIcon = Shared(all, &ChannelValues::displayMode);
    return field;
}

MenuModel ModePopup() {
    MenuModel m;
    int id = 0;
    // Each id is the mode_ch value and follows kModeNames.
    for (const char* text : {"SIGNAL", "REF", "-SIGNAL", "-REF", "SIG-REF", "REF-SIG", "GROUNDED"}) {
        m.push_back(MenuEntry::Action(text, id++));
    }
    m.push_back(MenuEntry::Separator());
    m.push_back(MenuEntry::Action(kCancelItem, kMenuCancel));
    return m;
}

MenuModel FilterPopup(int notchFrequency) {
    // Each item's id is its FilterChoice value, so a chosen id can be cast back to FilterChoice.
    const auto item = [](const char* text, FilterChoice choice) {
        return MenuEntry::Action(text, static_cast<int>(choice));
    };
    MenuModel m;
    m.push_back(item("DIRECT (unfiltered)", FilterChoice::Direct));
    m.push_back(item("DIRECT + NOTCH", FilterChoice::DirectNotch));
    m.push_back(item("HIGHPASS (single units)", FilterChoice::Highpass));
    m.push_back(item("LOWPASS (EEG)", FilterChoice::Lowpass));
    m.push_back(item("LOWPASS + NOTCH", FilterChoice::LowpassNotch));
    m.push_back(item("SPECIFIC TO SELECTED CHANNEL(S)...", FilterChoice::Custom));
    m.push_back(MenuEntry::Separator());
    m.push_back(MenuEntry::Submenu(
        "SET NOTCH FREQUENCY",
        {MenuEntry::Radio("50 Hz Notch", static_cast<int>(FilterChoice::Notch50), notchFrequency == 50),
         MenuEntry::Radio("60 Hz Notch", static_cast<int>(FilterChoice::Notch60), notchFrequency == 60)}));
    m.push_back(item("SET DEFAULT HIGHPASS...", FilterChoice::DefaultHighpass));
    m.push_back(item("SET DEFAULT LOWPASS...", FilterChoice::DefaultLowpass));
    m.push_back(MenuEntry::Separator());
    m.push_back(MenuEntry::Action(kCancelItem, kMenuCancel));
    return m;
}

MenuModel RefPopup(const SystemSetup& s, ReferenceHalf half, std::optional<int> checkedBus) {
    MenuModel m;
    const auto captions = RefCaptions(s, half);
    for (int bus = 0; bus < kReferenceBuses; ++bus) {
        // An empty checkedBus equals no bus, so no item is marked.
        MenuEntry e = MenuEntry::Action(captions[At(bus)], bus, checkedBus == bus);
        // Names run "ref1".."ref8" for bus ids 0..7.
        e.name = "ref" + std::to_string(bus + 1);
        m.push_back(std::move(e));
    }
    m.push_back(MenuEntry::Separator());
    // kSetReferences is 8, just after the bus ids 0..7, so the ids cannot collide.
    m.push_back(MenuEntry::Action("SET REFERENCES", kSetReferences));
    m.push_back(MenuEntry::Action(kCancelItem, kMenuCancel));
    return m;
}

}  // namespace zorv
