#pragma once
// Small text and number helpers shared by the core. Text in files is kept as 8-bit
// Windows-1252 bytes; only the windows convert, at their boundary.

#include <cstdint>
#include <string>
#include <string_view>

namespace zorv {

// The one rounding rule of the program where a tie has no other rule: half to even.
double roundHalfEven(double v);
std::int64_t roundHalfEvenToInt(double v);

// Fixed-point text with exactly `decimals` decimals, "." as the point, ties to even,
// never "-0.00".
std::string formatFixed(double v, int decimals);

// General format with at most `significant` significant digits and no trailing zeros
// ("600", "12.5"), always with ".".
std::string formatGeneral(double v, int significant);

std::string windows1252ToUtf8(std::string_view bytes);
// Characters Windows-1252 cannot hold become '?'.
std::string utf8ToWindows1252(std::string_view utf8);

// Replaces CR and LF by blanks: a text value must never break its line.
std::string oneLine(std::string_view text);

bool equalsNoCase(std::string_view a, std::string_view b);

}  // namespace zorv
