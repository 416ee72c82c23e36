// The unit's bring-up on the simulated unit: arrival, downloads, slot routing and the
// hardware initialisation, checked against what the unit received.
#include "hardware/unit_rig.h"
#include "support/station_fixture.h"

#include <cstdio>

namespace zorv {
namespace {

using test::steppedSim;
using test::StationFixture;

// One line per request, in the unit's terms; the DSP programs' data stages (before the
// DSPs are started) are left out.
std::vector<std::string> describe(const std::vector<sim::LoggedRequest>& log, bool started = true) {
    // Turns each logged request into a short line: ready, board, select, bus word or read, port
    // write, DSP start, or else the request code.
    std::vector<std::string> out;
    char buf[48];
    // A log that opens with request 0xA0 is treated as not yet started, so bus words stay hidden
    // until an 0xB7 start.
    if (!log.empty() && log.front().request == 0xA0) started = false;
    for (const auto& r : log) {
        switch (r.request) {
        case 0xB0: std::snprintf(buf, sizeof buf, "ready %u", r.value); break;
        case 0xB3: std::snprintf(buf, sizeof buf, "board"); break;
        case 0xB4: std::snprintf(buf, sizeof buf, "sel %u", r.value); break;
        case 0xB5:
            if (r.in) {
                std::snprintf(buf, sizeof buf, "read");
            } else if (r.data.size() == 4 && (started || (r.selected != 0 && r.selected != 17))) {
                std::snprintf(buf, sizeof buf, "%08X", test::le32(r.data.data()));
            } else {
                // Bus writes that are neither shown words nor reads add no line.
                continue;
            }
            break;
        case 0xB6: std::snprintf(buf, sizeof buf, "port %u %u", r.value, r.data.empty() ? 0 : r.data[0]); break;
        case 0xB7:
            std::snprintf(buf, sizeof buf, "start %u", r.value);
            // Every bus word after the start request is shown.
            started = true;
            break;
        default: std::snprintf(buf, sizeof buf, "req %02X", r.request); break;
        }
        out.emplace_back(buf);
    }
    return out;
}

// Returns the lines from the first occurrence of first onward, or nothing if it never occurs.
std::vector<std::string> from(const std::vector<std::string>& lines, const std::string& first) {
    auto it = std::find(lines.begin(), lines.end(), first);
    return {it, lines.end()};
}

// The line describe prints for a class-0x80 set of reg to value, as eight upper-case hex digits.
std::string word(unsigned reg, unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", SetRegister(reg, value));
    return buf;
}

// Compares the whole arrival, from the first firmware-ready request to the closing word, with the
// exact request order.
TEST(UnitBringUp, LoaderFirmwareDspsAndRoutingInProtocolOrder) {
    StationFixture f;
    ASSERT_TRUE(f.arrive());
    // Loader text comes first, then disconnected as the loader leaves for the firmware, then
    // connected on re-arrival.
    EXPECT_EQ(f.view.status, (std::vector<std::string>{kStatusLoader, kStatusDisconnected, kStatusConnected}));
    EXPECT_EQ(f.unit().USBDeviceName, sim::kAcquisitionName);
    EXPECT_FALSE(f.unit().HardwareInitialised.load());
    EXPECT_TRUE(f.device.dspsStarted());
    EXPECT_EQ(f.unit().DownloadStatus(), "DSP download successful.");

    // Cutting at the first firmware-ready request leaves out the loader's firmware download.
    const auto got = from(describe(f.device.requestLog()), "ready 0");
    // Ready 0 and 194 (0xC2), then selects of 17 and 0 around the hidden DSP downloads, the DSP
    // start, two port-48 strobes and the board byte read.
    std::vector<std::string> want = {"ready 0", "ready 194", "sel 17", "sel 255", "sel 0", "sel 255", "start 2",
                                     "port 48 16", "port 48 32", "board"};
    // Board byte 0x40: revision 2.
    const unsigned r6[16] = {0x0000, 0x0402, 0x0800, 0x0C00, 0x1000, 0x1400, 0x1800, 0x1C00,
                             0x0000, 0x0400, 0x0800, 0x0C00, 0x1000, 0x1400, 0x1800, 0x1C02};
    // Registers 4 and 5 carry the same four nibble patterns and alternate with zeros in groups of
    // four slots.
    const unsigned r4[16] = {0, 0, 0, 0, 0x0F00, 0xF000, 0x000F, 0x00F0, 0, 0, 0, 0, 0x0F00, 0xF000, 0x000F, 0x00F0};
    const unsigned r5[16] = {0x0F00, 0xF000, 0x000F, 0x00F0, 0, 0, 0, 0, 0x0F00, 0xF000, 0x000F, 0x00F0, 0, 0, 0, 0};
    // Each of slots 1 to 16 is selected and then gets registers 4, 5 and 6 in that order.
    for (int s = 0; s < 16; ++s) {
        want.push_back("sel " + std::to_string(s + 1));
        want.push_back(word(4, r4[s]));
        want.push_back(word(5, r5[s]));
        want.push_back(word(6, r6[s]));
    }
    // Target 0 receives the arrival's closing word before the release to 255.
    for (const char* w : {"sel 0", "80070000", "sel 255"}) want.emplace_back(w);
    EXPECT_EQ(got, want);
    EXPECT_TRUE(f.device.protocolErrors().empty());

    // A second arrival notice while connected changes nothing.
    f.unit().HardwareArrived();
    // The request count from the first ready request on is unchanged, so no second bring-up ran.
    EXPECT_EQ(from(describe(f.device.requestLog()), "ready 0").size(), want.size());
}

// Runs initialisation on an arrived unit, then checks its requests, waits, view and resulting
// setup.
TEST(UnitBringUp, InitialisationMeasuresProbesConfiguresAndProgramsEveryChannel) {
    StationFixture f;
    ASSERT_TRUE(f.arrive());
    // Clearing the log makes it start with the initialisation's own requests.
    f.device.clearLog();
    ASSERT_TRUE(f.unit().InitHardware());
    EXPECT_TRUE(f.unit().HardwareInitialised.load());
    // One startup timer stop and one panel showing, hidden again by the end, with no prompt.
    EXPECT_EQ(f.view.timerStops, 1);
    EXPECT_EQ(f.view.panelShown, 1);
    EXPECT_FALSE(f.view.panel);
    EXPECT_TRUE(f.prompt.shown.empty());

    auto got = describe(f.device.requestLog());
    // Up to the clock divider: board byte, streaming off, port 96 strobes, clock count.
    const std::vector<std::string> head = {"board", "sel 17", word(0x10, 0), "sel 255", "port 96 16", "port 96 32",
                                           "sel 17", word(0x18, 0), "sel 255", "sel 17", word(0x19, 0), "sel 255",
                                           "sel 17", "read", "sel 17", word(0x1B, 0), "sel 255", "sel 0",
                                           word(0x1B, 0), "sel 255"};
    ASSERT_GE(got.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + static_cast<long>(head.size())), head);
    // The probe grounds channel 4 and makes it the trigger channel before asking.
    const auto probe = from(got, word(0x02, 0x1000u + f.unit().Channels().position(4)));
    ASSERT_GE(probe.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(probe.begin(), probe.begin() + 8),
              (std::vector<std::string>{word(0x02, 0x1000u + f.unit().Channels().position(4)), "sel 255", "sel 17",
                                        word(0x21, 0), "sel 255", "sel 17", word(0x22, 0), "sel 255"}));
    // At least 1220 ms of waits were asked for, so none of them was left out.
    EXPECT_GE(f.sleep.total, 100 + 1000 + 10 + 100 + 10);  // clock, probe, tracker id and geometry

