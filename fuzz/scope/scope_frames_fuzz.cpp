// Whatever the unit's scope stream delivers: blocks are decoded into the sweep and drawn
// at any zoom without reading or writing outside the sweep or the picture.
#include "scope/scope_traces.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorv;
    if (size < 4) return 0;
    const auto kind = data[0] & 1 ? ScopeKind::FieldPotential : ScopeKind::SingleUnit;
    std::array<int, kScopeSlots> channels{};
    for (int s = 0; s < kScopeSlots; ++s) channels[static_cast<std::size_t>(s)] = (data[1] >> (s % 8)) & 1 ? s : -1;
    const TraceLayout layout = TraceLayoutFor(kind, data[2] % 3, channels);
    const Zoom zoom = data[3] & 1 ? IdleZoom(data[3] >> 1, data[2] % 10, false, data[3] & 2)
                                  : RecordingZoom(data[3] >> 1, data[3] & 2);
    TraceRing ring;
    ring.length = data[2] & 0x80 ? 480 : 960;
    ring.zoomOffset = data[1];
    std::array<std::int32_t, kScopeSlots> last{};
    static ScopePicture picture;
    auto surface = picture.surface();
    for (std::size_t at = 4; at + 432 <= size; at += 432) {
        DecodeScopeBlock(data + at, ring, layout, last);
        DrawScopeBlock(ring, layout, zoom, surface);
    }
    if (ring.written > kSweepPoints - 1) std::abort();
    return 0;
}
