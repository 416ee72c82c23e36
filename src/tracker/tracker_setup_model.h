#pragma once
// What the tracker set-up dialog does, without the window: the controls' values and
// which of them are offered, every change sent to the board at once so the user can
// watch it, and what OK and Cancel leave behind. Edits are held in a working copy of the
// setup, so Cancel has nothing to undo in the settings: it sends the stored values back
// (window, image, spot mode, the whole colour map and the marker line). Main thread only.

#include "platform/help_topics.h"
#include "settings/setup_context.h"
#include "tracker/tracker_port.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zorv {

enum class TrackerPage { General, Thresholds, TwoCameras };
enum class TrackerEdge { Left, Right, Top, Bottom };
enum class TrackerImage { Brightness, Contrast, Saturation, Hue };

inline constexpr const char* kTrackerSetupCaption = "Tracker setup";
inline constexpr int kTrackerSetupHelp = help::kTrackerSetup;
inline constexpr int kTrackerThresholdsHelp = help::kTrackerThresholds;
inline constexpr int kMaxThreshold = 127;

// Every control of the dialog as the window shows it.
struct TrackerSetupState {
    // General page.
    int left = 0, right = 0, top = 0, bottom = 0;  // the window's scroll bars
    int leftMax = 0, rightMax = 0, topMax = 0, bottomMax = 0;  // their ranges start at 0 (right/bottom at 1)
    int brightness = 128, contrast = 128, saturation = 128, hue = 128;  // slider positions 0..255
    bool gamma = false, colourBar = false, markerLine = false;
    int spots = 1;  // the checked radio: 1 "One spot", 2 "Two spots (big/small)", 4 "Four spots"
    bool twoSpotsEnabled = true, fourSpotsEnabled = true, separationEnabled = false;
    int separation = 10;
    int pixelsPerMetre = 300;
    bool twoCameras = false;
    bool twoCameraBoxShown = false, twoCameraBoxEnabled = false;
    bool twoCameraPageShown = false;
    // Thresholds page.
    bool blackOnWhite = false;
    int whiteThreshold = 0, blackThreshold = 0;
    bool whiteEnabled = true, blackEnabled = false;
    // Two camera setup page: 0 camera 1 horizontal, 1 camera 1 vertical, 2 camera 2
    // horizontal, 3 camera 2 vertical, 4 not used (z only).
    int xSource = 0, ySource = 1, zSource = 3;
    bool independent = true;  // "Independent camera mode"; otherwise binocular disparity
};

class TrackerSetupModel {
public:
    TrackerSetupModel(SetupContext& ctx, TrackerPort& port) : ctx_(ctx), port_(port), work_(ctx.setup) {}
    TrackerSetupModel(const TrackerSetupModel&) = delete;
    TrackerSetupModel& operator=(const TrackerSetupModel&) = delete;

    // OnShow: the controls from the stored setup (a stored window out of order or out of
    // the frame is brought inside it), and the board receives every stored value.
    const TrackerSetupState& Show();
    // OnHide: the colour bar test is switched off.
    void Hide();
    const TrackerSetupState& state() const { return st_; }

    // A scroll bar moved: kept inside its range with left < right and top < bottom, and
    // sent (older boards take the width and height, so left and top also send those).
    // The position it ends at.
    int ScrollChange(TrackerEdge edge, int position);
    // An edit box beside a bar or slider: a valid integer moves it, anything else is ignored.
    bool BoundaryTyped(TrackerEdge edge, const std::string& text);
    void ImageChange(TrackerImage which, int position);
    bool ImageTyped(TrackerImage which, const std::string& text);
    void GammaCheckClick(bool on);
    void ColourBarClick(bool on);
    void MarkerLineClick(bool on);
    void OneSpotClick();
    void TwoSpotClick();
    void FourSpotClick();
    int SeparationChange(int value);
    void SetPixelsPerMetre(int value);
    void TwoCamerasClick(bool on);
    void SetCoordSources(int x, int y, int z);
    void SetIndependent(bool independent);
    // Thresholds page.
    void WonBClick();
    void BonWClick();
    int WhiteThreshChange(int value);  // limited to 0..127; both ends of the band follow
    int BlackThreshChange(int value);
    void ApplyCMapClick();
    void DefaultCMapClick();
    bool MapChanged() const { return mapChanged_; }
    bool MapApplied() const { return mapApplied_; }

    // OkButtonClick: the controls into the setup, saved; the board gets a colour map that
    // differs from what it holds. True when tracked_spots changed.
    bool Ok();
    // CancelButtonClick: the board and the marker line back to the stored setup.
    void Cancel();

private:
    int type() const { return port_.Board().identity.boardType; }
    bool spotChoice() const { return type() >= 2 && type() <= 4; }
    // Nothing goes to a board that never answered.
    void send(const TrackerBytes& b) {
        if (port_.Board().identity.answered) port_.Send(b);
    }
    void sendMap(const SystemSetup& s);
    void sendImage(TrackerImage which);
    void mapEdited();
    void spotControls();

    SetupContext& ctx_;
    TrackerPort& port_;
    SystemSetup work_;  // the edits; the colour map is sent from here
    TrackerSetupState st_;
    bool oldMarker_ = false;
    bool mapChanged_ = false, mapApplied_ = true;
    std::vector<std::uint8_t> boardMap_;  // the colour map upload the board last took
};

}  // namespace zorv