    // A full unit on a free-referencing preamplifier, with a stimulator and a tracker board of
    // type 4.
    EXPECT_EQ(f.unit().dspSampleRate.load(), 48000);
    EXPECT_EQ(f.ctx().dspSampleRate, 48000.0);
    EXPECT_FALSE(f.unit().ReducedModel.load() || f.unit().ReducedModel48.load());
    EXPECT_EQ(f.s().FreeReferencing, 1);
    EXPECT_TRUE(f.ctx().referencingKnown);
    EXPECT_TRUE(f.unit().StimulatorPresent());
    EXPECT_EQ(f.s().stim_version, 1);
    EXPECT_EQ(f.ctx().trackerBoardType, 4);
    EXPECT_EQ(f.unit().Tracker().identity.text, "2SPOT TRK V 3.1     ");
    // The probe's settings of channel 4 are gone with the reload; every channel carries
    // its own gain, which the unit applied to the channel it names.
    EXPECT_EQ(f.s().gain_ch[4], f.s().gain_ch[5]);
    // One channel's new gain, once programmed, must reach that channel, with every channel still
    // matching the setup.
    f.s().gain_ch[9] = 700;
    f.unit().programmer().ProgramGain(9);
    for (int c = 0; c < 64; ++c) EXPECT_EQ(f.device.channelGain(c), static_cast<std::int32_t>(f.s().gain_ch[static_cast<std::size_t>(c)])) << c;
    // Initialisation leaves a last setup file in the user folder.
    EXPECT_TRUE(std::filesystem::exists(f.dir / "user" / "last.set"));
    EXPECT_TRUE(f.device.protocolErrors().empty());
    EXPECT_EQ(f.view.percents.back(), 100);

