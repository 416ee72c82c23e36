/*
 * Parses and formats the number texts typed into the stimulator dialogs, and builds their error
 * messages. ParseScaledDecimal reads a decimal with an optional exponent as an integer scaled by
 * 10^scale, truncating toward zero. ParseWholeNumber accepts only a signed run of digits inside a
 * range. ParseTolerantInteger reads a leading decimal or hex integer, ignores what follows, and
 * saturates instead of failing. FormatScaled prints a scaled integer with trailing fraction zeros
 * removed.
 */
#include "stim/stim_fields.h"

#include <limits>

namespace zorv {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimBlanks(std::string_view t) {
    while (!t.empty() && isBlank(t.front())) t.remove_prefix(1);
    while (!t.empty() && isBlank(t.back())) t.remove_suffix(1);
    return t;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An exponent far beyond any number that fits stays there instead of overflowing.
constexpr long kExponentCap = 100000;

}  // namespace

// Example: "1.5" with scale 3 gives digits "15", fraction 1 and shift 0 - 1 + 3 = 2, so the text
// becomes "1500" and the value 1500. "0.0004" with scale 3 has shift -1 and truncates to 0.
std::optional<std::int32_t> ParseScaledDecimal(std::string_view text, int scale) {
    const std::string_view t = trimBlanks(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    std::string digits;
    long fraction = 0;
    while (i < t.size() && isDigit(t[i])) digits += t[i++];
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && isDigit(t[i])) {
            digits += t[i++];
            ++fraction;
        }
    }
    // A text with no digits on either side of the point, such as "." or "e5", is rejected.
    if (digits.empty()) return std::nullopt;
    long exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) expNegative = t[i++] == '-';
        // An exponent marker must be followed by at least one digit.
        if (i >= t.size() || !isDigit(t[i])) return std::nullopt;
        while (i < t.size() && isDigit(t[i])) {
            if (exponent < kExponentCap) exponent = exponent * 10 + (t[i] - '0');
            ++i;
        }
        if (expNegative) exponent = -exponent;
    }
    // Any character left over, such as a second point or a unit, rejects the whole text.
    if (i != t.size()) return std::nullopt;

    // The digits as a whole number times 10^shift; a negative shift drops digits (the
    // truncation toward zero), a positive one appends zeros.
    const long shift = exponent - fraction + scale;
    // Removing leading zeros makes the length checks count significant digits only. All zeros
    // leaves the string empty, which reads as 0.
    digits.erase(0, digits.find_first_not_of('0'));
    if (shift < 0) {
        const auto drop = static_cast<std::size_t>(-shift);
        digits.resize(drop >= digits.size() ? 0 : digits.size() - drop);
    } else if (!digits.empty()) {
        // This is checked before appending, so a huge exponent never builds a huge string. For
        // example, "1e9" with scale 3 gives 1 + 12 = 13 digits, and the text is rejected.
        if (static_cast<long>(digits.size()) + shift > 10) return std::nullopt;
        digits.append(static_cast<std::size_t>(shift), '0');
    }
    if (digits.size() > 10) return std::nullopt;
    std::int64_t v = 0;
    for (char c : digits) v = v * 10 + (c - '0');
    if (negative) v = -v;
    // For example, "2147483648" passes the 10-digit check but exceeds the int32 maximum, while
    // "-2147483648" is accepted.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

std::optional<std::int64_t> ParseWholeNumber(std::string_view text, std::int64_t min, std::int64_t max) {
    const std::string_view t = trimBlanks(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    // An empty text or a lone sign is rejected. A point, an exponent or an inner blank fails in
    // the loop.
    if (i >= t.size()) return std::nullopt;
    std::int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (!isDigit(t[i])) return std::nullopt;
        // Past 18 digits no range of ours can hold the number; stop before it overflows.
        if (v > std::numeric_limits<std::int64_t>::max() / 100) return std::nullopt;
        v = v * 10 + (t[i] - '0');
    }
    if (negative) v = -v;
    // The range is checked after the sign is applied, so "-0" reads as 0.
    if (v < min || v > max) return std::nullopt;
    return v;
}

// Only leading blanks are skipped. Trailing text ends the number: "12abc" gives 12, "$1F", "x1F"
// and "0x1F" all give 31, and an empty text gives 0.
std::int64_t ParseTolerantInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
        const int d = base == 16 ? hexDigit(text[i]) : isDigit(text[i]) ? text[i] - '0' : -1;
        if (d < 0) break;
        // Instead of overflowing, the value sticks at the int64 maximum, which is negated when a
        // minus sign was given.
        v = v > (kMax - d) / base ? kMax : v * base + d;
    }
    return negative ? -v : v;
}

std::string FormatScaled(std::int64_t value, int decimals) {
    std::uint64_t scale = 1;
    for (int k = 0; k < decimals; ++k) scale *= 10;
    const std::uint64_t magnitude =
        value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string out = value < 0 ? "-" : "";
    out += std::to_string(magnitude / scale);
    std::string fraction = std::to_string(magnitude % scale);
    // With decimals 0 the scale is 1 and this always returns the integer part. Likewise, 2000 with
    // decimals 3 gives "2".
    if (magnitude % scale == 0) return out;
    // The fraction is padded to its full width and then stripped of trailing zeros. For example,
    // 1050 with decimals 3 gives "050", which becomes "05", so the output is "1.05".
    fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
    fraction.erase(fraction.find_last_not_of('0') + 1);
    return out + "." + fraction;
}

// The typed text is quoted as it was, with no trimming.
std::string NotANumberText(std::string_view text) { return "\"" + std::string(text) + "\" is not a number."; }

std::string NotAWholeNumberText(std::string_view text) {
    return "\"" + std::string(text) + "\" is not a whole number.";
}

std::string NotAWholeNumberInRangeText(std::string_view text, std::int64_t min, std::int64_t max) {
    return "\"" + std::string(text) + "\" is not a whole number from " + std::to_string(min) + " to " +
           std::to_string(max) + ".";
}

}  // namespace zorv
