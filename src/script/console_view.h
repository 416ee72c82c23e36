#pragma once
// Two ways to show what a script printed. ScriptScreen lays the items out on a window's
// text area, the way the recording windows draw them; ConsoleLines joins them into whole
// lines for a terminal or a log. Neither draws or writes: the caller does, on its own
// thread. Neither is thread-safe; one owner each.

#include "script/script_host.h"

#include <string>
#include <vector>

namespace zorv::script {

// One thing to draw, in pixels from the text area's top left corner.
struct ScreenOp {
    enum class Kind : std::uint8_t { Clear, Erase, Text } kind = Kind::Clear;
    int x = 0, y = 0, width = 0, height = 0;  // Erase: the rectangle; Text: where the cell starts
    std::string text;
    bool largeFont = false;
};

class ScriptScreen {
public:
    struct Font {
        int lineHeight, charWidth, charsPerLine;
    };
    static constexpr Font kSmall{12, 8, 62};
    static constexpr Font kLarge{20, 16, 31};

    // The text area's size in pixels (both windows use 509 x 382).
    ScriptScreen(int width, int height) : width_(width), height_(height) {}

    // Back to an empty area with the cursor at the top left (a new trial).
    void Reset() { x_ = y_ = 0; }
    // What to draw for one printed item, appended to `out`.
    void Apply(const ConsoleItem& item, std::vector<ScreenOp>& out);

    int cursorX() const { return x_; }
    int cursorY() const { return y_; }

private:
    void startLine(const Font& f, bool largeFont, std::vector<ScreenOp>& out);

    int width_, height_;
    int x_ = 0, y_ = 0;
};

class ConsoleLines {
public:
    // Appends each line the items complete to `lines`; a part line waits for its end.
    void Apply(const ConsoleItem& item, std::vector<std::string>& lines);
    // Takes everything `console` holds and appends the lines it completes (any thread the
    // owner uses).
    void Drain(ScriptConsole& console, std::vector<std::string>& lines);
    // The part line, if any, as a last line (the script has ended).
    void Finish(std::vector<std::string>& lines);

private:
    std::string line_;
};

}  // namespace zorv::script