    // Once initialised, later calls return at once.
    f.device.clearLog();
    // A second call finds the unit initialised and sends no request.
    EXPECT_TRUE(f.unit().InitHardware());
    EXPECT_TRUE(f.device.requestLog().empty());
}

// Per case: the simulated clock count, the user's forced preamplifier type, and what the host must
// end with, including register 0x1B's divider and whether the probe ran.
struct VariantCase {
    const char* name;
    sim::Variant variant;
    sim::Referencing referencing;
    std::optional<std::uint32_t> clockCount;
    std::optional<std::uint32_t> preamptype;
    int rate;
    bool reduced, reduced48;
    std::uint16_t divider;
    std::uint16_t freeReferencing;
    bool probed;
};

// Reduced units skip the probe and keep limited referencing unless free is forced. A forced type
// overrides what the probe finds, and counts of 999 and 2999 give 6 and 24 kHz.
TEST(UnitBringUp, EachVariantAndReferencingKind) {
    const VariantCase cases[] = {
        {"full, free", sim::Variant::Full, sim::Referencing::Free, {}, {}, 48000, false, false, 0, 1, true},
        {"full, limited", sim::Variant::Full, sim::Referencing::Limited, {}, {}, 48000, false, false, 0, 0, true},
        {"forced limited", sim::Variant::Full, sim::Referencing::Free, {}, 2u, 48000, false, false, 0, 0, true},
        {"forced free", sim::Variant::Full, sim::Referencing::Limited, {}, 1u, 48000, false, false, 0, 1, true},
        {"reduced", sim::Variant::Reduced, sim::Referencing::Free, {}, {}, 12000, true, false, 3, 0, false},
        {"reduced 48", sim::Variant::Reduced48, sim::Referencing::Free, {}, {}, 48000, false, true, 0, 0, false},
        {"reduced, forced free", sim::Variant::Reduced, sim::Referencing::Free, {}, 1u, 12000, true, false, 3, 1, false},
        {"6 kHz clock", sim::Variant::Full, sim::Referencing::Free, 999u, {}, 6000, false, false, 7, 1, true},
        {"24 kHz clock", sim::Variant::Full, sim::Referencing::Free, 2999u, {}, 24000, false, false, 0, 1, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto cfg = steppedSim(k.variant, k.referencing);
        cfg.clockCount = k.clockCount;
        StationFixture f(cfg);
        // The user's choice of preamplifier, as the options dialog stores it with the setup.
        if (k.preamptype) f.s().preamptype = static_cast<std::uint16_t>(*k.preamptype);
        // A last setup with settings a reduced unit cannot keep.
        f.s().default_filtresp_hp = 1;
        // 7000 and 8000 Hz exceed the 6000 Hz these reduced cases keep.
        f.s().default_filtfreq2_hp = 7000;
        f.s().default_filtfreq1_lp = 8000;
        f.s().filter_ch[0] = 0;
        // Channel 1 has filter 5 with response 1 at 300 Hz, which the reduced 48 kHz unit turns
        // into a bandpass.
        f.s().filter_ch[1] = 5, f.s().filtresp_ch[1] = 1, f.s().filtfreq1_ch[1] = 300;
        // Saved before arrival, so initialisation reloads these settings under the unit's limits.
        ASSERT_TRUE(SaveLastSetup(f.ctx()));
        ASSERT_TRUE(f.arrive());
        ASSERT_TRUE(f.unit().InitHardware());

        EXPECT_EQ(f.unit().dspSampleRate.load(), k.rate);
        EXPECT_EQ(f.unit().ReducedModel.load(), k.reduced);
        EXPECT_EQ(f.unit().ReducedModel48.load(), k.reduced48);
        // The divider is written to both targets 17 and 0.
        EXPECT_EQ(f.device.registerValue(17, 0x1B), k.divider);
        EXPECT_EQ(f.device.registerValue(0, 0x1B), k.divider);
        EXPECT_EQ(f.s().FreeReferencing, k.freeReferencing);
        const auto lines = describe(f.device.requestLog());
        // The probe ran exactly when its reading word 0x22 appears in the log.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), word(0x22, 0)) > 0, k.probed);

        const bool anyReduced = k.reduced || k.reduced48;
        // Either reduced variant takes the reduced channel table.
        EXPECT_EQ(f.unit().Channels().dsp, SelectChannelDspTable(false, anyReduced));
        // The limits survive the reload of the last setup.
        EXPECT_EQ(f.s().default_filtfreq2_hp, anyReduced ? 6000 : 7000);
        EXPECT_EQ(f.s().default_filtfreq1_lp, anyReduced ? 6000 : 8000);
        // Only the reduced 48 kHz unit turns response 1 into 2 and channel 0's filter 0 into 5.
        EXPECT_EQ(f.s().default_filtresp_hp, k.reduced48 ? 2 : 1);
        EXPECT_EQ(f.s().filter_ch[0], k.reduced48 ? 5 : 0);
        if (k.reduced48) {
            EXPECT_EQ(f.s().filtresp_ch[0], 0);
            EXPECT_EQ(f.s().filtkind_ch[0], 1);
            EXPECT_EQ(f.s().filtfreq1_ch[0], 6000);
            EXPECT_EQ(f.s().filtresp_ch[1], 2);  // a custom highpass becomes a bandpass
            EXPECT_EQ(f.s().filtfreq2_ch[1], 6000);
        }
        // Every channel ends with gain 10000 in every variant.
        for (int c = 0; c < 64; ++c) EXPECT_EQ(f.device.channelGain(c), 10000) << c;
        EXPECT_TRUE(f.device.protocolErrors().empty());
    }
}

// The second fixture, a full unit in the same program, must not inherit the first one's reduced
// tables.
TEST(UnitBringUp, FullUnitAfterAReducedOneGetsTheFullTables) {
    StationFixture reduced(steppedSim(sim::Variant::Reduced));
    ASSERT_TRUE(reduced.arrive() && reduced.unit().InitHardware());
    ASSERT_TRUE(reduced.unit().Channels().reduced);
    // The same program meets a full unit: a fresh initialisation restores the full tables.
    StationFixture full;
    ASSERT_TRUE(full.arrive() && full.unit().InitHardware());
    EXPECT_FALSE(full.unit().Channels().reduced);
    // Channel 0's position is the 64-channel one from the position table.
    EXPECT_EQ(full.unit().Channels().position(0), ChannelPositionTable().position(ChannelMode::Channels64, 0));
}

// Board 0x20 is revision 1 and 0x46 is revision 2 (the top three bits). The revision changes slot
// routing, and only 0x46 gets initialisation word 0x14.
TEST(UnitBringUp, OlderBoardsAndBoard46) {
    for (std::uint8_t board : {std::uint8_t{0x20}, std::uint8_t{0x46}}) {
        auto cfg = steppedSim();
        cfg.boardByte = board;
        StationFixture f(cfg);
        ASSERT_TRUE(f.arrive());
        const int revision = board >> 5;
        // Revision 2 sets bit 1 of slot 2's third routing entry and clears it on slot 7's.
        EXPECT_EQ(f.device.slotRouting(2)[2], revision < 2 ? 0x0400 : 0x0402);
        EXPECT_EQ(f.device.slotRouting(7)[2], revision < 2 ? 0x1802 : 0x1800);
        f.device.clearLog();
        ASSERT_TRUE(f.unit().InitHardware());
        const auto lines = describe(f.device.requestLog());
        EXPECT_EQ(std::count(lines.begin(), lines.end(), word(0x14, 0)), board == 0x46 ? 1 : 0);
    }
}

// The 128-channel choice is saved before arrival, so bring-up already runs in that mode.
TEST(UnitBringUp, HundredAndTwentyEightChannels) {
    StationFixture f;
    f.s().mode128channels = 1;
    ASSERT_TRUE(SaveLastSetup(f.ctx()));
    ASSERT_TRUE(f.arrive());
    EXPECT_TRUE(f.device.mode128());
    EXPECT_EQ(f.s().ChannelCount, 128u);
    EXPECT_EQ(f.s().rawRate, 1);
    EXPECT_EQ(f.unit().LoadedChannelCount(), 128u);
    // Port 48 gets 16 then 48, where the 64-channel bring-up writes 16 then 32.
    EXPECT_EQ(f.device.unitPortWrites(48), (std::vector<std::uint8_t>{16, 48}));
    EXPECT_EQ(f.device.slotRouting(1), (std::array<std::uint16_t, 5>{0, 0, 0x0000, 0x0000, 0xFF00}));
    EXPECT_EQ(f.device.slotRouting(2), (std::array<std::uint16_t, 5>{0, 0, 0x0402, 0x0000, 0x00FF}));
    EXPECT_EQ(f.device.slotRouting(16), (std::array<std::uint16_t, 5>{0x00FF, 0, 0x1C02, 0, 0}));
    ASSERT_TRUE(f.unit().InitHardware());
    EXPECT_EQ(f.s().ChannelCount, 128u);
    // All 128 channels are programmed, not just the first 64.
    for (int c = 0; c < 128; ++c) EXPECT_EQ(f.device.channelGain(c), 10000) << c;
    EXPECT_TRUE(f.device.protocolErrors().empty());
}

// Unplugging clears the connected and initialised flags, the device name and the loaded channel
// count. Plugging in again repeats the whole arrival, but not the initialisation.
TEST(UnitBringUp, RemovalAndReArrival) {
    StationFixture f;
    ASSERT_TRUE(f.arrive() && f.unit().InitHardware());
    f.view.status.clear();
    f.device.unplug();
    f.unit().PumpNotices();
    EXPECT_EQ(f.view.status, std::vector<std::string>{kStatusDisconnected});
    EXPECT_FALSE(f.unit().HardwareConnected.load());
    EXPECT_FALSE(f.unit().HardwareInitialised.load());
    EXPECT_EQ(f.unit().USBDeviceName, "");
    EXPECT_EQ(f.unit().LoadedChannelCount(), std::nullopt);

    f.device.plug();
    f.unit().PumpNotices();
    EXPECT_EQ(f.view.status, (std::vector<std::string>{kStatusDisconnected, kStatusLoader, kStatusDisconnected,
                                                        kStatusConnected}));
    EXPECT_TRUE(f.unit().HardwareConnected.load());
    EXPECT_FALSE(f.unit().HardwareInitialised.load());
    EXPECT_TRUE(f.unit().InitHardware());
    // The panel shows again for the second initialisation.
    EXPECT_EQ(f.view.panelShown, 2);
}

// Without the firmware image the unit keeps its loader name, and the status names the missing
// file.
TEST(UnitBringUp, MissingFirmwareStaysInTheLoader) {
    StationFixture f;
    std::filesystem::remove(f.prog(sim::kFirmwareFile));
    EXPECT_FALSE(f.arrive());
    EXPECT_EQ(f.view.status, std::vector<std::string>{kStatusLoader});
    EXPECT_EQ(f.unit().USBDeviceName, "ZorvUSBLdr");
    EXPECT_FALSE(f.device.firmwareRunning());
    EXPECT_EQ(f.unit().DownloadStatus(), "Can't open hex file: " + f.prog(sim::kFirmwareFile).string() + ".");
}

// The firmware runs, but the missing slave DSP program stops the arrival before the DSP start
// request.
TEST(UnitBringUp, FailedDspDownloadLeavesTheUnitUnconnected) {
    StationFixture f;
    std::filesystem::remove(f.prog(sim::kSlaveV1File));
    EXPECT_FALSE(f.arrive());
    EXPECT_TRUE(f.device.firmwareRunning());
    EXPECT_FALSE(f.device.dspsStarted());
    const std::string why = "Can't open DSP ldr file: " + f.prog(sim::kSlaveV1File).string() + ", error code = 2.";
    EXPECT_EQ(f.unit().DownloadStatus(), why);
    EXPECT_EQ(f.view.status.back(), why);
    const auto lines = describe(f.device.requestLog());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "start 2"), 0);

