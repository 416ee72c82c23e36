// Input names, the scope's one-line prompts, the channel field of the status bar and the
// channel menus.
#include "channels/channel_edits.h"

#include <gtest/gtest.h>

namespace zorv::test {
namespace {

using Texts = std::vector<FieldText>;
// N marks a caption and V marks the value drawn after it; FieldColour gives each role its own
// colour index.
constexpr auto N = FieldRole::Name;
constexpr auto V = FieldRole::Value;

// Input k belongs to tetrode k/4+1, and k%4 picks the letter a..d. For example, 39 gives tetrode
// 10 and letter d, so "10d". The caption adds the one-based input number, so 127 reads "32d
// (input 128)".
TEST(InputNames, NameEveryInputAndReadTheNameBack) {
    const std::pair<int, const char*> named[] = {{0, "1a"},   {1, "1b"},   {3, "1d"},   {4, "2a"},
                                                 {39, "10d"}, {63, "16d"}, {64, "17a"}, {127, "32d"}};
    for (const auto& [input, name] : named) EXPECT_EQ(InputName(input), name) << input;
    // Every input 0..127 must survive a round trip through its name. A negative input has no name
    // at all.
    for (int k = 0; k < 128; ++k) EXPECT_EQ(ParseInputName(InputName(k)), k) << k;
    EXPECT_EQ(InputName(-1), "");
    EXPECT_EQ(InputCaption(0), "1a  (input 1)");
    EXPECT_EQ(InputCaption(127), "32d  (input 128)");
}

// Blanks around the name and an upper-case letter are accepted: "3B" is (3-1)*4+1 = 9. Leading
// zeros, tetrodes outside 1..32, letters past d, inner blanks, signs and trailing characters all
// give nullopt.
TEST(InputNames, AcceptBlanksAroundAndEitherCaseButNothingElse) {
    EXPECT_EQ(ParseInputName(" 16D\t"), 63);
    EXPECT_EQ(ParseInputName("3B"), 9);
    for (const char* bad : {"", "a", "1", "0a", "01a", "33a", "1e", "a1", "1 a", "100a", "1aa", "-1a", "+1a", "1a1"}) {
        EXPECT_EQ(ParseInputName(bad), std::nullopt) << '"' << bad << '"';
    }
}

// The bounds -10 and 100 are inclusive, so 101 and -11 fail. One sign and leading zeros are
// allowed. Hex, a "$" prefix, fractions, exponents and a value too large for the type give nullopt
// rather than a clamped or partial number.
TEST(PromptNumbers, OnlyPlainDecimalWithinTheRange) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"42", 42},       {" 42\t", 42},    {"+42", 42},      {"-7", -7},       {"0042", 42},
        {"", {}},         {"   ", {}},      {"0x10", {}},     {"$1F", {}},      {"1F", {}},
        {"12a", {}},      {"1 2", {}},      {"4.0", {}},      {"- 7", {}},      {"+-7", {}},
        {"--7", {}},      {"1e3", {}},      {"101", {}},      {"-11", {}},      {"99999999999999999999", {}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(ParsePromptNumber(text, -10, 100), want) << '"' << text << '"';
}

// Unlike the integer prompt, exponents and a leading dot are accepted. inf, nan, hex floats, a
// comma decimal point, a second dot and a bare "1e" are refused.
TEST(PromptNumbers, RealsInDecimalOrExponentForm) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"0.1", 0.1}, {".5", 0.5}, {" 3 ", 3.0}, {"1e1", 10.0}, {"-2.5", -2.5}, {"+4", 4.0},
        {"", {}},     {"inf", {}}, {"nan", {}},  {"0x1p3", {}}, {"1,5", {}},    {"1.2.3", {}},
        {"abc", {}},  {"- 1", {}}, {"1e", {}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(ParsePromptReal(text), want) << '"' << text << '"';
}

