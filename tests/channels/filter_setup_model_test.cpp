// The filter setup dialog's check on OK, which fields it uses, and its moves between
// fields and stored designs.
#include "channels/filter_fields.h"

#include <gtest/gtest.h>

namespace zorv::test {
namespace {

// These values are the indices that EnablingFor loops over: four responses and three filter kinds.
constexpr int kLowpass = 0, kHighpass = 1, kBandpass = 2, kBandstop = 3;
constexpr int kButterworth = 0, kChebyshev = 1, kBessel = 2;

// The upper bound is half the sample rate minus one, so 48000 allows 1..23999, and only plain
// integers count. Lowpass ignores Frequency 2 even when it reads "x". When both frequencies are
// bad, Frequency 1 is reported.
TEST(FilterSetupCheck, FrequenciesRunUpToOneBelowHalfTheClock) {
    struct Case {
        double rate;
        FilterSetupFields fields;
        std::optional<std::string> message;
        // Most cases fail on Frequency 1, so that is the default field to expect.
        FilterSetupField field = FilterSetupField::Frequency1;
    };
    const std::string f1At48 = "Frequency 1 must be a number between 1 and 23999.";
    const std::string f2At48 = "Frequency 2 must be a number between 1 and 23999.";
    const Case cases[] = {
        {48000, Fields(kLowpass, kButterworth, "23999", "x"), {}},
        {48000, Fields(kLowpass, kButterworth, "24000", "7000"), f1At48},
        {48000, Fields(kHighpass, kButterworth, "0", "7000"), f1At48},
        {48000, Fields(kLowpass, kButterworth, " 300 ", "7000"), {}},
        {48000, Fields(kLowpass, kButterworth, "", "7000"), f1At48},
        {48000, Fields(kLowpass, kButterworth, "abc", "7000"), f1At48},
        {48000, Fields(kLowpass, kButterworth, "0x10", "7000"), f1At48},
        {48000, Fields(kLowpass, kButterworth, "300.5", "7000"), f1At48},
        {24000, Fields(kLowpass, kButterworth, "11999", "7000"), {}},
        {24000, Fields(kLowpass, kButterworth, "12000", "7000"), "Frequency 1 must be a number between 1 and 11999."},
        {12000, Fields(kBandpass, kButterworth, "300", "6000"), "Frequency 2 must be a number between 1 and 5999.",
         FilterSetupField::Frequency2},
        {48000, Fields(kBandpass, kButterworth, "300", "23999"), {}},
        {48000, Fields(kBandstop, kBessel, "300", "24000"), f2At48, FilterSetupField::Frequency2},
        {48000, Fields(kBandpass, kButterworth, "300", ""), f2At48, FilterSetupField::Frequency2},
        {48000, Fields(kBandpass, kButterworth, "24000", "100"), f1At48},  // Frequency 1 is checked first
    };
    for (const Case& c : cases) {
        const auto problem = CheckFilterSetup(c.fields, c.rate);
        // This label names the failing case, since the same loop runs every row.
        const std::string what = c.fields.frequency1 + " / " + c.fields.frequency2 + " at " + std::to_string(c.rate);
        ASSERT_EQ(problem.has_value(), c.message.has_value()) << what;
        if (!problem) continue;
        EXPECT_EQ(problem->message, *c.message) << what;
        EXPECT_EQ(problem->field, c.field) << what;
    }
}

// Equal corners fail as well as a lower upper corner: 300 against "300" fails, "301" passes. For
// lowpass and highpass, even empty or negative Frequency 2 text passes.
TEST(FilterSetupCheck, ABandsUpperCornerMustLieAboveItsLowerOneLowpassAndHighpassNeverLook) {
    const std::string greater = "Frequency 2 must be greater than Frequency 1.";
    for (int response : {kBandpass, kBandstop}) {
        for (const char* f2 : {"300", "299", "1"}) {
            const auto problem = CheckFilterSetup(Fields(response, kButterworth, "300", f2), 48000);
            ASSERT_TRUE(problem) << response << " " << f2;
            EXPECT_EQ(problem->message, greater);
            EXPECT_EQ(problem->field, FilterSetupField::Frequency2);
        }
        EXPECT_FALSE(CheckFilterSetup(Fields(response, kButterworth, "300", "301"), 48000));
    }
    for (int response : {kLowpass, kHighpass}) {
        for (const char* f2 : {"", "abc", "0", "100", "24000", "-5"}) {
            EXPECT_FALSE(CheckFilterSetup(Fields(response, kButterworth, "300", f2), 48000)) << response << " " << f2;
        }
    }
}

// A text that does not parse as a finite real (empty, comma, nan, inf) gets the "real number"
// message. A parsed value outside 0.1..100 inclusive gets the range message. Butterworth and
// Bessel accept the same bad ripples.
TEST(FilterSetupCheck, OnlyChebyshevChecksTheRipple) {
    const std::string real = "Ripple must be a real number.";
    const std::string range = "Ripple must be between 0.1 and 100.";
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"0.1", {}},   {"100", {}},      {"3", {}},        {" 0.5 ", {}},    {"1e1", {}},    {"0.05", range},
        {"0", range},  {"100.01", range}, {"-1", range},   {"abc", real},    {"", real},     {"1,5", real},
        {"nan", real}, {"inf", real},
    };
    for (const auto& [ripple, message] : cases) {
        // Frequency 2 "0" would be refused by a band response, but a lowpass never looks at it.
        const auto problem = CheckFilterSetup(Fields(kLowpass, kChebyshev, "500", "0", ripple), 48000);
        ASSERT_EQ(problem.has_value(), message.has_value()) << ripple;
        if (!problem) continue;
        EXPECT_EQ(problem->message, *message) << ripple;
        EXPECT_EQ(problem->field, FilterSetupField::Ripple);
        for (int other : {kButterworth, kBessel}) {
            EXPECT_FALSE(CheckFilterSetup(Fields(kLowpass, other, "500", "0", ripple), 48000)) << ripple;
        }
    }
    // The frequencies come first.
    EXPECT_EQ(CheckFilterSetup(Fields(kBandpass, kChebyshev, "300", "200", "0.05"), 48000)->field,
              FilterSetupField::Frequency2);
}