    // The initialisation then asks for the unit instead of blaming the preamplifier.
    f.prompt.answers = {MsgResult::Cancel};
    // Since the unit never counted as connected, initialisation asks for it with the not-connected
    // prompt, and Cancel ends there.
    EXPECT_FALSE(f.unit().InitHardware());
    ASSERT_EQ(f.prompt.shown.size(), 1u);
    EXPECT_EQ(f.prompt.shown[0].text, kNotConnectedText);
}

// Each Retry repeats the same Retry/Cancel question; the third answer, Cancel, ends it without the
// status panel.
TEST(UnitInit, NotConnectedAsksAgainUntilCancelled) {
    auto cfg = steppedSim();
    cfg.pluggedIn = false;
    StationFixture f(cfg);
    EXPECT_FALSE(f.arrive());
    f.prompt.answers = {MsgResult::Retry, MsgResult::Retry, MsgResult::Cancel};
    EXPECT_FALSE(f.unit().InitHardware());
    ASSERT_EQ(f.prompt.shown.size(), 3u);
    EXPECT_EQ(f.prompt.shown[0].caption, "Error");
    EXPECT_EQ(f.prompt.shown[0].text, "ZorvUSB hardware not connected.");
    EXPECT_EQ(f.prompt.shown[0].buttons, MsgButtons::RetryCancel);
    EXPECT_EQ(f.view.panelShown, 0);
}

