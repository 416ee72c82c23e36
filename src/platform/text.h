#pragma once
// Small text and number helpers shared by the core. Text in files is kept as 8-bit
// Windows-1252 bytes; only the windows convert, at their boundary.

#include <cstdint>
#include <optional>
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
// The digits at the start of v (after a "-" when allowed) as a number up to max; nothing
// when v starts with no digit or the number passes max.
std::optional<std::int64_t> ParseDigits(std::string_view v, std::int64_t max, bool allowNegative = false);

bool equalsNoCase(std::string_view a, std::string_view b);

// Calls f(line) for every line of text, without its line end: CR LF, LF, a lone CR (as
// old editors write) and a last line without an end are all lines. f returns false to
// stop early.
template <class F>
void ForEachLine(std::string_view text, F&& f) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        std::size_t next = text.size();
        if (end == std::string_view::npos) {
            end = text.size();
        } else {
            next = end + 1;
            if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
        }
        if (!f(text.substr(pos, end - pos))) return;
        pos = next;
    }
}

}  // namespace zorv
