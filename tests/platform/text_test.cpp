/*
 * Checks the number formatting and text conversion helpers: fixed and general formats, rounding
 * half to even, and conversion between Windows-1252 bytes and UTF-8.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace zorv {
namespace {

TEST(Text, FixedDecimalsRoundTiesToEvenAndNeverNegativeZero) {
    struct Case {
        double v;
        int decimals;
        const char* text;
    } cases[] = {{0.1, 2, "0.10"}, {0.125, 2, "0.12"}, {0.375, 2, "0.38"}, {1.0, 5, "1.00000"},
                 {-0.001, 2, "0.00"}, {-2.5, 1, "-2.5"}, {1.0, 8, "1.00000000"}, {32.0, 5, "32.00000"}};
    // 0.125 and 0.375 are exact binary ties, so they go to the even last digit, giving 0.12 and
    // 0.38; -0.001 rounds to zero and prints without a sign.
    for (const auto& c : cases) EXPECT_EQ(formatFixed(c.v, c.decimals), c.text) << c.v;
}

TEST(Text, GeneralFormatHasNoTrailingZeros) {
    EXPECT_EQ(formatGeneral(600, 10), "600");
    EXPECT_EQ(formatGeneral(12.5, 10), "12.5");
    EXPECT_EQ(formatGeneral(1.0 / 3.0, 10), "0.3333333333");
}

TEST(Text, RoundHalfEven) {
    EXPECT_EQ(roundHalfEvenToInt(2.5), 2);
    EXPECT_EQ(roundHalfEvenToInt(3.5), 4);
    EXPECT_EQ(roundHalfEvenToInt(-2.5), -2);
}

TEST(Text, Windows1252RoundTrip) {
    const std::string bytes = "Caf\xe9 \x80 \x93q\x94";
    const std::string utf8 = windows1252ToUtf8(bytes);
    EXPECT_EQ(utf8, "Caf\xc3\xa9 \xe2\x82\xac \xe2\x80\x9cq\xe2\x80\x9d");
    EXPECT_EQ(utf8ToWindows1252(utf8), bytes);
    // A character that Windows-1252 lacks becomes a single question mark.
    EXPECT_EQ(utf8ToWindows1252("\xe4\xb8\xad"), "?");
}

}  // namespace
}  // namespace zorv
