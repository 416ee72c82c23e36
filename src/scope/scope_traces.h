#pragma once
// One sweep of display points per slot, filled by a feed (the unit's scope stream
// between recordings, the raw thread's software feed during one) and drawn column by
// column as it fills, so a slow sweep builds up visibly and a fast one costs only the
// columns that changed.

#include "scope/scope_layout.h"
#include "scope/scope_surface.h"

#include <array>
#include <cstdint>

namespace zorv {

// The layout a sweep is drawn with, fixed between settings changes.
struct TraceLayout {
    ScopeKind kind = ScopeKind::SingleUnit;
    int overlap = 0;
    TracePlacement placement;
    std::array<bool, kScopeSlots> shown{};  // the slot is visible and shows a channel
};
TraceLayout TraceLayoutFor(ScopeKind kind, int overlap, const std::array<int, kScopeSlots>& slotChannels);

struct TraceRing {
    std::array<std::array<std::int32_t, kSweepPoints>, kScopeSlots> points{};
    int length = kSweepPoints;  // points in a sweep of the feed in force (480 for the 24 kHz software feed)
    int written = -1;           // the last point written
    int drawn = -1;             // the last column drawn
    int zoomOffset = 0;
    void Restart() { written = drawn = -1; }
};

// The unit's scope stream: each 432-byte block carries, after a 32-byte header, ten
// display points for each of the ten slots. A point of 0x8000 repeats the slot's previous
// one. `last` holds each slot's previous point across blocks (set it to the midline at
// the start of a sweep). Returns false when the ring already holds a whole sweep.
bool DecodeScopeBlock(const std::uint8_t* block, TraceRing& ring, const TraceLayout& layout,
                      std::array<std::int32_t, kScopeSlots>& last);

// Draws every column between the last drawn and the last written point; skip draws no
// traces (the first block after a group change) but moves on as if it had.
void DrawScopeBlock(TraceRing& ring, const TraceLayout& layout, const Zoom& zoom, ScopeSurface& surface,
                    bool skip = false);

// The threshold marker beside the trace area, and its removal.
void DrawThresholdMarker(ScopeSurface& surface, int y);
void EraseThresholdMarkers(ScopeSurface& surface);
// A short red line at the trigger point, doubled toward the slot's middle.
void DrawThresholdLine(ScopeSurface& surface, int trigPoint, int markerY, int threshold);

}  // namespace zorv
