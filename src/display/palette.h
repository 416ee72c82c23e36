#pragma once
// The 16 fixed colours of every 1024 x 768 drawing surface (oscilloscope, recording
// windows, evoked potentials), as RGB. Index 0 is the background, 15 the traces.

#include <array>
#include <cstdint>

namespace zorv {

struct Rgb {
    std::uint8_t r, g, b;
};

inline constexpr std::array<Rgb, 16> ScopePalette = {{
    {0, 0, 0},        // 0 black: background, erasing
    {0, 0, 255},      // 1 blue
    {0, 128, 0},      // 2 green: frames, grid
    {0, 128, 128},    // 3 teal: labels, status-bar frames
    {255, 0, 0},      // 4 red: warnings
    {255, 153, 204},  // 5
    {153, 51, 0},     // 6
    {192, 192, 192},  // 7 silver
    {128, 128, 128},  // 8 grey
    {153, 204, 255},  // 9
    {0, 255, 0},      // 10 lime
    {51, 204, 204},   // 11 selection, edited values, tracking window
    {255, 0, 0},      // 12 red: trigger threshold
    {255, 0, 255},    // 13 fuchsia
    {255, 255, 0},    // 14 yellow: labels and values
    {255, 255, 255},  // 15 white: traces, script text
}};

}  // namespace zorv