// Groups 9..16 ask for 65..128, while groups 1..8 and 17 ask for 1..64, matching HalfOfGroup
// below. The answer is one-based with 0 meaning no channel. The result is zero-based with -1 for
// none, so "65" in group 9 gives 64, and "64" in that group is outside its half and fails.
TEST(ChannelPrompts, SlotChannelByGroupHalf) {
    EXPECT_EQ(SlotChannelPromptText(1), "Select new channel for this screen slot (1..64 or 0=none): ");
    EXPECT_EQ(SlotChannelPromptText(17), SlotChannelPromptText(8));
    EXPECT_EQ(SlotChannelPromptText(9), "Select new channel for this screen slot (65..128 or 0=none): ");
    struct Case {
        int group;
        const char* answer;
        std::optional<int> channel;
    };
    const Case cases[] = {
        {1, "0", -1},   {1, "1", 0},     {1, "64", 63},   {1, "65", {}},   {17, "64", 63}, {17, "65", {}},
        {9, "0", -1},   {9, "65", 64},   {16, "128", 127}, {9, "64", {}},   {9, "1", {}},   {9, "129", {}},
        {1, "-1", {}},  {1, "", {}},     {1, "0x1", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseSlotChannel(c.answer, c.group), c.channel) << c.group << " " << c.answer;
}

// The range is checked on the typed value before rounding down. That is why "100001" fails instead
// of becoming 100000, while "199" passes and becomes 100, and "12345" becomes 12300.
TEST(ChannelPrompts, GainIsRoundedDownToHundredsWithinItsRange) {
    EXPECT_EQ(GainPromptText(), "Set new gain for this channel (range 100..100000): ");
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"12345", 12300}, {"100", 100}, {"199", 100},   {"100000", 100000}, {" 5000 ", 5000},
        {"99", {}},       {"100001", {}}, {"0", {}},    {"-100", {}},       {"0x3E8", {}},
        {"5000abc", {}},  {"", {}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(ParseGain(text), want) << '"' << text << '"';
}

// Surrounding blanks count as characters and are kept, so " ab " stays four characters. Only an
// empty answer is refused.
TEST(ChannelPrompts, NameKeepsTheFirstFourCharacters) {
    EXPECT_EQ(NamePromptText(), "Set new channel name (4 chars max): ");
    EXPECT_EQ(ParseName("Hippocampus"), "Hipp");
    EXPECT_EQ(ParseName("CA1"), "CA1");
    EXPECT_EQ(ParseName(" ab "), " ab ");
    EXPECT_EQ(ParseName(""), std::nullopt);
}

// Channel 5 sits on tetrode 5/4+1 = 2, so only 2a..2d, that is inputs 4..7, are accepted. Likewise
// channel 40 accepts "11b" as 41. A bare number such as "6" is not an input name and fails.
TEST(ChannelPrompts, SignalInputOnlyFromTheChannelsOwnTetrode) {
    EXPECT_EQ(SignalInputPromptText(5), "Select new Signal input for this channel (range 2a..2d): ");
    EXPECT_EQ(SignalInputPromptText(126), "Select new Signal input for this channel (range 32a..32d): ");
    struct Case {
        int channel;
        const char* answer;
        std::optional<int> input;
    };
    const Case cases[] = {
        {5, "2a", 4},    {5, "2d", 7},    {5, " 2C ", 6}, {5, "1a", {}},  {5, "3a", {}},   {5, "2e", {}},
        {5, "6", {}},    {40, "11b", 41}, {40, "1b", {}}, {126, "32c", 126}, {126, "16c", {}}, {0, "1d", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseSignalInput(c.answer, c.channel), c.input) << c.channel << " " << c.answer;
}

// In the high half (groups 9..16) the answer must name 17a..32d, and the result counts from 17a.
// So group 12 turns "17a" into 0 and "32d" into 63, and group 16 turns "18a" into 4. In the low
// half (group 1 or 17) names 1a..16d give their own index: "5b" is 17.
TEST(ChannelPrompts, ReferenceInputsOfTheGroupsHalfRelativeToIt) {
    EXPECT_EQ(ReferenceInputPromptText(63), "Select new Ref input for this channel (range 1a..16d): ");
    EXPECT_EQ(ReferenceInputPromptText(64), "Select new Ref input for this channel (range 17a..32d): ");
    struct Case {
        int group;
        const char* answer;
        std::optional<int> input;
    };
    const Case cases[] = {
        {1, "1a", 0},  {1, "16d", 63}, {17, "5b", 17}, {1, "17a", {}}, {12, "17a", 0},
        {12, "32d", 63}, {12, "16d", {}}, {16, "18a", 4}, {1, "", {}},    {1, "65", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseReferenceInput(c.answer, c.group), c.input) << c.group << " " << c.answer;

    // The bus argument is zero-based. In a high-half group it is shown plus 9, so bus 0 in group 9
    // is "Ref 9". Elsewhere it is shown plus 1, so bus 7 in group 17 is "Ref 8".
    EXPECT_EQ(ReferenceBusPromptText(0, 1), "Set new reference (for ALL channels using Ref 1): ");
    EXPECT_EQ(ReferenceBusPromptText(7, 17), "Set new reference (for ALL channels using Ref 8): ");
    EXPECT_EQ(ReferenceBusPromptText(0, 9), "Set new reference (for ALL channels using Ref 9): ");
    EXPECT_EQ(ReferenceBusPromptText(7, 16), "Set new reference (for ALL channels using Ref 16): ");
}

// The low half reads ref and names the input directly. The high half reads ref128 and adds 64, so
// 0 becomes "17a  (input 65)". Any value outside 0..63, such as -1, 200, or 64 in ref128, shows
// "<not connected>".
TEST(ReferenceBuses, CaptionsNameTheInputOrSayNotConnected) {
    SystemSetup s;
    s.ref = {0, 63, -1, 200, 5, 6, 7, 8};
    s.ref128 = {0, 63, -1, 64, 1, 2, 3, 4};
    const auto low = RefCaptions(s, ReferenceHalf::Low);
    EXPECT_EQ(low[0], "1a  (input 1)");
    EXPECT_EQ(low[1], "16d  (input 64)");
    EXPECT_EQ(low[2], "<not connected>");
    EXPECT_EQ(low[3], "<not connected>");  // a value from a damaged file names no input
    EXPECT_EQ(low[4], "2b  (input 6)");
    const auto high = RefCaptions(s, ReferenceHalf::High);
    EXPECT_EQ(high[0], "17a  (input 65)");
    EXPECT_EQ(high[1], "32d  (input 128)");
    EXPECT_EQ(high[2], "<not connected>");
    EXPECT_EQ(high[3], "<not connected>");
    EXPECT_EQ(HalfOfGroup(8), ReferenceHalf::Low);
    EXPECT_EQ(HalfOfGroup(9), ReferenceHalf::High);
    EXPECT_EQ(HalfOfGroup(16), ReferenceHalf::High);
    EXPECT_EQ(HalfOfGroup(17), ReferenceHalf::Low);
}

// Channel 6 lies on tetrode 2, so inputs 4..7 all take bus 5 while 0..3 and 8..11 keep 1.
// SharedBus gives a bus only when every filled slot agrees: channels 3 and 4 differ, and a list of
// only empty slots gives nullopt.
TEST(ReferenceBuses, ABusChosenForAChannelServesItsWholeTetrode) {
    SystemSetup s;
    s.b_in_ch.fill(1);
    SetTetrodeBus(s, 6, 5);
    for (int c = 0; c < 12; ++c) EXPECT_EQ(s.b_in_ch[static_cast<std::size_t>(c)], c >= 4 && c < 8 ? 5 : 1) << c;

    EXPECT_EQ(SharedBus(s, {4, 7}), 5);
    EXPECT_EQ(SharedBus(s, {4, -1, 7}), 5);  // empty slots do not count
    EXPECT_EQ(SharedBus(s, {3, 4}), std::nullopt);
    EXPECT_EQ(SharedBus(s, {-1}), std::nullopt);
}

// A channel with values that differ from every default, so a text taken from the wrong
// setting shows.
SystemSetup OneChannel(int c) {
    // Only bus 2 is connected in either half, so if the field reads the wrong bus it shows "--"
    // instead of a reference.
    SystemSetup s;
    const auto i = static_cast<std::size_t>(c);
    // Filter 4 is LOWPASS + NOTCH in FilterPopup and mode 5 is REF-SIG in ModePopup. These indices
    // are checked below as "LP+Notch" and "Ref-Sig".
    s.gain_ch[i] = 5000;
    s.filter_ch[i] = 4;
    // Input 41 is "11b" as a signal name. Bus 2 leads to ref[2] = 9, that is "3b", in the low
    // half, and to ref128[2] = 10, that is 74 = "19c", in the high half.
    s.a_in_ch[i] = 41;
    s.b_in_ch[i] = 2;
    s.mode_ch[i] = 5;
    s.dispmode_ch[i] = 1;
    s.ref = {-1, -1, 9, -1, -1, -1, -1, -1};
    s.ref128 = {-1, -1, 10, -1, -1, -1, -1, -1};
    return s;
}

TEST(ChannelField, OneChannelShowsEveryNameAndValueAtItsPlace) {
    const SystemSetup s = OneChannel(40);
    // The arguments are the selected slots, a flag that the multi-channel cases set, the group,
    // and the reduced-variant flag. Texts come in two rows, y 728 and 749, and three caption
    // columns, x 391, 559 and 753, each value 96 to the right of its caption. The channel is shown
    // one-based, so index 40 reads "41".
    const ChannelField f = ChannelFieldTexts(s, {{40}, false, 3, false});
    const Texts want = {
        {391, 728, "Channel: ", N}, {487, 728, "41", V},       {559, 728, "Gain: ", N}, {655, 728, "5000", V},
        {753, 728, "Filter: ", N},  {849, 728, "LP+Notch", V}, {391, 749, "Signal: ", N}, {487, 749, "11b", V},
        {559, 749, "Ref: ", N},     {655, 749, "3b", V},       {753, 749, "Mode: ", N},  {849, 749, "Ref-Sig", V},
    };
    EXPECT_EQ(f.texts, want);
    // The trace icon is the channel's dispmode value.
    EXPECT_EQ(f.traceIcon, 1);
    EXPECT_EQ(FieldColour(N), 3);
    EXPECT_EQ(FieldColour(V), 11);
}

// An empty slot (-1) gives only the channel caption with "--" and no trace icon.
TEST(ChannelField, AnEmptySlotShowsDashesAndNothingElse) {
    const ChannelField f = ChannelFieldTexts(SystemSetup{}, {{-1}, false, 1, false});
    EXPECT_EQ(f.texts, (Texts{{391, 728, "Channel: ", N}, {487, 728, "--", V}}));
    EXPECT_EQ(f.traceIcon, std::nullopt);
}

// Without free referencing, b_in_ch picks a bus whose input is looked up in the group's half. With
// free referencing, b_in_ch is read as an input of that half: 2 shows "1c" in the low half and 66
// = "17c" in the high half. The reduced variant drops both Ref texts, leaving 10.
TEST(ChannelField, TheReferenceShownFollowsReferencingGroupAndVariant) {
    struct Case {
        const char* what;
        bool freeReferencing;
        int group;
        bool reduced;
        std::optional<std::string> shown;  // nothing: no "Ref: " at all
    };
    const Case cases[] = {
        {"bus 3 of the low half", false, 3, false, "3b"},
        {"bus 3 of the high half", false, 12, false, "19c"},
        {"group 17 uses the low half", false, 17, false, "3b"},
        {"own input", true, 3, false, "1c"},
        {"own input, high half", true, 12, false, "17c"},
        {"reduced variant", false, 3, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SystemSetup s = OneChannel(40);
        s.FreeReferencing = c.freeReferencing ? 1 : 0;
        const auto texts = ChannelFieldTexts(s, {{40}, false, c.group, c.reduced}).texts;
        const auto name = std::find(texts.begin(), texts.end(), FieldText{559, 749, "Ref: ", N});
        if (!c.shown) {
            EXPECT_EQ(name, texts.end()) << c.what;
            EXPECT_EQ(texts.size(), 10u) << c.what;
            continue;
        }
        ASSERT_NE(name, texts.end()) << c.what;
        EXPECT_EQ(*(name + 1), (FieldText{655, 749, *c.shown, V})) << c.what;
    }
    SystemSetup unconnected = OneChannel(40);
    unconnected.ref[2] = -1;
    // Index 9 is the Ref value in the one-channel layout. A bus without an input shows "--".
    EXPECT_EQ(ChannelFieldTexts(unconnected, {{40}, false, 3, false}).texts[9], (FieldText{655, 749, "--", V}));
}

// A value shared by every filled slot is shown. When the channels differ, Signal vanishes with its
// caption, while Filter and Mode keep their caption and lose only the value. "MULTI CH" replaces
// the channel caption and number.
TEST(ChannelField, SeveralChannelsShowOnlyTheValuesTheyShare) {
    SystemSetup s = OneChannel(40);
    for (int c : {41, 42}) {
        const auto i = static_cast<std::size_t>(c);
        s.gain_ch[i] = 5000;
        s.filter_ch[i] = static_cast<std::uint8_t>(c == 42 ? 2 : 4);
        s.a_in_ch[i] = 3;
        s.b_in_ch[i] = 2;
        s.mode_ch[i] = static_cast<std::uint8_t>(c == 41 ? 0 : 5);
        s.dispmode_ch[i] = 1;
    }
    // Channel 41's signal input 3 differs from 40's 41, so Signal is gone. Mode 0 against 5 leaves
    // only "Mode: ", and the -1 slot is ignored.
    const ChannelField both = ChannelFieldTexts(s, {{40, -1, 41}, true, 3, false});
    EXPECT_EQ(both.texts, (Texts{{391, 728, "MULTI CH", N},
                                 {559, 728, "Gain: ", N},
                                 {655, 728, "5000", V},
                                 {753, 728, "Filter: ", N},
                                 {849, 728, "LP+Notch", V},
                                 {559, 749, "Ref: ", N},
                                 {655, 749, "3b", V},
                                 {753, 749, "Mode: ", N}}));
    EXPECT_EQ(both.traceIcon, 1);

    // Channel 42's filter 2 and dispmode 0 now disagree with the others. Filter loses its value
    // and the trace icon disappears, while the reduced flag removes Ref.
    s.dispmode_ch[42] = 0;
    const ChannelField three = ChannelFieldTexts(s, {{40, 41, 42}, true, 3, true});
    EXPECT_EQ(three.texts, (Texts{{391, 728, "MULTI CH", N},
                                  {559, 728, "Gain: ", N},
                                  {655, 728, "5000", V},
                                  {753, 728, "Filter: ", N},
                                  {753, 749, "Mode: ", N}}));
    EXPECT_EQ(three.traceIcon, std::nullopt);
}

// Separators are dropped, so positions in this list can differ from positions in the model itself.
std::vector<std::string> TextsOf(const MenuModel& m) {
    std::vector<std::string> t;
    for (const auto& e : m) {
        if (e.kind != MenuEntry::Kind::Separator) t.push_back(e.text);
    }
    return t;
}

TEST(ChannelMenus, ModeAndFilterItemsReportWhatTheySet) {
    const MenuModel mode = ModePopup();
    EXPECT_EQ(TextsOf(mode), (std::vector<std::string>{"SIGNAL", "REF", "-SIGNAL", "-REF", "SIG-REF", "REF-SIG",
                                                        "GROUNDED", "CANCEL (NO CHANGES)"}));
    // Ids 0..6 are the mode values themselves, and the last item cancels with kMenuCancel.
    for (int m = 0; m < 7; ++m) EXPECT_EQ(mode[static_cast<std::size_t>(m)].id, m);
    EXPECT_EQ(mode.back().id, kMenuCancel);

    // The argument is the current notch frequency. Only the first five items carry ids equal to
    // filter types 0..4.
    const MenuModel filter = FilterPopup(60);
    EXPECT_EQ(TextsOf(filter),
              (std::vector<std::string>{"DIRECT (unfiltered)", "DIRECT + NOTCH", "HIGHPASS (single units)",
                                        "LOWPASS (EEG)", "LOWPASS + NOTCH", "SPECIFIC TO SELECTED CHANNEL(S)...",
                                        "SET NOTCH FREQUENCY", "SET DEFAULT HIGHPASS...", "SET DEFAULT LOWPASS...",
                                        "CANCEL (NO CHANGES)"}));
    for (int type = 0; type <= 4; ++type) EXPECT_EQ(filter[static_cast<std::size_t>(type)].id, type);
    EXPECT_EQ(filter.back().id, kMenuCancel);
}

// 50 and 60 check their own radio item, and any other value, such as 0, checks neither. The
// submenu is found as the only entry with child items.
TEST(ChannelMenus, TheNotchItemOfTheCurrentFrequencyIsMarked) {
    const std::pair<int, std::array<bool, 2>> cases[] = {{50, {true, false}}, {60, {false, true}}, {0, {false, false}}};
    for (const auto& [notch, marks] : cases) {
        const MenuModel m = FilterPopup(notch);
        const auto sub = std::find_if(m.begin(), m.end(), [](const MenuEntry& e) { return !e.items.empty(); });
        ASSERT_NE(sub, m.end());
        EXPECT_EQ(sub->text, "SET NOTCH FREQUENCY");
        ASSERT_EQ(sub->items.size(), 2u);
        EXPECT_EQ(sub->items[0].text, "50 Hz Notch");
        EXPECT_EQ(sub->items[1].text, "60 Hz Notch");
        EXPECT_EQ(sub->items[0].id, static_cast<int>(FilterChoice::Notch50));
        EXPECT_EQ(sub->items[1].id, static_cast<int>(FilterChoice::Notch60));
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(sub->items[static_cast<std::size_t>(i)].radio);
            EXPECT_EQ(sub->items[static_cast<std::size_t>(i)].checked, marks[static_cast<std::size_t>(i)]) << notch;
        }
    }
}

// The eight bus entries have ids 0..7 and names ref1..ref8, and only the channel's bus (2 here) is
// checked. After separators are removed, "SET REFERENCES" comes after the buses and cancel comes
// last, 10 texts in all.
TEST(ChannelMenus, TheReferenceMenuListsTheBusesOfTheHalfAndMarksTheChannelsBus) {
    SystemSetup s;
    s.ref = {0, 1, 2, 3, 4, 5, 6, -1};
    s.ref128 = {8, -1, -1, -1, -1, -1, -1, -1};
    const MenuModel low = RefPopup(s, ReferenceHalf::Low, 2);
    ASSERT_EQ(TextsOf(low).size(), 10u);
    EXPECT_EQ(low[0].text, "1a  (input 1)");
    EXPECT_EQ(low[7].text, "<not connected>");
    EXPECT_EQ(low[0].name, "ref1");
    EXPECT_EQ(low[7].name, "ref8");
    for (int b = 0; b < 8; ++b) {
        EXPECT_EQ(low[static_cast<std::size_t>(b)].id, b);
        EXPECT_EQ(low[static_cast<std::size_t>(b)].checked, b == 2) << b;
    }
    EXPECT_EQ(TextsOf(low)[8], "SET REFERENCES");
    EXPECT_EQ(low.back().text, "CANCEL (NO CHANGES)");
    EXPECT_EQ(low.back().id, kMenuCancel);

    // The high half adds 64 to ref128: 8 becomes 72, shown as "19a  (input 73)". With no bus
    // given, no entry is checked.
    const MenuModel high = RefPopup(s, ReferenceHalf::High, std::nullopt);
    EXPECT_EQ(high[0].text, "19a  (input 73)");
    for (const auto& e : high) EXPECT_FALSE(e.checked) << e.text;
}

}  // namespace
}  // namespace zorv::test
