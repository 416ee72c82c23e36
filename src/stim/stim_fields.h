#pragma once
// The numbers of the stimulator dialogs as the user types and reads them. Every text is
// read and written with "." as its decimal point whatever the user's locale, so a text
// the program wrote is always one it can read back; and typed decimals are converted
// exactly (in decimal, never through binary fractions), so "1.005" ms is 1005 us.
// Pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorv {

// A typed number in a larger unit as a whole count of a smaller one: the text times
// 10^scale, truncated toward zero ("1.0056" ms with scale 3 is 1005 us). Blanks around the
// number, a sign, a decimal point and an exponent ("1e3") are taken; anything else, or a
// result outside the 32-bit range, is nothing.
std::optional<std::int32_t> ParseScaledDecimal(std::string_view text, int scale);

// A whole number in min..max: blanks around it and a sign are taken, nothing else.
std::optional<std::int64_t> ParseWholeNumber(std::string_view text, std::int64_t min, std::int64_t max);

// The forgiving read of a count the user may have typed with a unit after it: leading
// blanks, a sign, then the digits that follow ("12s" is 12); a leading "$", "x" or "0x"
// reads them as hexadecimal; no digits at all is 0. Never fails; a number too long for 64
// bits stays at the 64-bit limit.
std::int64_t ParseTolerantInteger(std::string_view text);

// A whole count of a small unit shown in a larger one, exactly: value / 10^decimals with
// at most `decimals` decimals and no trailing zeros (1005 us in ms is "1.005", 30000000
// is "30000", 1500 is "1.5").
std::string FormatScaled(std::int64_t value, int decimals);

// The box a text that is not a number gives. The caption is the program's name.
inline constexpr const char* kConversionErrorCaption = "zorvUSB";
std::string NotANumberText(std::string_view text);
std::string NotAWholeNumberText(std::string_view text);
// For a field with a range of its own (a protocol phase's seconds).
std::string NotAWholeNumberInRangeText(std::string_view text, std::int64_t min, std::int64_t max);

}  // namespace zorv
