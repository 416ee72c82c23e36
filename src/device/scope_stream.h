#pragma once
// The unit's oscilloscope: the words that set its time base, trigger and slots, and the
// reading of its ready-made frames between recordings. Main thread (the scope's timer
// and its commands).

#include "device/channel_program.h"
#include "settings/setting_groups.h"

#include <array>
#include <cstdint>

namespace zorv {

// The unit's scope stream: blocks of 432 bytes, 96 to a frame (after one it puts before each).
inline constexpr std::uint32_t kScopeBlockBytes = 432;
inline constexpr int kScopeFrameBlocks = 96;

class ScopeWords {
public:
    ScopeWords(UnitRegisters& unit, const ChannelMap& map) : unit_(unit), map_(map) {}
    ScopeWords(const ScopeWords&) = delete;
    ScopeWords& operator=(const ScopeWords&) = delete;

    void SendSweep(int sweeprate);
    void SendTrigPoint(int trigPoint);
    // The threshold as the signed 16-bit word the unit compares with.
    void SendThreshold(int threshold);
    void SendTriggerMode(ScopeTrigger source, const SystemSetup& s);
    // One word per slot: the position of its channel, 0 when it shows none.
    void SendSlotChannels(const std::array<std::int32_t, 10>& slotChannels, int channelCount);

    // The poll of the idle timer: true when a frame is ready to read.
    bool FrameReady();
    // Reads the block the unit puts before every frame and then up to `blocks` blocks of
    // 432 bytes into dst (in one request when `together`); returns the whole blocks read,
    // stopping at a short read.
    int ReadFrameBlocks(std::uint8_t* dst, int blocks, bool together);

private:
    UnitRegisters& unit_;
    const ChannelMap& map_;
};

}  // namespace zorv
