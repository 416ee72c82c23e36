/*
 * Maps the scope's kind and slot numbers onto picture geometry and text: which slots are shown and
 * how tall, where a sample lands on screen, the zoom for a sweep rate, the sweep-code ladder, the
 * threshold marker and its level text. The clickable zones are also built and looked up here, with
 * each zone's help topic. The functions keep no state; the zone numbering made in HotZonesFor is
 * what ZoneAt returns and what ZoneHelpTopic expects.
 */
#include "scope/scope_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zorv {

// Out-of-range slots are never visible; single-unit shows every slot, the other kinds only slot 3
// and the slots from 7 up.
bool SlotVisible(ScopeKind kind, int slot) {
    if (slot < 0 || slot >= kScopeSlots) return false;
    return kind == ScopeKind::SingleUnit || slot == 3 || slot >= 7;
}

// Only field-potential slot 3 gets the tall height code 2; everything else is 0.
int SlotHeightCode(ScopeKind kind, int slot) { return kind == ScopeKind::FieldPotential && slot == 3 ? 2 : 0; }

// Any overlap other than 1 or 2, including 0, falls back to offset 64, scale 1024.
TracePlacement PlacementFor(int overlap) {
    switch (overlap) {
    case 1: return {96, 512};
    case 2: return {160, 256};
    default: return {64, 1024};
    }
}

namespace {
// Half to even, as the unit's own display rounds.
int roundedDiv(std::uint32_t v, int by) { return static_cast<int>(std::nearbyint(static_cast<double>(v) / by)); }
}  // namespace

// Field potential ignores the placement: slot 3 maps 65535 to 256 - 256 = 0, other slots map 32768
// to 64 - 32 = 32.
int PointFor(std::uint32_t v, ScopeKind kind, int slot, const TracePlacement& p) {
    if (kind == ScopeKind::FieldPotential) return slot == 3 ? 256 - roundedDiv(v, 256) : 64 - roundedDiv(v, 1024);
    return p.offset - roundedDiv(v, p.scale);
}

// Order matters: a reduced model at sweep rate 2 takes the first branch, e.g. trigger point 5
// gives 360.
Zoom IdleZoom(int sweeprate, int trigPoint, bool reducedModel, bool mode128) {
    if (sweeprate == 1 || reducedModel || (sweeprate == 2 && mode128)) return {72 * trigPoint, 2, 3};
    if (sweeprate == 2 || mode128) return {48 * trigPoint, 1, 1};
    return {0, 0, 0};
}

// The 24 kHz raw rate wins over any sweep rate.
Zoom RecordingZoom(int sweeprate, bool rawRate24k) {
    if (rawRate24k) return {0, 1, 1};
    if (sweeprate == 1) return {0, 2, 3};
    if (sweeprate == 2) return {0, 1, 1};
    return {0, 0, 0};
}

// Codes off the list give an empty string.
const char* SweepText(int code) {
    switch (code) {
    case 1: return "500 \u00b5s/div";
    case 2: return "1 ms/div";
    case 3: return "2 ms/div";
    case 4: return "5 ms/div";
    case 5: return "10 ms/div";
    case 10: return "20 ms/div";
    case 25: return "50 ms/div";
    case 50: return "100 ms/div";
    case 100: return "200 ms/div";
    case 250: return "500 ms/div";
    case 500: return "1 s/div";
    default: return "";
    }
}

int MinimumSweep(bool reducedModel, bool mode128) { return reducedModel ? 3 : mode128 ? 2 : 1; }

namespace {
// lower_bound needs kSweepCodes in ascending order; codes past the largest clamp to the last
// index.
std::size_t ladderIndex(int code) {
    // The known code at or just above the given one.
    const auto it = std::lower_bound(kSweepCodes.begin(), kSweepCodes.end(), code);
    return it == kSweepCodes.end() ? kSweepCodes.size() - 1 : static_cast<std::size_t>(it - kSweepCodes.begin());
}
}  // namespace

// A code on the ladder steps one down; a code between two steps snaps to the one above without
// stepping; the result is held at the minimum, so a step to 2 with minimum 3 returns 3.
int ShorterSweep(int code, int minimum) {
    std::size_t i = ladderIndex(code);
    if (kSweepCodes[i] == code && i > 0) --i;
    return std::max(kSweepCodes[i], minimum);
}

