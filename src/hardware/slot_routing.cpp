/*
 * Turns a slot number, channel mode and board revision into the routing register words for that
 * slot, and sends all sixteen slots' words under one held control lock. Each slot is selected and
 * left selected while its words go out. The closing word to the slave then replaces the last
 * selection and releases it.
 */
#include "hardware/slot_routing.h"

#include "hardware/readslot.h"
#include "hardware/usb_component.h"

namespace zorv {

namespace {

// Row slot-1 gives the values for registers 4, 5, 6; slots 9..16 repeat slots 1..8 except the low
// bit of register 6.
constexpr std::uint16_t kRouting64[16][3] = {
    {0x0000, 0x0F00, 0x0000}, {0x0000, 0xF000, 0x0400}, {0x0000, 0x000F, 0x0800}, {0x0000, 0x00F0, 0x0C00},
    {0x0F00, 0x0000, 0x1000}, {0xF000, 0x0000, 0x1400}, {0x000F, 0x0000, 0x1802}, {0x00F0, 0x0000, 0x1C00},
    {0x0000, 0x0F00, 0x0000}, {0x0000, 0xF000, 0x0400}, {0x0000, 0x000F, 0x0800}, {0x0000, 0x00F0, 0x0C00},
    {0x0F00, 0x0000, 0x1000}, {0xF000, 0x0000, 0x1400}, {0x000F, 0x0000, 0x1800}, {0x00F0, 0x0000, 0x1C02}};
// Columns are sent as registers 4, 5, 0x21, 0x22, 6, not in column order.
constexpr std::uint16_t kRouting128[16][5] = {
    {0, 0, 0, 0xFF00, 0x0000},      {0, 0, 0, 0x00FF, 0x0402},      {0, 0, 0xFF00, 0, 0x0800},
    {0, 0, 0x00FF, 0, 0x0C00},      {0, 0xFF00, 0, 0, 0x1000},      {0, 0x00FF, 0, 0, 0x1400},
    {0xFF00, 0, 0, 0, 0x1800},      {0x00FF, 0, 0, 0, 0x1C00},      {0, 0, 0, 0xFF00, 0x0000},
    {0, 0, 0, 0x00FF, 0x0400},      {0, 0, 0xFF00, 0, 0x0800},      {0, 0, 0x00FF, 0, 0x0C00},
    {0, 0xFF00, 0, 0, 0x1000},      {0, 0x00FF, 0, 0, 0x1400},      {0xFF00, 0, 0, 0, 0x1800},
    {0x00FF, 0, 0, 0, 0x1C02}};

}  // namespace

std::vector<std::uint32_t> SlotRoutingWords(int slot, bool mode128, int boardRevision) {
    // Out-of-range slots give no words.
    if (slot < 1 || slot > 16) return {};
    const auto i = static_cast<std::size_t>(slot - 1);
    if (mode128) {
        const unsigned regs[5] = {reg::RoutingA, reg::RoutingB, reg::RoutingD, reg::RoutingE, reg::RoutingC};
        std::vector<std::uint32_t> words;
        for (std::size_t k = 0; k < 5; ++k) words.push_back(SetRegister(regs[k], kRouting128[i][k]));
        return words;
    }
    // Slot 7, revision 1: words 0x8004000F, 0x80050000, 0x80061802; revision 2 ends 0x80061800.
    std::uint16_t r6 = kRouting64[i][2];
    if (slot == 2) r6 = boardRevision < 2 ? 0x0400 : 0x0402;
    if (slot == 7) r6 = boardRevision < 2 ? 0x1802 : 0x1800;
    return {SetRegister(reg::RoutingA, kRouting64[i][0]), SetRegister(reg::RoutingB, kRouting64[i][1]),
            SetRegister(reg::RoutingC, r6)};
}

void SendSlotRouting(UnitRegisters& regs, bool mode128, int boardRevision) {
    // The mutex is recursive, so each call's own lock nests inside this one.
    TComponentUSB::Transaction guard(regs.usb());
    for (int s = 1; s <= 16; ++s)
        regs.SendCommandsUnreleased(static_cast<std::uint16_t>(s), SlotRoutingWords(s, mode128, boardRevision));
    regs.SendCommand(kTargetSlave, SetRegister(reg::ArrivalDone, 0));
}

}  // namespace zorv
