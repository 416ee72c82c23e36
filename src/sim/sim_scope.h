#pragma once
// The unit's oscilloscope. Between recordings the DSPs reduce the processed channels to
// display points for ten slots, wait for a trigger (none, a channel crossing a level, an
// edge of an input line) and hand the host frames of 96 blocks through the bulk endpoint.
// Device code: it knows the scope's settings only as the register words carried them.

#include "sim/sim_stream.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace zorv::sim {

inline constexpr std::size_t kScopeBlockBytes = 432;
inline constexpr std::size_t kScopeHeaderBytes = 32;
inline constexpr int kScopeSlots = 10;
inline constexpr int kScopeBlocks = 96;       // data blocks of a frame
inline constexpr int kScopeBlockPoints = 10;  // display points of a block
inline constexpr int kScopePoints = kScopeBlocks * kScopeBlockPoints;

// The scope's registers as the unit holds them.
struct ScopeSettings {
    std::uint16_t sweep = 0;  // 0x00: samples per point; 2 stands for 2 and 3 in turn
    std::array<std::uint8_t, kScopeSlots> slotPosition{};  // 0x0A: the word position each slot shows
    int words = 64;                    // word positions a sample has: 64, or 128
    std::uint16_t triggerMode = 0;     // 0x0B
    std::uint16_t triggerChannel = 0;  // 0x02: 0x1000 + position, or 0 for none
    std::int16_t threshold = 0;        // 0x08
    std::uint16_t trigPoint = 0;       // 0x1A: the trigger lands on point 96 x trigPoint
    bool progressive = false;          // blocks go out as they fill instead of as a whole frame
    bool operator==(const ScopeSettings&) const = default;
};

// The scope's capture and its bulk endpoint. Fed one sample at a time; one thread at a time.
class ScopeEngine final : public SampleTap {
public:
    ScopeEngine();

    // Takes the settings; a change to any of them starts the capture afresh. peak: the
    // display mode of each slot's channel (peak detect, else average), which applies to
    // frames as they are handed out.
    void configure(const ScopeSettings& settings, const std::array<bool, kScopeSlots>& peak);
    void sample(const std::int16_t* words, std::uint32_t inputs) override;
    // The stimulator's trigger output over the samples that come next: the sample indices
    // (counted from the next sample) at which it fires. Replaces what was left of the last.
    void stimulatorTriggers(std::vector<std::int64_t> samples);

    // A fresh capture: no point in progress, a fresh pre-trigger stretch, the trigger's
    // history forgotten. A frame that was going out block by block is ended first.
    void restart();
    // The endpoint forgets what it holds (the scope stream was switched off).
    void flush();

    // Blocks the host can read now, the block that leads each frame included.
    int waiting() const { return static_cast<int>(endpoint_.size()); }
    // Takes up to `blocks` whole blocks from the endpoint; returns how many.
    int read(std::uint8_t* dst, int blocks);
    // A frame is going out block by block and has blocks still to come.
    bool frameOpen() const { return open_; }
    // Frames that reached the endpoint.
    std::uint64_t frames() const { return frames_; }

private:
    using Block = std::array<std::uint8_t, kScopeBlockBytes>;
    struct Point {
        std::int16_t mean = 0, min = 0, max = 0;
        bool minFirst = true;
    };
    struct Accumulator {
        std::int32_t sum = 0;
        std::int16_t min = 0, max = 0;
        int minAt = 0, maxAt = 0;
    };
    using Points = std::array<Point, kScopeSlots>;
    static constexpr std::uint64_t kHistory = 2048;  // points kept: a frame and its pre-trigger

    bool triggered(const std::int16_t* words, std::uint32_t inputs);
    void finishPoint();
    void advanceFrame();
    void handOut(int block);
    Block makeBlock(std::uint64_t start, int block) const;
    std::int16_t value(std::uint64_t start, int index, int slot) const;
    const Points& at(std::uint64_t point) const { return history_[point % kHistory]; }

    ScopeSettings s_;
    std::array<bool, kScopeSlots> peak_{};
    bool auto_ = true;
    int pre_ = 0;  // points before the trigger

    std::vector<Points> history_;
    std::array<Accumulator, kScopeSlots> acc_{};
    int inPoint_ = 0;      // samples in the point being accumulated
    int pointLength_ = 1;  // samples it takes
    bool longPoint_ = false;
    std::uint64_t point_ = 0;      // index of the point being accumulated
    std::uint64_t armedFrom_ = 0;  // the first point a frame may begin at
    std::optional<std::uint64_t> start_;  // first point of the frame being captured
    int blocksDone_ = 0;   // blocks of that frame handed out (or passed over)
    bool open_ = false;    // it is going out block by block and owns the endpoint
    bool skipped_ = false; // the endpoint was still busy with another frame when it began

    int below_ = 0, above_ = 0;  // consecutive samples under and over the threshold
    std::vector<std::int64_t> stimulus_;  // samples at which the stimulator fires, ascending
    std::size_t nextStimulus_ = 0;
    std::int64_t sampleIndex_ = 0;  // samples since stimulatorTriggers
    std::optional<std::uint32_t> lastInputs_;

    std::deque<Block> endpoint_;
    bool touched_ = false;  // the host has read some of what the endpoint holds
    std::uint64_t frames_ = 0;
};

}  // namespace zorv::sim
