#pragma once
// The 1024 x 768 picture the oscilloscope draws into: 32-bit pixels (0xFFRRGGBB) that a
// window shows as they are and a screen dump maps back to palette indices. The core
// draws traces, frames and markers itself, fast and without a window system; text is the
// one thing it leaves to whoever owns the picture.

#include "display/palette.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zorv {

inline constexpr std::uint32_t PaletteColour(int index) {
    const Rgb c = ScopePalette[static_cast<std::size_t>(index & 15)];
    return 0xFF000000u | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
}

// Draws text into the picture (the window's painter; tests record it).
class ScopeTextPainter {
public:
    virtual ~ScopeTextPainter() = default;
    // Left edge x, top y, in a palette colour.
    virtual void Text(int x, int y, const std::string& text, int colour) = 0;
    // Right-aligned to x.
    virtual void TextRight(int x, int y, const std::string& text, int colour) = 0;
};

// A view of 32-bit pixels someone else owns (a QImage's bits, or a test's vector).
// Everything is clipped to the picture.
class ScopeSurface {
public:
    ScopeSurface(std::uint32_t* pixels, int width, int height, std::ptrdiff_t stridePixels)
        : px_(pixels), w_(width), h_(height), stride_(stridePixels) {}

    int width() const { return w_; }
    int height() const { return h_; }
    std::uint32_t at(int x, int y) const { return px_[y * stride_ + x]; }

    void Pixel(int x, int y, int colour);
    // Inclusive rectangle.
    void Fill(int x0, int y0, int x1, int y1, int colour);
    void Line(int x0, int y0, int x1, int y1, int colour);
    // Rectangle outline, inclusive corners.
    void Frame(int x0, int y0, int x1, int y1, int colour);

private:
    std::uint32_t* px_;
    int w_, h_;
    std::ptrdiff_t stride_;
};

// A picture that owns its pixels (tests, the headless snapshot).
struct ScopePicture {
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(kPictureSize, PaletteColour(0));
    ScopeSurface surface() { return {pixels.data(), 1024, 768, 1024}; }
    static constexpr std::size_t kPictureSize = 1024 * 768;
};

// The palette index of every pixel, row by row: the first palette entry of the same
// colour, 15 for a colour the palette does not hold.
std::vector<std::uint8_t> PaletteIndices(const ScopeSurface& surface);

}  // namespace zorv
