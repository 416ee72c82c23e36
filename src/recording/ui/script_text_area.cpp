/*
 * Draws a control script's console output into a rectangle of a shared image. ScriptScreen turns
 * each console item into screen operations, and Show paints them on black in area-relative
 * coordinates, clipped to the area.
 */
#include "recording/ui/script_text_area.h"

#include "display/ui/palette_colour.h"

#include <QFontDatabase>
#include <QPainter>

namespace zorv {

ScriptTextArea::ScriptTextArea(QImage& surface, QRect area)
    : surface_(surface), area_(area), screen_(area.width(), area.height()) {}

void ScriptTextArea::Reset() {
    screen_.Reset();
    QPainter(&surface_).fillRect(area_, PaletteQColor(0));
}

void ScriptTextArea::Show(const std::vector<script::ConsoleItem>& items) {
    // ops_ is reused between calls; only the operations produced from this batch are painted.
    ops_.clear();
    for (const auto& item : items) screen_.Apply(item, ops_);
    QPainter p(&surface_);
    p.setClipRect(area_);
    p.translate(area_.topLeft());
    QFont small = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    small.setBold(true);
    QFont large = small;
    small.setPointSize(8);
    large.setPointSize(13);
    p.setPen(PaletteQColor(15));
    for (const auto& op : ops_) {
        switch (op.kind) {
        case script::ScreenOp::Kind::Clear: p.fillRect(0, 0, area_.width(), area_.height(), PaletteQColor(0)); break;
        case script::ScreenOp::Kind::Erase: p.fillRect(op.x, op.y, op.width, op.height, PaletteQColor(0)); break;
        case script::ScreenOp::Kind::Text: {
            const QFont& f = op.largeFont ? large : small;
            p.setFont(f);
            // op.y is the top of the line; the baseline goes two pixels above it plus the font's
            // ascent.
            p.drawText(QPoint(op.x, op.y - 2 + QFontMetrics(f).ascent()), QString::fromStdString(op.text));
            break;
        }
        }
    }
}

}  // namespace zorv
