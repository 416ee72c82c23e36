// The pattern library and the stored protocols: limits, the permanent first entry and names.
#include "stim/stim_library.h"

#include <gtest/gtest.h>

namespace zorv::test {
namespace {

// The default entry is first, then p2 to pn, so each name matches its 1-based position; n of 1
// gives only the default.
std::vector<LibraryPattern> library(std::size_t n) {
    std::vector<LibraryPattern> lib{DefaultLibraryPattern()};
    for (std::size_t i = 2; i <= n; ++i) lib.push_back({"p" + std::to_string(i), StimPattern{}});
    return lib;
}

// These patterns differ only in pwidth, so equality shows which pattern was stored.
StimPattern widthOf(std::int32_t w) {
    StimPattern p;
    p.pwidth = w;
    return p;
}

// The cases share one library, so each Done adds an entry that later cases collide with. Double
// quotes become single quotes, CR and LF each become a space, and names are cut to 80 characters
// before the case-sensitive comparison.
TEST(PatternLibrary, AddCleansTheNameBeforeComparing) {
    auto lib = library(2);
    const std::string long81(81, 'a');
    struct Case {
        std::string name;
        LibraryEdit result;
        const char* stored;
    } cases[] = {
        {"say \"hi\"\r\nnow", LibraryEdit::Done, "say 'hi'  now"},
        {"say 'hi'  now", LibraryEdit::DuplicateName, nullptr},
        {long81, LibraryEdit::Done, nullptr},
        {long81.substr(0, 80) + "b", LibraryEdit::DuplicateName, nullptr},  // the same once cut to 80
        {"p2", LibraryEdit::DuplicateName, nullptr},
        {"P2", LibraryEdit::Done, "P2"},  // names compare with case
        {"", LibraryEdit::EmptyName, nullptr},
        {kPauseName, LibraryEdit::ReservedName, nullptr},
    };
    for (const auto& c : cases) {
        const auto before = lib.size();
        EXPECT_EQ(AddLibraryPattern(lib, c.name, widthOf(77)), c.result) << c.name;
        // The library grows by exactly one on Done and not at all otherwise.
        EXPECT_EQ(lib.size(), before + (c.result == LibraryEdit::Done ? 1 : 0)) << c.name;
        if (c.stored) {
            EXPECT_EQ(lib.back().name, c.stored);
        }
    }
    // Entries are now default, p2, "say 'hi'  now", 80 a's and P2. FindLibraryPattern returns the
    // 1-based position, or 0 when no name matches exactly.
    EXPECT_EQ(lib[3].name, std::string(80, 'a'));
    EXPECT_EQ(lib[3].pattern, widthOf(77));
    EXPECT_EQ(FindLibraryPattern(lib, "P2"), 5);
    EXPECT_EQ(FindLibraryPattern(lib, "p2"), 2);
    EXPECT_EQ(FindLibraryPattern(lib, "p"), 0);
}

// library(99) plus "last" makes 100 entries, the limit.
TEST(PatternLibrary, FullAtOneHundred) {
    auto lib = library(99);
    EXPECT_EQ(AddLibraryPattern(lib, "last", StimPattern{}), LibraryEdit::Done);
    EXPECT_EQ(AddLibraryPattern(lib, "one more", StimPattern{}), LibraryEdit::Full);
    // Full is told before anything about the name.
    EXPECT_EQ(AddLibraryPattern(lib, "", StimPattern{}), LibraryEdit::Full);
    EXPECT_EQ(lib.size(), 100u);
}

// Indexes are 1-based: 0 and 6 (past five entries) do not exist, and 1 is the permanent default.
// Each refusal leaves the library unchanged.
TEST(PatternLibrary, OverwriteAndDeleteSpareTheFirstEntry) {
    auto lib = library(5);
    for (int index : {0, 1, 6}) {
        const auto expected = index == 1 ? LibraryEdit::Permanent : LibraryEdit::NoSuchEntry;
        EXPECT_EQ(OverwriteLibraryPattern(lib, index, widthOf(5)), expected) << index;
        EXPECT_EQ(DeleteLibraryPattern(lib, index), expected) << index;
    }
    EXPECT_EQ(lib, library(5));

    // Overwriting keeps the entry's name and replaces only its pattern. Deleting p3 then moves p4
    // and p5 down one place.
    EXPECT_EQ(OverwriteLibraryPattern(lib, 2, widthOf(500)), LibraryEdit::Done);
    EXPECT_EQ(lib[1].name, "p2");
    EXPECT_EQ(lib[1].pattern, widthOf(500));
    EXPECT_EQ(DeleteLibraryPattern(lib, 3), LibraryEdit::Done);
    ASSERT_EQ(lib.size(), 4u);
    EXPECT_EQ(lib[2].name, "p4");
    EXPECT_EQ(lib[3].name, "p5");

    auto one = library(1);
    EXPECT_EQ(DeleteLibraryPattern(one, 1), LibraryEdit::Permanent);
    EXPECT_EQ(one.size(), 1u);
}

// The stored name comes from the argument, not from p.name. The name is cleaned as for patterns,
// and each phase's pattern name is cut to 80.
TEST(ProtocolLibrary, LimitsNamesAndOrder) {
    std::vector<StimProtocol> prots{DefaultProtocol()};
    StimProtocol p = DefaultProtocol();
    p.name = "ignored";
    p.phases[1] = {1, 5, std::string(90, 'x')};
    EXPECT_EQ(AddLibraryProtocol(prots, "say \"a\"", p), LibraryEdit::Done);
    EXPECT_EQ(prots[1].name, "say 'a'");
    EXPECT_EQ(prots[1].phases[1].patternName, std::string(80, 'x'));
    EXPECT_EQ(AddLibraryProtocol(prots, kDefaultProtocolName, p), LibraryEdit::DuplicateName);
    EXPECT_EQ(AddLibraryProtocol(prots, "", p), LibraryEdit::EmptyName);
    // The default, "say 'a'" and p3 to p40 make 40 protocols, so p41 is refused as full. p4 sits
    // at position 4.
    for (int i = 3; i <= 40; ++i) ASSERT_EQ(AddLibraryProtocol(prots, "p" + std::to_string(i), p), LibraryEdit::Done);
    EXPECT_EQ(AddLibraryProtocol(prots, "p41", p), LibraryEdit::Full);
    EXPECT_EQ(FindLibraryProtocol(prots, "p4"), 4);

    StimProtocol changed = DefaultProtocol();
    changed.phases[0].time = 1;
    // Position 1 is permanent and 41 is past the 40 entries. Overwriting position 3 keeps the name
    // p3 and replaces the phases.
    EXPECT_EQ(OverwriteLibraryProtocol(prots, 1, changed), LibraryEdit::Permanent);
    EXPECT_EQ(OverwriteLibraryProtocol(prots, 41, changed), LibraryEdit::NoSuchEntry);
    EXPECT_EQ(OverwriteLibraryProtocol(prots, 3, changed), LibraryEdit::Done);
    EXPECT_EQ(prots[2].name, "p3");
    EXPECT_EQ(prots[2].phases, changed.phases);

    // Deleting protocol 2 of 4 moves 3 and 4 down.
    prots.resize(4);
    EXPECT_EQ(DeleteLibraryProtocol(prots, 1), LibraryEdit::Permanent);
    EXPECT_EQ(DeleteLibraryProtocol(prots, 2), LibraryEdit::Done);
    ASSERT_EQ(prots.size(), 3u);
    EXPECT_EQ(prots[1].name, "p3");
    EXPECT_EQ(prots[2].name, "p4");
}

// The search covers every phase, including left-out ones such as phase 5 here, and compares names
// with case. With the active first phase changed, only the stored default protocol names the
// default pattern.
TEST(ProtocolLibrary, PatternUseCountsEveryPhaseOfStoredAndActive) {
    std::vector<StimProtocol> prots{DefaultProtocol()};
    StimProtocol active = DefaultProtocol();
    active.phases[0].patternName = kPauseName;
    active.phases[4] = {0, 0, "left out"};
    EXPECT_TRUE(PatternUsedByProtocols(kDefaultPatternName, prots, active));
    EXPECT_TRUE(PatternUsedByProtocols("left out", {}, active));
    EXPECT_FALSE(PatternUsedByProtocols("Left out", prots, active));
    EXPECT_FALSE(PatternUsedByProtocols(kDefaultPatternName, {}, active));
}

}  // namespace
}  // namespace zorv::test
