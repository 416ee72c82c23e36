/*
 * Builds the default library pattern and protocol, and turns library patterns and stored protocols
 * into one-line entries and back. The Format functions write a quoted name, cleaned by
 * CleanEntryName, followed by the numbers. The Parse functions read the same shape with
 * EntryReader, a small cursor that walks the text one blank-separated token at a time. Parsing
 * fills a local copy and moves it into the caller's object only once every field and the end of
 * the line check out.
 */
#include "settings/stim_lines.h"

#include "platform/text.h"

#include <algorithm>
#include <limits>

namespace zorv {

LibraryPattern DefaultLibraryPattern() {
    LibraryPattern p;
    p.name = kDefaultPatternName;
    p.pattern.pamp = 100;
    return p;
}

StimProtocol DefaultProtocol() {
    StimProtocol p;
    p.name = kDefaultProtocolName;
    // The first phase runs the default pattern with mask 1 for 600 seconds; the other four phases
    // are zero-length pauses.
    p.phases[0] = {1, 600, kDefaultPatternName};
    for (std::size_t k = 1; k < 5; ++k) p.phases[k] = {0, 0, kPauseName};
    return p;
}

std::string CleanEntryName(std::string_view name) {
    std::string s = oneLine(name);
    // Names are written between double quotes and read up to the next one, so a double quote
    // inside a name becomes a single quote to keep the entry parseable.
    std::replace(s.begin(), s.end(), '"', '\'');
    if (s.size() > kPatternNameMax) s.resize(kPatternNameMax);
    return s;
}

std::string FormatPatternEntry(const LibraryPattern& p) {
    std::string out = "\"" + CleanEntryName(p.name) + "\"";
    for (std::int32_t v : p.pattern.values()) out += " " + std::to_string(v);
    return out;
}

std::string FormatProtocolEntry(const StimProtocol& p) {
    std::string out = "\"" + CleanEntryName(p.name) + "\"";
    for (const auto& ph : p.phases) {
        out += " " + std::to_string(ph.mask) + " " + std::to_string(ph.time) + " \"" +
               CleanEntryName(ph.patternName) + "\"";
    }
    return out;
}

namespace {
class EntryReader {
public:
    explicit EntryReader(std::string_view v) : v_(v) {}

    // Reads from an opening quote to the next quote, with no escape; a missing closing quote
    // fails. The name is cut to kPatternNameMax, as CleanEntryName does.
    bool quoted(std::string& out) {
        skipBlanks();
        if (pos_ >= v_.size() || v_[pos_] != '"') return false;
        std::size_t close = v_.find('"', pos_ + 1);
        if (close == std::string_view::npos) return false;
        out = std::string(v_.substr(pos_ + 1, close - pos_ - 1));
        if (out.size() > kPatternNameMax) out.resize(kPatternNameMax);
        pos_ = close + 1;
        return true;
    }
    bool integer(std::int64_t lo, std::int64_t hi, std::int64_t& out) {
        skipBlanks();
        std::size_t start = pos_;
        while (pos_ < v_.size() && v_[pos_] != ' ') ++pos_;
        std::string_view tok = v_.substr(start, pos_ - start);
        bool negative = !tok.empty() && tok[0] == '-';
        auto r = ParseDigits(negative ? tok.substr(1) : tok, std::numeric_limits<std::int32_t>::max());
        // For "007", *r is 7, and its text "7" is shorter than the token, so the token passes only
        // if it holds nothing but digits and minus signs.
        if (!r || (negative ? 1u : 0u) + std::to_string(*r).size() != tok.size()) {
            // Leading zeros are tolerated; anything else after the digits is not.
            if (!r || tok.find_first_not_of("-0123456789") != std::string_view::npos) return false;
        }
        std::int64_t value = negative ? -*r : *r;
        // The range is checked after the sign is applied, so pattern values accept any int32, and
        // protocol masks and times accept 0 to 65535.
        if (value < lo || value > hi) return false;
        out = value;
        return true;
    }
    bool atEnd() {
        skipBlanks();
        return pos_ == v_.size();
    }

private:
    void skipBlanks() {
        while (pos_ < v_.size() && v_[pos_] == ' ') ++pos_;
    }
    std::string_view v_;
    std::size_t pos_ = 0;
};
}  // namespace

bool ParsePatternEntry(std::string_view value, LibraryPattern& out) {
    EntryReader r(value);
    LibraryPattern p;
    if (!r.quoted(p.name)) return false;
    // Exactly eleven numbers, in the order of StimPattern::values; a shorter line fails in
    // integer, a longer one at atEnd.
    std::array<std::int32_t, 11> v{};
    for (auto& x : v) {
        std::int64_t n = 0;
        if (!r.integer(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), n))
            return false;
        x = static_cast<std::int32_t>(n);
    }
    if (!r.atEnd()) return false;
    p.pattern.setValues(v);
    out = std::move(p);
    return true;
}

bool ParseProtocolEntry(std::string_view value, StimProtocol& out) {
    EntryReader r(value);
    StimProtocol p;
    if (!r.quoted(p.name)) return false;
    for (auto& ph : p.phases) {
        std::int64_t mask = 0, time = 0;
        if (!r.integer(0, 65535, mask) || !r.integer(0, 65535, time) || !r.quoted(ph.patternName)) return false;
        ph.mask = static_cast<std::uint16_t>(mask);
        ph.time = static_cast<std::uint16_t>(time);
    }
    if (!r.atEnd()) return false;
    out = std::move(p);
    return true;
}

}  // namespace zorv
