#pragma once
// How the preamplifier's channels reach the packet: each DSP (slots 1..8 on one, 9..16 on
// the other) has a bank of input lines from the preamplifier connector, 32 of them with the
// 64-channel programs and 64 with the 128-channel ones. A slot converts the lines its
// routing words select (registers 4, 5, 0x21, 0x22 as one line mask, lowest line first)
// and writes them to the frame place register 6 gives it (bits 10..12). Bit 1 of register
// 6 marks the slot that starts each conversion; the board's revision decides which frame
// place is wired to the converters' start line, and a DSP whose mark is anywhere else
// never converts. Nothing here is set until the host sends the words: an unrouted slot, or
// a frame place no slot claims, carries nothing.

#include "sim/sim_chain.h"

#include <array>
#include <cstdint>

namespace zorv::sim {

// Registers 4, 5, 6, 0x21, 0x22 of slots 1..16 (index 0 unused).
using SlotRoutingRegisters = std::array<std::array<std::uint16_t, 5>, 17>;
// The DSP programs' frame layout: [slot][local] -> packet channel, -1 where none.
using FrameLayout = std::array<std::array<std::int16_t, 8>, 17>;

// For every packet channel, the preamplifier channel its converter reads; -1: nothing.
std::array<int, kMaxChannels> SlotSources(const SlotRoutingRegisters& words, const FrameLayout& layout, bool mode128,
                                          bool reducedVariant, int boardRevision);

// The amplifier inputs of the packet channels: the preamplifier's own routing (electrodes
// to preamplifier channels) seen through the slots' sources, for the first `channels`.
InputRouting ThroughSlots(const InputRouting& preamplifier, const std::array<int, kMaxChannels>& sources, int channels);

// The channel a frame position (register 0x02's and 0x0A's position) holds; -1 for none.
int ChannelAtPosition(bool mode128, bool reducedVariant, int position);

}  // namespace zorv::sim
