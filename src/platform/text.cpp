/*
 * Implements the rounding, number formatting and text conversions the core shares. Rounding relies
 * on the floating-point environment's to-nearest-even mode. The formatters use std::to_chars,
 * which ignores the locale, so the point is always '.'. The code-page conversions use a 32-entry
 * table for the bytes 0x80 to 0x9F and treat every other byte as the code point of the same
 * number: decoding looks a byte up in the table, encoding searches it. The rest parses leading
 * digits, flattens line ends and compares ASCII letters without case.
 */
#include "platform/text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace zorv {

double roundHalfEven(double v) {
    // NaN and infinities pass through unchanged; nearbyint rounds 2.5 to 2 and 3.5 to 4.
    if (!std::isfinite(v)) return v;
    return std::nearbyint(v);  // the default floating-point rounding mode is to-nearest-even
}

std::int64_t roundHalfEvenToInt(double v) {
    double r = roundHalfEven(v);
    // Saturates beyond about ±9.2e18 so the cast stays inside the int64 range; NaN makes this test
    // true and becomes the minimum.
    if (!(r >= -9.2e18)) return std::numeric_limits<std::int64_t>::min();
    if (!(r <= 9.2e18)) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(r);
}

std::string formatFixed(double v, int decimals) {
    // NaN and infinities print as zero.
    if (!std::isfinite(v)) v = 0.0;
    std::array<char, 400> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, decimals);
    std::string s(buf.data(), res.ptr);
    // A result made only of '-', '0' and '.' is a negative value that rounded to zero: -0.001 at 2
    // decimals gives "-0.00", and dropping the sign makes it "0.00".
    if (!s.empty() && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

std::string formatGeneral(double v, int significant) {
    if (!std::isfinite(v)) v = 0.0;
    std::array<char, 64> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::general, significant);
    std::string s(buf.data(), res.ptr);
    // Negative zero comes out of to_chars as "-0"; it is shown unsigned.
    if (s == "-0") s = "0";
    return s;
}

namespace {
// Windows-1252 code points for 0x80..0x9F; 0 where the code page has no character.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes at most three bytes, because callers pass only byte values, table entries or U+FFFD, all
// below 0x10000; for example 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
}  // namespace

std::string windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        // Bytes 0x80 to 0x9F go through the table, and empty slots become U+FFFD; every other byte
        // is taken as the code point of the same value.
        if (b >= 0x80 && b < 0xA0) {
            char16_t cp = kHigh[b - 0x80];
            appendUtf8(out, cp ? cp : 0xFFFD);
        } else {
            appendUtf8(out, b);
        }
    }
    return out;
}

std::string utf8ToWindows1252(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    // Decodes leniently: continuation bytes are masked but not checked, and a lead byte whose
    // sequence would run past the end counts as a single byte and gives '?'.
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        char32_t cp = 0;
        std::size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0 && i + 1 < s.size()) {
            cp = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            len = 2;
        } else if ((b & 0xF0) == 0xE0 && i + 2 < s.size()) {
            cp = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            len = 3;
        } else if ((b & 0xF8) == 0xF0 && i + 3 < s.size()) {
            cp = 0x110000;  // outside the code page in any case
            len = 4;
        } else {
            // Stray continuation bytes and other invalid lead bytes take one byte each and give
            // '?'.
            cp = 0x110000;
        }
        i += len;
        // Code points below 0x80 and from 0xA0 to 0xFF are the same byte value in Windows-1252 and
        // are copied directly.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        char mapped = '?';
        // Anything else, U+FFFD included, becomes the byte 0x80 plus its table index when found,
        // or '?' when not.
        for (std::size_t k = 0; k < kHigh.size(); ++k) {
            if (kHigh[k] != 0 && kHigh[k] == cp) {
                mapped = static_cast<char>(0x80 + k);
                break;
            }
        }
        out += mapped;
    }
    return out;
}

std::string oneLine(std::string_view text) {
    std::string s(text);
    for (char& c : s) {
        // Each CR and each LF becomes its own blank, so CR LF turns into two blanks and the length
        // stays the same.
        if (c == '\r' || c == '\n') c = ' ';
    }
    return s;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        // Folds ASCII letters only; bytes from 0x80 upward must match exactly.
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::optional<std::int64_t> ParseDigits(std::string_view v, std::int64_t max, bool allowNegative) {
    std::size_t i = 0;
    bool negative = false;
    if (allowNegative && !v.empty() && v[0] == '-') {
        negative = true;
        i = 1;
    }
    // A lone "-" or a text that starts with a non-digit gives nothing; anything after the first
    // run of digits is ignored, so "12ab" gives 12.
    if (i >= v.size() || !(v[i] >= '0' && v[i] <= '9')) return std::nullopt;
    std::int64_t r = 0;
    for (; i < v.size() && (v[i] >= '0' && v[i] <= '9'); ++i) {
        const int d = v[i] - '0';
        // Checks before multiplying so r never passes max: with max 255, "255" passes because 25
        // <= (255-5)/10 = 25, while "256" fails because 25 > (255-6)/10 = 24.
        if (r > (max - d) / 10) return std::nullopt;
        r = r * 10 + d;
    }
    // A negative result is bounded by -max, not by the type's minimum.
    return negative ? -r : r;
}

}  // namespace zorv
