#include "script/console_view.h"

#include <algorithm>
#include <cmath>

namespace zorv::script {

namespace {
// Past any window's width: far enough that a long run of prints cannot overflow the cursor.
constexpr int kFarRight = 1 << 20;

std::string printable(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    return out;
}
}  // namespace

// Every print first clears what is left of its line from the cursor on, so a line
// printed over an older one never shows the older one's tail; a line that would not fit
// below clears the whole area and starts at the top.
void ScriptScreen::startLine(const Font& f, bool largeFont, std::vector<ScreenOp>& out) {
    if (y_ + f.lineHeight + 4 > height_ - 1) {
        out.push_back({ScreenOp::Kind::Clear, 0, 0, width_, height_, {}, largeFont});
        x_ = y_ = 0;
    }
    if (x_ + 2 < width_ + 1)
        out.push_back({ScreenOp::Kind::Erase, x_ + 1, y_, width_ - x_ - 1, f.lineHeight + 5, {}, largeFont});
}

void ScriptScreen::Apply(const ConsoleItem& item, std::vector<ScreenOp>& out) {
    const Font& f = item.largeFont ? kLarge : kSmall;
    switch (item.kind) {
    case ConsoleItem::Kind::Clear:
        out.push_back({ScreenOp::Kind::Clear, 0, 0, width_, height_, {}, item.largeFont});
        x_ = y_ = 0;
        return;
    case ConsoleItem::Kind::GotoXY:
        x_ = std::min(std::max(0, item.column), kFarRight / f.charWidth) * f.charWidth;
        y_ = std::min(std::max(0, item.row), kFarRight / f.lineHeight) * f.lineHeight;
        return;
    case ConsoleItem::Kind::EndOfLine:
        startLine(f, item.largeFont, out);
        x_ = 0;
        y_ += f.lineHeight;
        return;
    case ConsoleItem::Kind::Text: break;
    }
    // A backspace (the echo of line input) steps back over the cell the last character took.
    std::size_t pos = 0;
    while (pos < item.text.size() && item.text[pos] == '\b') {
        x_ = std::max(0, x_ - (f.charWidth + 1));
        ++pos;
    }
    const std::size_t length = item.text.size() - pos;
    startLine(f, item.largeFont, out);
    if (length == 0) return;
    const int room = f.charsPerLine - static_cast<int>(std::lround(static_cast<double>(x_) / f.charWidth));
    if (room > 0)
        out.push_back({ScreenOp::Kind::Text, x_ + 2, y_ + 2, 0, f.lineHeight,
                       printable(item.text.substr(pos, static_cast<std::size_t>(room))), item.largeFont});
    const auto width = static_cast<long long>(length) * f.charWidth + 1;
    x_ = static_cast<int>(std::min<long long>(x_ + width, kFarRight));
}

void ConsoleLines::Apply(const ConsoleItem& item, std::vector<std::string>& lines) {
    switch (item.kind) {
    case ConsoleItem::Kind::Text:
        for (char c : item.text) {
            if (c != '\b') line_ += c;
            else if (!line_.empty()) line_.pop_back();
        }
        break;
    case ConsoleItem::Kind::EndOfLine:
        lines.push_back(std::move(line_));
        line_.clear();
        break;
    case ConsoleItem::Kind::GotoXY:
    case ConsoleItem::Kind::Clear: break;
    }
}

void ConsoleLines::Drain(ScriptConsole& console, std::vector<std::string>& lines) {
    for (const auto& item : console.TakeAll()) Apply(item, lines);
}

void ConsoleLines::Finish(std::vector<std::string>& lines) {
    if (line_.empty()) return;
    lines.push_back(std::move(line_));
    line_.clear();
}

}  // namespace zorv::script
