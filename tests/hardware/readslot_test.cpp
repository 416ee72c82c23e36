/*
 * Checks the read-slot helpers on their own and through a UnitRig. These are the per-mode
 * channel-to-slot tables, and the encoders that turn gains, filters, triggers, clocks, sync
 * periods and coefficients into register values and command words. The encoder checks need no
 * unit. The bus checks rely on bringUp having set the rig's connected flag, because register-layer
 * calls made before that reach nothing.
 */
#include "hardware/readslot.h"
#include "unit_rig.h"

#include <gtest/gtest.h>

#include <bit>

namespace zorv {
namespace {

// The constants table holds three blocks of entries, starting at 0, 128 and 256. Sampling the
// first and some later entries of each block shows at once if a block is shifted.
TEST(ChannelTables, SlotsAndIndexesOfEachMode) {
    const ChannelTable& t = ChannelDspTableConstants();
    const struct {
        int entry;
        int slot;
    } slots[] = {{0, 15}, {4, 16}, {6, 16}, {8, 7}, {60, 2}, {63, 2}, {64, 0}, {127, 0},
                 {128 + 0, 8}, {128 + 4, 16}, {128 + 8, 8}, {128 + 16, 7}, {128 + 127, 9},
                 {256 + 0, 16}, {256 + 4, 15}, {256 + 63, 1}};
    // Streaming the entry index names the failing entry in the report.
    for (const auto& s : slots) EXPECT_EQ(t[static_cast<std::size_t>(s.entry)], s.slot) << s.entry;

    // The local index within a slot: channel 6 in 64-channel mode gets 2, while in 128-channel
    // mode channel 13 gets 1 + 4 and channel 5 gets 1.
    EXPECT_EQ(chanInSlot(6, false, false), 2);
    EXPECT_EQ(chanInSlot(13, true, false), 1 + 4);
    EXPECT_EQ(chanInSlot(5, true, false), 1);
    // With the reduced flag the local index runs 2, 0, 3, 1 and repeats every four channels.
    const int reduced[] = {2, 0, 3, 1, 2, 0, 3, 1};
    for (int c = 0; c < 8; ++c) EXPECT_EQ(chanInSlot(c, false, true), reduced[c]);
}

// A table is selected from the flags of each call, so a full unit after a reduced one gets entry
// 15 back rather than the reduced 16, and the constants are left as they were.
TEST(ChannelTables, ChosenAfreshForEachUnit) {
    const ChannelTable reduced = SelectChannelDspTable(false, true);
    EXPECT_EQ(reduced[0], 16);
    // A full unit after a reduced one gets the full table back.
    const ChannelTable full = SelectChannelDspTable(false, false);
    EXPECT_EQ(full[0], 15);
    EXPECT_EQ(SelectChannelDspTable(true, true)[128], 16);
    EXPECT_EQ(ChannelDspTableConstants()[0], 15);
}

TEST(RegisterValues, EncodingsOfTheCatalogue) {
    // Gain 5000 on channel 6 in 64-channel mode: slot 16, value 2 * 0x1000 + 50.
    EXPECT_EQ(ChannelDspTableConstants()[6], 16);
    EXPECT_EQ(GainValue(chanInSlot(6, false, false), 5000), 0x2032);
    // An oversized gain saturates the low 12 bits at 0xFFF, leaving 0x1000 for local index 1.
    EXPECT_EQ(GainValue(1, 100'000'000), 0x1FFF);  // never spills into the slot index
    // The slot goes in the high byte; with no channel the low byte is 0, and channel 37 gives
    // 0x25.
    EXPECT_EQ(ScopeChannelValue(3, std::nullopt), 0x0300);
    EXPECT_EQ(ScopeChannelValue(3, 37), 0x0325);
    // No trigger channel encodes as 0; position 36 becomes 0x1000 + 0x24.
    EXPECT_EQ(TriggerChannelValue(std::nullopt), 0);
    EXPECT_EQ(TriggerChannelValue(36), 0x1024);
    EXPECT_EQ(TriggerModeValue(TriggerChoice::Channel, 0, 0, 0, -1), 0x11);
    EXPECT_EQ(TriggerModeValue(TriggerChoice::FreeRunning, 0, 0, 0, 1), 0);
    // The + 8192 - 8192 cancel, leaving 2 + 16 + 768 = 0x312. With zero arguments, 2 - 8192 =
    // -8190, which the 16-bit mask turns into 0xE002.
    EXPECT_EQ(TriggerModeValue(TriggerChoice::External, 1, 3, 4, 1), (2 + 16 + 768 + 8192 - 8192) & 0xFFFF);
    EXPECT_EQ(TriggerModeValue(TriggerChoice::External, 0, 0, 0, 1), (2 - 8192) & 0xFFFF);
    // Slot 3 lands in the top nibble and the third argument in the low one; a second argument of 0
    // adds 0x10, while 1 leaves it out.
    EXPECT_EQ(FilterValue(3, 1, 2), 0x3002);
    EXPECT_EQ(FilterValue(3, 0, 2), 0x3012);
    EXPECT_EQ(SweepRateValue(3), 1);
    EXPECT_EQ(SweepRateValue(4), 2);
    EXPECT_EQ(SweepRateValue(6), 6);
    EXPECT_EQ(NotchValue(60), 2);
    // For these three rates the divider is 48000 / rate - 1: 8 - 1 = 7, 4 - 1 = 3, 1 - 1 = 0.
    EXPECT_EQ(ClockDividerValue(6000), 7);
    EXPECT_EQ(ClockDividerValue(12000), 3);
    EXPECT_EQ(ClockDividerValue(48000), 0);
    // Each field is masked to its width under class 0x80 in the top byte: register 0x1FF keeps 7
    // bits (0x7F) and value 0x12345 keeps 16 bits (0x2345).
    EXPECT_EQ(CommandWord(0x80, 0x1FF, 0x12345), 0x807F2345u);
}

// 0.1 s at 48000 Hz gives 3 to register 0x17 and 43392 to 0x1F, together 3 * 65536 + 43392 =
// 240000, then 1 to 0x1E. Zero, negative and too-long periods give nothing.
TEST(RegisterValues, SyncPeriodSplitsAcrossTwoRegisters) {
    const auto words = SyncOutputWords(48000, 0.1);
    ASSERT_TRUE(words);
    EXPECT_EQ((*words)[0], SetRegister(0x17, 3));
    EXPECT_EQ((*words)[1], SetRegister(0x1F, 43392));
    EXPECT_EQ((*words)[2], SetRegister(0x1E, 1));
    EXPECT_FALSE(SyncOutputWords(48000, 0));
    EXPECT_FALSE(SyncOutputWords(48000, -5));
    EXPECT_FALSE(SyncOutputWords(48000, 1e9));
}

// Twelve coefficients give 26 words, two per coefficient plus two more. Each coefficient sends its
// high half to register 0x17, then its low half in a 0x85 word indexed 24 * q + 2 * i + 1.
TEST(RegisterValues, CoefficientWordsCarryIndexAndHalves) {
    std::array<float, 12> c{};
    for (int i = 0; i < 12; ++i) c[static_cast<std::size_t>(i)] = 0.5f + static_cast<float>(i);
    const auto w = CoefficientWords(3, 13, false, c, -2.25f);
    ASSERT_EQ(w.size(), 26u);
    // The float's bit pattern, not its value, is what gets split across the pair.
    const auto bits = std::bit_cast<std::uint32_t>(c[5]);
    EXPECT_EQ(w[10], SetRegister(0x17, bits >> 16));
    EXPECT_EQ(w[11], CommandWord(0x85, 24 * 1 + 2 * 5 + 1, bits & 0xFFFF));  // q = channel 13 mod 2
    // Here q comes from the local index, so coefficient 0's index field is 24 * 1 + 0 + 1 = 25.
    EXPECT_EQ(CoefficientWords(3, 12, true, c, 1)[1] >> 16 & 0x7F, 24u + 1);  // q = chanInSlot mod 2
    EXPECT_EQ(w[25] >> 16 & 0x7F, 3u);
    EXPECT_EQ(w[25] >> 24, 0x86u);
}

// Calls made before connection neither reach the unit nor return data. After bring-up, ports and
// digital outputs go out as bus requests.
TEST(PeripheralBus, DigitalWordStimulatorAndGating) {
    test::UnitRig rig;
    // Before the unit is connected nothing goes out and reads give 0.
    rig.regs.PortWrite(5, 0xAB);
    EXPECT_EQ(rig.regs.PortRead(5), 0);
    rig.regs.BusAddressWrite(4, 170);
    EXPECT_EQ(rig.regs.BusAddressRead(4), 0);
    EXPECT_EQ(rig.regs.PortRead(4), 0);
    ASSERT_TRUE(rig.bringUp());
    rig.unit.clearLog();
    EXPECT_EQ(rig.regs.PortRead(4), 0);  // no port-5 read yet

    // After one select request, the 16-bit output goes out low byte first (0x5A, 0xA5), then
    // register 2 and 0x81.
    rig.regs.WriteDigitalOutputs(0xA55A);
    EXPECT_EQ(rig.unit.digitalOutputs(), 0xA55A);
    const auto log = rig.unit.requestLog();
    // Port 4 only latches; port 5 selects the master and writes bus register 2, and leaves
    // the selection in place.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].value, kTargetMaster);
    EXPECT_EQ(log[1].data, (std::vector<std::uint8_t>{0x5A, 0xA5, 0x02, 0x81}));

    rig.regs.PortWrite(134, 1);
    EXPECT_EQ(rig.regs.PortRead(134), 1);

    // A rig whose simulated unit has no stimulator.
    sim::SimConfig noStim = test::steppedConfig();
    noStim.stimulator = false;
    test::UnitRig bare(noStim);
    ASSERT_TRUE(bare.bringUp());
    // Without a stimulator its addresses read 0 whatever was written.
    bare.regs.BusAddressWrite(4, 170);
    EXPECT_EQ(bare.regs.BusAddressRead(4), 0);
}

// For each variant the master's count over 100 ms is read twice, around two port-96 writes of 16.
// 4800 counts in 100 ms is 48 kHz and 1200 is 12 kHz; only Reduced48 changes between the reads.
TEST(PeripheralBus, QueriesReadTheSelectedTargetsReply) {
    const struct {
        sim::Variant variant;
        std::uint32_t first, second;
    } cases[] = {{sim::Variant::Full, 4800, 4800}, {sim::Variant::Reduced, 1200, 1200}, {sim::Variant::Reduced48, 1200, 4800}};
    for (const auto& c : cases) {
        sim::SimConfig cfg = test::steppedConfig();
        cfg.variant = c.variant;
        test::UnitRig rig(cfg);
        ASSERT_TRUE(rig.bringUp());
        // Each count runs over the bring-up's 100 ms.
        rig.regs.SetRegister(kTargetMaster, reg::ClockCountStart, 0);
        rig.unit.elapse(std::chrono::milliseconds(100));
        EXPECT_EQ(rig.regs.QueryCommand(kTargetMaster, SetRegister(reg::ClockCountStop, 0)), c.first);
        rig.regs.WriteUnitPort(96, 16);
        rig.regs.WriteUnitPort(96, 16);
        rig.regs.SetRegister(kTargetMaster, reg::ClockCountStart, 0);
        rig.unit.elapse(std::chrono::milliseconds(100));
        EXPECT_EQ(rig.regs.QueryCommand(kTargetMaster, SetRegister(reg::ClockCountStop, 0)), c.second);
        const auto log = rig.unit.requestLog();
        // select, word, release, select, read.
        const auto& last = log.back();
        EXPECT_TRUE(last.in);
        EXPECT_EQ(last.selected, kTargetMaster);
        EXPECT_EQ(log[log.size() - 2].value, kTargetMaster);
        EXPECT_EQ(log[log.size() - 3].value, kTargetRelease);
    }
    // The probe reading is below 1000 only on a free-referencing preamplifier.
    for (auto referencing : {sim::Referencing::Free, sim::Referencing::Limited}) {
        sim::SimConfig cfg = test::steppedConfig();
        cfg.referencing = referencing;
        test::UnitRig rig(cfg);
        ASSERT_TRUE(rig.bringUp());
        EXPECT_EQ(rig.probe() < 1000, referencing == sim::Referencing::Free);
    }
}

}  // namespace
}  // namespace zorv
