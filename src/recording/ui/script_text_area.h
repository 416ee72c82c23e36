#pragma once
// A control script's text output drawn on a rectangle of a window's surface: white bold
// fixed-pitch text on black, small or large font, cleared when a line would pass the
// bottom. Main thread only.

#include "script/console_view.h"

#include <QImage>
#include <QRect>

namespace zorv {

class ScriptTextArea {
public:
    ScriptTextArea(QImage& surface, QRect area);
    ScriptTextArea(const ScriptTextArea&) = delete;
    ScriptTextArea& operator=(const ScriptTextArea&) = delete;

    // An empty area, the cursor at its top left.
    void Reset();
    void Show(const std::vector<script::ConsoleItem>& items);

private:
    QImage& surface_;
    QRect area_;
    script::ScriptScreen screen_;
    std::vector<script::ScreenOp> ops_;
};

}  // namespace zorv
