// The simulated unit holds a hand-driven host to the bring-up as the unit's firmware and
// DSPs take it: the slots convert what the routing words wire them to, the clock counts
// the time between its two words, downloads come cut as the loaders take them, and the
// first words come in the arrival's order. Each slip shows in the data and is reported.
#include "sim_recording.h"

#include "hardware/slot_routing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace zorv {
namespace {

using namespace std::chrono_literals;
using test::Recording;
using test::UnitRig;

// True when any protocol error contains what, so a case can match part of a message.
bool reported(const sim::SimUnit& unit, const std::string& what) {
    const auto errors = unit.protocolErrors();
    return std::any_of(errors.begin(), errors.end(), [&](const std::string& e) { return e.find(what) != std::string::npos; });
}

// Joins the unit's protocol errors one per line. An empty result means none, and comparing against
// "" prints them when it fails.
std::string errorsOf(const sim::SimUnit& unit) {
    std::string all;
    for (const auto& e : unit.protocolErrors()) all += e + "\n";
    return all;
}

// The preamplifier channel a packet channel carries: itself when unrouted, -1 for nothing.
int sourceOf(const sim::InputRouting& r, int c) {
    if (!r.routed[static_cast<std::size_t>(c)]) return c;
    int source = -1, terms = 0;
    // Counts the routing terms that feed channel c and keeps the electrode of the last one.
    for (const auto& t : r.terms)
        if (t.channel == c) source = t.electrode, ++terms;
    // -2 marks a channel fed by more than one term.
    return terms == 1 ? source : terms == 0 ? -1 : -2;
}

// Both DSP programs and the start, on a unit that runs its firmware.
void startDsps(UnitRig& rig, bool mode128 = false) {
    std::string status;
    // The 128-channel mode uses the V2 loader files and the 64-channel mode the V1 files, for both
    // the master and the slave DSP.
    ASSERT_TRUE(DownloadDspProgram(rig.usb, rig.file(mode128 ? sim::kMasterV2File : sim::kMasterV1File), kMasterDsp, status));
    ASSERT_TRUE(DownloadDspProgram(rig.usb, rig.file(mode128 ? sim::kSlaveV2File : sim::kSlaveV1File), kSlaveDsp, status));
    rig.usb.VendorWrite(kReqStartDsps, 2, 0, nullptr, 0);
    rig.connected.store(true);
}

// Up to the DSP start, as the arrival sends it; the slot routing is left to the test.
void arriveWithoutRouting(UnitRig& rig, bool mode128 = false) {
    // The arrival's order: open, firmware download, device notices, firmware-ready words, then
    // both DSP programs and their start.
    ASSERT_TRUE(rig.usb.OpenDevice(UnitVendorId, UnitProductId));
    ASSERT_TRUE(rig.usb.DownloadFirmware(rig.file(sim::kFirmwareFile)));
    rig.usb.PumpNotices();
    rig.firmwareReady();
    startDsps(rig, mode128);
}

// A stepped configuration with the given board byte and variant.
sim::SimConfig board(std::uint8_t boardByte, sim::Variant variant = sim::Variant::Full) {
    sim::SimConfig c = test::steppedConfig();
    c.boardByte = boardByte;
    c.variant = variant;
    return c;
}

// ---- slot routing -------------------------------------------------------------------

TEST(SimSlotRouting, PacketChannelsCarryWhatTheRoutingWordsWireThemTo) {
    // The slot a 64-channel mode channel is served by, and the slots' own words.
    const auto slotOf = [](int c) { return static_cast<int>(SelectChannelDspTable(false, false)[static_cast<std::size_t>(c)]); };
    // Returns, for one board revision, the routing words each slot is meant to have.
    const auto own = [](int revision) { return [revision](int s) { return SlotRoutingWords(s, false, revision); }; };
    struct Case {
        const char* name;
        sim::SimConfig config;
        bool mode128;
        std::function<std::vector<std::uint32_t>(int slot)> words;
        std::function<int(int c)> expected;  // the source of packet channel c
    };
    const Case cases[] = {
        {"newer board", board(0x40), false, own(2), [](int c) { return c; }},
        {"older board", board(0x20), false, own(1), [](int c) { return c; }},
        {"reduced variant", board(0x40, sim::Variant::Reduced), false, own(2), [](int c) { return c; }},
        {"128 channels", board(0x40), true, [](int s) { return SlotRoutingWords(s, true, 2); }, [](int c) { return c; }},
        // The older board's words on a newer board start the first DSP's conversions from
        // the wrong place: slots 1..8 convert nothing.
        {"older board's table", board(0x40), false, own(1), [&](int c) { return slotOf(c) <= 8 ? -1 : c; }},
        {"slot 5 left out", board(0x40), false,
         [](int s) { return s == 5 ? std::vector<std::uint32_t>{} : SlotRoutingWords(s, false, 2); },
         [&](int c) { return slotOf(c) == 5 ? -1 : c; }},
        // Slot 4 keeps its frame place but takes slot 3's lines: channels 44..47 carry 40..43.
        {"slot 4 on slot 3's lines", board(0x40), false,
         [](int s) {
             // Copies slot 3's first two words into slot 4's, so slot 4 keeps its frame place but
             // reads slot 3's lines.
             auto w = SlotRoutingWords(s, false, 2);
             if (s == 4) {
                 const auto w3 = SlotRoutingWords(3, false, 2);
                 w[0] = w3[0], w[1] = w3[1];
             }
             return w;
         },
         [&](int c) { return slotOf(c) == 4 ? c - 4 : c; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        UnitRig rig(k.config);
        arriveWithoutRouting(rig, k.mode128);
        // Each slot with words gets them as unreleased commands to its own target; a slot with no
        // words is skipped, as in the "slot 5 left out" case.
        for (int s = 1; s <= 16; ++s) {
            const auto words = k.words(s);
            if (!words.empty()) rig.regs.SendCommandsUnreleased(static_cast<std::uint16_t>(s), words);
        }
        // The closing word to the slave ends the arrival, and the routing is read only after it.
        rig.regs.SendCommand(kTargetSlave, SetRegister(reg::ArrivalDone, 0));
        const sim::InputRouting r = rig.unit.inputRouting();
        // Every packet channel, 64 or 128 of them, must carry the source the case expects.
        for (int c = 0; c < (k.mode128 ? 128 : 64); ++c) EXPECT_EQ(sourceOf(r, c), k.expected(c)) << c;
        EXPECT_EQ(errorsOf(rig.unit), "");
    }
}

// The routing from the two cases above is used for a real stream: slot 5 is left out and slot 4
// takes slot 3's lines.
TEST(SimSlotRouting, TheStreamFollowsTheRouting) {
    UnitRig rig;
    arriveWithoutRouting(rig);
    for (int s = 1; s <= 16; ++s) {
        if (s == 5) continue;
        auto w = SlotRoutingWords(s, false, 2);
        if (s == 4) {
            const auto w3 = SlotRoutingWords(3, false, 2);
            w[0] = w3[0], w[1] = w3[1];
        }
        rig.regs.SendCommandsUnreleased(static_cast<std::uint16_t>(s), w);
    }
    rig.regs.SendCommand(kTargetSlave, SetRegister(reg::ArrivalDone, 0));
    ASSERT_TRUE(rig.startStream(100, 8));
    const Recording r{rig.collect(10)};
    bool live = false, same = true, silent = true;
    for (std::size_t i = 0; i < r.packets() * 3; ++i) {
        // Channel 0 must show data at least once, so the silence of slot 5's channels comes from
        // the routing and not from a dead stream.
        live = live || r.sample64(i, 0) != 0;
        same = same && r.sample64(i, 44) == r.sample64(i, 40);  // slot 4 converts slot 3's electrodes
        for (int c = 24; c < 28; ++c) silent = silent && r.sample64(i, c) == 0;  // slot 5's channels
    }
    EXPECT_TRUE(live);
    EXPECT_TRUE(same);
    EXPECT_TRUE(silent);
    EXPECT_TRUE(rig.stopStream());
}

// Routing words sent after the firmware-ready words but before the DSPs start are reported, and
// slot 1's routing stays all zero.
TEST(SimSlotRouting, RoutingBeforeTheDspsStartIsReported) {
    UnitRig rig;
    ASSERT_TRUE(rig.usb.OpenDevice(UnitVendorId, UnitProductId));
    ASSERT_TRUE(rig.usb.DownloadFirmware(rig.file(sim::kFirmwareFile)));
    rig.usb.PumpNotices();
    rig.firmwareReady();
    rig.regs.SendCommandsUnreleased(1, SlotRoutingWords(1, false, 2));
    rig.protocolErrorsExpected = true;
    EXPECT_TRUE(reported(rig.unit, "command data for slot 1 before the DSPs started")) << errorsOf(rig.unit);
    EXPECT_EQ(rig.unit.slotRouting(1), (std::array<std::uint16_t, 5>{}));
}

// ---- clock count ----------------------------------------------------------------------

TEST(SimClockCount, CountsTheSamplePeriodsOfTheTimeBetweenItsWords) {
    const struct {
        const char* name;
        sim::Variant variant;
        std::optional<std::uint32_t> override;
        bool strobed;  // port 96 <- 16 twice before counting
        std::chrono::milliseconds waited;
        std::uint32_t count;
    } cases[] = {
        {"48 kHz, the bring-up's wait", sim::Variant::Full, {}, false, 100ms, 4800},
        {"48 kHz, half the wait", sim::Variant::Full, {}, false, 50ms, 2400},
        {"48 kHz, no wait", sim::Variant::Full, {}, false, 0ms, 0},
        {"reduced, 12 kHz", sim::Variant::Reduced, {}, false, 100ms, 1200},
        {"reduced 48 before the strobes", sim::Variant::Reduced48, {}, false, 100ms, 1200},
        {"reduced 48 after the strobes", sim::Variant::Reduced48, {}, true, 100ms, 4800},
        {"a clock of 9.99 kHz", sim::Variant::Full, 999u, false, 100ms, 999},
        {"a clock of 9.99 kHz, twice the wait", sim::Variant::Full, 999u, false, 200ms, 1998},
    };
    // The count is the number of sample periods in the simulated wait. At 48 kHz, 100 ms gives
    // 4800; at 12 kHz it gives 1200; a 9.99 kHz clock gives 999 per 100 ms, and so 1998 over 200
    // ms.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        sim::SimConfig cfg = board(0x40, k.variant);
        cfg.clockCount = k.override;
        UnitRig rig(cfg);
        ASSERT_TRUE(rig.bringUp());
        // The Reduced48 variant counts at 12 kHz until port 96 is written with 16 twice, and at 48
        // kHz after.
        if (k.strobed) rig.regs.WriteUnitPort(96, 16), rig.regs.WriteUnitPort(96, 16);
        rig.regs.SetRegister(kTargetMaster, reg::ClockCountStart, 0);
        rig.unit.elapse(k.waited);
        EXPECT_EQ(rig.regs.QueryCommand(kTargetMaster, SetRegister(reg::ClockCountStop, 0)), k.count);
        EXPECT_EQ(errorsOf(rig.unit), "");
    }
}

// At 48 kHz, a real 20 ms wait is at least 960 counts. The check is only a lower bound because
// real sleeps can run over.
TEST(SimClockCount, TheRealTimeClockCountsTheRealWait) {
    sim::SimConfig cfg;
    cfg.clock = sim::ClockMode::RealTime;
    UnitRig rig(cfg);
    ASSERT_TRUE(rig.bringUp());
    rig.regs.SetRegister(kTargetMaster, reg::ClockCountStart, 0);
    std::this_thread::sleep_for(20ms);
    EXPECT_GE(rig.regs.QueryCommand(kTargetMaster, SetRegister(reg::ClockCountStop, 0)), 960u);
}

// Each start serves one stop: a second stop without a new start returns 0 and is reported.
TEST(SimClockCount, AStopWithoutAStartCountsNothingAndIsReported) {
    UnitRig rig;
    ASSERT_TRUE(rig.bringUp());
    rig.regs.SetRegister(kTargetMaster, reg::ClockCountStart, 0);
    rig.unit.elapse(100ms);
    EXPECT_EQ(rig.regs.QueryCommand(kTargetMaster, SetRegister(reg::ClockCountStop, 0)), 4800u);
    EXPECT_EQ(errorsOf(rig.unit), "");
    // The start is used up by its stop.
    rig.unit.elapse(100ms);
    EXPECT_EQ(rig.regs.QueryCommand(kTargetMaster, SetRegister(reg::ClockCountStop, 0)), 0u);
    rig.protocolErrorsExpected = true;
    EXPECT_TRUE(reported(rig.unit, "clock count stopped (register 0x19) without a start (0x18)")) << errorsOf(rig.unit);
}

// ---- preamplifier probe ---------------------------------------------------------------

TEST(SimPreampProbe, TheReadingFollowsTheStateTheProbeSetUp) {
    // Whether each preamplifier then reads as free-referencing (below 1000).
    const struct {
        // skip names the probe step to leave out; "" leaves out none.
        const char* skip;
        bool freeReadsFree, limitedReadsFree;
    } cases[] = {
        {"", true, false},
        {"ground", false, false},   // the electrode stays on the input
        {"gain", true, true},       // the start gain shrinks the electrode below the mark
        {"filter", false, false},   // unfiltered, the amplifier's offset swamps it
        {"trigger", true, true},    // no channel named: nothing read
        {"settle", false, false},   // the highpass still swinging
        {"window", true, true},     // read before anything was gathered
    };
    // Every skipped step runs on both preamplifier kinds, and a reading below 1000 counts as
    // free-referencing.
    for (const auto& k : cases) {
        for (auto referencing : {sim::Referencing::Free, sim::Referencing::Limited}) {
            const bool free = referencing == sim::Referencing::Free;
            SCOPED_TRACE(std::string(k.skip) + (free ? ", free" : ", limited"));
            sim::SimConfig cfg = test::steppedConfig();
            cfg.referencing = referencing;
            UnitRig rig(cfg);
            ASSERT_TRUE(rig.bringUp());
            EXPECT_EQ(rig.probe(k.skip) < 1000, free ? k.freeReadsFree : k.limitedReadsFree);
            EXPECT_EQ(errorsOf(rig.unit), "");
        }
    }
    // A reading without its start reads nothing and is reported.
    UnitRig rig;
    ASSERT_TRUE(rig.bringUp());
    EXPECT_EQ(rig.probe("start"), 0u);
    rig.protocolErrorsExpected = true;
    EXPECT_TRUE(reported(rig.unit, "preamplifier reading (register 0x22) without its start (0x21)")) << errorsOf(rig.unit);
}

// ---- downloads ------------------------------------------------------------------------

TEST(SimDownloadCut, ControllerWritesComeInSixtyFourByteChunksOfEachRun) {
    // While the controller's CPU is held, each run of writes must come as 64-byte chunks, and only
    // the last chunk may be shorter. A short write ends its run, and a run crossing a 4096-byte
    // boundary (0x0FC0 + 64 = 0x1000) goes on as the next run.
    const struct {
        const char* name;
        std::vector<std::pair<std::uint16_t, std::uint32_t>> writes;  // address, length
        bool slip;
    } cases[] = {
        {"64, 64, 2", {{0x100, 64}, {0x140, 64}, {0x180, 2}}, false},
        {"a short write ends its run", {{0x100, 64}, {0x140, 2}, {0x300, 64}, {0x340, 10}}, false},
        {"a run past 4,096 bytes goes on as the next run", {{0x0FC0, 64}, {0x1000, 64}}, false},
        {"short first", {{0x100, 2}, {0x102, 64}, {0x142, 64}}, true},
        {"one record per write", {{0x100, 16}, {0x110, 16}, {0x120, 16}}, true},
        {"empty write", {{0x100, 0}}, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        UnitRig rig;
        ASSERT_TRUE(rig.usb.OpenDevice(UnitVendorId, UnitProductId));
        const std::uint8_t hold = 1, run = 0;
        // Each write sends the first length bytes of this 64-byte buffer.
        const std::vector<std::uint8_t> bytes(64, 0x5A);
        // The CPU is held before the writes and set running after them, as in a firmware download.
        rig.usb.VendorWrite(kReqWriteInternal, kCpuControlAddress, 0, &hold, 1);
        for (const auto& [address, length] : k.writes) rig.usb.VendorWrite(kReqWriteInternal, address, 0, bytes.data(), length);
        rig.usb.VendorWrite(kReqWriteInternal, kCpuControlAddress, 0, &run, 1);
        rig.protocolErrorsExpected = k.slip;
        // Errors appear exactly in the cases marked as slips.
        EXPECT_EQ(rig.unit.protocolErrors().empty(), !k.slip) << errorsOf(rig.unit);
    }
}

TEST(SimDownloadCut, DspProgramsComeInTheBootKernelsPieces) {
    const std::string file = sim::MakeDspLoader(true, false);
    std::vector<LoaderPiece> split;
    ASSERT_TRUE(SplitDspLoader(file, split));
    std::vector<std::size_t> host;
    for (const LoaderPiece& p : split) host.push_back(p.length);
    // Splits piece at into first bytes and the rest. For example, cut(0, 768) turns the 1536-byte
    // kernel into 768 + 768.
    const auto cut = [&](std::size_t at, std::size_t first) {
        auto v = host;
        // The insert reads v[at] before the next line overwrites it, so the rest is computed from
        // the full length.
        v.insert(v.begin() + static_cast<long>(at) + 1, v[at] - first);
        v[at] = first;
        return v;
    };
    const struct {
        const char* name;
        std::vector<std::size_t> lengths;
        const char* error;
    } cases[] = {
        {"as the bring-up cuts it", host, nullptr},
        {"the kernel in two", cut(0, 768), "request 1 carried 768 bytes where the boot kernel takes 1536"},
        {"a header in two", cut(1, 4), "request 2 carried 4 bytes where the boot kernel takes 12"},
        {"the whole file at once", {file.size()}, "request 1 carried"},
        {"the rest in two", cut(host.size() - 1, 10), "carried 10 bytes where the boot kernel takes 64"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        UnitRig rig;
        ASSERT_TRUE(rig.usb.OpenDevice(UnitVendorId, UnitProductId));
        ASSERT_TRUE(rig.usb.DownloadFirmware(rig.file(sim::kFirmwareFile)));
        rig.usb.PumpNotices();
        rig.firmwareReady();
        // The pieces go as command requests to the selected master DSP, and then the target is
        // released.
        rig.usb.VendorWrite(kReqSelectTarget, kMasterDsp, 0, nullptr, 0);
        std::size_t at = 0;
        for (std::size_t n : k.lengths) {
            rig.usb.VendorWrite(kReqCommand, 0, 0, reinterpret_cast<const std::uint8_t*>(file.data() + at), static_cast<std::uint32_t>(n));
            at += n;
        }
        rig.usb.VendorWrite(kReqSelectTarget, kTargetRelease, 0, nullptr, 0);
        // Together the lengths must cover the whole file, or a case would hide a short download.
        ASSERT_EQ(at, file.size());
        rig.protocolErrorsExpected = k.error != nullptr;
        if (k.error) {
            EXPECT_TRUE(reported(rig.unit, k.error)) << errorsOf(rig.unit);
            // Only the first wrong piece is reported, so each slip yields a single error.
            EXPECT_EQ(rig.unit.protocolErrors().size(), 1u) << errorsOf(rig.unit);
        } else {
            EXPECT_EQ(errorsOf(rig.unit), "");
        }
    }
}

// ---- order of the first words, bus words, the tracker board's answer time -------------

TEST(SimArrivalOrder, WordsOutOfTheBringUpsOrderAreReported) {
    const struct {
        const char* name;
        std::uint8_t boardByte;
        std::function<void(UnitRig&)> slip;
        const char* error;
    } cases[] = {
        {"0xC2 before 0",
         0x40,
         [](UnitRig& rig) {
             // Firmware-ready word 0xC2 sent before 0.
             rig.usb.VendorWrite(kReqFirmwareReady, 0xC2, 0, nullptr, 0);
             rig.usb.VendorWrite(kReqFirmwareReady, 0, 0, nullptr, 0);
         },
         "firmware-ready request 0xB0 value 0xC2 out of order"},
        {"no firmware-ready words", 0x40, [](UnitRig& rig) { rig.regs.ReadBoardByte(); },
         "request before the firmware-ready requests"},
        {"master word before the closing word", 0x40,
         [](UnitRig& rig) {
             rig.firmwareReady();
             startDsps(rig);
             // A master register write before the slave's closing word.
             rig.regs.SetRegister(kTargetMaster, reg::Streaming, 0);
         },
         "before the arrival's closing word 0x80070000"},
        {"closing word to the master", 0x40,
         [](UnitRig& rig) {
             rig.firmwareReady();
             startDsps(rig);
             rig.regs.SendCommand(kTargetMaster, SetRegister(reg::ArrivalDone, 0));
         },
         "closing word as command word 80070000 to target 17"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        UnitRig rig(board(k.boardByte));
        ASSERT_TRUE(rig.usb.OpenDevice(UnitVendorId, UnitProductId));
        ASSERT_TRUE(rig.usb.DownloadFirmware(rig.file(sim::kFirmwareFile)));
        rig.usb.PumpNotices();
        // Each slip comes right after the firmware download. The first two cases send no
        // firmware-ready words before it; the last two send them and start the DSPs.
        k.slip(rig);
        rig.protocolErrorsExpected = true;
        EXPECT_TRUE(reported(rig.unit, k.error)) << errorsOf(rig.unit);
    }
}

TEST(SimArrivalOrder, InitialisationWordsThatDoNotFitTheUnitAreReported) {
    const struct {
        const char* name;
        std::uint8_t boardByte;
        std::function<void(UnitRegisters&)> slip;
        const char* error;
    } cases[] = {
        {"bus read from the slave", 0x40,
         [](UnitRegisters& r) { r.SendCommand(kTargetSlave, CommandWord(kClassBusRead, 2, 0)); },
         "peripheral bus command word 82020000 to target 0, not the master"},
        {"clock count before 0x14 on a board that needs it", 0x46,
         [](UnitRegisters& r) { r.SetRegister(kTargetMaster, reg::ClockCountStart, 0); },
         "clock count started before the board's initialisation word 0x14"},
        {"0x14 to a board that does not take it", 0x40,
         [](UnitRegisters& r) { r.SetRegister(kTargetMaster, reg::BoardInit, 0); },
         "board initialisation word 0x14 to a board that does not take it"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        UnitRig rig(board(k.boardByte));
        ASSERT_TRUE(rig.bringUp());
        // A clean bring-up reports nothing, so the error must come from the slip.
        EXPECT_EQ(errorsOf(rig.unit), "");
        k.slip(rig.regs);
        rig.protocolErrorsExpected = true;
        EXPECT_TRUE(reported(rig.unit, k.error)) << errorsOf(rig.unit);
    }
    // Board 0x46 with its word in place counts without a complaint.
    UnitRig rig(board(0x46));
    ASSERT_TRUE(rig.bringUp());
    // On board 0x46, BoardInit before the clock count lets the count run normally: 4800 over 100
    // ms.
    rig.regs.SetRegister(kTargetMaster, reg::BoardInit, 0);
    rig.regs.SetRegister(kTargetMaster, reg::ClockCountStart, 0);
    rig.unit.elapse(100ms);
    EXPECT_EQ(rig.regs.QueryCommand(kTargetMaster, SetRegister(reg::ClockCountStop, 0)), 4800u);
    EXPECT_EQ(errorsOf(rig.unit), "");
}

TEST(SimTrackerBoard, AnswersOnlyAfterItsTime) {
    UnitRig rig;
    ASSERT_TRUE(rig.bringUp());
    const auto readText = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>(rig.regs.PortRead(15));
        return s;
    };
    // Writing to port 15 asks for one of two texts. Text 0 is ready after 100 ms, text 1 after 10
    // ms.
    rig.regs.PortWrite(15, 0);
    rig.unit.elapse(100ms);
    EXPECT_EQ(readText(20), "2SPOT TRK V 3.1     ");
    rig.regs.PortWrite(15, 1);
    rig.unit.elapse(10ms);
    EXPECT_EQ(readText(14), "PAL 625 LINE t");
    EXPECT_EQ(errorsOf(rig.unit), "");

    // Read at once, the board has nothing yet; once its time is up, the whole text.
    rig.regs.PortWrite(15, 0);
    rig.unit.elapse(99ms);
    // At 99 ms the board has nothing yet: the read returns 0 without using up a character, and it
    // is the one error reported.
    EXPECT_EQ(rig.regs.PortRead(15), 0);
    rig.unit.elapse(1ms);
    // Once its time is up, the whole 20-character text reads in full.
    EXPECT_EQ(readText(20), "2SPOT TRK V 3.1     ");
    rig.protocolErrorsExpected = true;
    EXPECT_EQ(rig.unit.protocolErrors().size(), 1u) << errorsOf(rig.unit);
    EXPECT_TRUE(reported(rig.unit, "tracker board read before it answered")) << errorsOf(rig.unit);
}

}  // namespace
}  // namespace zorv
