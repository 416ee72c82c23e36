// What the script editor's find and replace count as a match, and what Replace all touches.
#include "script/text_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorv::script {
namespace {

struct Case {
    const char* name;
    std::string text;
    std::string pattern;
    SearchOptions options;
    std::vector<std::size_t> starts;  // every match, first to last
};

TEST(TextSearch, FindsEveryMatchUnderTheOptions) {
    const SearchOptions any{}, cased{.matchCase = true}, word{.wholeWord = true},
        casedWord{.matchCase = true, .wholeWord = true};
    const Case cases[] = {
        {"case ignored", "Sleep 100: sleep 5: SLEEP 1", "sleep", any, {0, 11, 20}},
        {"case kept", "Sleep 100: sleep 5: SLEEP 1", "sleep", cased, {11}},
        {"whole word skips parts of names", "RedX = RedX2 + xRedX + RedX", "RedX", word, {0, 23}},
        {"underscore joins a word", "a_b a b_a", "a", word, {4}},
        {"'$' and punctuation end a word", "chr$(x) x$ x,x", "x", word, {5, 8, 11, 13}},
        {"accented bytes are word letters", "caf\xE9 caf", "caf", word, {5}},
        {"Latin-1 capitals fold", "\xC9T\xC9 \xE9t\xE9", "\xE9T\xE9", any, {0, 4}},
        {"multiplication sign is not a capital", "\xD7 \xF7", "\xF7", any, {2}},
        {"matches do not overlap", "aaaa", "aa", any, {0, 2}},
        {"match at the very end", "x = 1", "1", word, {4}},
        {"pattern longer than text", "ab", "abc", any, {}},
        {"empty pattern finds nothing", "abc", "", any, {}},
        {"empty text", "", "a", any, {}},
        {"whole word, case kept", "End end END", "end", casedWord, {4}},
        {"across lines", "wend\r\nwend", "d\r\nw", any, {3}},
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> starts;
        for (const TextMatch& m : FindAllMatches(c.text, c.pattern, c.options)) {
            EXPECT_EQ(m.length, c.pattern.size()) << c.name;
            starts.push_back(m.start);
        }
        EXPECT_EQ(starts, c.starts) << c.name;
        // The same rules decide one position, as Replace asks about the selection.
        for (std::size_t s : c.starts) EXPECT_TRUE(MatchesAt(c.text, s, c.pattern, c.options)) << c.name << s;
    }
    EXPECT_FALSE(MatchesAt("abc", 4, "c", any));  // a position past the end is no match
    EXPECT_FALSE(MatchesAt("abc", 3, "c", any));
}

}  // namespace
}  // namespace zorv::script
