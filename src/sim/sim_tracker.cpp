/*
 * Simulates a camera tracker board at the byte level, plus the deterministic light trajectory its
 * spot search sees. `write` parses each byte as a command, as an address that waits for its value
 * byte, or as that value, and keeps the register map, mode flags, log and any pending reply that
 * `read` then drains. `streamView` snapshots the registers and config, using `window`, `spots` and
 * `separation`. `frameOf` turns that snapshot and a field number into one `Frame` from
 * `TrackerTruthAt`. `TrackerReadoutOf` and `TrackerPacketWords` encode that same `Frame` as 20
 * bytes or eight words, so the readout and the packets agree.
 */
#include "sim/sim_tracker.h"

#include <algorithm>
#include <cmath>

namespace zorv::sim {

namespace {

// Full turn in radians; it turns fractions of a cycle into angles.
constexpr double kTau = 6.283185307179586;

// Frame size of a camera standard; the offsets are subtracted from programmed register values in
// `window()`.
struct Camera {
    int width, height, xOffset, yOffset, bottomBase;
};

Camera cameraOf(bool camera625) {
    return camera625 ? Camera{768, 574, 140, 33, 313} : Camera{640, 480, 117, 22, 263};
}

// Twenty-character identification per kind; `None` gets an empty string.
const char* knownText(TrackerKind kind) {
    switch (kind) {
    case TrackerKind::FourSpot15: return "4SPOT TRK V 1.5     ";
    case TrackerKind::TwoSpot10: return "2SPOT TRK V 1.0     ";
    case TrackerKind::TwoSpot20: return "2SPOT TRK V 2.0     ";
    case TrackerKind::TwoSpot21: return "2SPOT TRK V 2.1     ";
    case TrackerKind::TwoSpot30: return "2SPOT TRK V 3.0     ";
    case TrackerKind::TwoSpot31: return "2SPOT TRK V 3.1     ";
    case TrackerKind::TwoSpot32: return "2SPOT TRK V 3.2     ";
    case TrackerKind::Unknown: return "ZTRACK PROTO 0.9    ";
    case TrackerKind::None: break;
    }
    return "";
}

// `streamView` ANDs this with the config's `twoCameras`, so a second camera on any other kind is
// ignored.
bool takesCamera2(TrackerKind kind) {
    return kind == TrackerKind::TwoSpot31 || kind == TrackerKind::TwoSpot32 || kind == TrackerKind::Unknown;
}

// Stateless 64-bit scrambler: equal inputs give equal outputs, so phases, the hiding schedule and
// garbage identifications repeat for a given seed.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Little-endian word from two registers, e.g. r[22]=0x2C and r[23]=0x01 give 300; an unwritten
// byte reads as 0.
int word(const std::array<std::uint8_t, 256>& r, int lo, int hi) { return r[static_cast<std::size_t>(lo)] | r[static_cast<std::size_t>(hi)] << 8; }

// Writes only the low 16 bits, high byte first, e.g. 1023 becomes 0x03, 0xFF.
void put(std::array<std::uint8_t, 20>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

// Both coordinates default to the lost marker, so any spot that is never filled reads as lost.
struct Spot {
    std::uint16_t x = kTrackerLost, y = kTrackerLost;
};

// A light through the window: window relative, x squeezed as the board's sampling does.
Spot throughWindow(const TrackerLight& l, const TrackerStreamView& v) {
    // Unseen lights stay lost; positions are rounded to whole pixels, and the window is half-open,
    // so a light at `right` or `bottom` is lost.
    if (!l.seen) return {};
    const long px = std::lround(l.x), py = std::lround(l.y);
    const TrackerWindowPixels& w = v.window;
    if (px < w.left || px >= w.right || py < w.top || py >= w.bottom) return {};
    const long rx = px - w.left;
    // Example: rx = 100 gives 100 × 54 / 59 ≈ 91.5, rounded to 92; rx = 59 gives 54.
    const long x = v.squeezed ? std::lround(static_cast<double>(rx) * 54.0 / 59.0) : rx;
    return {static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(py - w.top)};
}

struct Frame {
    std::array<Spot, 4> spots;
    std::uint16_t big = 0, small = 0, total = 0;
    bool counts = false;  // one- and two-spot modes
};

// Camera 1's lights are always computed; camera 2's only in the alternating one-spot case.
Frame frameOf(const TrackerStreamView& v, std::uint32_t field) {
    Frame f;
    const auto cam1 = TrackerTruthAt(v.seed, field, v.camera625, 0, v.separation);
    // Four-spot mode fills all spots and leaves the counts at zero and `counts` false.
    if (v.spots == 4) {
        for (std::size_t k = 0; k < 4; ++k) f.spots[k] = throughWindow(cam1[k], v);
        return f;
    }
    f.counts = true;
    if (v.twoCameras && v.spots == 1) {
        // Odd fields carry camera 1's view as spot 0, even fields camera 2's as spot 1.
        if (field % 2 == 1) f.spots[0] = throughWindow(cam1[0], v);
        else f.spots[1] = throughWindow(TrackerTruthAt(v.seed, field, v.camera625, 1, v.separation)[0], v);
        // A spot in the field's own slot leaves the big count nonzero even when camera 1 and
        // camera 2 disagree.
        const bool seen = f.spots[0].x != kTrackerLost || f.spots[1].x != kTrackerLost;
        // Counts cycle with the field, e.g. field 10 gives big 40 + 3 = 43 and small 18 + 0 = 18.
        f.big = seen ? static_cast<std::uint16_t>(40 + field % 7) : 0;
    } else {
        f.spots[0] = throughWindow(cam1[0], v);
        // In one-spot mode spot 1 stays lost, so the small count below stays 0.
        if (v.spots == 2) f.spots[1] = throughWindow(cam1[1], v);
        if (f.spots[0].x != kTrackerLost) f.big = static_cast<std::uint16_t>(40 + field % 7);
        if (f.spots[1].x != kTrackerLost) f.small = static_cast<std::uint16_t>(18 + field % 5);
    }
    // `TrackerReadoutOf` breaks this sum for a bad frame, adding 5 after this line.
    f.total = static_cast<std::uint16_t>(f.big + f.small);
    return f;
}

}  // namespace

// Light positions at a field: the centre follows two sine waves, and the red and green lights lie
// along the direction of motion.
std::array<TrackerLight, 4> TrackerTruthAt(std::uint64_t seed, std::uint32_t field, bool camera625, int camera,
                                           int separation) {
    const Camera c = cameraOf(camera625);
    // Seconds since field 0, e.g. field 100 at 50 fields per second is 2 s.
    const double t = field / (camera625 ? 50.0 : 60.0);
    // Each phase is one of 1000 steps around the circle, fixed by the seed.
    const double p1 = static_cast<double>(mix(seed) % 1000) / 1000.0 * kTau;
    const double p2 = static_cast<double>(mix(seed + 1) % 1000) / 1000.0 * kTau;
    // A slow figure of eight over most of the frame, with its heading along the path.
    const double w1 = kTau * 0.05, w2 = kTau * 0.083;
    // The centre stays between 0.12 and 0.88 of the frame; the periods are 20 s across and about
    // 12 s down.
    const double cx = c.width * (0.5 + 0.38 * std::sin(w1 * t + p1));
    const double cy = c.height * (0.5 + 0.38 * std::sin(w2 * t + p2));
    // Heading is the angle of the velocity, the derivatives of the two sines.
    const double h = std::atan2(c.height * 0.38 * w2 * std::cos(w2 * t + p2), c.width * 0.38 * w1 * std::cos(w1 * t + p1));
    // A separation below 1 counts as 1; 10 puts lights 0 and 1 five pixels ahead of and behind the
    // centre.
    const double half = std::max(1, separation) / 2.0;
    const double ux = std::cos(h), uy = std::sin(h);
    std::array<TrackerLight, 4> l;
    l[0] = {true, cx + half * ux, cy + half * uy};
    l[1] = {true, cx - half * ux, cy - half * uy};
    // Lights 2 and 3 sit 8 pixels to either side, perpendicular to the heading.
    l[2] = {true, cx - 8 * uy, cy + 8 * ux};
    l[3] = {true, cx + 8 * uy, cy - 8 * ux};
    for (std::size_t k = 0; k < 4; ++k) {
        // Stretches of ten fields in which a light is hidden, about one in twenty.
        if (mix(seed * 31 + (field / 10) * 4 + k) % 20 == 0) l[k].seen = false;
        // Camera 2 is a left-right mirror, e.g. at 768 wide x = 100 becomes 667.
        if (camera == 1) l[k].x = c.width - 1 - l[k].x;
    }
    return l;
}

// Bytes 0–3 hold the field, high byte first.
std::array<std::uint8_t, 20> TrackerReadoutOf(const TrackerStreamView& v, std::uint32_t field, bool badFrame) {
    std::array<std::uint8_t, 20> b{};
    b[0] = static_cast<std::uint8_t>(field >> 24);
    b[1] = static_cast<std::uint8_t>(field >> 16);
    b[2] = static_cast<std::uint8_t>(field >> 8);
    b[3] = static_cast<std::uint8_t>(field);
    Frame f = frameOf(v, field);
    const Camera c = cameraOf(v.camera625);
    if (badFrame) {
        // A bad frame makes the total 5 more than big plus small, or puts spot 3 three rows below
        // the frame.
        if (f.counts) f.total = static_cast<std::uint16_t>(f.total + 5);
        else f.spots[3] = {100, static_cast<std::uint16_t>(c.height + 3)};
    }
    // Spots 0 and 1 take bytes 4–11, each as x then y.
    for (std::size_t k = 0; k < 2; ++k) {
        put(b, 4 + 4 * k, f.spots[k].x);
        put(b, 6 + 4 * k, f.spots[k].y);
    }
    // Counts fill bytes 12–17, leaving 18–19 zero; in four-spot mode spots 2 and 3 fill bytes
    // 12–19.
    if (f.counts) {
        put(b, 12, f.big);
        put(b, 14, f.small);
        put(b, 16, f.total);
    } else {
        for (std::size_t k = 2; k < 4; ++k) {
            put(b, 4 + 4 * k, f.spots[k].x);
            put(b, 6 + 4 * k, f.spots[k].y);
        }
    }
    return b;
}

// Same layout as readout bytes 4–19, but no bad-frame fault is applied here.
std::array<std::uint16_t, 8> TrackerPacketWords(const TrackerStreamView& v, std::uint32_t field) {
    const Frame f = frameOf(v, field);
    std::array<std::uint16_t, 8> w{};
    for (std::size_t k = 0; k < 2; ++k) {
        w[2 * k] = f.spots[k].x;
        w[2 * k + 1] = f.spots[k].y;
    }
    if (f.counts) {
        w[4] = f.big;
        w[5] = f.small;
        w[6] = f.total;
        w[7] = 0;
    } else {
        for (std::size_t k = 2; k < 4; ++k) {
            w[2 * k] = f.spots[k].x;
            w[2 * k + 1] = f.spots[k].y;
        }
    }
    return w;
}

// Member initialisers already give the state `powerUp` sets.
SimTrackerBoard::SimTrackerBoard(const TrackerBoardConfig& config) : cfg_(config) {}

// The log and the timing slips survive power-up.
void SimTrackerBoard::powerUp() {
    regs_.fill(0);
    writtenMask_.fill(false);
    address_.reset();
    oneSpot_ = true;
    fourSpots_ = false;
    reply_.clear();
    replyPos_ = 0;
    colourMapEnd_ = 0;
    colourMap_.clear();
    valueAt_.reset();
}

// Every kind after `TwoSpot20`, `Unknown` included, is type 4.
int SimTrackerBoard::boardType() const {
    switch (cfg_.kind) {
    case TrackerKind::None: return 0;
    case TrackerKind::FourSpot15: return 1;
    case TrackerKind::TwoSpot10: return 2;
    case TrackerKind::TwoSpot20: return 3;
    default: return 4;
    }
}

// Type 1 always has four spots; type 2 ignores `fourSpots_`.
int SimTrackerBoard::spots() const {
    const int type = boardType();
    if (type == 1) return 4;
    if (type >= 3 && fourSpots_) return 4;
    return oneSpot_ ? 1 : 2;
}

// Bit 6 of register 4, counted only once the register is written.
bool SimTrackerBoard::colourBarOn() const { return written(4) && (regs_[4] & 64) != 0; }

// Default 10 until written; a written 0 is passed on, and `TrackerTruthAt` raises it to 1.
int SimTrackerBoard::separation() const { return written(134) ? regs_[134] : 10; }

// With `garbageId`, bytes 2, 7, 12 and 17 are NUL, bytes 3, 8, 13 and 18 are below 32, and the
// rest are seed noise.
std::string SimTrackerBoard::identification() const {
    if (!cfg_.faults.garbageId) return knownText(cfg_.kind);
    std::string s(20, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto r = static_cast<std::uint8_t>(mix(cfg_.seed + i) & 0xFF);
        s[i] = static_cast<char>(i % 5 == 2 ? 0 : i % 5 == 3 ? r % 32 : r);
    }
    s[0] = 'Z';  // never the all-zero or all-0xFF reply of a missing board
    return s;
}

std::optional<std::int64_t> SimTrackerBoard::write(std::uint8_t b, std::int64_t nowNs) {
    // A type-4 value byte followed by any byte within 1 ms records a slip naming the last logged
    // code.
    if (valueAt_ && nowNs - *valueAt_ < 1'000'000) slips_.push_back("value for address " + std::to_string(log_.empty() ? 0 : log_.back().code) + " not given 1 ms");
    valueAt_.reset();
    // Without a board, every byte is dropped with no reply and no log entry.
    if (!fitted()) return std::nullopt;
    // A pending address takes this byte as its value, even if it equals a command code.
    if (address_) {
        const std::uint8_t a = *address_;
        address_.reset();
        regs_[a] = b;
        writtenMask_[a] = true;
        log_.push_back({a, b, nowNs});
        if (boardType() == 4) valueAt_ = nowNs;
        return std::nullopt;
    }
    auto reply = [this](const std::string& text, std::int64_t waitNs) {
        reply_.assign(text.begin(), text.end());
        replyPos_ = 0;
        return std::optional<std::int64_t>(waitNs);
    };
    // Commands are logged first; an address entry is removed below and logged again with its
    // value.
    log_.push_back({b, std::nullopt, nowNs});
    switch (b) {
    // Identification waits 100 ms and the camera standard waits 10 ms before reading.
    case 0: return reply(identification(), 100'000'000);
    case 1: return reply(cfg_.camera625 ? "PAL 625 LINE t" : "NTSC 525 LINES", 10'000'000);
    // The readout is ready at once; the fault applies only when the counter equals `badFrame`
    // exactly.
    case 2: {
        const std::uint32_t field = counterAt(nowNs);
        const bool bad = cfg_.faults.badFrame && *cfg_.faults.badFrame == field;
        const auto r = TrackerReadoutOf(streamView(), field, bad);
        reply_.assign(r.begin(), r.end());
        replyPos_ = 0;
        return 0;
    }
    case 135: oneSpot_ = true; break;
    case 136: oneSpot_ = false; break;
    case 137: fourSpots_ = true; break;
    case 138: fourSpots_ = false; break;
    // Resets like power-up, but the log, including this 153 entry, is kept.
    case 153: {
        std::vector<TrackerLogEntry> keep = std::move(log_);
        powerUp();
        log_ = std::move(keep);
        break;
    }
    case 224:
    case 225:
    case 226: {
        // Commits 17, 24 or 6 staged bytes starting at register 192.
        const std::size_t n = b == 224 ? 17 : b == 225 ? 24 : 6;
        colourMap_.assign(regs_.begin() + 192, regs_.begin() + 192 + static_cast<std::ptrdiff_t>(n));
        colourMapEnd_ = b;
        break;
    }
    default:
        // Address codes are 3–127, 134 and 192–223; other unhandled codes are logged and do
        // nothing.
        if ((b >= 3 && b <= 127) || b == 134 || (b >= 192 && b <= 223)) {
            log_.pop_back();  // logged with its value
            address_ = b;
        }
        break;
    }
    return std::nullopt;
}

std::uint8_t SimTrackerBoard::read() {
    // An exhausted reply returns 0 without moving.
    if (replyPos_ >= reply_.size()) return 0;
    return reply_[replyPos_++];
}

TrackerWindowPixels SimTrackerBoard::window() const {
    const Camera c = cameraOf(cfg_.camera625);
    // Unwritten edges keep the full frame.
    TrackerWindowPixels w{0, c.width, 0, c.height};
    if (boardType() == 4) {
        // Type 4 holds absolute edges, e.g. a left word of 300 at 625 lines gives 300 − 140 = 160;
        // top and bottom are doubled.
        if (written(22) || written(23)) w.left = word(regs_, 22, 23) - c.xOffset;
        if (written(24) || written(25)) w.right = word(regs_, 24, 25) - c.xOffset;
        if (written(34) || written(35)) w.top = (word(regs_, 34, 35) - c.yOffset) * 2;
        if (written(36) || written(37)) w.bottom = (word(regs_, 36, 37) - c.yOffset - c.bottomBase) * 2;
    } else {
        // Other types hold left and top plus width and height.
        if (written(14) || written(15)) w.left = word(regs_, 14, 15) - c.xOffset;
        if (written(16) || written(17)) w.right = w.left + word(regs_, 16, 17);
        if (written(18) || written(19)) w.top = word(regs_, 18, 19) - c.yOffset;
        if (written(20) || written(21)) w.bottom = w.top + word(regs_, 20, 21);
    }
    // Clamping keeps right ≥ left and bottom ≥ top inside the frame, so a bad window becomes
    // empty, not inverted.
    w.left = std::clamp(w.left, 0, c.width);
    w.right = std::clamp(w.right, w.left, c.width);
    w.top = std::clamp(w.top, 0, c.height);
    w.bottom = std::clamp(w.bottom, w.top, c.height);
    return w;
}

std::uint32_t SimTrackerBoard::counterAt(std::int64_t nowNs) const {
    // Negative times count as 0, and the counter starts at 1, e.g. 1.5 s at 50 fields per second
    // gives 76.
    const auto field = static_cast<std::uint32_t>(std::max<std::int64_t>(0, nowNs) * fieldsPerSecond() / 1'000'000'000 + 1);
    return cfg_.faults.stuckCounter ? std::min(field, *cfg_.faults.stuckCounter) : field;
}

TrackerStreamView SimTrackerBoard::streamView() const {
    TrackerStreamView v;
    // A board the host never set up leaves the stream to the wandering lights of the
    // signal model (tests of the stream alone rely on them).
    bool setUp = false;
    // Only the horizontal window registers of either layout count; top or bottom alone does not.
    for (int a : {14, 15, 16, 17, 22, 23, 24, 25}) setUp = setUp || written(static_cast<std::uint8_t>(a));
    v.fitted = fitted() && setUp;
    v.boardType = boardType();
    v.camera625 = cfg_.camera625;
    // Only V 3.2 delivers x unsqueezed.
    v.squeezed = cfg_.kind != TrackerKind::TwoSpot32;
    v.twoCameras = cfg_.twoCameras && takesCamera2(cfg_.kind);
    v.spots = spots();
    v.separation = separation();
    v.seed = cfg_.seed;
    v.window = window();
    return v;
}

}  // namespace zorv::sim
