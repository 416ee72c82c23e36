#pragma once
// Finding and replacing plain text in the script editor, apart from the editor widget. The
// editor steps from match to match with its own find calls; these decide whether the
// selection is a match that Replace may overwrite, and what "Replace all" touches. They
// follow the editor's rules so both agree on what a match is: a whole word is bounded by
// anything but letters, digits, '_' and bytes from 128 up, and ignoring case folds ASCII
// letters and the Latin-1 accented ones. Positions are byte offsets in the 8-bit text the
// editor holds.
//
// Threads: any (pure functions).

#include <cstddef>
#include <string_view>
#include <vector>

namespace zorv::script {

struct SearchOptions {
    bool matchCase = false;
    bool wholeWord = false;
    bool backwards = false;  // only for stepping; a match is the same either way
};

struct TextMatch {
    std::size_t start = 0;
    std::size_t length = 0;
    bool operator==(const TextMatch&) const = default;
};

// Whether `text` at `start` holds the pattern under the options. An empty pattern matches nothing.
bool MatchesAt(std::string_view text, std::size_t start, std::string_view pattern, const SearchOptions& options);

// Every match, first to last, none overlapping (a match resumes the search after its end).
std::vector<TextMatch> FindAllMatches(std::string_view text, std::string_view pattern, const SearchOptions& options);

}  // namespace zorv::script
