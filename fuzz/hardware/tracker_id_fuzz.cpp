/*
 * Parses arbitrary bytes as the tracker board's identity and geometry: an answer carries type 1 to
 * 4 and 20-byte fields, no answer carries type 0, and width follows lines625 (768 or 640).
 */
#include "tracker/tracker_board.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    const zorv::TrackerIdentity id = zorv::ParseTrackerIdentity(bytes);
    if (id.answered && (id.boardType < 1 || id.boardType > 4 || id.text.size() != 20 || id.received.size() != 20))
        std::abort();
    if (!id.answered && id.boardType != 0) std::abort();
    const zorv::TrackerGeometry g = zorv::ParseTrackerGeometry(bytes);
    if (g.width != (g.lines625 ? 768 : 640)) std::abort();
    return 0;
}
