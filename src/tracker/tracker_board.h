#pragma once
// The camera tracker board, reached as a byte stream through bus port 15: its
// identification and camera geometry replies, and the bytes of its command set.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zorv {

class Sleeper;
class UnitRegisters;

inline constexpr int kTrackerIdBytes = 20;
inline constexpr int kTrackerGeometryBytes = 14;
inline constexpr int kTrackerPort = 15;

struct TrackerIdentity {
    bool answered = false;         // false: no board (no bytes, all 0 or all 0xFF)
    int boardType = 0;             // 0 none, 1..4
    std::string text;              // the identification in force (20 characters)
    std::string received;          // the 20 bytes as the board sent them
    bool unrecognised = false;     // shown as the received text followed by " K"
    bool aspectCorrection = false; // x stretched by 59/54 (every board but V 3.2)
    bool twoCameraCapable = false;
};

struct TrackerGeometry {
    bool lines625 = true;
    int width = 768, height = 574, xOffset = 140, yOffset = 33, fieldsPerSecond = 50;
};

// Matches the board's 20 identification bytes; fewer bytes count as no answer.
TrackerIdentity ParseTrackerIdentity(std::span<const std::uint8_t> bytes);
// The geometry reply: a last (14th) byte 't' means a 625-line camera.
TrackerGeometry ParseTrackerGeometry(std::span<const std::uint8_t> bytes);

struct TrackerBoardInfo {
    TrackerIdentity identity;
    TrackerGeometry geometry;  // the 625-line values until the board has answered
};

// The identification as the program shows it: a board's text as it sent it, never more
// than 20 bytes, control and 8-bit bytes shown as '?', followed by " K" when it was not
// recognised; "none" when no board answered.
std::string TrackerShownText(const TrackerIdentity& id);
// The identified board, its type and camera geometry, one line each, as the set-up dialog
// and `zorv tracker identify` show them.
std::vector<std::string> TrackerBoardLines(const TrackerBoardInfo& info);

// Identify: 0, wait 100 ms, read 20 bytes; geometry: 1, wait 10 ms, read 14 bytes.
// True when a board answered. Any thread (each byte is one bus transaction).
bool IdentifyTracker(UnitRegisters& unit, Sleeper& sleeper, TrackerBoardInfo& info);

// One byte for port 15; on board type 4 a value byte is followed by a 1 ms pause.
struct TrackerByte {
    std::uint8_t value = 0;
    bool pauseAfter = false;
};
using TrackerBytes = std::vector<TrackerByte>;

TrackerBytes TrackerWindowLeft(int boardType, int xmin, const TrackerGeometry& g);
TrackerBytes TrackerWindowRight(int boardType, int xmin, int xmax, const TrackerGeometry& g);
TrackerBytes TrackerWindowTop(int boardType, int ymin, const TrackerGeometry& g);
TrackerBytes TrackerWindowBottom(int boardType, int ymin, int ymax, const TrackerGeometry& g);
// Image settings: the stored value (brightness and hue are the slider position XOR 0x80);
// type 4 takes brightness XOR 0x80 again, that is the slider position.
TrackerBytes TrackerBrightness(int boardType, int value);
TrackerBytes TrackerContrast(int boardType, int value);
TrackerBytes TrackerSaturation(int boardType, int value);
TrackerBytes TrackerHue(int boardType, int value);
TrackerBytes TrackerGamma(int boardType, bool on, const TrackerGeometry& g);  // nothing on type 4
TrackerBytes TrackerClusterDelta(int boardType, int value);                   // types 2..4
TrackerBytes TrackerSpotCount(int boardType, int spots);                      // types 2..4
TrackerBytes TrackerColourBar(int boardType, bool on);
TrackerBytes TrackerReset(int boardType);
// The fixed video decoder set-up of boards other than type 4 (nothing for type 4).
TrackerBytes TrackerDecoderSetup(int boardType, const TrackerGeometry& g);
// Colour map upload: pairs (192 + i, byte i), then 224, 225 or 226 for algorithm 1, 2, 3.
TrackerBytes TrackerColourMap(int boardType, int algorithm, std::span<const std::uint8_t> bytes);

void SendTrackerBytes(UnitRegisters& unit, Sleeper& sleeper, const TrackerBytes& bytes);

}  // namespace zorv
