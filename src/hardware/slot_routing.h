#pragma once
// The slot routing the arrival writes once the DSPs run: for each slot 1..16 registers 4,
// 5, 6 (64 channels; register 6 of slots 2 and 7 depends on the board revision) or 4, 5,
// 0x21, 0x22, 6 (128 channels), then the closing word 0x80070000 to the slave.

#include <cstdint>
#include <vector>

namespace zorv {

class UnitRegisters;

// The words for one slot (1..16), in the order they are sent.
std::vector<std::uint32_t> SlotRoutingWords(int slot, bool mode128, int boardRevision);

// Every slot's words, one selection per slot and no release between slots, then the
// closing word to the slave. One transaction.
void SendSlotRouting(UnitRegisters& regs, bool mode128, int boardRevision);

}  // namespace zorv
