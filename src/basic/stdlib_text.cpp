// Strings and conversions of the standard library.
#include "basic/dates.h"
#include "basic/stdlib_parts.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zorv::basic {

// Argument checks in this file that reject a value call this, so scripts get one error text for a
// bad argument whatever the routine.
void invalidArgument() { throw ScriptError("Invalid procedure call or argument"); }

// These converters raise the conversions' own errors, such as Type mismatch for text that holds no
// number, and not invalidArgument.
std::string textArg(const CallArgs& a, std::size_t i) { return a[i].toText(); }
std::int64_t intArg(const CallArgs& a, std::size_t i) { return a[i].toInt(); }
double doubleArg(const CallArgs& a, std::size_t i) { return a[i].toDouble(); }

// Returns the text unchanged when it fits the engine's string limit; a text of exactly
// maxStringBytes bytes still passes.
std::string checkedString(const CallArgs& a, std::string s) {
    if (s.size() > a.engine().limits().maxStringBytes) throw ScriptError("Out of memory: string too long");
    return s;
}

namespace {

using T = Value::Type;

// Negative counts are rejected, so zero is the smallest count allowed; it yields empty results in
// Left, Right, Space and String.
std::size_t lengthArg(const CallArgs& a, std::size_t i) {
    std::int64_t n = intArg(a, i);
    if (n < 0) invalidArgument();
    return static_cast<std::size_t>(n);
}

// 1-based start position.
std::size_t startArg(const CallArgs& a, std::size_t i) {
    // Positions below 1 are rejected; callers subtract one to get a 0-based index, so a valid
    // start never wraps around.
    std::int64_t n = intArg(a, i);
    if (n < 1) invalidArgument();
    return static_cast<std::size_t>(n);
}

// Only ASCII letters change and other bytes pass through, so a string keeps its length and every
// byte keeps its index after lowering.
char lowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string lowered(std::string s) {
    for (char& c : s) c = lowerChar(c);
    return s;
}

// compare mode: 0 binary, 1 text (without case)
bool textMode(const CallArgs& a, std::size_t i) {
    // A missing argument means binary mode. Only 0 and 1 are accepted, so 2 raises the argument
    // error and does not fall back to a mode.
    if (i >= a.size()) return false;
    std::int64_t m = intArg(a, i);
    if (m != 0 && m != 1) invalidArgument();
    return m == 1;
}

// In text mode both strings are lowered first; because lowering is byte for byte, the index found
// is also valid in the original s.
std::size_t find(const std::string& s, const std::string& f, std::size_t from, bool noCase) {
    if (!noCase) return s.find(f, from);
    return lowered(s).find(lowered(f), from);
}

std::size_t rfind(const std::string& s, const std::string& f, std::size_t from, bool noCase) {
    if (!noCase) return s.rfind(f, from);
    return lowered(s).rfind(lowered(f), from);
}

// Only the space character counts as blank, so LTrim, RTrim and Trim keep tabs and line breaks.
bool isBlank(char c) { return c == ' '; }

// Reads the first argument through toInt, which rounds a fraction before the range test, and
// raises Overflow outside [lo, hi]. CByte of 255.4 gives 255, while 255.5 rounds up and overflows.
std::int64_t rangedInt(const CallArgs& a, std::int64_t lo, std::int64_t hi) {
    std::int64_t v = intArg(a, 0);
    if (v < lo || v > hi) throw ScriptError("Overflow");
    return v;
}

// shift is the number of bits per digit: 4 for Hex, 3 for Oct. Digits are taken from the low end
// and then reversed, so Hex(255) takes 255 & 15 = 15 as F, then 255 >> 4 = 15 as F, and gives
// "FF". A value beyond 32 bits prints its full 64-bit two's-complement word.
std::string radix(std::int64_t v, int shift) {
    // values that fit 32 bits print as the 32-bit word, as scripts expect of Hex(-1)
    std::uint64_t u = (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
                          ? static_cast<std::uint32_t>(static_cast<std::int32_t>(v))
                          : static_cast<std::uint64_t>(v);
    const char* digits = "0123456789ABCDEF";
    std::string s;
    std::uint64_t mask = (1u << shift) - 1u;
    // A do-while loop, so zero still prints one digit, "0".
    do {
        s += digits[u & mask];
        u >>= shift;
    } while (u != 0);
    std::reverse(s.begin(), s.end());
    return s;
}

// A positive limit caps the number of parts, and the last part keeps the rest of the text: "a,b,c"
// split on "," with limit 2 gives "a" and "b,c". An empty text yields an empty array, an empty
// delimiter gives the whole text as one element, and limit 0 gives no elements.
Value splitText(const CallArgs& a) {
    std::string s = textArg(a, 0);
    std::string d = a.size() > 1 ? textArg(a, 1) : " ";
    std::int64_t limit = a.size() > 2 ? intArg(a, 2) : -1;
    bool noCase = textMode(a, 3);
    std::vector<std::string> parts;
    if (!s.empty()) {
        std::size_t pos = 0;
        // The loop stops one part short of the limit because the push after it always adds the
        // remainder as the final part.
        while (!d.empty() && (limit < 0 || static_cast<std::int64_t>(parts.size()) + 1 < limit)) {
            std::size_t at = find(s, d, pos, noCase);
            if (at == std::string::npos) break;
            parts.push_back(s.substr(pos, at - pos));
            pos = at + d.size();
        }
        parts.push_back(s.substr(pos));
    }
    if (limit == 0) parts.clear();
    Value arr = a.engine().newArray(parts.size());
    ArrayData& data = arr.mutableArray();
    for (std::size_t i = 0; i < parts.size(); ++i) data.items[i] = Value(std::move(parts[i]));
    return arr;
}

// Only one-dimensional arrays are accepted. Each element goes through toText, so an element that
// is itself an array raises Type mismatch. The length is checked after every append, which stops
// the growth as soon as the limit is passed.
Value joinArray(const CallArgs& a) {
    if (a[0].type() != T::Array || a[0].array().dims.size() != 1) throw ScriptError("Type mismatch");
    std::string d = a.size() > 1 ? textArg(a, 1) : " ";
    std::string out;
    const auto& items = a[0].array().items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += d;
        out += items[i].toText();
        if (out.size() > a.engine().limits().maxStringBytes) throw ScriptError("Out of memory: string too long");
    }
    return Value(std::move(out));
}

// The result begins at start, and text before it is dropped: Replace("abcabc", "b", "X", 3) works
// on "cabc" and returns "caXc". A start just past the end gives "". An empty search text or a
// count of 0 returns the cut text unchanged, and a negative count replaces every match.
Value replaceText(const CallArgs& a) {
    std::string s = textArg(a, 0), f = textArg(a, 1), r = textArg(a, 2);
    std::size_t start = a.size() > 3 ? startArg(a, 3) : 1;
    std::int64_t count = a.size() > 4 ? intArg(a, 4) : -1;
    bool noCase = textMode(a, 5);
    if (start > s.size() + 1) return Value(std::string());
    s = s.substr(start - 1);
    if (f.empty() || count == 0) return Value(s);
    // In text mode matches are searched in lowered copies while the pieces are copied from s; this
    // works because lowering keeps every byte at its index.
    std::string low = noCase ? lowered(s) : std::string();
    std::string lf = noCase ? lowered(f) : std::string();
    std::string out;
    std::size_t pos = 0;
    std::int64_t done = 0;
    while (count < 0 || done < count) {
        std::size_t at = noCase ? low.find(lf, pos) : s.find(f, pos);
        if (at == std::string::npos) break;
        out.append(s, pos, at - pos);
        out += r;
        // The search resumes after the match, so replacements never overlap and the inserted r is
        // never searched again.
        pos = at + f.size();
        ++done;
        if (out.size() > a.engine().limits().maxStringBytes) throw ScriptError("Out of memory: string too long");
    }
    out.append(s, pos, std::string::npos);
    return Value(checkedString(a, std::move(out)));
}

// Inserts thousands separators into the integer digits of formatFixed's text and keeps a leading
// minus outside the groups. For "1234567.50" the whole part has 7 digits, so commas go before
// indices 1 and 4, where the count of remaining digits is a multiple of 3: "1,234,567.50".
std::string formatNumber(double v, int decimals) {
    std::string fixed = formatFixed(v, decimals);
    bool neg = !fixed.empty() && fixed[0] == '-';
    std::string body = neg ? fixed.substr(1) : fixed;
    std::size_t point = body.find('.');
    std::string whole = body.substr(0, point), frac = point == std::string::npos ? "" : body.substr(point);
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i && (whole.size() - i) % 3 == 0) grouped += ',';
        grouped += whole[i];
    }
    return (neg ? "-" : "") + grouped + frac;
}