// The first flag enables Frequency 2 (bandpass, bandstop). The second enables the ripple
// (Chebyshev only).
TEST(FilterSetupFields, TheFieldsInUseFollowResponseAndKind) {
    for (int response = 0; response < 4; ++response) {
        for (int kind = 0; kind < 3; ++kind) {
            const FilterSetupEnabling want{response == kBandpass || response == kBandstop, kind == kChebyshev};
            EXPECT_EQ(EnablingFor(response, kind), want) << response << " " << kind;
        }
    }
}

// The ripple text has three significant digits with no trailing zeros, so 0.12345 becomes "0.123"
// and 1.0 becomes "1". The design fields are response, kind, both frequencies, ripple and DC
// block, in that order.
TEST(FilterSetupFields, FilledFromADesignWithTheRippleToThreeSignificantDigits) {
    const std::pair<double, const char*> ripples[] = {{0.1, "0.1"}, {0.12345, "0.123"}, {1.0, "1"},
                                                      {12.5, "12.5"}, {100.0, "100"}, {0.5, "0.5"}};
    for (const auto& [ripple, text] : ripples) {
        FilterSetupFields want = Fields(kBandstop, kChebyshev, "300", "7000", text);
        want.dcBlock = true;
        EXPECT_EQ(FieldsFromDesign({kBandstop, kChebyshev, 300, 7000, ripple, true}), want) << ripple;
    }
}

// A field that does not parse keeps the previous design's value ("abc" keeps 7000, an empty ripple
// keeps 0.5). A parsable value replaces it even when the response or kind does not use it, as with
// Frequency 2 "0" and ripple 2.5 for Bessel.
TEST(FilterSetupFields, FieldsADesignDoesNotUseNeverSpoilTheStoredValues) {
    const StoredFilterDesign previous{kBandpass, kChebyshev, 300, 7000, 0.5, true};
    // A lowpass Butterworth with rubbish in the two fields it does not use.
    FilterSetupFields f = Fields(kLowpass, kButterworth, "800", "abc", "");
    f.dcBlock = false;
    EXPECT_EQ(DesignFromFields(f, previous), (StoredFilterDesign{kLowpass, kButterworth, 800, 7000, 0.5, false}));
    // Values that are valid are taken, used or not.
    f = Fields(kHighpass, kBessel, "250", "0", "2.5");
    EXPECT_EQ(DesignFromFields(f, previous), (StoredFilterDesign{kHighpass, kBessel, 250, 0, 2.5, false}));
    // Round trip of a checked band design.
    const StoredFilterDesign band{kBandstop, kChebyshev, 45, 55, 0.25, true};
    EXPECT_EQ(DesignFromFields(FieldsFromDesign(band), previous), band);
}

