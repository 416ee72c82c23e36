#pragma once
// Stimulation patterns and protocols as the settings keep them: the active pattern, the
// pattern library and the stored protocols. The stimulator controller and its dialogs
// build on these. Plain data; any thread that owns a copy.

#include <array>
#include <cstdint>
#include <string>

namespace zorv {

inline constexpr int kMaxPatterns = 100;
inline constexpr int kMaxProtocols = 40;
inline constexpr int kPatternNameMax = 80;

// Pulses, trains, bursts and a number of bursts; all times in microseconds.
struct StimPattern {
    std::int32_t pwidth = 100, pamp = 1, pperiod = 30000000, prepeat = 0, tnumber = 1, tperiod = 1000,
                 trepeat = 0, bnumber = 1, bperiod = 1000000, brepeat = 0, gnumber = 1;

    std::array<std::int32_t, 11> values() const {
        return {pwidth, pamp, pperiod, prepeat, tnumber, tperiod, trepeat, bnumber, bperiod, brepeat, gnumber};
    }
    void setValues(const std::array<std::int32_t, 11>& v) {
        pwidth = v[0], pamp = v[1], pperiod = v[2], prepeat = v[3], tnumber = v[4], tperiod = v[5];
        trepeat = v[6], bnumber = v[7], bperiod = v[8], brepeat = v[9], gnumber = v[10];
    }
    bool operator==(const StimPattern&) const = default;
};

struct LibraryPattern {
    std::string name;  // at most 80 bytes, never a double quote
    StimPattern pattern;
    bool operator==(const LibraryPattern&) const = default;
};

struct ProtocolPhase {
    std::uint16_t mask = 0;
    std::uint16_t time = 0;  // seconds
    std::string patternName;
    bool operator==(const ProtocolPhase&) const = default;
};

struct StimProtocol {
    std::string name;
    std::array<ProtocolPhase, 5> phases;
    bool operator==(const StimProtocol&) const = default;
};

// The general stimulator settings every pattern, single pulse and check reads (the
// setup's `biphasic`, `scopestimtrig`, `use_dacstim`, `stim_start_delay` and the single
// pulse), taken by value so a sequence never reads a setup that changes under it.
struct StimOptions {
    bool biphasic = false;
    int scopeTrigger = 1;   // 0 every pulse, 1 every train, 2 every burst
    bool useDac = false;    // amplitudes are checked, programmed and shown
    int startDelaySeconds = 1;
    std::int32_t singlePulseWidthUs = 100;
    std::int32_t singlePulseAmpUa = 100000;
    bool operator==(const StimOptions&) const = default;
};

// Pulses in all for a pattern whose three levels are all counted; 0 (endless) otherwise.
// 64-bit: three counts of up to 65535 do not fit 32 bits.
inline std::int64_t TotalPulses(const StimPattern& p) {
    if (p.prepeat != 1 || p.trepeat != 1 || p.brepeat != 1) return 0;
    return std::int64_t{p.tnumber} * p.bnumber * p.gnumber;
}

inline constexpr const char* kDefaultPatternName = "One 100 us pulse every 30 s";
inline constexpr const char* kPauseName = "Pause (no stimulation)";
inline constexpr const char* kDefaultProtocolName = "Ten minutes of 30 s pulse baseline";

// The library's first entry and the first stored protocol of a fresh setup.
LibraryPattern DefaultLibraryPattern();
StimProtocol DefaultProtocol();

}  // namespace zorv
