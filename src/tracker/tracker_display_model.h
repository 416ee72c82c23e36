#pragma once
// What the tracker display and the tracked-positions window show, without the windows.
// The tracker display reads the board a frame at a time (polled from the main thread),
// checks each readout, and keeps per spot its last cross, its coordinates and how often
// it was found; the tracked-positions window keeps the dots of a trial's path. Main
// thread only.

#include "packets/packet_decoding.h"
#include "settings/system_setup.h"
#include "tracker/tracker_port.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

inline constexpr const char* kTrackerDisplayCaption = "Tracker display";
inline constexpr const char* kLiveTrackCaption = "Tracked Positions";
inline constexpr const char* kCompanionConnectFailed = "Couldn't connect to zorvTrack.";
inline constexpr int kTrackerDisplayWidth = 1024, kTrackerDisplayHeight = 768;
inline constexpr int kLiveTrackWidth = 774, kLiveTrackHeight = 580;
inline constexpr std::uint16_t kSpotMissing = 1023;
inline constexpr int kTrackerPollMs = 5;
inline constexpr int kCompanionPollMs = 100;

// The board's readout after command 2: the frame counter and bytes 4..19.
struct TrackerReadout {
    std::uint32_t counter = 0;
    std::array<std::uint16_t, 4> x{}, y{};
    // One- and two-spot modes: bytes 12..17 are pixel counts, not spots 2 and 3.
    std::uint16_t big = 0, small = 0, total = 0;
};

// Decodes the 16 bytes after the counter (most significant byte first).
TrackerReadout DecodeTrackerReadout(std::uint32_t counter, std::span<const std::uint8_t, 16> bytes);
// A readout that fails the checks becomes the not-found pattern: in the count modes
// (countMode) a sum that does not add up, a count above 511, or spot 0 above y 4 or
// below the frame; with four spots, spot 3 below the frame (but not missing). lead: the
// spot whose row is checked in the count modes (1 for camera 2's frames, else 0).
TrackerReadout ValidateTrackerReadout(const TrackerReadout& r, bool countMode, int frameHeight, int lead = 0);

// What one update draws: which spots, or the pixel counts.
struct TrackerDrawPlan {
    std::array<bool, 4> spots{};
    bool counts = false;
};
TrackerDrawPlan TrackerPlan(int boardType, int trackedSpots, bool twoCameras, std::uint32_t counter);
// The board reports pixel counts where spots 2 and 3 would be (one- and two-spot modes).
bool TrackerCountMode(int boardType, int trackedSpots);

// The companion tracking program's position text: eight integers separated by anything
// that is not a digit, x and y of spots 0..3. A number that is missing (or too long to be
// a coordinate) is 1023; signs are not read.
std::array<int, 8> ParseCompanionPositions(std::string_view text);

struct TrackerSpotView {
    bool shown = false;     // this spot's column is in use in the current mode
    bool cross = false;     // found in its last readout: a cross and its coordinates
    int cameraX = 0, cameraY = 0;  // camera pixels
    int windowX = 0, windowY = 0;  // inside the tracking window
    int okCount = 0;        // 0..100
};

struct TrackerScene {
    std::string typeText;   // "Tracker type: " + the board
    int width = 768, height = 574;  // camera frame
    int xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    std::array<TrackerSpotView, 4> spots;
    bool counts = false;       // pixel count lines shown
    bool oneCountLine = false; // "Tracking : " only
    int big = 0, small = 0, total = 0;
    std::uint32_t counter = 0;
    int updates = 0;
};

// The pixel count lines as drawn ("Big spot  : " and the value right-aligned in three).
std::vector<std::string> TrackerCountLines(const TrackerScene& scene);

class TrackerDisplayModel {
public:
    explicit TrackerDisplayModel(TrackerPort& port) : port_(port) {}
    TrackerDisplayModel(const TrackerDisplayModel&) = delete;
    TrackerDisplayModel& operator=(const TrackerDisplayModel&) = delete;

    // FormShow: the setup's window and mode, the first readout drawn, percentages zeroed.
    void Show(const SystemSetup& setup);
    // UpdateDisplay: false when nothing changed (no unit, or the same frame counter).
    bool Update();
    // The companion program's modes 1..4 with its position text (on its own timer).
    void ShowCompanion(const SystemSetup& setup, const std::string& version, int mode, int width, int height);
    void CompanionTick(std::string_view text);

    const TrackerScene& scene() const { return scene_; }

    // The identification as the display writes it: control bytes shown as '?', the
    // unrecognised mark " K" after it.
    static std::string TypeText(const TrackerIdentity& id);

private:
    TrackerReadout read(std::uint32_t counter);
    std::uint32_t readCounter();
    void take(std::uint32_t counter);  // reads the rest of the readout and draws it
    void spot(int index, std::uint16_t x, std::uint16_t y);

    TrackerPort& port_;
    TrackerScene scene_;
    int boardType_ = 0;
    int trackedSpots_ = 1;
    bool twoCameras_ = false;
    bool stretch_ = true;
    bool companion_ = false;
    int companionMode_ = 0;
};

// The tracked-positions window: a path of dots on black inside the tracking window.
struct LiveTrackDot {
    int x = 0, y = 0;
    int colour = 0;  // 0 red, 1 green, 2 blue, 3 white
};

class LiveTrackModel {
public:
    // FormShow and Space: cleared, the frame (xmin - 3, ymin - 3) - (xmax + 3, ymax + 3).
    // countMode: the stream's pairs 2 and 3 hold pixel counts, not positions.
    void Clear(const SystemSetup& setup, bool countMode);
    // Plot: a dot for each of red, green, blue and white at origin + position; a position
    // with a coordinate above 1022 is skipped, and so are the pixel counts of the count
    // modes, which would otherwise stand as dots in the corner. Positions are as checked
    // from the stream.
    void Plot(const PositionSample& positions);
    const std::vector<LiveTrackDot>& dots() const { return dots_; }
    int xmin() const { return xmin_; }
    int xmax() const { return xmax_; }
    int ymin() const { return ymin_; }
    int ymax() const { return ymax_; }
    // Dots drawn since the last Clear that the window has not painted yet start here.
    std::size_t painted = 0;

private:
    std::vector<LiveTrackDot> dots_;
    int xmin_ = 0, xmax_ = 0, ymin_ = 0, ymax_ = 0;
    bool countMode_ = true;
};

}  // namespace zorv
