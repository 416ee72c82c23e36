#pragma once
// The camera tracker board as its own program runs it, behind bus register 8 (port 15):
// a byte grammar of commands and address/value pairs, a register map with an ordered log,
// its identification and camera replies, the spot search over a ground-truth trajectory
// seen through the window the host programmed, one or two cameras, and the faults a board
// shows. Device code: written from the wire description, it shares nothing with the
// host's tracker code. The packet stream takes its positions from the same board, so
// the tracker display, the recorded positions and the truth agree.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorv::sim {

enum class TrackerKind { None, FourSpot15, TwoSpot10, TwoSpot20, TwoSpot21, TwoSpot30, TwoSpot31, TwoSpot32, Unknown };

inline constexpr std::uint16_t kTrackerLost = 1023;

// Misbehaviour of a board, for the host's validation and sanitising.
struct TrackerFaults {
    // The readout of this field (and only it) carries pixel counts that do not add up
    // (one- and two-spot modes) or a spot 3 below the frame (four spots).
    std::optional<std::uint32_t> badFrame;
    // The frame counter stops at this value.
    std::optional<std::uint32_t> stuckCounter;
    // The identification answer is 20 bytes of noise with NULs and control bytes.
    bool garbageId = false;
};

struct TrackerBoardConfig {
    TrackerKind kind = TrackerKind::TwoSpot31;
    bool camera625 = true;
    bool twoCameras = false;  // a second camera plugged in (boards that take one)
    std::uint64_t seed = 1;
    TrackerFaults faults;
};

// A light of the animal as a camera sees it, in camera pixels.
struct TrackerLight {
    bool seen = false;  // false: occluded by the schedule, or no such light
    double x = 0, y = 0;
};

// The ground truth: the four lights (red/big, green/small, blue, white) of `field` as
// camera 1 (camera 0) or camera 2 (camera 1) sees them. The red and green lights are
// `separation` pixels apart. Pure: the same arguments give the same lights.
std::array<TrackerLight, 4> TrackerTruthAt(std::uint64_t seed, std::uint32_t field, bool camera625, int camera,
                                           int separation);

// The window as the board decoded its registers, in camera pixels: [left, right) x [top, bottom).
struct TrackerWindowPixels {
    int left = 0, right = 768, top = 0, bottom = 574;
};

// One entry of the board's log: a single-byte command, or an address with its value.
struct TrackerLogEntry {
    std::uint8_t code = 0;
    std::optional<std::uint8_t> value;
    std::int64_t ns = 0;  // the unit's time of the last byte
};

// What the stream needs of the board, copied once per block.
struct TrackerStreamView {
    bool fitted = false;  // and its window programmed by the host
    int boardType = 0;
    bool camera625 = true;
    bool squeezed = true;  // x delivered squeezed by 54/59 (every board but V 3.2)
    bool twoCameras = false;
    int spots = 1;
    int separation = 10;
    std::uint64_t seed = 1;
    TrackerWindowPixels window;
};

// The board's 20-byte frame readout of `field` (counter, four spots, pixel counts).
std::array<std::uint8_t, 20> TrackerReadoutOf(const TrackerStreamView& view, std::uint32_t field, bool badFrame);

// The eight position words a packet of `field` carries (x then y of spots 0..3, window
// relative, as the readout has them; in one- and two-spot modes spot 2 holds the big and
// small pixel counts, spot 3 the total and 0).
std::array<std::uint16_t, 8> TrackerPacketWords(const TrackerStreamView& view, std::uint32_t field);

class SimTrackerBoard {
public:
    explicit SimTrackerBoard(const TrackerBoardConfig& config);

    // Power comes on: registers cleared, one spot, no reply pending. The log stays.
    void powerUp();
    // A byte written to port 15 at the unit's time nowNs. Returns the wait before its
    // reply may be read, when it asked for one.
    std::optional<std::int64_t> write(std::uint8_t byte, std::int64_t nowNs);
    // The next byte of the pending reply (0 when there is none or it has run out).
    std::uint8_t read();
    bool replyPending() const { return replyPos_ < reply_.size(); }

    bool fitted() const { return cfg_.kind != TrackerKind::None; }
    int boardType() const;
    int spots() const;
    bool colourBarOn() const;
    int separation() const;
    std::uint8_t registerValue(std::uint8_t address) const { return regs_[address]; }
    bool written(std::uint8_t address) const { return writtenMask_[address]; }
    const std::vector<TrackerLogEntry>& log() const { return log_; }
    void clearLog() { log_.clear(); }
    // The last colour map committed by 224, 225 or 226: the end code and the staged bytes.
    std::uint8_t colourMapEnd() const { return colourMapEnd_; }
    std::vector<std::uint8_t> colourMap() const { return colourMap_; }
    // Value bytes a type-4 board received less than 1 ms before the next byte.
    const std::vector<std::string>& timingSlips() const { return slips_; }
    TrackerWindowPixels window() const;
    // The frame counter at the unit's time nowNs.
    std::uint32_t counterAt(std::int64_t nowNs) const;
    TrackerStreamView streamView() const;
    const TrackerBoardConfig& config() const { return cfg_; }

private:
    std::string identification() const;
    int fieldsPerSecond() const { return cfg_.camera625 ? 50 : 60; }

    TrackerBoardConfig cfg_;
    std::array<std::uint8_t, 256> regs_{};
    std::array<bool, 256> writtenMask_{};
    std::optional<std::uint8_t> address_;  // waiting for its value
    bool oneSpot_ = true, fourSpots_ = false;
    std::vector<std::uint8_t> reply_;
    std::size_t replyPos_ = 0;
    std::vector<TrackerLogEntry> log_;
    std::uint8_t colourMapEnd_ = 0;
    std::vector<std::uint8_t> colourMap_;
    std::vector<std::string> slips_;
    std::optional<std::int64_t> valueAt_;  // a type-4 value byte's time, until the next byte
};

}  // namespace zorv::sim