bool parseDateTextOrThrow(const std::string& text, double& days);

}  // namespace

// The calendar helpers report an out-of-range year or day by throwing; turning that into false
// lets IsDate and dateArg treat such text as not a date.
bool parseDateText(const std::string& text, double& days) {
    try {
        return parseDateTextOrThrow(text, days);
    } catch (const ScriptError&) {
        return false;  // a year or day beyond the calendar's range
    }
}

namespace {

// A date part, if present, comes first and may be followed by a time. Text that is only a time
// leaves result at 0, so days is just the time fraction. days is written only on success.
bool parseDateTextOrThrow(const std::string& text, double& days) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, n = 0;
    const char* p = text.c_str();
    while (*p == ' ') ++p;
    double result = 0;
    // %n records how many characters the date used, and at least 8 are required. A short form such
    // as "1-2-3" is therefore not taken as a date; it is tried as a time, and that fails.
    if (std::sscanf(p, "%4d-%2d-%2d%n", &y, &mo, &d, &n) == 3 && n >= 8) {
        if (mo < 1 || mo > 12 || d < 1 || d > 31) return false;
        result = daysFromCivil(y, mo, d);
        // Converting back and comparing the day rejects a day past the end of its month, such as
        // day 31 of a 30-day month, which the 1 to 31 check alone would accept.
        if (civilFromDays(result).day != d) return false;
        p += n;
        while (*p == ' ') ++p;
        // A date followed only by blanks is complete; anything else after it must be a time.
        if (*p == '\0') {
            days = result;
            return true;
        }
    }
    n = 0;
    // got counts only the %d fields, so it is 2 for hours and minutes and 3 with seconds. The
    // second %n overwrites n only when seconds were read, so p moves past exactly what was parsed.
    int got = std::sscanf(p, "%2d:%2d%n:%2d%n", &h, &mi, &n, &s, &n);
    if (got < 2 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return false;
    p += n;
    while (*p == ' ') ++p;
    if (*p != '\0') return false;
    days = result + timeFraction(h, mi, s);
    return true;
}

}  // namespace

