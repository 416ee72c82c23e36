/*
 * Turns the unit's scope blocks into per-slot display rows and draws them column by column.
 * DecodeScopeBlock advances ring.written, and DrawScopeBlock draws from ring.drawn + 1 up to it,
 * so each call touches only new columns; Restart sets both back to -1 for the next sweep.
 * TraceLayoutFor fixes which slots are drawn and with what placement.
 */
#include "scope/scope_traces.h"

#include <algorithm>

namespace zorv {

namespace {
constexpr int kTraceColour = 15;
constexpr int kBackground = 0;
constexpr int kThresholdColour = 12;

int le16(const std::uint8_t* p) { return p[0] | p[1] << 8; }
}  // namespace

TraceLayout TraceLayoutFor(ScopeKind kind, int overlap, const std::array<int, kScopeSlots>& slotChannels) {
    TraceLayout l;
    l.kind = kind;
    // Overlap applies only to the single-unit scope, clamped to 0..2; field potential always gets
    // 0.
    l.overlap = kind == ScopeKind::SingleUnit ? std::clamp(overlap, 0, 2) : 0;
    l.placement = PlacementFor(l.overlap);
    for (int s = 0; s < kScopeSlots; ++s)
        l.shown[static_cast<std::size_t>(s)] = SlotVisible(kind, s) && slotChannels[static_cast<std::size_t>(s)] >= 0;
    return l;
}

bool DecodeScopeBlock(const std::uint8_t* block, TraceRing& ring, const TraceLayout& layout,
                      std::array<std::int32_t, kScopeSlots>& last) {
    for (int p = 0; p < 10; ++p) {
        // A full ring (point 959 written) ends decoding, and the block's remaining points are
        // dropped.
        if (ring.written >= kSweepPoints - 1) return false;
        const int at = ring.written + 1;
        for (int s = 0; s < kScopeSlots; ++s) {
            const auto u = static_cast<std::size_t>(s);
            // Point p of slot s sits at byte 32 + 20p + 2s, little-endian. The XOR turns signed
            // into offset binary: raw 0 becomes the midline 32768, and raw 0x8000 becomes 0, which
            // keeps last[u].
            const std::uint32_t v = static_cast<std::uint32_t>(le16(block + 32 + 20 * p + 2 * s)) ^ 0x8000u;
            if (v != 0) last[u] = PointFor(v, layout.kind, s, layout.placement);
            ring.points[u][static_cast<std::size_t>(at)] = last[u];
        }
        ring.written = at;
    }
    return true;
}

void DrawScopeBlock(TraceRing& ring, const TraceLayout& layout, const Zoom& zoom, ScopeSurface& surface, bool skip) {
    if (ring.drawn == ring.written) {
        if (ring.drawn == kSweepPoints - 1) ring.Restart();
        return;
    }
    // The ring of the feed in force: the 24 kHz software feed fills only half of it.
    const int length = std::clamp(ring.length, 1, kSweepPoints);
    const bool overlapped = layout.kind == ScopeKind::SingleUnit && layout.overlap > 0;
    auto point = [&](int s, int e) {
        // Wraps the zoomed index into the ring, even when the offset plus e is negative.
        const int i = ((zoom.offset + e) % length + length) % length;
        int y = SlotTop(s) + ring.points[static_cast<std::size_t>(s)][static_cast<std::size_t>(i)];
        if (overlapped) y = std::clamp(y, 0, kTraceBottom);
        return y;
    };
    // The columns this call draws, each point `step` columns wider than one pixel: erase
    // them all at once (a whole run of rows is far cheaper than one column at a time),
    // then draw each point's segment from the one before.
    const int first = ring.drawn + 1;
    if (first > ring.written) return;  // a wide last point already covers what came
    const int pitch = zoom.step + 1;
    // The last column that starts a whole point. For example, first 0, step 2 (pitch 3) and
    // written 10 give last 9, so point 10 waits.
    const int last = first + (ring.written - first) / pitch * pitch;
    if (overlapped) {
        surface.Fill(first, 0, last + zoom.step, 724, kBackground);
    } else {
        for (int s = 0; s < kScopeSlots; ++s) {
            if (!SlotVisible(layout.kind, s)) continue;
            const int h = SlotHeightCode(layout.kind, s) == 2 ? 257 : 65;
            surface.Fill(first, SlotTop(s), last + zoom.step, SlotTop(s) + h, kBackground);
        }
    }
    for (int x = first; x <= last; x += pitch) {
        const int e = x >> zoom.shift;
        // Skipping still erases the columns and advances drawn, as if the traces had been drawn.
        if (skip) continue;
        for (int s = 0; s < kScopeSlots; ++s) {
            if (!layout.shown[static_cast<std::size_t>(s)]) continue;
            // Column 0 has no earlier point, so it gets a single pixel.
            if (x == 0) surface.Pixel(0, point(s, e), kTraceColour);
            else surface.Line(x - zoom.step - 1, point(s, e - 1), x, point(s, e), kTraceColour);
        }
    }
    ring.drawn = last + zoom.step;
}

void DrawThresholdMarker(ScopeSurface& surface, int y) {
    // Eleven lines from x 961, rows y-5 to y+5, meet at (969, y) and form a filled triangle.
    for (int i = -5; i <= 5; ++i) surface.Line(961, y + i, 969, y, kThresholdColour);
}

void EraseThresholdMarkers(ScopeSurface& surface) { surface.Fill(961, 0, 969, kTraceBottom, kBackground); }

void DrawThresholdLine(ScopeSurface& surface, int trigPoint, int markerY, int threshold) {
    // trigPoint counts divisions: trigPoint 2 gives a 20-pixel line from x 181 to 200, around
    // column 192.
    const int x0 = kDivision * trigPoint - 11;
    surface.Line(x0, markerY, x0 + 19, markerY, kThresholdColour);
    const int twin = threshold < 0 ? markerY - 1 : markerY + 1;
    surface.Line(x0, twin, x0 + 19, twin, kThresholdColour);
}

}  // namespace zorv
