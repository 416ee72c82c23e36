/*
 * Decides matches byte by byte over 8-bit text. MatchesAt compares the pattern at one offset,
 * folding case unless told not to and checking the word bounds when asked. FindAllMatches scans
 * left to right with it and jumps past each match, so no two matches overlap.
 */
#include "script/text_search.h"

namespace zorv::script {

namespace {

bool isWordByte(unsigned char c) {
    // Bytes from 0x80 up count as word bytes, so an accented letter beside the pattern spoils a
    // whole-word match just as an ASCII letter would.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

// Latin-1 capitals (0xC0..0xDE but the multiplication sign) sit 0x20 below their small letters.
unsigned char fold(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
    return c;
}

}  // namespace

bool MatchesAt(std::string_view text, std::size_t start, std::string_view pattern, const SearchOptions& options) {
    // The tests run in this order so that text.size() - start is only computed once start is known
    // not to lie past the end.
    if (pattern.empty() || start > text.size() || text.size() - start < pattern.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const auto a = static_cast<unsigned char>(text[start + i]);
        const auto b = static_cast<unsigned char>(pattern[i]);
        if (options.matchCase ? a != b : fold(a) != fold(b)) return false;
    }
    if (options.wholeWord) {
        const std::size_t end = start + pattern.size();
        if (start > 0 && isWordByte(static_cast<unsigned char>(text[start - 1]))) return false;
        if (end < text.size() && isWordByte(static_cast<unsigned char>(text[end]))) return false;
    }
    return true;
}

std::vector<TextMatch> FindAllMatches(std::string_view text, std::string_view pattern, const SearchOptions& options) {
    std::vector<TextMatch> matches;
    if (pattern.empty()) return matches;
    for (std::size_t s = 0; s + pattern.size() <= text.size();) {
        if (MatchesAt(text, s, pattern, options)) {
            matches.push_back({s, pattern.size()});
            // Resuming after the match keeps matches apart: "aaaa" searched for "aa" gives offsets
            // 0 and 2, not 0, 1 and 2.
            s += pattern.size();
        } else {
            ++s;
        }
    }
    return matches;
}

}  // namespace zorv::script
