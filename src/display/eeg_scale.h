#pragma once
// The scale label of the recording window's EEG strip: the amplitude of 15 mV at the
// converter, referred to the electrode through the channel's gain.

#include <cmath>
#include <cstdint>
#include <string>

namespace zorv {

// The amplitude `fullScaleMv` at the converter divided by an amplification: "150\u00b5V"
// for 100 (gain 10000), "1.5mV" for 10; one decimal below 10, none above.
inline std::string ScaleText(double amplification, double fullScaleMv = 15.0) {
    const double g = amplification;
    auto amount = [](double v) {
        if (v < 10) {
            const long tenths = std::lround(v * 10);
            return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
        }
        return std::to_string(std::lround(v));
    };
    if (g > fullScaleMv) return amount(1000.0 * fullScaleMv / g) + "\xc2\xb5V";
    return amount(g > 0 ? fullScaleMv / g : 0.0) + "mV";
}

inline std::string EegRangeText(std::uint32_t gain) { return ScaleText(gain / 100.0); }

}  // namespace zorv