// At the top of the ladder the code stays put.
int LongerSweep(int code, int minimum) {
    std::size_t i = ladderIndex(code);
    if (kSweepCodes[i] == code && i + 1 < kSweepCodes.size()) ++i;
    return std::max(kSweepCodes[i], minimum);
}

// The threshold is shifted to unsigned, then scaled by 8, 9 or 10 bits to the band's height;
// threshold 0 in a height-0 band gives y = 63 - 32 = 31, plus the slot's offset and one.
int ThresholdMarkerY(int threshold, int slot, int heightCode) {
    const int e = ClampThreshold(threshold) + 32768;
    const int y = heightCode == 2 ? 255 - (e >> 8) : heightCode == 1 ? 127 - (e >> 9) : 63 - (e >> 10);
    return kSlotPitch * slot + y + 1;
}

// Gains under 100 count as 100, so a zero gain never divides.
std::string LevelText(int threshold, std::int64_t gain) {
    const double g = static_cast<double>(std::max<std::int64_t>(gain, 100));
    const double uv = 1.5e6 / g * ClampThreshold(threshold) / 32767.0;
    char buf[32];
    if (std::abs(uv) >= 1000) std::snprintf(buf, sizeof buf, "%.1f mV", uv / 1000);
    else std::snprintf(buf, sizeof buf, "%.1f \u00b5V", uv);
    return buf;
}

// Index 0 means no zone; slot s is zone s + 1, and hidden slots keep an empty zone.
HotZones HotZonesFor(ScopeKind kind) {
    HotZones z{};
    for (int s = 0; s < kScopeSlots; ++s) {
        if (!SlotVisible(kind, s)) continue;
        const int h = SlotBandHeight(SlotHeightCode(kind, s));
        z[static_cast<std::size_t>(s + 1)] = {1, kSlotPitch * s + 1, 1022, kSlotPitch * s + h};
    }
    const HotZone bar[] = {
        {41, 726, 220, 745},    // 11 time base
        {222, 726, 378, 745},   // 12 group
        {1, 747, 80, 766},      // 13 "Trig:"
        {85, 747, 180, 766},    // 14 trigger source
        {182, 747, 229, 766},   // 15 level, or ON
        {356, 747, 378, 766},   // 16 slope
        {382, 726, 548, 745},   // 17 channel
        {550, 726, 742, 745},   // 18 gain
        {744, 726, 1022, 745},  // 19 filter
        {550, 747, 742, 766},   // 20 reference
        {744, 747, 1000, 766},  // 21 mode
        {1, 726, 39, 745},      // 22 menu button
        {1003, 747, 1022, 766}, // 23 trace icon
        {230, 747, 292, 766},   // 24 OFF
        {293, 747, 354, 766},   // 25 SET
        {382, 747, 548, 766},   // 26 signal input
    };
    // The bar's order fixes zones 11 to 26, the numbers ZoneHelpTopic and the controller use.
    for (std::size_t i = 0; i < std::size(bar); ++i) z[11 + i] = bar[i];
    return z;
}

// Where zones overlap, the lowest index wins.
int ZoneAt(const HotZones& zones, int x, int y) {
    for (std::size_t i = 1; i < zones.size(); ++i)
        if (zones[i].contains(x, y)) return static_cast<int>(i);
    return 0;
}

// With the stimulator, zones 15, 24 and 25 switch to its own topics.
int ZoneHelpTopic(int zone, bool stim) {
    if (zone >= 1 && zone <= 10) return 3100;
    switch (zone) {
    case 11: return 3060;
    case 12: return 3140;
    case 13:
    case 14: return 3050;
    case 15: return stim ? 5040 : 3050;
    case 16: return 3051;
    case 17: return 3070;
    case 18: return 3020;
    case 19: return 3030;
    case 20: return 3130;
    case 21: return 3010;
    case 22: return 3095;
    case 23: return 3080;
    case 24: return stim ? 5050 : 3050;
    case 25: return stim ? 5030 : 3050;
    case 26: return 3000;
    default: return 0;
    }
}

}  // namespace zorv
