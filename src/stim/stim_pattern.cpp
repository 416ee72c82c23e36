/*
 * Checks a stimulation pattern against the stimulator's limits and puts it into words.
 * ValidateStimPattern works out which levels are in use from the three flags and returns the first
 * broken rule as a code, which StimPatternReason and StimPatternErrorText turn into text.
 * DescribeStimPattern builds its text level by level and returns as soon as a level repeats
 * without end.
 */
#include "stim/stim_pattern.h"

#include "platform/text.h"

#include <cmath>
#include <cstdint>

namespace zorv {

namespace {

bool inCountRange(std::int32_t n) { return n >= 1 && n <= 65535; }

// Periods: microseconds as milliseconds below a second, else as seconds.
std::string periodText(std::int32_t us) {
    if (us < 1000000) return formatFixed(us / 1000.0, 3) + " ms";
    return formatFixed(us / 1000000.0, 1) + " s";
}

// A width has three units: 50 stays "50 us", 1500 is divided to 1.5 ms, 2000000 to 2 s.
std::string widthText(std::int32_t us) {
    if (us >= 1000000) return formatFixed(us / 1000000.0, 1) + " s";
    if (us >= 1000) return formatFixed(us / 1000.0, 1) + " ms";
    return std::to_string(us) + " us";
}

}  // namespace

int ValidateStimPattern(const StimPattern& p, const StimOptions& options) {
    // Each level needs the one above it: bursts count only with trains on, a fixed burst count
    // only with bursts on.
    const bool trains = p.prepeat == 1;
    const bool bursts = trains && p.trepeat == 1;
    const bool counted = bursts && p.brepeat == 1;
    // Each period must exceed what it contains by 40 us: a 100 us width needs a pulse period of at
    // least 140 us.
    constexpr std::int64_t kMargin = 40;

    if (options.useDac && p.pamp < 1) return 5;
    if (options.useDac && p.pamp > 1000) return 6;
    if (p.pwidth < (options.biphasic ? 80 : 40)) return 1;
    if (options.biphasic && p.pwidth % 10 != 0) return 7;
    if (std::int64_t{p.pperiod} < std::int64_t{p.pwidth} + kMargin) return 2;
    // 10 pulses every 1000 us need a train period of at least 10040 us.
    if (trains && std::int64_t{p.tnumber} * p.pperiod + kMargin > p.tperiod) return 3;
    if (bursts && std::int64_t{p.bnumber} * p.tperiod + kMargin > p.bperiod) return 4;
    if ((trains && !inCountRange(p.tnumber)) || (bursts && !inCountRange(p.bnumber)) ||
        (counted && !inCountRange(p.gnumber)))
        return 8;
    if (TotalPulses(p) > std::int64_t{0xFFFFFFFF}) return 9;
    return 0;
}

std::string StimPatternReason(int code) {
    switch (code) {
    case 1: return "Pulse width too short.";
    case 2: return "Pulses too close together.";
    case 3: return "Train period too short.";
    case 4: return "Burst period too short.";
    case 5: return "Pulse current too low.";
    case 6: return "Pulse current too high.";
    case 7: return std::string("Biphasic pulse lengths should be a multiple of ") + "10" + " us.";
    case 8: return "Pulse counts must be between 1 and 65535.";
    case 9: return "Too many pulses in all.";
    default: return "";
    }
}

std::string StimPatternErrorText(int code) {
    return "Pattern contains an error: \r  " + StimPatternReason(code) + "\r" + "Do you want help?";
}

std::string FormatStimFrequency(double hz) {
    if (!std::isfinite(hz)) hz = 0.0;
    // The limits are strict: 150 Hz gets 1 decimal, 100 Hz gets 2, 5 Hz gets 3, 1 Hz gets 4.
    const int decimals = hz > 100 ? 1 : hz > 10 ? 2 : hz > 1 ? 3 : 4;
    return formatFixed(hz, decimals);
}

std::string DescribeStimPattern(const StimPattern& p, const StimOptions& options) {
    const std::string width = widthText(p.pwidth);
    const std::string amp = std::to_string(p.pamp);
    if (p.prepeat != 1) {
        std::string out = "One " + width;
        if (options.useDac) out += " (" + amp + " uA)";
        return out + " pulse every " + periodText(p.pperiod) + ".";
    }

    // The train line has never had a blank before "uA"; the texts stay as users know them.
    std::string out = "Trains of " + std::to_string(p.tnumber) + " x " + width;
    if (options.useDac) out += " (" + amp + "uA)";
    out += " pulse";
    if (p.tnumber > 1) {
        // pperiod is in microseconds, so a 2000 us period gives 500 Hz.
        const double hz = p.pperiod > 0 ? 1000000.0 / p.pperiod : 0.0;
        out += "s (" + FormatStimFrequency(hz) + " Hz)";
    }
    out += ",\r";
    const std::string trainPeriod = periodText(p.tperiod);
    // The burst line follows only when trepeat is 1.
    if (p.trepeat != 1) return out + "repeatedly, one train every " + trainPeriod + ".";

    out += "in bursts of " + std::to_string(p.bnumber) + " train";
    if (p.bnumber > 1) out += "s, (one train per " + trainPeriod + "),\r";
    else out += ",\r";
    // Unlike the train period, the burst period is always in seconds with 3 decimals.
    const std::string burstPeriod = formatFixed(p.bperiod / 1000000.0, 3);
    if (p.brepeat != 1) return out + "repeatedly, one burst every " + burstPeriod + " s.";
    out += "exactly " + std::to_string(p.gnumber) + " burst";
    if (p.gnumber > 1) return out + "s, (one burst every " + burstPeriod + " s).";
    return out + ".";
}

}  // namespace zorv
