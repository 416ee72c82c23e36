#pragma once
// Text into a scope picture held in a QImage, with a plain unsmoothed font, so every pixel
// keeps a palette colour and screen dumps stay exact. Main thread (a font needs the
// application object).

#include "scope/scope_surface.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>

namespace zorv {

class ImageTextPainter final : public ScopeTextPainter {
public:
    explicit ImageTextPainter(QImage& image) : p_(&image) {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPixelSize(12);
        f.setStyleStrategy(QFont::NoAntialias);
        p_.setFont(f);
    }
    void Text(int x, int y, const std::string& text, int colour) override {
        p_.setPen(QColor::fromRgb(PaletteColour(colour)));
        p_.drawText(QRect(x, y, 600, 16), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(text));
    }
    void TextRight(int x, int y, const std::string& text, int colour) override {
        p_.setPen(QColor::fromRgb(PaletteColour(colour)));
        p_.drawText(QRect(x - 600, y, 600, 16), Qt::AlignRight | Qt::AlignTop, QString::fromStdString(text));
    }

private:
    QPainter p_;
};

// The surface of a 32-bit image (Format_RGB32).
inline ScopeSurface SurfaceOf(QImage& image) {
    return {reinterpret_cast<std::uint32_t*>(image.bits()), image.width(), image.height(), image.bytesPerLine() / 4};
}

}  // namespace zorv