// The plug notices are taken up when Retry is answered, so the second attempt finds the unit.
TEST(UnitInit, UnitPluggedInDuringTheQuestionIsTakenOnRetry) {
    auto cfg = steppedSim();
    cfg.pluggedIn = false;
    StationFixture f(cfg);
    EXPECT_FALSE(f.arrive());
    f.device.plug();  // its notices wait for the main thread
    f.prompt.answers = {MsgResult::Retry};
    EXPECT_TRUE(f.unit().InitHardware());
    EXPECT_EQ(f.prompt.shown.size(), 1u);
}

// A missing preamplifier stops initialisation with an error prompt and leaves the panel hidden.
TEST(UnitInit, NoPreampAbortsWithTheHardwareMessage) {
    auto cfg = steppedSim();
    cfg.preampConnected = false;
    StationFixture f(cfg);
    ASSERT_TRUE(f.arrive());
    EXPECT_FALSE(f.unit().InitHardware());
    ASSERT_EQ(f.prompt.shown.size(), 1u);
    EXPECT_EQ(f.prompt.shown[0].caption, "ZorvUSB hardware problem");
    EXPECT_EQ(f.prompt.shown[0].text, std::string(kNoPreampText));
    EXPECT_EQ(f.prompt.shown[0].icon, MsgIcon::Error);
    EXPECT_FALSE(f.unit().HardwareInitialised.load());
    EXPECT_FALSE(f.view.panel);
}

