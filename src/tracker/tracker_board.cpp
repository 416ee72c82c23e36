/*
 * Turns the tracker board's replies into identity and geometry records and builds the byte
 * sequences of its commands, which SendTrackerBytes writes to the tracker port in order. The
 * command builders take the board type and, where positions or the camera standard matter, the
 * geometry from IdentifyTracker. Type 4 uses its own command codes, absolute window edges and a 1
 * ms pause after each value byte, while other types get width and height. A builder returns an
 * empty sequence for a command the board type does not take.
 */
#include "tracker/tracker_board.h"

#include "hardware/readslot.h"
#include "hardware/sleeper.h"
#include "platform/text.h"

#include <algorithm>

namespace zorv {

namespace {

// One identification text the board can send, with the board type and capabilities it implies;
// each text is padded with spaces to the full 20 bytes so it compares equal to the whole reply.
struct KnownBoard {
    const char* text;
    int type;
    bool aspect;
    bool twoCameras;
};

constexpr KnownBoard kBoards[] = {
    {"4SPOT TRK V 1.5     ", 1, true, false}, {"2SPOT TRK V 1.0     ", 2, true, false},
    {"2SPOT TRK V 2.0     ", 3, true, false}, {"2SPOT TRK V 2.1     ", 4, true, false},
    {"2SPOT TRK V 3.0     ", 4, true, false}, {"2SPOT TRK V 3.1     ", 4, true, true},
    {"2SPOT TRK V 3.2     ", 4, false, true},
};
constexpr const char* kUnknownTreatedAs = "2SPOT TRK V 3.1     ";

// Command byte, then value byte; only type 4 marks the value byte for a pause. The value keeps its
// low 8 bits.
TrackerBytes codeValue(int boardType, std::uint8_t code, int value) {
    return {{code, false}, {static_cast<std::uint8_t>(value), boardType == 4}};
}

// Low byte under loCode, then high byte under hiCode. Example, type 4 left edge with xmin 200 and
// xOffset 140: 340 gives 22, 84 (pause), 23, 1 (pause).
TrackerBytes codeWord(int boardType, std::uint8_t loCode, std::uint8_t hiCode, int value) {
    const bool pause = boardType == 4;
    return {{loCode, false},
            {static_cast<std::uint8_t>(value & 0xFF), pause},
            {hiCode, false},
            {static_cast<std::uint8_t>((value >> 8) & 0xFF), pause}};
}

int roundInt(double v) { return static_cast<int>(roundHalfEvenToInt(v)); }

}  // namespace

TrackerIdentity ParseTrackerIdentity(std::span<const std::uint8_t> bytes) {
    TrackerIdentity id;
    // Fewer than 20 bytes leaves answered false; bytes beyond the 20th are ignored.
    if (bytes.size() < static_cast<std::size_t>(kTrackerIdBytes)) return id;
    bytes = bytes.first(kTrackerIdBytes);
    const bool allZero = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
    const bool allFF = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
    // A reply of all 0 or all 0xFF counts as no board.
    if (allZero || allFF) return id;
    id.answered = true;
    id.received.assign(bytes.begin(), bytes.end());
    for (const KnownBoard& b : kBoards) {
        if (id.received == b.text) {
            id.boardType = b.type;
            id.text = b.text;
            id.aspectCorrection = b.aspect;
            id.twoCameraCapable = b.twoCameras;
            return id;
        }
    }
    // Any answered but unlisted text becomes type 4 with both capabilities on, and the received
    // text is kept for display.
    id.boardType = 4;
    id.text = kUnknownTreatedAs;
    id.unrecognised = true;
    id.aspectCorrection = true;
    id.twoCameraCapable = true;
    return id;
}

TrackerGeometry ParseTrackerGeometry(std::span<const std::uint8_t> bytes) {
    TrackerGeometry g;
    // A 't' in the 14th byte keeps the 625-line defaults; any other byte, or a short reply,
    // selects the 525-line values below.
    if (bytes.size() >= static_cast<std::size_t>(kTrackerGeometryBytes) && bytes[kTrackerGeometryBytes - 1] == 't')
        return g;
    g.lines625 = false;
    g.width = 640;
    g.height = 480;
    g.xOffset = 117;
    g.yOffset = 22;
    g.fieldsPerSecond = 60;
    return g;
}

std::string TrackerShownText(const TrackerIdentity& id) {
    if (!id.answered) return "none";
    std::string shown = id.unrecognised ? id.received : id.text;
    // Cut to 20 bytes, and each byte outside printable ASCII becomes '?', so an unknown board's
    // reply still shows as text.
    if (shown.size() > static_cast<std::size_t>(kTrackerIdBytes)) shown.resize(kTrackerIdBytes);
    for (char& c : shown) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126) c = '?';
    }
    return id.unrecognised ? shown + " K" : shown;
}

