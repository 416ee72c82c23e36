#pragma once
// The oscilloscope's fixed screen: ten slots over a 960-pixel sweep, the marker and label
// columns, the two-row status bar and its clickable zones, and the rules that turn the
// settings into placement (trace offset and scale, zoom, time base). Pure functions of
// the settings; any thread.

#include "settings/setting_groups.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zorv {

enum class ScopeKind { SingleUnit = 0, FieldPotential = 1 };
using TriggerSource = ScopeTrigger;

inline constexpr int kScopeWidth = 1024;
inline constexpr int kScopeHeight = 768;
inline constexpr int kSweepPoints = 960;  // one sweep, one point per pixel of the trace area
inline constexpr int kScopeSlots = 10;
inline constexpr int kSlotPitch = 73;
inline constexpr int kTraceBottom = 721;
inline constexpr int kDivision = 96;  // pixels per time division

// The field-potential scope shows slots 3, 7, 8 and 9; slot 3 is four times as tall.
bool SlotVisible(ScopeKind kind, int slot);
int SlotHeightCode(ScopeKind kind, int slot);  // 0: 64 px, 1: 128, 2: 256
inline int SlotBandHeight(int heightCode) { return 64 << heightCode; }
inline int SlotTop(int slot) { return kSlotPitch * slot; }

// Where a sample lands in its slot: offset - round(v / scale), v as offset binary.
struct TracePlacement {
    int offset = 64, scale = 1024;
};
// overlap 0 none, 1 half, 2 full.
TracePlacement PlacementFor(int overlap);
// A sample (offset binary 0..65535) as a y inside its slot band; the field-potential
// scope has its own scales, the tall slot 3 finer than the others.
int PointFor(std::uint32_t offsetBinary, ScopeKind kind, int slot, const TracePlacement& placement);

// Which part of the ring a sweep shows: the first point, and the pixels per point as a
// shift (points drawn = 960 >> shift) with the extra columns each point spans.
struct Zoom {
    int offset = 0, shift = 0, step = 0;
    bool operator==(const Zoom&) const = default;
};
// The unit's own frames between recordings.
Zoom IdleZoom(int sweeprate, int trigPoint, bool reducedModel, bool mode128);
// The software frames of a raw recording (the feed sets the offset at its trigger).
Zoom RecordingZoom(int sweeprate, bool rawRate24k);

// The time base: codes, their texts and the ladder the arrow keys walk.
inline constexpr std::array<int, 11> kSweepCodes = {1, 2, 3, 4, 5, 10, 25, 50, 100, 250, 500};
const char* SweepText(int code);  // "500 µs/div" .. "1 s/div"; "" for an unknown code
int MinimumSweep(bool reducedModel, bool mode128);
// One step shorter (toward 1) or longer (toward 500), never past the minimum or 500; an
// unknown code moves to the nearest known one.
int ShorterSweep(int code, int minimum);
int LongerSweep(int code, int minimum);

// The threshold marker's screen y for the slot that shows the trigger channel.
int ThresholdMarkerY(int threshold, int slot, int heightCode);
// The trigger level as the status bar prints it ("123.4 µV", "-1.5 mV").
std::string LevelText(int threshold, std::int64_t gain);
// Threshold as the 16-bit word takes it: a setup may hold any 32-bit value.
inline int ClampThreshold(std::int64_t t) { return static_cast<int>(t < -32768 ? -32768 : t > 32767 ? 32767 : t); }

// The clickable zones 1..26 (0 unused): the ten slot bands (empty for hidden slots) and
// the status-bar fields. A point is inside when strictly between the bounds.
struct HotZone {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool contains(int x, int y) const { return x > left && x < right && y > top && y < bottom; }
};
using HotZones = std::array<HotZone, 27>;
HotZones HotZonesFor(ScopeKind kind);
// The first zone containing the point, or 0.
int ZoneAt(const HotZones& zones, int x, int y);
// The help topic of a zone (with the stimulator triggering, zones 15, 24 and 25 have their own).
int ZoneHelpTopic(int zone, bool stimulatorTrigger);

}  // namespace zorv
