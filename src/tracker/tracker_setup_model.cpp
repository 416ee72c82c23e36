/*
 * Runs the tracker set-up dialog's logic on two copies: st_ holds the controls and work_ holds a
 * working SystemSetup, both filled by Show, which must come first. Each control handler updates
 * st_, and for values the board shows also work_, then sends the matching command through send(),
 * which drops bytes for a board that never answered. Colour-map edits only set mapChanged_ and
 * clear mapApplied_; the map is uploaded by ApplyCMapClick, Ok or Cancel. boardMap_ records the
 * last upload so that Ok and Cancel can tell whether the board's map differs. Ok writes everything
 * into ctx_.setup and saves it, and Cancel sends the stored values back.
 */
#include "tracker/tracker_setup_model.h"

#include "settings/setup_file.h"
#include "tracker/tracker_settings.h"

#include <algorithm>
#include <charconv>

namespace zorv {

namespace {

// Only spaces are trimmed, and from_chars must consume the rest. So " 42 " gives 42, while "4x",
// "+5", "" and "   " give nullopt, as does a value too large for int.
std::optional<int> parseInt(const std::string& text) {
    std::size_t a = text.find_first_not_of(' ');
    std::size_t b = text.find_last_not_of(' ');
    if (a == std::string::npos) return std::nullopt;
    int v = 0;
    const char* first = text.data() + a;
    const char* last = text.data() + b + 1;
    const auto r = std::from_chars(first, last, v);
    if (r.ec != std::errc() || r.ptr != last) return std::nullopt;
    return v;
}

// Only the byte values are kept, so that two uploads compare with ==. The board type matters
// because TrackerColourMap encodes per type.
std::vector<std::uint8_t> uploadOf(const SystemSetup& s, int type) {
    const int algorithm = s.colmap_algorithm == 2 || s.colmap_algorithm == 3 ? s.colmap_algorithm : 1;
    std::vector<std::uint8_t> out;
    for (const TrackerByte& b : TrackerColourMap(type, algorithm, ColourMapBytes(s))) out.push_back(b.value);
    return out;
}

}  // namespace

// Each right or bottom maximum is one past the matching left or top maximum, so right can always
// be at least left + 1. For example, with width 320, xmin 400 and xmax 10, left becomes 319 and
// right becomes 320. Brightness and hue are stored with the top bit flipped, so stored 0xF0 shows
// as slider 112. A spot count other than 2 or 4 becomes 1, and so does any count on a board
// without a spot choice; type 2 cannot track four.
const TrackerSetupState& TrackerSetupModel::Show() {
    work_ = ctx_.setup;
    const SystemSetup& s = work_;
    const TrackerBoardInfo& board = port_.Board();
    const TrackerGeometry& g = board.geometry;
    TrackerSetupState st;
    st.leftMax = g.width - 1;
    st.rightMax = g.width;
    st.topMax = g.height - 1;
    st.bottomMax = g.height;
    // A hand-edited setup may hold a window out of order or beyond the frame.
    st.left = std::clamp<int>(s.xmin, 0, st.leftMax);
    st.right = std::clamp<int>(s.xmax, st.left + 1, st.rightMax);
    st.top = std::clamp<int>(s.ymin, 0, st.topMax);
    st.bottom = std::clamp<int>(s.ymax, st.top + 1, st.bottomMax);
    st.brightness = (s.brightness & 0xFF) ^ 0x80;
    st.contrast = s.contrast & 0xFF;
    st.saturation = s.saturation & 0xFF;
    st.hue = (s.hue & 0xFF) ^ 0x80;
    st.gamma = s.gamma == 1;
    st.colourBar = false;
    st.markerLine = st_.markerLine;  // the box keeps its state from one showing to the next
    st.twoCameraBoxShown = board.identity.twoCameraCapable;
    st.twoCameras = s.two_cameras == 1;
    st.xSource = std::clamp<int>(s.xcoordsrc, 0, 3);
    st.ySource = std::clamp<int>(s.ycoordsrc, 0, 3);
    st.zSource = std::clamp<int>(s.zcoordsrc, 0, 4);
    st.independent = s.twocammode != 1;
    st.separation = std::clamp<int>(s.cluster_delta, 0, 255);
    st.pixelsPerMetre = s.tracker_pixels_per_metre;
    st.spots = s.tracked_spots == 2 || s.tracked_spots == 4 ? s.tracked_spots : 1;
    if (!spotChoice()) st.spots = 1;
    if (type() == 2 && st.spots == 4) st.spots = 1;
    st.blackOnWhite = s.colmap_algorithm == 3;
    // Both threshold boxes show entry 1's field 0, clamped to 0..127.
    st.whiteThreshold = st.blackThreshold = std::clamp<int>(s.colmap[1][0], 0, kMaxThreshold);
    st.whiteEnabled = !st.blackOnWhite;
    st.blackEnabled = st.blackOnWhite;
    // st_ must be set before spotControls, which reads st_.spots and may clear twoCameras.
    st_ = st;
    spotControls();
    oldMarker_ = st_.markerLine;
    mapChanged_ = false;
    mapApplied_ = true;
    boardMap_ = uploadOf(ctx_.setup, type());  // taken at the identification or the last OK
    // The board shows the stored look while the dialog opens.
    work_.xmin = static_cast<std::uint16_t>(st_.left);
    work_.xmax = static_cast<std::uint16_t>(st_.right);
    work_.ymin = static_cast<std::uint16_t>(st_.top);
    work_.ymax = static_cast<std::uint16_t>(st_.bottom);
    // The clamped window goes into work_ only, so ctx_.setup keeps the stored values until OK.
    // This send also puts the spot count, gamma and colour bar off on the board.
    send(TrackerSettingsBytes(work_, board));
    return st_;
}

// The two-camera box and page are offered only on a capable board with one spot. Disabling the box
// also unchecks it, and four spots are never offered on type 2.
void TrackerSetupModel::spotControls() {
    const bool choice = spotChoice();
    st_.twoSpotsEnabled = choice;
    st_.fourSpotsEnabled = choice && type() != 2;
    st_.separationEnabled = choice && st_.spots == 2;
    const bool capable = port_.Board().identity.twoCameraCapable;
    st_.twoCameraBoxEnabled = capable && st_.spots == 1;
    st_.twoCameraPageShown = capable && st_.spots == 1;
    if (!st_.twoCameraBoxEnabled) st_.twoCameras = false;
}

// The off command goes only when the bar was on; the state is cleared either way.
void TrackerSetupModel::Hide() {
    if (st_.colourBar) send(TrackerColourBar(type(), false));
    st_.colourBar = false;
}

// Each edge is clamped against its opposite edge. For example, with right at 100, a left position
// of 150 becomes 99. On boards other than type 4 the right and bottom commands depend on left and
// top, so moving those re-sends them.
int TrackerSetupModel::ScrollChange(TrackerEdge edge, int position) {
    const TrackerGeometry& g = port_.Board().geometry;
    switch (edge) {
    case TrackerEdge::Left:
        st_.left = std::clamp(position, 0, std::min(st_.leftMax, st_.right - 1));
        work_.xmin = static_cast<std::uint16_t>(st_.left);
        send(TrackerWindowLeft(type(), st_.left, g));
        if (type() != 4) send(TrackerWindowRight(type(), st_.left, st_.right, g));
        return st_.left;
    case TrackerEdge::Right:
        st_.right = std::clamp(position, st_.left + 1, st_.rightMax);
        work_.xmax = static_cast<std::uint16_t>(st_.right);
        send(TrackerWindowRight(type(), st_.left, st_.right, g));
        return st_.right;
    case TrackerEdge::Top:
        st_.top = std::clamp(position, 0, std::min(st_.topMax, st_.bottom - 1));
        work_.ymin = static_cast<std::uint16_t>(st_.top);
        send(TrackerWindowTop(type(), st_.top, g));
        if (type() != 4) send(TrackerWindowBottom(type(), st_.top, st_.bottom, g));
        return st_.top;
    case TrackerEdge::Bottom:
        st_.bottom = std::clamp(position, st_.top + 1, st_.bottomMax);
        work_.ymax = static_cast<std::uint16_t>(st_.bottom);
        send(TrackerWindowBottom(type(), st_.top, st_.bottom, g));
        return st_.bottom;
    }
    return position;
}

// A parsed value is still clamped by ScrollChange, so true does not mean the typed number was
// kept.
bool TrackerSetupModel::BoundaryTyped(TrackerEdge edge, const std::string& text) {
    const auto v = parseInt(text);
    if (!v) return false;
    ScrollChange(edge, *v);
    return true;
}

// Values come from work_ in the stored encoding, not from the slider positions.
void TrackerSetupModel::sendImage(TrackerImage which) {
    switch (which) {
    case TrackerImage::Brightness: send(TrackerBrightness(type(), work_.brightness)); break;
    case TrackerImage::Contrast: send(TrackerContrast(type(), work_.contrast)); break;
    case TrackerImage::Saturation: send(TrackerSaturation(type(), work_.saturation)); break;
    case TrackerImage::Hue: send(TrackerHue(type(), work_.hue)); break;
    }
}

// For example, a brightness slider at 200 (0xC8) is stored as 0x48, which is 72.
void TrackerSetupModel::ImageChange(TrackerImage which, int position) {
    position = std::clamp(position, 0, 255);
    switch (which) {
    case TrackerImage::Brightness: st_.brightness = position; work_.brightness = position ^ 0x80; break;
    case TrackerImage::Contrast: st_.contrast = position; work_.contrast = position; break;
    case TrackerImage::Saturation: st_.saturation = position; work_.saturation = position; break;
    case TrackerImage::Hue: st_.hue = position; work_.hue = position ^ 0x80; break;
    }
    sendImage(which);
}

bool TrackerSetupModel::ImageTyped(TrackerImage which, const std::string& text) {
    const auto v = parseInt(text);
    if (!v) return false;
    ImageChange(which, *v);
    return true;
}

void TrackerSetupModel::GammaCheckClick(bool on) {
    st_.gamma = on;
    work_.gamma = on ? 1 : 0;
    send(TrackerGamma(type(), on, port_.Board().geometry));
}

// The colour bar is not part of the setup; Hide switches it off.
void TrackerSetupModel::ColourBarClick(bool on) {
    st_.colourBar = on;
    send(TrackerColourBar(type(), on));
}

// The marker line goes straight to the port without the answered check. Cancel restores the value
// it had at Show.
void TrackerSetupModel::MarkerLineClick(bool on) {
    st_.markerLine = on;
    port_.SetMarkerLine(on);
}

// The two-camera tick comes back from work_, which TwoCamerasClick never changes. This undoes
// spotControls clearing it while more spots were chosen. One spot is always allowed, so there is
// no spotChoice check here.
void TrackerSetupModel::OneSpotClick() {
    st_.spots = 1;
    st_.twoCameras = work_.two_cameras == 1;
    spotControls();
    send(TrackerSpotCount(type(), 1));
}

void TrackerSetupModel::TwoSpotClick() {
    if (!spotChoice()) return;
    st_.spots = 2;
    spotControls();
    send(TrackerSpotCount(type(), 2));
}

void TrackerSetupModel::FourSpotClick() {
    if (!spotChoice() || type() == 2) return;
    st_.spots = 4;
    spotControls();
    send(TrackerSpotCount(type(), 4));
}

// The separation reaches the setup at OK only when the board offers a spot choice.
int TrackerSetupModel::SeparationChange(int value) {
    st_.separation = std::clamp(value, 0, 255);
    send(TrackerClusterDelta(type(), st_.separation));
    return st_.separation;
}

// Limited to the range of the 16-bit field that Ok writes.
void TrackerSetupModel::SetPixelsPerMetre(int value) { st_.pixelsPerMetre = std::clamp(value, 0, 65535); }

// Ignored while the box is disabled.
void TrackerSetupModel::TwoCamerasClick(bool on) {
    if (st_.twoCameraBoxEnabled) st_.twoCameras = on;
}

void TrackerSetupModel::SetCoordSources(int x, int y, int z) {
    st_.xSource = std::clamp(x, 0, 3);
    st_.ySource = std::clamp(y, 0, 3);
    st_.zSource = std::clamp(z, 0, 4);
}

void TrackerSetupModel::SetIndependent(bool independent) { st_.independent = independent; }

// Nothing goes to the board here; the upload waits for Apply, OK or Cancel.
void TrackerSetupModel::mapEdited() {
    mapChanged_ = true;
    mapApplied_ = false;
}

// White on black uses algorithm 1 with only entry 1 active.
void TrackerSetupModel::WonBClick() {
    work_.colmap_algorithm = 1;
    work_.colactive = {0, 1, 0, 0, 0};
    st_.blackOnWhite = false;
    st_.whiteEnabled = true;
    st_.blackEnabled = false;
    mapEdited();
}

void TrackerSetupModel::BonWClick() {
    work_.colmap_algorithm = 3;
    work_.colactive = {0, 1, 0, 0, 0};
    st_.blackOnWhite = true;
    st_.whiteEnabled = false;
    st_.blackEnabled = true;
    mapEdited();
}

// Writing field 1 as well as field 0 makes the band a single value.
int TrackerSetupModel::WhiteThreshChange(int value) {
    value = std::clamp(value, 0, kMaxThreshold);
    // Each box copies its value into the other, so the band's two ends stay equal.
    work_.colmap[1][0] = work_.colmap[1][1] = value;
    st_.whiteThreshold = st_.blackThreshold = value;
    mapEdited();
    return value;
}

int TrackerSetupModel::BlackThreshChange(int value) { return WhiteThreshChange(value); }

// boardMap_ is taken from the same setup that was sent, so later comparisons match what the board
// holds.
void TrackerSetupModel::sendMap(const SystemSetup& s) {
    SendColourMap(port_, s);
    boardMap_ = uploadOf(s, type());
}

// The 500 ms pause lets the board take the map. mapApplied_ is set even when no board answered.
void TrackerSetupModel::ApplyCMapClick() {
    if (port_.Board().identity.answered) {
        sendMap(work_);
        port_.Wait(500);
    }
    mapApplied_ = true;
}

// Default is white on black with a threshold of 120.
void TrackerSetupModel::DefaultCMapClick() {
    WonBClick();
    WhiteThreshChange(120);
}

// colactive comes from work_ and is then replaced by the spot mode when the board has a choice:
// entry 1 for one spot, entries 1 and 2 for two, and only entry 4 for four. The return value
// compares tracked_spots before and after.
bool TrackerSetupModel::Ok() {
    SystemSetup& s = ctx_.setup;
    const int oldSpots = s.tracked_spots;
    s.xmin = static_cast<std::uint16_t>(st_.left);
    s.xmax = static_cast<std::uint16_t>(st_.right);
    s.ymin = static_cast<std::uint16_t>(st_.top);
    s.ymax = static_cast<std::uint16_t>(st_.bottom);
    s.brightness = st_.brightness ^ 0x80;
    s.contrast = st_.contrast;
    s.saturation = st_.saturation;
    s.hue = st_.hue ^ 0x80;
    s.gamma = st_.gamma ? 1 : 0;
    s.two_cameras = st_.twoCameras ? 1 : 0;
    s.xcoordsrc = static_cast<std::uint16_t>(st_.xSource);
    s.ycoordsrc = static_cast<std::uint16_t>(st_.ySource);
    s.zcoordsrc = static_cast<std::uint16_t>(st_.zSource);
    s.twocammode = st_.independent ? 0 : 1;
    s.colmap = work_.colmap;
    s.colmap_algorithm = work_.colmap_algorithm;
    s.colactive = work_.colactive;
    if (spotChoice()) {
        s.cluster_delta = static_cast<std::uint16_t>(st_.separation);
        s.tracked_spots = static_cast<std::uint16_t>(st_.spots);
        switch (st_.spots) {
        case 1: s.colactive = {0, 1, 0, 0, 0}; break;
        case 2: s.colactive = {0, 1, 1, 0, 0}; break;
        default: s.colactive = {0, 0, 0, 0, 1}; break;
        }
    }
    s.tracker_pixels_per_metre = static_cast<std::uint16_t>(st_.pixelsPerMetre);
    // The spot mode can change the entries in use: the board is given the map the setup
    // now holds whenever it differs from the one it took last, applied or not.
    const bool board = port_.Board().identity.answered;
    if (board && (uploadOf(s, type()) != boardMap_ || (mapChanged_ && !mapApplied_))) {
        sendMap(s);
        port_.Wait(500);
    }
    // After OK the working copy and the map flags start again from the saved setup.
    work_ = s;
    mapChanged_ = false;
    mapApplied_ = true;
    SaveLastSetup(ctx_);
    return s.tracked_spots != oldSpots;
}

// This re-sends the stored window, image controls, spot count and colour bar off. The map goes
// back when it was edited at all, because an applied edit still leaves mapChanged_ true, or when
// the stored upload differs from what the board last took.
void TrackerSetupModel::Cancel() {
    const SystemSetup& s = ctx_.setup;
    const bool board = port_.Board().identity.answered;
    if (board) {
        SendTrackerSettings(port_, s);
        port_.Wait(500);
    }
    // Every part of the colour map the dialog may have sent, not only the white threshold.
    if (board && (mapChanged_ || uploadOf(s, type()) != boardMap_)) {
        sendMap(s);
        port_.Wait(500);
    }
    if (st_.markerLine != oldMarker_) {
        st_.markerLine = oldMarker_;
        port_.SetMarkerLine(oldMarker_);
    }
    work_ = s;
    mapChanged_ = false;
    mapApplied_ = true;
}

}  // namespace zorv