std::vector<std::string> TrackerBoardLines(const TrackerBoardInfo& info) {
    const TrackerIdentity& id = info.identity;
    const TrackerGeometry& g = info.geometry;
    std::vector<std::string> lines{"Tracker type: " + TrackerShownText(id), "Board type: " + std::to_string(id.boardType)};
    // With no board only the "none" and "Board type: 0" lines appear.
    if (!id.answered) return lines;
    if (id.unrecognised) lines.push_back("Treated as: " + id.text);
    lines.push_back("Camera: " + std::string(g.lines625 ? "625" : "525") + " lines, " + std::to_string(g.fieldsPerSecond) +
                    " fields per second");
    lines.push_back("Frame: " + std::to_string(g.width) + " x " + std::to_string(g.height) + ", offset " +
                    std::to_string(g.xOffset) + ", " + std::to_string(g.yOffset));
    lines.push_back(std::string("Two cameras: ") + (id.twoCameraCapable ? "yes" : "no"));
    lines.push_back(std::string("Aspect correction: ") + (id.aspectCorrection ? "yes" : "no"));
    return lines;
}

bool IdentifyTracker(UnitRegisters& unit, Sleeper& sleeper, TrackerBoardInfo& info) {
    // Reset first, so a board that does not answer leaves no stale identity and the default
    // 625-line geometry.
    info = TrackerBoardInfo{};
    std::uint8_t id[kTrackerIdBytes];
    unit.PortWrite(kTrackerPort, 0);
    sleeper.sleepMs(100);
    for (auto& b : id) b = static_cast<std::uint8_t>(unit.PortRead(kTrackerPort));
    info.identity = ParseTrackerIdentity(id);
    // Geometry is asked for only after a valid identity.
    if (!info.identity.answered) return false;
    std::uint8_t geo[kTrackerGeometryBytes];
    unit.PortWrite(kTrackerPort, 1);
    sleeper.sleepMs(10);
    for (auto& b : geo) b = static_cast<std::uint8_t>(unit.PortRead(kTrackerPort));
    info.geometry = ParseTrackerGeometry(geo);
    return true;
}

TrackerBytes TrackerWindowLeft(int boardType, int xmin, const TrackerGeometry& g) {
    return boardType == 4 ? codeWord(boardType, 22, 23, xmin + g.xOffset) : codeWord(boardType, 14, 15, xmin + g.xOffset);
}

TrackerBytes TrackerWindowRight(int boardType, int xmin, int xmax, const TrackerGeometry& g) {
    // Type 4 gets the absolute right edge (xmax + xOffset); other types get the window width xmax
    // - xmin with no offset.
    return boardType == 4 ? codeWord(boardType, 24, 25, xmax + g.xOffset) : codeWord(boardType, 16, 17, xmax - xmin);
}

TrackerBytes TrackerWindowTop(int boardType, int ymin, const TrackerGeometry& g) {
    // Type 4 takes ymin halved and rounded, then offset: ymin 40 with yOffset 33 sends 53. Other
    // types add the offset to ymin unhalved.
    return boardType == 4 ? codeWord(boardType, 34, 35, roundInt(ymin / 2.0) + g.yOffset)
                          : codeWord(boardType, 18, 19, ymin + g.yOffset);
}

TrackerBytes TrackerWindowBottom(int boardType, int ymin, int ymax, const TrackerGeometry& g) {
    if (boardType != 4) return codeWord(boardType, 20, 21, ymax - ymin);
    // Type 4 gets half of ymax plus 313 (625 lines) or 263 (525 lines), rounded, plus yOffset:
    // ymax 400 on 625 lines gives 200 + 313 + 33 = 546.
    return codeWord(boardType, 36, 37, g.yOffset + roundInt(ymax / 2.0 + (g.lines625 ? 313 : 263)));
}

