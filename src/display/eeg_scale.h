#pragma once
// The scale label of the recording window's EEG strip: the amplitude of 15 mV at the
// converter, referred to the electrode through the channel's gain.

#include <cmath>
#include <cstdint>
#include <string>

namespace zorv {

// "150\u00b5V" for gain 10000, "1.5mV" for gain 1000: one decimal below 10, none above.
inline std::string EegRangeText(std::uint32_t gain) {
    const double g = gain / 100.0;
    auto amount = [](double v) {
        if (v < 10) {
            const long tenths = std::lround(v * 10);
            return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
        }
        return std::to_string(std::lround(v));
    };
    if (g > 15) return amount(15000.0 / g) + "\xc2\xb5V";
    return amount(g > 0 ? 15.0 / g : 0.0) + "mV";
}

}  // namespace zorv
