#pragma once
// The drawing surfaces' 16 colours as the windows paint with them. Any thread.

#include "display/palette.h"

#include <QColor>

namespace zorv {

inline QColor PaletteQColor(int index) {
    const Rgb c = ScopePalette[static_cast<std::size_t>(index & 15)];
    return QColor(c.r, c.g, c.b);
}

}  // namespace zorv
