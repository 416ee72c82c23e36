/*
 * Builds the byte sequences that carry SystemSetup's tracker settings and colour map to a tracker
 * board, and sends them either through the unit registers with a Sleeper or through a TrackerPort.
 * TrackerSettingsBytes joins one command per setting in a fixed order. ColourMapBytes lays out the
 * colour-map entries for the chosen algorithm, and TrackerColourMap wraps them for the board type.
 * The port versions send nothing unless the board answered identification.
 */
#include "tracker/tracker_settings.h"

namespace zorv {

namespace {
// Anything but the colour map (2) or black on white (3) is white on black.
int algorithmOf(const SystemSetup& s) { return s.colmap_algorithm == 2 || s.colmap_algorithm == 3 ? s.colmap_algorithm : 1; }
}  // namespace

// Algorithm 1 gives 17 bytes: entries 1 to 3 with five fields each, then entry 4's fields 0 and 1.
// An inactive entry e has byte marks[e] set to 32. For example, colactive {0,1,0,0,0} marks bytes
// 7, 12 and 16. Algorithm 2 gives 24 bytes: each of entries 1 to 4 as five fields plus field 4
// again, with an inactive entry's first byte set to 32. Algorithm 3 gives entry 1 the same way,
// which makes 6 bytes.
std::vector<std::uint8_t> ColourMapBytes(const SystemSetup& s) {
    auto byte = [&](int entry, int field) { return static_cast<std::uint8_t>(s.colmap[static_cast<std::size_t>(entry)][static_cast<std::size_t>(field)] & 0xFF); };
    auto active = [&](int entry) { return s.colactive[static_cast<std::size_t>(entry)] == 1; };
    std::vector<std::uint8_t> b;
    const int algorithm = algorithmOf(s);
    if (algorithm == 1) {
        for (int e = 1; e <= 3; ++e)
            for (int f = 0; f < 5; ++f) b.push_back(byte(e, f));
        b.push_back(byte(4, 0));
        b.push_back(byte(4, 1));
        const int marks[5] = {0, 2, 7, 12, 16};
        for (int e = 1; e <= 4; ++e)
            if (!active(e)) b[static_cast<std::size_t>(marks[e])] = 32;
    } else if (algorithm == 2) {
        for (int e = 1; e <= 4; ++e) {
            const std::size_t first = b.size();
            for (int f = 0; f < 5; ++f) b.push_back(byte(e, f));
            b.push_back(byte(e, 4));
            if (!active(e)) b[first] = 32;
        }
    } else {
        for (int f = 0; f < 5; ++f) b.push_back(byte(1, f));
        b.push_back(byte(1, 4));
    }
    return b;
}

// Right and bottom are built from left and top as well as their own edge, so they follow them in
// the sequence. The colour bar always goes as off, which clears a test bar the dialog left on.
TrackerBytes TrackerSettingsBytes(const SystemSetup& s, const TrackerBoardInfo& board) {
    const int type = board.identity.boardType;
    const TrackerGeometry& g = board.geometry;
    TrackerBytes out;
    auto add = [&](const TrackerBytes& b) { out.insert(out.end(), b.begin(), b.end()); };
    add(TrackerWindowLeft(type, s.xmin, g));
    add(TrackerWindowRight(type, s.xmin, s.xmax, g));
    add(TrackerWindowTop(type, s.ymin, g));
    add(TrackerWindowBottom(type, s.ymin, s.ymax, g));
    add(TrackerBrightness(type, s.brightness & 0xFF));
    add(TrackerContrast(type, s.contrast & 0xFF));
    add(TrackerSaturation(type, s.saturation & 0xFF));
    add(TrackerHue(type, s.hue & 0xFF));
    add(TrackerGamma(type, s.gamma == 1, g));
    add(TrackerClusterDelta(type, s.cluster_delta & 0xFF));
    add(TrackerSpotCount(type, s.tracked_spots));
    add(TrackerColourBar(type, false));
    add(TrackerDecoderSetup(type, g));
    return out;
}

void SendTrackerSettings(UnitRegisters& unit, Sleeper& sleeper, const SystemSetup& s, const TrackerBoardInfo& board) {
    SendTrackerBytes(unit, sleeper, TrackerSettingsBytes(s, board));
}

void SendColourMap(UnitRegisters& unit, Sleeper& sleeper, const SystemSetup& s, const TrackerBoardInfo& board) {
    SendTrackerBytes(unit, sleeper, TrackerColourMap(board.identity.boardType, algorithmOf(s), ColourMapBytes(s)));
}

// Unlike the register versions, these check that the board answered. They leave any pause after
// sending to the caller.
void SendTrackerSettings(TrackerPort& port, const SystemSetup& s) {
    if (port.Board().identity.answered) port.Send(TrackerSettingsBytes(s, port.Board()));
}

void SendColourMap(TrackerPort& port, const SystemSetup& s) {
    const TrackerBoardInfo& board = port.Board();
    if (board.identity.answered) port.Send(TrackerColourMap(board.identity.boardType, algorithmOf(s), ColourMapBytes(s)));
}

}  // namespace zorv
