// Where a script's prints land on a recording window's text area, and the lines a
// terminal gets from the same prints.
#include "script/console_view.h"

#include <gtest/gtest.h>

namespace zorv::script {
namespace {

using K = ConsoleItem::Kind;
using Op = ScreenOp::Kind;

ConsoleItem text(const std::string& s, bool large = false) { return {K::Text, s, 0, 0, large}; }
ConsoleItem eol(bool large = false) { return {K::EndOfLine, {}, 0, 0, large}; }
ConsoleItem go(int col, int row, bool large = false) { return {K::GotoXY, {}, col, row, large}; }

std::vector<ScreenOp> texts(const std::vector<ScreenOp>& ops) {
    std::vector<ScreenOp> out;
    for (const auto& op : ops)
        if (op.kind == Op::Text) out.push_back(op);
    return out;
}

// The layout rules, as the recording windows draw them on their 509 x 382 areas.
TEST(ScriptScreen, PlacesPrintsLikeATerminalThatClearsWhenFull) {
    struct Case {
        const char* what;
        std::vector<ConsoleItem> items;
        int x, y;                   // the cursor after them
        std::vector<std::pair<int, std::string>> drawn;  // x of each text drawn, and the text
    };
    const Case cases[] = {
        {"two prints on a line", {text("ab"), text("c")}, 17 + 9, 0, {{2, "ab"}, {19, "c"}}},
        {"a line's end", {text("ab"), eol(), text("x")}, 9, 12, {{2, "ab"}, {2, "x"}}},
        {"large font", {text("ab", true), eol(true), text("x", true)}, 17, 20, {{2, "ab"}, {2, "x"}}},
        {"GotoXY in cells of the font", {go(3, 2), text("x")}, 24 + 9, 24, {{26, "x"}}},
        {"GotoXY in large cells", {go(3, 2, true), text("x", true)}, 48 + 17, 40, {{50, "x"}}},
        {"a long text is cut at the edge", {go(60, 0), text("abcdef")}, 480 + 49, 0, {{482, "ab"}}},
        {"past the edge nothing is drawn", {go(70, 0), text("abc")}, 560 + 25, 0, {}},
        {"backspace takes back the echoed cursor", {text("_"), text("\b"), text("k")}, 9, 0, {{2, "_"}, {2, "k"}}},
        {"backspace at the left edge stays there", {text("\b\b"), text("k")}, 9, 0, {{2, "k"}}},
        {"control characters show as spaces", {text("a\tb")}, 25, 0, {{2, "a b"}}},
    };
    for (const auto& c : cases) {
        ScriptScreen screen(509, 382);
        std::vector<ScreenOp> ops;
        for (const auto& item : c.items) screen.Apply(item, ops);
        EXPECT_EQ(screen.cursorX(), c.x) << c.what;
        EXPECT_EQ(screen.cursorY(), c.y) << c.what;
        const auto drawn = texts(ops);
        ASSERT_EQ(drawn.size(), c.drawn.size()) << c.what;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].x, c.drawn[i].first) << c.what;
            EXPECT_EQ(drawn[i].text, c.drawn[i].second) << c.what;
        }
    }
}

// Every print erases the rest of its line first; the line that would pass the bottom
// clears the area and starts at the top, however far down GotoXY put the cursor.
TEST(ScriptScreen, ErasesTheLineAndClearsWhenTheNextLineWouldNotFit) {
    ScriptScreen screen(509, 382);
    std::vector<ScreenOp> ops;
    screen.Apply(go(5, 3), ops);
    screen.Apply(text("x"), ops);
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].kind, Op::Erase);
    EXPECT_EQ(ops[0].x, 41);
    EXPECT_EQ(ops[0].y, 36);
    EXPECT_EQ(ops[0].x + ops[0].width, 509);  // to the area's right edge
    EXPECT_EQ(ops[0].height, 17);

    // 31 lines of 12 pixels fit (the last starts at 360); the 32nd clears.
    ScriptScreen full(509, 382);
    for (int i = 0; i < 31; ++i) {
        full.Apply(text("l"), ops);
        full.Apply(eol(), ops);
    }
    ops.clear();
    full.Apply(text("next"), ops);
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.front().kind, Op::Clear);
    EXPECT_EQ(texts(ops).at(0).y, 2);

    ops.clear();
    full.Apply(go(0, 100000000), ops);
    full.Apply(text("y"), ops);
    EXPECT_EQ(ops.front().kind, Op::Clear);
    EXPECT_EQ(full.cursorY(), 0);

    ops.clear();
    full.Apply({K::Clear, {}, 0, 0, false}, ops);
    EXPECT_EQ(ops.front().kind, Op::Clear);
    EXPECT_EQ(full.cursorX(), 0);
}

// A script that prints without ever ending a line cannot push the cursor past int's range.
TEST(ScriptScreen, EndlessPrintingOnOneLineStaysBounded) {
    ScriptScreen screen(509, 382);
    std::vector<ScreenOp> ops;
    const ConsoleItem wide = text(std::string(1000, 'x'));
    for (int i = 0; i < 1000; ++i) {
        screen.Apply(wide, ops);
        ops.clear();
    }
    EXPECT_GT(screen.cursorX(), 509);
    EXPECT_LE(screen.cursorX(), 1 << 20);
}

TEST(ConsoleLines, JoinsPrintsIntoLinesAndKeepsThePartLineForTheEnd) {
    ConsoleLines lines;
    std::vector<std::string> out;
    for (const auto& item : {text("a"), text("b"), eol(), go(3, 4), text("_"), text("\b"), text("xy"), text("\b"),
                             eol(), text("tail")})
        lines.Apply(item, out);
    EXPECT_EQ(out, (std::vector<std::string>{"ab", "x"}));
    lines.Finish(out);
    EXPECT_EQ(out.back(), "tail");
    lines.Finish(out);
    EXPECT_EQ(out.size(), 3u);
}

}  // namespace
}  // namespace zorv::script
