/*
 * Drawing primitives that write palette colours into borrowed 32-bit pixels, clipped to the
 * picture. Frame is four Lines, and PaletteIndices turns the finished picture back into palette
 * indices for a screen dump.
 */
#include "scope/scope_surface.h"

#include <algorithm>
#include <cstdlib>

namespace zorv {

void ScopeSurface::Pixel(int x, int y, int colour) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    px_[y * stride_ + x] = PaletteColour(colour);
}

void ScopeSurface::Fill(int x0, int y0, int x1, int y1, int colour) {
    // Both corners are inclusive: Fill(0, 0, 959, 63) covers 960 by 64 pixels.
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, w_ - 1), y1 = std::min(y1, h_ - 1);
    const std::uint32_t c = PaletteColour(colour);
    for (int y = y0; y <= y1; ++y) std::fill(px_ + y * stride_ + x0, px_ + y * stride_ + x1 + 1, c);
}

void ScopeSurface::Line(int x0, int y0, int x1, int y1, int colour) {
    const std::uint32_t c = PaletteColour(colour);
    // Checked once per segment; a segment that crosses the edge checks each pixel instead.
    const bool inside = std::min(x0, x1) >= 0 && std::min(y0, y1) >= 0 && std::max(x0, x1) < w_ && std::max(y0, y1) < h_;
    // Traces are mostly steep short segments: a plain Bresenham walk, both ends drawn,
    // without a bounds check per pixel when the whole segment is inside.
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        if (inside || (x0 >= 0 && y0 >= 0 && x0 < w_ && y0 < h_)) px_[y0 * stride_ + x0] = c;
        if (x0 == x1 && y0 == y1) break;
        const int e2 = 2 * err;
        // Each step moves x, y or both, so the walk ends exactly on (x1, y1).
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
}

void ScopeSurface::Frame(int x0, int y0, int x1, int y1, int colour) {
    Line(x0, y0, x1, y0, colour);
    Line(x0, y1, x1, y1, colour);
    Line(x0, y0, x0, y1, colour);
    Line(x1, y0, x1, y1, colour);
}

std::vector<std::uint8_t> PaletteIndices(const ScopeSurface& s) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(s.width()) * static_cast<std::size_t>(s.height()));
    std::uint32_t lastColour = PaletteColour(0);
    std::uint8_t lastIndex = 0;
    std::size_t k = 0;
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x < s.width(); ++x, ++k) {
            // Alpha is forced opaque, as in every palette colour, so only the RGB has to match.
            const std::uint32_t c = s.at(x, y) | 0xFF000000u;
            // A run of one colour reuses the last lookup instead of searching the palette again.
            if (c != lastColour) {
                lastColour = c;
                lastIndex = 15;
                for (int i = 0; i < 16; ++i)
                    if (PaletteColour(i) == c) {
                        lastIndex = static_cast<std::uint8_t>(i);
                        break;
                    }
            }
            out[k] = lastIndex;
        }
    }
    return out;
}

}  // namespace zorv
