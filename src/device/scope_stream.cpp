/*
 * Encodes scope settings as single register writes to the master or slave target, and reads
 * finished frames from the bulk-in pipe in 432-byte blocks.
 */
#include "device/scope_stream.h"

#include "hardware/usb_component.h"

#include <algorithm>
#include <vector>

namespace zorv {

void ScopeWords::SendSweep(int sweeprate) { unit_.SetRegister(kTargetSlave, reg::SweepRate, SweepRateValue(sweeprate)); }

void ScopeWords::SendTrigPoint(int trigPoint) {
    // Trigger points outside 0..10 are clamped, so 12 is sent as 10.
    unit_.SetRegister(kTargetMaster, reg::TriggerPoint, static_cast<std::uint32_t>(std::clamp(trigPoint, 0, 10)));
}

void ScopeWords::SendThreshold(int threshold) {
    // Clamped to the signed 16-bit range, then masked: -1 goes out as 0xFFFF and 40000 as 0x7FFF.
    unit_.SetRegister(kTargetMaster, reg::TriggerThreshold,
                      static_cast<std::uint32_t>(std::clamp(threshold, -32768, 32767)) & 0xFFFF);
}

void ScopeWords::SendTriggerMode(ScopeTrigger source, const SystemSetup& s) {
    // Indexed by the ScopeTrigger value, so this order must match that enum's.
    static constexpr TriggerChoice choice[] = {TriggerChoice::FreeRunning, TriggerChoice::Channel,
                                               TriggerChoice::External, TriggerChoice::Stimulator};
    unit_.SetRegister(kTargetMaster, reg::TriggerMode,
                      TriggerModeValue(choice[static_cast<int>(source)], s.extin_edge, s.extin_bit, s.extin_port,
                                       s.trig_slope));
}

void ScopeWords::SendSlotChannels(const std::array<std::int32_t, 10>& slotChannels, int channelCount) {
    for (int i = 0; i < 10; ++i) {
        const int c = slotChannels[static_cast<std::size_t>(i)];
        std::optional<int> position;
        // A slot whose channel is negative or not below channelCount gets an empty position.
        if (c >= 0 && c < channelCount) position = map_.position(c);
        unit_.SetRegister(kTargetMaster, reg::ScopeChannel, ScopeChannelValue(i, position));
    }
}

bool ScopeWords::FrameReady() { return unit_.QueryCommand(kTargetMaster, SetRegister(reg::ScopeReady, 0)) != 0; }

int ScopeWords::ReadFrameBlocks(std::uint8_t* dst, int blocks, bool together) {
    std::array<std::uint8_t, kScopeBlockBytes> discard{};
    // A short leading block returns 0 before dst is touched.
    if (unit_.usb().BulkInRead(discard.data(), kScopeBlockBytes) != kScopeBlockBytes) return 0;
    if (together) {
        const auto want = kScopeBlockBytes * static_cast<std::uint32_t>(blocks);
        // Reads in one request, and a trailing partial block is not counted: 1000 bytes read gives
        // 2.
        return static_cast<int>(unit_.usb().BulkInRead(dst, want) / kScopeBlockBytes);
    }
    for (int b = 0; b < blocks; ++b)
        if (unit_.usb().BulkInRead(dst + kScopeBlockBytes * static_cast<std::size_t>(b), kScopeBlockBytes) != kScopeBlockBytes) return b;
    return blocks;
}

}  // namespace zorv
