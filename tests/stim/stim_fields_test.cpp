// The numbers of the stimulator dialogs: typed decimals taken exactly, stored microseconds
// shown exactly, the strict whole numbers of the protocol page and the forgiving start delay.
#include "stim/stim_fields.h"
#include "stim/stim_setup_model.h"

#include <gtest/gtest.h>

#include <limits>

namespace zorv::test {
namespace {

// The int32 limits are the edges of what ParseScaledDecimal may return.
constexpr auto kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr auto kMax32 = std::numeric_limits<std::int32_t>::max();

// ParseScaledDecimal returns text × 10^scale as an int32, or nullopt. Digits are shifted in
// decimal, not through binary fractions, so "1.005" gives exactly 1005. Extra digits are cut
// toward zero, an exponent is allowed, and a huge exponent on zero or a huge negative exponent
// gives 0 rather than failing.
TEST(StimFields, TypedDecimalsAreScaledExactlyAndTruncated) {
    struct Case {
        const char* text;
        int scale;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"1.005", 3, 1005},  // 1.005 x 1000 in binary fractions is 1004.999...
        {"1.0056", 3, 1005},
        {"-1.0056", 3, -1005},  // toward zero
        {" 30000 ", 3, 30000000},
        {"+2", 3, 2000},
        {".5", 3, 500},
        {"5.", 3, 5000},
        {"0.0004", 3, 0},
        {"10.000001", 6, 10000001},
        {"1e3", 3, 1000000},
        {"1.5E-3", 6, 1500},
        {"1e-999999999", 3, 0},
        {"0e999999999", 3, 0},
        {"2147483.647", 3, kMax32},
        {"-2147483.648", 3, kMin32},
        {"2147483.648", 3, std::nullopt},
        {"1e999999999", 3, std::nullopt},
        {"1,5", 3, std::nullopt},  // one decimal point for every user
        {"1.2.3", 3, std::nullopt},
        {"12ms", 3, std::nullopt},
        {"1e", 3, std::nullopt},
        {"-", 3, std::nullopt},
        {".", 3, std::nullopt},
        {"", 3, std::nullopt},
    };
    // Each failure is labelled with its input text.
    for (const auto& c : cases) EXPECT_EQ(ParseScaledDecimal(c.text, c.scale), c.value) << c.text;
}

// FormatScaled writes value / 10^decimals without trailing zeros or a bare point (30000000 gives
// "30000", 1500 gives "1.5"). It pads leading zeros (1 with 6 decimals gives "0.000001") and
// handles the int64 minimum without overflow.
TEST(StimFields, StoredMicrosecondsAreShownExactlyAndReadBack) {
    struct Case {
        std::int64_t value;
        int decimals;
        const char* text;
    } cases[] = {
        {1005, 3, "1.005"},     {30000000, 3, "30000"}, {1500, 3, "1.5"},  {-1500, 3, "-1.5"},
        {0, 3, "0"},            {999, 3, "0.999"},      {1, 6, "0.000001"}, {10000001, 6, "10.000001"},
        {kMin32, 3, "-2147483.648"},
        {std::numeric_limits<std::int64_t>::min(), 3, "-9223372036854775.808"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatScaled(c.value, c.decimals), c.text) << c.value;
        // The round trip is checked only inside int32, because ParseScaledDecimal cannot return
        // more.
        if (c.value >= kMin32 && c.value <= kMax32) {
            EXPECT_EQ(ParseScaledDecimal(c.text, c.decimals), c.value) << c.text;
        }
    }
}

// ParseWholeNumber trims spaces and accepts a leading plus. It refuses fractions, suffixes, a lone
// sign, values outside [min, max], and digit strings too long to hold, rather than wrapping them.
TEST(StimFields, WholeNumbersAreStrict) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"65535", 65535}, {" 7 ", 7},  {"+3", 3},           {"0", 0},
        {"65536", {}},    {"-5", {}},  {"70000", {}},        {"12s", {}},
        {"1.0", {}},      {"", {}},    {"+", {}},            {"99999999999999999999", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseWholeNumber(c.text, 0, 65535), c.value) << c.text;
    // This is the message the protocol page shows in its error box.
    EXPECT_EQ(NotAWholeNumberInRangeText("70000", 0, 65535), "\"70000\" is not a whole number from 0 to 65535.");
}

// StartDelayOfText never fails. It reads the leading number and ignores the rest, gives 0 for no
// number or a negative one, reads hex after "$", "x" or "0x" ("$1F" is 31), and clamps anything
// above 2147 to 2147.
TEST(StimFields, StartDelayTakesTheLeadingNumberAndStaysWithinWhatTheStimulatorCounts) {
    struct Case {
        const char* text;
        std::uint16_t seconds;
    } cases[] = {
        {"12s", 12}, {"abc", 0},    {"  7", 7},   {"+3", 3},      {"$1F", 31},   {"x10", 16},
        {"0x10", 16}, {"0X1f", 31}, {"0x", 0},    {"", 0},        {"-5", 0},     {"2147", 2147},
        // Not the low 16 bits (70000 would become 4464): the longest delay that fits.
        {"2148", 2147}, {"70000", 2147}, {"99999999999999999999999", 2147}, {"$FFFFFFFFFFFFFFFFFF", 2147},
    };
    for (const auto& c : cases) EXPECT_EQ(StartDelayOfText(c.text), c.seconds) << c.text;
}

}  // namespace
}  // namespace zorv::test