double dateArg(const CallArgs& a, std::size_t i) {
    const Value& v = a[i];
    if (v.type() == T::String) {
        double d = 0;
        if (parseDateText(v.asString(), d)) return d;
    }
    return v.toDouble();
}

void addTextFunctions(Library& l) {
    // Returns the first byte as 0 to 255, read unsigned so bytes above 127 are not negative; an
    // empty text is rejected.
    l.addRoutine("Asc", 1, 1, [](CallArgs& a) {
        std::string s = textArg(a, 0);
        if (s.empty()) invalidArgument();
        return Value(std::int64_t{static_cast<unsigned char>(s[0])});
    });
    // Codes outside 0 to 255 are rejected; the result is a one-byte string.
    l.addRoutine("Chr", 1, 1, [](CallArgs& a) {
        std::int64_t c = intArg(a, 0);
        if (c < 0 || c > 255) invalidArgument();
        return Value(std::string(1, static_cast<char>(static_cast<unsigned char>(c))));
    });
    l.addRoutine("Len", 1, 1, [](CallArgs& a) { return Value(static_cast<std::int64_t>(textArg(a, 0).size())); });
    // substr clamps the count, so a count beyond the length returns the whole text.
    l.addRoutine("Left", 2, 2, [](CallArgs& a) { return Value(textArg(a, 0).substr(0, lengthArg(a, 1))); });
    // The count is clamped to the length so that s.size() - n cannot wrap.
    l.addRoutine("Right", 2, 2, [](CallArgs& a) {
        std::string s = textArg(a, 0);
        std::size_t n = std::min(lengthArg(a, 1), s.size());
        return Value(s.substr(s.size() - n));
    });
    // A start past the end gives "". Without a length, npos takes the rest of the text.
    l.addRoutine("Mid", 2, 3, [](CallArgs& a) {
        std::string s = textArg(a, 0);
        std::size_t start = startArg(a, 1);
        std::size_t n = a.size() > 2 ? lengthArg(a, 2) : std::string::npos;
        if (start > s.size()) return Value(std::string());
        return Value(s.substr(start - 1, n));
    });
    // With three or more arguments the first is the 1-based start, and the text and search text
    // each move one place to the right; the compare mode is read only from the fourth argument.
    // The result is a 1-based position, or 0 when nothing is found.
    l.addRoutine("InStr", 2, 4, [](CallArgs& a) {
        std::size_t first = 0, start = 1;
        if (a.size() > 2) {
            start = startArg(a, 0);
            first = 1;
        }
        std::string s = textArg(a, first), f = textArg(a, first + 1);
        bool noCase = a.size() > 3 && textMode(a, 3);
        // A start just past the end is still searched, so an empty search text there returns that
        // position.
        if (start > s.size() + 1) return Value(std::int64_t{0});
        std::size_t at = find(s, f, start - 1, noCase);
        return Value(at == std::string::npos ? std::int64_t{0} : static_cast<std::int64_t>(at + 1));
    });
    // start is the 1-based last position a match may end at, and -1 means the end of the text. For
    // "abcabc", "bc" and start 4, endPos is 4, the search begins at index 2 and finds index 1, so
    // the result is 2.
    l.addRoutine("InStrRev", 2, 4, [](CallArgs& a) {
        std::string s = textArg(a, 0), f = textArg(a, 1);
        std::int64_t start = a.size() > 2 ? intArg(a, 2) : -1;
        if (start == 0 || start < -1) invalidArgument();
        bool noCase = textMode(a, 3);
        std::size_t endPos = start < 0 ? s.size() : std::min(static_cast<std::size_t>(start), s.size());
        // A search text longer than the searchable part cannot match, and returning here keeps
        // endPos - f.size() from wrapping.
        if (f.size() > endPos) return Value(std::int64_t{0});
        std::size_t at = rfind(s, f, endPos - f.size(), noCase);
        return Value(at == std::string::npos ? std::int64_t{0} : static_cast<std::int64_t>(at + 1));
    });
    l.addRoutine("LCase", 1, 1, [](CallArgs& a) { return Value(lowered(textArg(a, 0))); });
    l.addRoutine("UCase", 1, 1, [](CallArgs& a) {
        std::string s = textArg(a, 0);
        for (char& c : s) c = upperChar(c);
        return Value(s);
    });
    l.addRoutine("LTrim", 1, 1, [](CallArgs& a) {
        std::string s = textArg(a, 0);
        std::size_t i = 0;
        while (i < s.size() && isBlank(s[i])) ++i;
        return Value(s.substr(i));
    });
    l.addRoutine("RTrim", 1, 1, [](CallArgs& a) {
        std::string s = textArg(a, 0);
        while (!s.empty() && isBlank(s.back())) s.pop_back();
        return Value(s);
    });
    // The back is trimmed only down to i, so an all-blank text ends up empty without the two loops
    // crossing.
    l.addRoutine("Trim", 1, 1, [](CallArgs& a) {
        std::string s = textArg(a, 0);
        std::size_t i = 0;
        while (i < s.size() && isBlank(s[i])) ++i;
        while (s.size() > i && isBlank(s.back())) s.pop_back();
        return Value(s.substr(i));
    });
    // The length is checked against the string limit before any allocation.
    l.addRoutine("Space", 1, 1, [](CallArgs& a) {
        std::size_t n = lengthArg(a, 0);
        if (n > a.engine().limits().maxStringBytes) throw ScriptError("Out of memory: string too long");
        return Value(std::string(n, ' '));
    });
    // The fill character is the first byte of a text argument, or otherwise a code from 0 to 255.
    // The count is checked before the string is built.
    l.addRoutine("String", 2, 2, [](CallArgs& a) {
        std::size_t n = lengthArg(a, 0);
        if (n > a.engine().limits().maxStringBytes) throw ScriptError("Out of memory: string too long");
        char c = 0;
        if (a[1].type() == T::String) {
            if (a[1].asString().empty()) invalidArgument();
            c = a[1].asString()[0];
        } else {
            std::int64_t code = intArg(a, 1);
            if (code < 0 || code > 255) invalidArgument();
            c = static_cast<char>(static_cast<unsigned char>(code));
        }
        return Value(std::string(n, c));
    });
    l.addRoutine("Replace", 3, 6, replaceText);
    // Returns -1, 0 or 1 from a byte comparison; text mode lowers the ASCII letters of both texts
    // first.
    l.addRoutine("StrComp", 2, 3, [](CallArgs& a) {
        std::string s = textArg(a, 0), t = textArg(a, 1);
        if (textMode(a, 2)) {
            s = lowered(s);
            t = lowered(t);
        }
        int c = s.compare(t);
        return Value(std::int64_t{(c > 0) - (c < 0)});
    });
    l.addRoutine("StrReverse", 1, 1, [](CallArgs& a) {
        std::string s = textArg(a, 0);
        std::reverse(s.begin(), s.end());
        return Value(s);
    });
    l.addRoutine("Split", 1, 4, splitText);
    l.addRoutine("Join", 1, 2, joinArray);
    l.addRoutine("Hex", 1, 1, [](CallArgs& a) { return Value(radix(intArg(a, 0), 4)); });
    l.addRoutine("Oct", 1, 1, [](CallArgs& a) { return Value(radix(intArg(a, 0), 3)); });

    // conversions
    l.addRoutine("CBool", 1, 1, [](CallArgs& a) { return Value(a[0].toBool()); });
    // The integer conversions share rangedInt, so a fraction is rounded by toInt before the range
    // check.
    l.addRoutine("CByte", 1, 1, [](CallArgs& a) { return Value(rangedInt(a, 0, 255)); });
    l.addRoutine("CInt", 1, 1, [](CallArgs& a) { return Value(rangedInt(a, -32768, 32767)); });
    l.addRoutine("CLng", 1, 1, [](CallArgs& a) {
        return Value(rangedInt(a, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    });
    // Magnitudes beyond the largest float raise Overflow; other values are rounded to float
    // precision and stored back as a double.
    l.addRoutine("CSng", 1, 1, [](CallArgs& a) {
        double d = doubleArg(a, 0);
        if (std::fabs(d) > std::numeric_limits<float>::max()) throw ScriptError("Overflow");
        return Value(static_cast<double>(static_cast<float>(d)));
    });
    l.addRoutine("CDbl", 1, 1, [](CallArgs& a) { return Value(doubleArg(a, 0)); });
    l.addRoutine("CStr", 1, 1, [](CallArgs& a) { return Value(textArg(a, 0)); });
    l.addRoutine("CDate", 1, 1, [](CallArgs& a) {
        // A date text or a number becomes a Date. The calendar conversion throws for days outside
        // its range before any value is made.
        double d = dateArg(a, 0);
        civilFromDays(d);  // range check
        return Value(DateValue{d});
    });
    // Integer, Boolean and Empty arguments pass through as integers. Other values are floored or
    // truncated as doubles and become integers when within about ±9.2e18, otherwise they stay
    // Double. Int(-2.5) gives -3 and Fix(-2.5) gives -2.
    auto integral = [](CallArgs& a, double (*f)(double)) -> Value {
        const Value& v = a[0];
        if (v.type() == T::Integer || v.type() == T::Boolean || v.type() == T::Empty) return Value(v.toInt());
        double d = f(doubleArg(a, 0));
        if (d >= -9.2e18 && d <= 9.2e18) return Value(static_cast<std::int64_t>(d));
        return Value(d);
    };
    l.addRoutine("Int", 1, 1, [integral](CallArgs& a) { return integral(a, [](double d) { return std::floor(d); }); });
    l.addRoutine("Fix", 1, 1, [integral](CallArgs& a) { return integral(a, [](double d) { return std::trunc(d); }); });
    // places must be 0 to 15, and integer-like values come back unchanged. With places, the number
    // is scaled by 10^places, rounded and scaled back; if scaling overflows to infinity, the
    // original number is returned.
    l.addRoutine("Round", 1, 2, [](CallArgs& a) {
        std::int64_t places = a.size() > 1 ? intArg(a, 1) : 0;
        if (places < 0 || places > 15) invalidArgument();
        if (a[0].type() == T::Integer || a[0].type() == T::Boolean || a[0].type() == T::Empty)
            return Value(a[0].toInt());
        double d = doubleArg(a, 0);
        if (places == 0) {
            double r = roundHalfEven(d);
            if (r >= -9.2e18 && r <= 9.2e18) return Value(static_cast<std::int64_t>(r));
            return Value(r);
        }
        double scale = std::pow(10.0, static_cast<double>(places));
        double scaled = d * scale;
        if (!std::isfinite(scaled)) return Value(d);
        return Value(roundHalfEven(scaled) / scale);
    });
    // The smallest int64 has no positive counterpart, so its absolute value is returned as a
    // Double.
    l.addRoutine("Abs", 1, 1, [](CallArgs& a) {
        const Value& v = a[0];
        if (v.type() == T::Integer || v.type() == T::Boolean || v.type() == T::Empty) {
            std::int64_t i = v.toInt();
            if (i == std::numeric_limits<std::int64_t>::min()) return Value(-static_cast<double>(i));
            return Value(i < 0 ? -i : i);
        }
        return Value(std::fabs(doubleArg(a, 0)));
    });
    // Goes through doubleArg, so numeric text works and other text raises Type mismatch; NaN gives
    // 0.
    l.addRoutine("Sgn", 1, 1, [](CallArgs& a) {
        double d = doubleArg(a, 0);
        return Value(std::int64_t{(d > 0) - (d < 0)});
    });
    // Text counts only when parseNumber accepts it. Every other kind except Array and Date counts
    // as numeric, Empty and Boolean included.
    l.addRoutine("IsNumeric", 1, 1, [](CallArgs& a) {
        const Value& v = a[0];
        if (v.type() == T::String) return Value(!parseNumber(v.asString()).isEmpty());
        return Value(v.type() != T::Array && v.type() != T::Date);
    });
    l.addRoutine("IsEmpty", 1, 1, [](CallArgs& a) { return Value(a[0].isEmpty()); });
    l.addRoutine("IsNull", 1, 1, [](CallArgs&) { return Value(false); });
    l.addRoutine("IsArray", 1, 1, [](CallArgs& a) { return Value(a[0].type() == T::Array); });
    // Only Date values and texts that parseDateText accepts count; plain numbers do not.
    l.addRoutine("IsDate", 1, 1, [](CallArgs& a) {
        double d = 0;
        return Value(a[0].type() == T::Date || (a[0].type() == T::String && parseDateText(a[0].asString(), d)));
    });
    l.addRoutine("VarType", 1, 1, [](CallArgs& a) {
        switch (a[0].type()) {
        case T::Empty: return Value(std::int64_t{0});
        case T::Integer: return Value(std::int64_t{3});
        case T::Double: return Value(std::int64_t{5});
        case T::Date: return Value(std::int64_t{7});
        case T::String: return Value(std::int64_t{8});
        case T::Boolean: return Value(std::int64_t{11});
        case T::Array: break;
        }
        return Value(std::int64_t{8204});
    });
    // Integer values report "Long", and an array reports "Variant()" whatever its elements.
    l.addRoutine("TypeName", 1, 1, [](CallArgs& a) {
        switch (a[0].type()) {
        case T::Empty: return Value("Empty");
        case T::Integer: return Value("Long");
        case T::Double: return Value("Double");
        case T::Date: return Value("Date");
        case T::String: return Value("String");
        case T::Boolean: return Value("Boolean");
        case T::Array: break;
        }
        return Value("Variant()");
    });
    // Decimals default to 2, -1 also means 2, and 0 to 15 are allowed. Magnitudes from 1e300 up
    // are rejected.
    l.addRoutine("FormatNumber", 1, 2, [](CallArgs& a) {
        std::int64_t decimals = a.size() > 1 ? intArg(a, 1) : 2;
        if (decimals == -1) decimals = 2;
        if (decimals < 0 || decimals > 15) invalidArgument();
        double d = doubleArg(a, 0);
        if (std::fabs(d) >= 1e300) invalidArgument();
        return Value(formatNumber(d, static_cast<int>(decimals)));
    });
}

}  // namespace zorv::basic