// Writing channel 70 must leave channel 69's arrays at their defaults. The DC block is stored as
// 1, and reading treats only 1 as on, so 2 reads as off.
TEST(FilterSetupDesigns, ChannelAndDefaultDesignsLiveInTheirOwnSettings) {
    SystemSetup s;
    const StoredFilterDesign d{kBandstop, kBessel, 45, 55, 0.25, true};
    SetChannelFilterDesign(s, 70, d);
    EXPECT_EQ(ChannelFilterDesign(s, 70), d);
    EXPECT_EQ(s.filtdcblock_ch[70], 1);
    EXPECT_EQ(s.filtfreq2_ch[69], SystemSetup{}.filtfreq2_ch[69]);
    s.filtdcblock_ch[70] = 2;  // only 1 switches the DC block on
    EXPECT_FALSE(ChannelFilterDesign(s, 70).dcBlock);

    // SetCustomFilter also marks the channel's filter type as 5 and leaves its neighbours' type 2
    // untouched.
    s.filter_ch.fill(2);
    const StoredFilterDesign custom{kLowpass, kChebyshev, 500, 0, 0.5, false};
    SetCustomFilter(s, 3, custom);
    EXPECT_EQ(ChannelFilterDesign(s, 3), custom);
    EXPECT_EQ(s.filter_ch[3], 5);
    EXPECT_EQ(s.filter_ch[2], 2);
    EXPECT_EQ(s.filter_ch[4], 2);

    // Setting the lowpass default fills the default_*_lp settings and leaves the highpass default
    // as a fresh setup has it.
    SetDefaultFilterDesign(s, DefaultDesign::Lowpass, d);
    EXPECT_EQ(DefaultFilterDesign(s, DefaultDesign::Lowpass), d);
    EXPECT_EQ(s.default_filtfreq1_lp, 45);
    EXPECT_EQ(DefaultFilterDesign(s, DefaultDesign::Highpass), DefaultFilterDesign(SystemSetup{}, DefaultDesign::Highpass));
}

// StoreDefaultDesign returns whether anything was written. Unchanged fields write nothing.
TEST(FilterSetupDesigns, ADefaultEditStoresOnlyWhatTheDialogChanged) {
    const SystemSetup original;
    const FilterSetupFields shown = FieldsFromDesign(DefaultFilterDesign(original, DefaultDesign::Highpass));

    SystemSetup s = original;
    EXPECT_FALSE(StoreDefaultDesign(s, DefaultDesign::Highpass, shown));

    struct Edit {
        const char* what;
        void (*apply)(FilterSetupFields&);
    };
    // Each edit changes one field only. The two "text" edits respell a number rather than pick a
    // visibly different value.
    const Edit edits[] = {
        {"response", [](FilterSetupFields& f) { f.response = kHighpass; }},
        {"kind", [](FilterSetupFields& f) { f.kind = kBessel; }},
        {"frequency 1 text", [](FilterSetupFields& f) { f.frequency1 = "0300"; }},
        {"frequency 2", [](FilterSetupFields& f) { f.frequency2 = "6000"; }},
        {"ripple text", [](FilterSetupFields& f) { f.ripple = "0.10"; }},
        {"DC block", [](FilterSetupFields& f) { f.dcBlock = !f.dcBlock; }},
    };
    for (const Edit& e : edits) {
        SystemSetup edited = original;
        FilterSetupFields f = shown;
        e.apply(f);
        // After any single edit, the fields no longer show the stored design. The stored default
        // then becomes what DesignFromFields makes from the fields and the old default, while the
        // lowpass default stays as it was.
        EXPECT_FALSE(ShowsStoredDesign(f, DefaultFilterDesign(edited, DefaultDesign::Highpass))) << e.what;
        EXPECT_TRUE(StoreDefaultDesign(edited, DefaultDesign::Highpass, f)) << e.what;
        EXPECT_EQ(DefaultFilterDesign(edited, DefaultDesign::Highpass),
                  DesignFromFields(f, DefaultFilterDesign(original, DefaultDesign::Highpass)))
            << e.what;
        EXPECT_EQ(DefaultFilterDesign(edited, DefaultDesign::Lowpass),
                  DefaultFilterDesign(original, DefaultDesign::Lowpass))
            << e.what;
    }
}

}  // namespace
}  // namespace zorv::test
