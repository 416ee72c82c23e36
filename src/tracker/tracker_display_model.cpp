/*
 * Decodes the tracker's per-frame readouts, checks them and turns them into the TrackerScene the
 * display draws; it also keeps the dot list of the tracked-positions window. A readout is taken in
 * a fixed order on the port: command 2, four counter bytes, then sixteen data bytes. Show does
 * this once, and Update repeats it whenever the counter has moved. The companion path fills the
 * same scene from position text through the same spot() logic, and while it is active Update does
 * nothing.
 */
#include "tracker/tracker_display_model.h"

#include "platform/text.h"

#include <algorithm>
#include <cstdio>

namespace zorv {

namespace {

// Most significant byte first: bytes 0x01, 0x2C give 300.
std::uint16_t be16(std::span<const std::uint8_t, 16> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// 59/54, the aspect correction applied to x on boards that have it.
constexpr double kStretch = 1.0925925925925926;

}  // namespace

TrackerReadout DecodeTrackerReadout(std::uint32_t counter, std::span<const std::uint8_t, 16> b) {
    TrackerReadout r;
    r.counter = counter;
    for (std::size_t k = 0; k < 4; ++k) {
        r.x[k] = be16(b, 4 * k);
        r.y[k] = be16(b, 4 * k + 2);
    }
    // The counts share bytes with spot 2's x and y and spot 3's x, so in count modes those spot
    // fields hold counts, not positions.
    r.big = be16(b, 8);
    r.small = be16(b, 10);
    r.total = be16(b, 12);
    return r;
}

TrackerReadout ValidateTrackerReadout(const TrackerReadout& r, bool countMode, int frameHeight, int lead) {
    TrackerReadout out = r;
    if (countMode) {
        const std::uint16_t y = r.y[lead == 1 ? 1 : 0];
        // Rejected when a count is above 511, when the sum misses (big 300, small 250, total 540),
        // or when the lead spot's row is below 4 or at or past the frame height.
        const bool bad = r.big + r.small != r.total || r.big > 511 || r.small > 511 || y < 4 || y >= frameHeight;
        if (bad) {
            // Only spots 0 and 1 are cleared, because in count modes the other slots hold the
            // counts, which are zeroed instead.
            out.x[0] = out.y[0] = out.x[1] = out.y[1] = kSpotMissing;
            out.big = out.small = out.total = 0;
        }
    } else if (r.y[3] >= frameHeight && r.y[3] != kSpotMissing) {
        // A spot 3 the board did not find is no sign of a bad frame: the other three stay.
        out.x.fill(kSpotMissing);
        out.y.fill(kSpotMissing);
    }
    return out;
}

TrackerDrawPlan TrackerPlan(int boardType, int trackedSpots, bool twoCameras, std::uint32_t counter) {
    TrackerDrawPlan p;
    if (twoCameras) {
        // Two cameras alternate frames: an odd counter draws spot 0, an even one spot 1, with no
        // counts.
        p.spots[(counter & 1) != 0 ? 0 : 1] = true;
        return p;
    }
    p.spots[0] = true;
    p.spots[1] = boardType == 1 || trackedSpots > 1;
    // This condition must stay the inverse of TrackerCountMode, or counts would be read as spots
    // or spots as counts.
    const bool four = boardType == 1 || (trackedSpots == 4 && (boardType == 3 || boardType == 4));
    p.spots[2] = p.spots[3] = four;
    p.counts = !four;
    return p;
}

bool TrackerCountMode(int boardType, int trackedSpots) {
    return !(boardType == 1 || (trackedSpots == 4 && (boardType == 3 || boardType == 4)));
}

std::array<int, 8> ParseCompanionPositions(std::string_view text) {
    std::array<int, 8> v;
    v.fill(kSpotMissing);
    std::size_t n = 0, i = 0;
    while (n < v.size() && i < text.size()) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        long value = 0;
        std::size_t digits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
            if (digits < 6) value = value * 10 + (text[i] - '0');
        v[n++] = digits > 5 ? kSpotMissing : static_cast<int>(value);
    }
    return v;
}

std::vector<std::string> TrackerCountLines(const TrackerScene& s) {
    auto line = [](const char* label, int value) {
        char buf[48];
        // %3d right-aligns up to three digits: 7 prints as "  7 pix"; wider values widen the line.
        std::snprintf(buf, sizeof buf, "%s%3d pix", label, value);
        return std::string(buf);
    };
    if (!s.counts) return {};
    if (s.oneCountLine) return {line("Tracking : ", s.big)};
    return {line("Big spot  : ", s.big), line("Small spot: ", s.small), line("Total     : ", s.total)};
}

std::string TrackerDisplayModel::TypeText(const TrackerIdentity& id) { return "Tracker type: " + TrackerShownText(id); }

void TrackerDisplayModel::Show(const SystemSetup& s) {
    const TrackerBoardInfo& board = port_.Board();
    companion_ = false;
    // A fresh scene zeroes every spot's okCount and the update count.
    scene_ = TrackerScene{};
    scene_.typeText = TypeText(board.identity);
    scene_.width = board.geometry.width;
    scene_.height = board.geometry.height;
    scene_.xmin = s.xmin;
    scene_.xmax = s.xmax;
    scene_.ymin = s.ymin;
    scene_.ymax = s.ymax;
    boardType_ = board.identity.boardType;
    trackedSpots_ = s.tracked_spots;
    // Two cameras only when the setup asks for it, the board can do it, and a single spot is
    // tracked.
    twoCameras_ = s.two_cameras == 1 && board.identity.twoCameraCapable && s.tracked_spots == 1;
    stretch_ = board.identity.aspectCorrection;
    // Without a connected, answering board the scene keeps its header and window but no readout.
    if (!port_.Connected() || !board.identity.answered) return;
    const std::uint32_t counter = readCounter();
    take(counter);
}

std::uint32_t TrackerDisplayModel::readCounter() {
    port_.Send({{2, false}});
    std::uint32_t c = 0;
    // Four bytes, most significant first; read() takes the 16 bytes that follow them.
    for (int i = 0; i < 4; ++i) c = c << 8 | port_.ReadByte();
    return c;
}

TrackerReadout TrackerDisplayModel::read(std::uint32_t counter) {
    std::array<std::uint8_t, 16> b{};
    for (auto& x : b) x = port_.ReadByte();
    return DecodeTrackerReadout(counter, b);
}

bool TrackerDisplayModel::Update() {
    if (companion_ || !port_.Connected() || !port_.Board().identity.answered) return false;
    const std::uint32_t counter = readCounter();
    // An unchanged counter means the same frame, so nothing is redrawn.
    if (counter == scene_.counter) return false;
    // Counted before take, so spot() sees this update in its 100-update threshold.
    ++scene_.updates;
    take(counter);
    return true;
}

void TrackerDisplayModel::take(std::uint32_t counter) {
    const TrackerDrawPlan plan = TrackerPlan(boardType_, trackedSpots_, twoCameras_, counter);
    const bool countMode = TrackerCountMode(boardType_, trackedSpots_);
    // With two cameras an even frame carries camera 2's spot alone, as spot 1: it is the
    // one whose row is checked, or camera 2 would never be seen.
    const int lead = twoCameras_ && !plan.spots[0] ? 1 : 0;
    const TrackerReadout r = ValidateTrackerReadout(read(counter), countMode, scene_.height, lead);
    for (std::size_t k = 0; k < 4; ++k)
        if (plan.spots[k]) spot(static_cast<int>(k), r.x[k], r.y[k]);
    scene_.counts = plan.counts;
    scene_.oneCountLine = trackedSpots_ == 1;
    if (plan.counts) {
        scene_.big = r.big;
        scene_.small = r.small;
        scene_.total = r.total;
    }
    scene_.counter = counter;
}

void TrackerDisplayModel::spot(int index, std::uint16_t x, std::uint16_t y) {
    TrackerSpotView& v = scene_.spots[static_cast<std::size_t>(index)];
    v.shown = true;
    v.cross = false;
    // Missing, or outside the window as recording checks it (before the stretch): the
    // set-up view then agrees with what a recording keeps.
    const bool found = x != kSpotMissing && y != kSpotMissing && x <= scene_.xmax - scene_.xmin &&
                       y <= scene_.ymax - scene_.ymin;
    if (!found) {
        // okCount drops only once 100 updates have passed, so early misses do not pull a fresh
        // count down; it never goes below 0.
        if (scene_.updates >= 100) v.okCount = std::max(0, v.okCount - 1);
        return;
    }
    // x 108 stretched gives 118; the window test above used the unstretched 108.
    const int sx = stretch_ ? static_cast<int>(roundHalfEvenToInt(x * kStretch)) : x;
    // Each hit adds one, capped at 100.
    v.okCount = std::min(100, v.okCount + 1);
    v.cross = true;
    v.windowX = sx;
    v.windowY = y;
    // Camera coordinates add the window origin to the stretched x and to y.
    v.cameraX = sx + scene_.xmin;
    v.cameraY = y + scene_.ymin;
}

void TrackerDisplayModel::ShowCompanion(const SystemSetup& s, const std::string& version, int mode, int width,
                                        int height) {
    scene_ = TrackerScene{};
    companion_ = true;
    companionMode_ = mode;
    scene_.typeText = "Tracker type: zorvTrack v." + version;
    // The companion's frame size is held to 1..768 by 1..576, and its positions get no aspect
    // stretch.
    scene_.width = std::clamp(width, 1, 768);
    scene_.height = std::clamp(height, 1, 576);
    scene_.xmin = s.xmin;
    scene_.xmax = s.xmax;
    scene_.ymin = s.ymin;
    scene_.ymax = s.ymax;
    stretch_ = false;
}

void TrackerDisplayModel::CompanionTick(std::string_view text) {
    if (!companion_) return;
    const std::array<int, 8> v = ParseCompanionPositions(text);
    // Clamped into the 16-bit range, so kSpotMissing (1023) passes through unchanged and fails
    // spot()'s window test.
    auto at = [&](std::size_t i) { return static_cast<std::uint16_t>(std::clamp(v[i], 0, 0xFFFF)); };
    ++scene_.updates;
    spot(0, at(0), at(1));
    // Modes 2 and 4 add spot 1; mode 4 adds spots 2 and 3 from numbers 4..7, and in the other
    // modes numbers 4..6 are read as big, small and total.
    if (companionMode_ == 2 || companionMode_ == 4) spot(1, at(2), at(3));
    if (companionMode_ == 4) {
        spot(2, at(4), at(5));
        spot(3, at(6), at(7));
    }
    scene_.counts = companionMode_ != 4;
    scene_.oneCountLine = companionMode_ == 1 || companionMode_ == 3;
    if (scene_.counts) {
        // A missing count shows as 0.
        scene_.big = v[4] == kSpotMissing ? 0 : v[4];
        scene_.small = v[5] == kSpotMissing ? 0 : v[5];
        scene_.total = v[6] == kSpotMissing ? 0 : v[6];
    }
}

void LiveTrackModel::Clear(const SystemSetup& s, bool countMode) {
    dots_.clear();
    countMode_ = countMode;
    // Resetting painted makes the window paint from the first dot again.
    painted = 0;
    xmin_ = s.xmin;
    xmax_ = s.xmax;
    ymin_ = s.ymin;
    ymax_ = s.ymax;
}

void LiveTrackModel::Plot(const PositionSample& p) {
    for (std::size_t k = 0; k < (countMode_ ? 2u : 4u); ++k) {
        // Skips kSpotMissing (1023) and anything larger; count mode looks only at pairs 0 and 1.
        if (p[k].x > 1022 || p[k].y > 1022) continue;
        // Offset by 2 from the window origin; the pair index k is the colour.
        dots_.push_back({xmin_ + 2 + p[k].x, ymin_ + 2 + p[k].y, static_cast<int>(k)});
    }
}

}  // namespace zorv
