#include "sim/sim_scope.h"

#include <algorithm>
#include <cstring>

namespace zorv::sim {

namespace {

constexpr int kAutoMode = 0;
constexpr int kExternalMode = 2;
constexpr int kStimulatorMode = 3;
constexpr std::uint16_t kSlopeBit = 0x10;          // signal: falling; external input: rising
constexpr std::uint16_t kTriggerChannelOn = 0x1000;
constexpr std::uint16_t kRepeat = 0x8000;          // the host draws the slot's previous point again
constexpr int kHistoryNeeded = 3;                  // samples on the far side before a level counts as crossed

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// A point as the host reads it: two's complement, with the one word that means "repeat"
// moved to its neighbour.
std::uint16_t word(std::int16_t v) { return v == INT16_MIN ? 0x8001 : static_cast<std::uint16_t>(v); }

std::uint8_t* pointAt(std::uint8_t* block, int point, int slot) {
    return block + kScopeHeaderBytes + static_cast<std::size_t>(20 * point + 2 * slot);
}

}  // namespace

ScopeEngine::ScopeEngine() : history_(kHistory) { restart(); }

void ScopeEngine::configure(const ScopeSettings& settings, const std::array<bool, kScopeSlots>& peak) {
    peak_ = peak;
    if (settings == s_) return;
    s_ = settings;
    auto_ = (s_.triggerMode & 0x0F) == kAutoMode;
    pre_ = 96 * std::min<int>(s_.trigPoint, 10);
    restart();
}

void ScopeEngine::restart() {
    if (open_) {
        // A sweep cut short still delivers the blocks the host counts on, as points that
        // repeat the last one drawn.
        Block repeat{};
        for (int p = 0; p < kScopeBlockPoints; ++p)
            for (int slot = 0; slot < kScopeSlots; ++slot) put16(pointAt(repeat.data(), p, slot), kRepeat);
        for (; blocksDone_ < kScopeBlocks; ++blocksDone_) endpoint_.push_back(repeat);
        open_ = false;
    }
    acc_ = {};
    inPoint_ = 0;
    longPoint_ = false;
    pointLength_ = s_.sweep == 2 ? 2 : std::max<int>(1, s_.sweep);
    armedFrom_ = point_;
    start_.reset();
    if (auto_) start_ = point_;
    blocksDone_ = 0;
    skipped_ = false;
    below_ = above_ = 0;
    lastInputs_.reset();
}

void ScopeEngine::flush() {
    endpoint_.clear();
    touched_ = false;
    // Whatever is left of the frame in progress has nowhere to go.
    open_ = false;
    skipped_ = true;
}

bool ScopeEngine::triggered(const std::int16_t* words, std::uint32_t inputs) {
    const int mode = s_.triggerMode & 0x0F;
    if (mode == kAutoMode) return false;  // nothing to watch
    if (mode == kStimulatorMode) {
        bool fired = false;
        while (nextStimulus_ < stimulus_.size() && stimulus_[nextStimulus_] <= sampleIndex_) {
            fired = stimulus_[nextStimulus_] == sampleIndex_;
            ++nextStimulus_;
        }
        return fired;
    }
    if (mode == kExternalMode) {
        // Bits 8..10 the line within its port, bits 11..15 the port after the first.
        const int line = ((s_.triggerMode >> 11) & 0x1F) * 8 + ((s_.triggerMode >> 8) & 7);
        bool fired = false;
        if (line < 16 && lastInputs_) {
            const bool was = ((*lastInputs_ >> line) & 1u) != 0, now = ((inputs >> line) & 1u) != 0;
            fired = (s_.triggerMode & kSlopeBit) ? !was && now : was && !now;
        }
        lastInputs_ = inputs;
        return fired;
    }
    if (!(s_.triggerChannel & kTriggerChannelOn)) return false;
    const int position = s_.triggerChannel & 0xFFF;
    if (position >= s_.words) return false;
    const int v = words[position], level = s_.threshold;
    const bool fired = (s_.triggerMode & kSlopeBit) ? v <= level && above_ >= kHistoryNeeded
                                                    : v >= level && below_ >= kHistoryNeeded;
    below_ = v < level ? std::min(below_ + 1, kHistoryNeeded) : 0;
    above_ = v > level ? std::min(above_ + 1, kHistoryNeeded) : 0;
    return fired;
}

void ScopeEngine::stimulatorTriggers(std::vector<std::int64_t> samples) {
    stimulus_ = std::move(samples);
    nextStimulus_ = 0;
    sampleIndex_ = 0;
}

void ScopeEngine::sample(const std::int16_t* words, std::uint32_t inputs) {
    const bool fired = triggered(words, inputs);
    ++sampleIndex_;
    if (fired && !start_ && point_ >= armedFrom_ + static_cast<std::uint64_t>(pre_)) {
        // The trigger falls in the point being accumulated, which becomes point 96 x trigPoint.
        start_ = point_ - static_cast<std::uint64_t>(pre_);
        blocksDone_ = 0;
        skipped_ = false;
        advanceFrame();
    }
    for (std::size_t slot = 0; slot < static_cast<std::size_t>(kScopeSlots); ++slot) {
        const int position = s_.slotPosition[slot];
        const std::int16_t v = position < s_.words ? words[position] : std::int16_t{0};
        Accumulator& a = acc_[slot];
        if (inPoint_ == 0) {
            a = {v, v, v, 0, 0};
            continue;
        }
        a.sum += v;
        if (v < a.min) {
            a.min = v;
            a.minAt = inPoint_;
        }
        if (v > a.max) {
            a.max = v;
            a.maxAt = inPoint_;
        }
    }
    if (++inPoint_ == pointLength_) finishPoint();
}

void ScopeEngine::finishPoint() {
    Points& p = history_[point_ % kHistory];
    const int n = inPoint_;
    for (std::size_t slot = 0; slot < static_cast<std::size_t>(kScopeSlots); ++slot) {
        const Accumulator& a = acc_[slot];
        // The mean rounded to the nearest whole unit, halves away from zero.
        const std::int32_t twice = 2 * a.sum + (a.sum < 0 ? -n : n);
        p[slot] = {static_cast<std::int16_t>(twice / (2 * n)), a.min, a.max, a.minAt <= a.maxAt};
    }
    ++point_;
    inPoint_ = 0;
    if (s_.sweep == 2) {
        longPoint_ = !longPoint_;
        pointLength_ = longPoint_ ? 3 : 2;
    }
    advanceFrame();
}

void ScopeEngine::advanceFrame() {
    if (!start_) return;
    while (blocksDone_ < kScopeBlocks &&
           point_ >= *start_ + static_cast<std::uint64_t>(kScopeBlockPoints * (blocksDone_ + 1))) {
        if (s_.progressive) handOut(blocksDone_);
        ++blocksDone_;
    }
    if (blocksDone_ < kScopeBlocks) return;
    if (!s_.progressive) handOut(-1);
    open_ = false;
    armedFrom_ = *start_ + kScopePoints;
    start_.reset();
    if (auto_) start_ = armedFrom_;
    blocksDone_ = 0;
    skipped_ = false;
}

void ScopeEngine::handOut(int block) {
    if (block <= 0) {
        // A frame begins. The endpoint takes it unless the host is part way through reading
        // the one before; a frame the host has not touched yet is stale and gives way.
        if (!endpoint_.empty() && touched_) {
            skipped_ = true;
            return;
        }
        endpoint_.clear();
        endpoint_.push_back(Block{});  // the block that leads every frame: the host discards it
        touched_ = false;
        skipped_ = false;
        open_ = s_.progressive;
        ++frames_;
    }
    if (skipped_) return;
    if (block >= 0) {
        endpoint_.push_back(makeBlock(*start_, block));
        return;
    }
    for (int b = 0; b < kScopeBlocks; ++b) endpoint_.push_back(makeBlock(*start_, b));
}

ScopeEngine::Block ScopeEngine::makeBlock(std::uint64_t start, int block) const {
    Block b{};
    for (int p = 0; p < kScopeBlockPoints; ++p)
        for (int slot = 0; slot < kScopeSlots; ++slot)
            put16(pointAt(b.data(), p, slot), word(value(start, kScopeBlockPoints * block + p, slot)));
    return b;
}

std::int16_t ScopeEngine::value(std::uint64_t start, int index, int slot) const {
    const auto s = static_cast<std::size_t>(slot);
    if (!peak_[s]) return at(start + static_cast<std::uint64_t>(index))[s].mean;
    // Peak detect: each pair of points shows the lowest and the highest sample of both, in
    // the order they came, so a spike narrower than a point still reaches the screen.
    const std::uint64_t base = start + static_cast<std::uint64_t>(index & ~1);
    const Point& a = at(base)[s];
    const Point& b = at(base + 1)[s];
    const bool minInA = a.min <= b.min, maxInA = a.max >= b.max;
    const std::int16_t lo = minInA ? a.min : b.min, hi = maxInA ? a.max : b.max;
    const bool minFirst = minInA != maxInA ? minInA : (minInA ? a.minFirst : b.minFirst);
    const bool first = (index & 1) == 0;
    return first == minFirst ? lo : hi;
}

int ScopeEngine::read(std::uint8_t* dst, int blocks) {
    const int n = std::min(blocks, waiting());
    for (int i = 0; i < n; ++i) {
        std::memcpy(dst + kScopeBlockBytes * static_cast<std::size_t>(i), endpoint_.front().data(), kScopeBlockBytes);
        endpoint_.pop_front();
    }
    if (n > 0) touched_ = true;
    return n;
}

}  // namespace zorv::sim