TrackerBytes TrackerBrightness(int boardType, int value) {
    // On type 4 the value is XORed with 0x80 again, and each image command code is one higher than
    // on the other types.
    return boardType == 4 ? codeValue(boardType, 9, value ^ 0x80) : codeValue(boardType, 8, value);
}
TrackerBytes TrackerContrast(int boardType, int value) { return codeValue(boardType, boardType == 4 ? 10 : 9, value); }
TrackerBytes TrackerSaturation(int boardType, int value) {
    return codeValue(boardType, boardType == 4 ? 11 : 10, value);
}
TrackerBytes TrackerHue(int boardType, int value) { return codeValue(boardType, boardType == 4 ? 12 : 11, value); }

TrackerBytes TrackerGamma(int boardType, bool on, const TrackerGeometry& g) {
    if (boardType == 4) return {};
    // Gamma on sends 16 for a 625-line camera and 8 for 525 lines; off sends 0.
    return codeValue(boardType, 3, on ? (g.lines625 ? 16 : 8) : 0);
}

TrackerBytes TrackerClusterDelta(int boardType, int value) {
    if (boardType < 2 || boardType > 4) return {};
    return codeValue(boardType, 134, value);
}

TrackerBytes TrackerSpotCount(int boardType, int spots) {
    // Type 1 and the unidentified type 0 get nothing.
    if (boardType < 2 || boardType > 4) return {};
    // One spot sends 135, any other count 136; types 3 and 4 add 137 for four spots or 138
    // otherwise, so two spots on type 3 gives 136, 138.
    TrackerBytes b{{static_cast<std::uint8_t>(spots == 1 ? 135 : 136), false}};
    if (boardType >= 3) b.push_back({static_cast<std::uint8_t>(spots == 4 ? 137 : 138), false});
    return b;
}

// Sends 72 when on and 8 when off.
TrackerBytes TrackerColourBar(int boardType, bool on) { return codeValue(boardType, 4, (on ? 64 : 0) + 8); }

// The same single byte for every board type.
TrackerBytes TrackerReset(int) { return {{153, false}}; }

TrackerBytes TrackerDecoderSetup(int boardType, const TrackerGeometry& g) {
    if (boardType == 4) return {};
    static constexpr std::uint8_t k525[][2] = {{5, 0},    {6, 0},   {7, 0},    {12, 169}, {13, 3},  {22, 21},
                                               {23, 136}, {24, 15}, {25, 108}, {26, 86},  {27, 172}, {28, 51}};
    static constexpr std::uint8_t k625[][2] = {{5, 116},  {6, 0},   {7, 0},    {12, 176}, {13, 3}, {22, 198},
                                               {23, 60},  {24, 19}, {25, 108}, {26, 86},  {27, 0}, {28, 0}};
    TrackerBytes b;
    // The table's pairs are sent as they stand, none paused, and are followed by the fixed pair
    // 29, 48.
    for (const auto& p : g.lines625 ? k625 : k525) {
        b.push_back({p[0], false});
        b.push_back({p[1], false});
    }
    b.push_back({29, false});
    b.push_back({48, false});
    return b;
}

TrackerBytes TrackerColourMap(int boardType, int algorithm, std::span<const std::uint8_t> bytes) {
    // Algorithm 1 takes 17 entries, 2 takes 24, and any other value takes 6 with closing byte 226;
    // fewer supplied bytes shorten the upload instead of reading past the span.
    std::size_t count = algorithm == 1 ? 17 : algorithm == 2 ? 24 : 6;
    count = std::min(count, bytes.size());
    TrackerBytes b;
    for (std::size_t i = 0; i < count; ++i) {
        b.push_back({static_cast<std::uint8_t>(192 + i), false});
        b.push_back({bytes[i], boardType == 4});
    }
    b.push_back({static_cast<std::uint8_t>(algorithm == 1 ? 224 : algorithm == 2 ? 225 : 226), false});
    return b;
}

void SendTrackerBytes(UnitRegisters& unit, Sleeper& sleeper, const TrackerBytes& bytes) {
    for (const TrackerByte& b : bytes) {
        unit.PortWrite(kTrackerPort, b.value);
        // The pause follows the byte it marks, before the next write.
        if (b.pauseAfter) sleeper.sleepMs(1);
    }
}

}  // namespace zorv