TEST(UnitInit, ClockCountLimits) {
    // 1000 counts is 12 kHz and asks again; the second answer decides the variant.
    for (auto [count, rate] : {std::pair{999u, 6000}, {1000u, 12000}, {1999u, 12000}, {2000u, 24000}, {3000u, 48000}}) {
        auto cfg = steppedSim();
        cfg.clockCount = count;
        StationFixture f(cfg);
        ASSERT_TRUE(f.arrive() && f.unit().InitHardware());
        EXPECT_EQ(f.unit().dspSampleRate.load(), rate) << count;
        EXPECT_EQ(f.unit().ReducedModel.load(), rate == 12000) << count;
        // Only the 12 kHz count writes port 96 four times and marks the unit reduced.
        EXPECT_EQ(f.device.unitPortWrites(96).size(), rate == 12000 ? 4u : 2u) << count;
    }
}

// Bring-up still completes with the simulated unit's arrivalAlone setting on.
TEST(UnitBringUp, ABackendThatSendsTheArrivalAloneStillBringsTheUnitUp) {
    auto cfg = steppedSim();
    cfg.arrivalAlone = true;
    StationFixture f(cfg);
    ASSERT_TRUE(f.arrive());
    EXPECT_EQ(f.unit().USBDeviceName, sim::kAcquisitionName);
    EXPECT_TRUE(f.device.dspsStarted());
}

}  // namespace
}  // namespace zorv
