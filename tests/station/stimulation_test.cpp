// Stimulation in whole trials on the simulated unit: the protocol's phases reach the
// stimulator at their packet counts, the packets carry markers where the stimulator says
// its pulses were, and no way out of a recording leaves the stimulator running.
#include "packets/raw_file.h"
#include "settings/stim_settings.h"
#include "support/station_fixture.h"

#include <cmath>
#include <set>

namespace zorv::test {
namespace {

using sim::StimulatorEvent;

StimPattern Pulses(std::int32_t periodUs) {  // one 100 us pulse every periodUs
    StimPattern p;
    p.pamp = 100;
    p.pperiod = periodUs;
    return p;
}

StimPattern Trains() {  // trains of 3 at 200 Hz, two trains a second
    StimPattern p = Pulses(5000);
    p.prepeat = 1, p.tnumber = 3, p.tperiod = 500000;
    return p;
}

// The protocol of the example: A for 10 s, a left-out phase, a 5 s pause, B for 20 s.
void ExampleProtocol(SystemSetup& s) {
    s.patterns = {DefaultLibraryPattern(), {"A", Pulses(100000)}, {"B", Trains()}};
    StimProtocol p;
    p.phases = {ProtocolPhase{1, 10, "A"}, ProtocolPhase{0, 7, "A"}, ProtocolPhase{1, 5, kPauseName},
                ProtocolPhase{1, 20, "B"}, ProtocolPhase{0, 0, kPauseName}};
    SetActiveProtocol(s, p);
    s.stim_during_rec = 1;
}

struct StimRig : RecordingRig {
    explicit StimRig(sim::SimConfig c = fastSim()) : RecordingRig([&] {
        c.signal.recordTruth = true;
        return c;
    }()) {}
    // A trial paced closely, so that what the host sends lands near the packet it was
    // meant for (the fast clock otherwise runs up to 64 blocks ahead of the recording).
    void recordRaw(int seconds) {
        s().defaultTime = seconds;
        ASSERT_TRUE(control->StartRawRecording(true)) << control->LastStartError();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (control->Recording() && std::chrono::steady_clock::now() < deadline) {
            device.paceFastClock(&control->Status().blocksTaken, 2);
            station->Pump(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(control->Recording());
        unit().stimulator().Drain();
    }
    std::vector<StimulatorEvent> taken(std::uint16_t code) {
        std::vector<StimulatorEvent> out;
        for (const auto& e : device.stimulatorLog())
            if (e.kind == StimulatorEvent::Kind::Command && e.taken && e.code == code) out.push_back(e);
        return out;
    }
};

// Packets of the trial's raw file (by the unit's packet index) that carry a marker.
std::set<std::uint64_t> MarkedPackets(const std::string& path) {
    RawFileReader r;
    EXPECT_TRUE(r.open(path).ok);
    std::set<std::uint64_t> marked;
    std::vector<std::uint8_t> buf(432 * 1000);
    while (const std::size_t n = r.read(buf.data(), 1000))
        for (std::size_t i = 0; i < n; ++i) {
            const RawPacket p(buf.data() + 432 * i);
            if (p.stimMarker() != 0) marked.insert(p.packetCounter());
        }
    return marked;
}

TEST(StimulationTrial, TheProtocolRunsOnItsScheduleWithMarkersWhereThePulsesWere) {
    StimRig r;
    ExampleProtocol(r.s());
    r.s().scopestimtrig = 1;  // markers at train starts (every pulse of A, which has no trains)
    r.recordRaw(36);

    // Starts at 0 (A) and 240,000 (B); stops at 160,000 (the pause), 560,000 (the end of
    // the schedule) and the end of the trial. Each lands within a few blocks of its count
    // (a fifth of a second allowed for a busy machine).
    const std::uint64_t slack = 3200;
    const auto starts = r.taken(128), stops = r.taken(132);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_LT(starts[0].packet, slack);
    EXPECT_GE(starts[1].packet, 240000u);
    EXPECT_LT(starts[1].packet, 240000u + slack);
    auto stopAfter = [&](std::uint64_t at) -> std::uint64_t {
        for (const auto& e : stops)
            if (e.packet >= at) return e.packet;
        return ~0ull;
    };
    const std::uint64_t endA = stopAfter(160000), endB = stopAfter(560000);
    EXPECT_LT(endA, 160000u + slack);
    EXPECT_LT(endB, 560000u + slack);
    // The gate closes around each load and for good at the end, after which the last
    // command is the stop.
    const auto log = r.device.stimulatorLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().kind, StimulatorEvent::Kind::Command);
    EXPECT_EQ(log.back().code, 132);
    std::vector<std::uint16_t> gates;
    for (const auto& e : log)
        if (e.kind == StimulatorEvent::Kind::Gate) gates.push_back(e.code);
    EXPECT_EQ(gates, (std::vector<std::uint16_t>{0, 1, 0, 1, 0}));

    // The pulses: A every 100 ms (1,600 packets) from 20 ms (320 packets) after its start
    // until its stop, none in the pause, B's trains of three every 500 ms (8,000 packets)
    // from 20 ms after its start until its stop, none after.
    const auto truth = r.device.truth();
    std::size_t inA = 0, inB = 0;
    for (const auto& p : truth.stimPulses) {
        ASSERT_TRUE(p.streamed);
        EXPECT_FALSE(p.packet > endA && p.packet < starts[1].packet) << p.packet;
        EXPECT_LE(p.packet, endB);
        (p.packet <= endA ? inA : inB)++;
        EXPECT_EQ(p.widthUs, 100);
    }
    const double spanA = static_cast<double>(endA - starts[0].packet - 320);
    const double spanB = static_cast<double>(endB - starts[1].packet - 320);
    EXPECT_NEAR(static_cast<double>(inA), std::floor(spanA / 1600) + 1, 1);
    EXPECT_NEAR(static_cast<double>(inB), 3 * (std::floor(spanB / 8000) + 1), 3);
    EXPECT_GT(inA, 95u);
    EXPECT_GT(inB, 110u);
    // Each phase's first pulse comes 20 ms (320 packets) after its start was taken.
    EXPECT_NEAR(static_cast<double>(truth.stimPulses.front().packet), static_cast<double>(starts[0].packet + 320), 5);

    // Markers in the file exactly at the packets the stimulator marked.
    std::set<std::uint64_t> expected;
    for (const auto& p : truth.stimPulses)
        if (p.marker) expected.insert(p.packet);
    EXPECT_NEAR(static_cast<double>(expected.size()), static_cast<double>(inA + inB / 3), 2);
    EXPECT_EQ(MarkedPackets(r.settings->locations.RawFileName), expected);
}

TEST(StimulationTrial, ARecordingCutShortLeavesNoStimulation) {
    // The user's abort stops the stimulator through the recording's end. A unit pulled out
    // mid-trial takes its stimulator's power with it; the trial stands still until the
    // user ends it, and that end sends nothing to the unit that is gone.
    for (bool unplug : {false, true}) {
        SCOPED_TRACE(unplug ? "unplugged" : "aborted");
        StimRig r;
        ExampleProtocol(r.s());
        r.s().defaultTime = 30;
        StimulatorController& stim = r.unit().stimulator();
        ASSERT_TRUE(r.control->StartRawRecording(true));
        r.runWhile([&] { return !stim.Running(); });
        ASSERT_TRUE(stim.Running());
        if (unplug) {
            r.device.unplug();
            r.runWhile([&] { return r.unit().HardwareConnected.load(); });
        }
        r.control->AbortRecording();
        r.runUntilIdle();
        stim.Drain();
        EXPECT_FALSE(stim.Running());
        const std::size_t pulses = r.device.truth().stimPulses.size();
        r.device.elapse(std::chrono::seconds(2));  // A would give 20 more pulses by now
        EXPECT_EQ(r.device.truth().stimPulses.size(), pulses);
        if (!unplug) {
            const auto log = r.device.stimulatorLog();
            EXPECT_EQ(log.back().code, 132);
            EXPECT_TRUE(log.back().taken);
        }
    }
}

TEST(StimulationTrial, AHandStartedPatternRefusesTheProtocolAndOtherwiseRunsOnMarked) {
    StimRig r;
    ExampleProtocol(r.s());
    StimulatorController& stim = r.unit().stimulator();
    ASSERT_EQ(stim.StartPattern(Pulses(50000), StimOptionsOf(r.s()), 0), StimResult::Done);
    EXPECT_FALSE(r.control->StartRawRecording(true));
    EXPECT_EQ(r.control->LastStartError(), "Couldn't start stimulation protocol as pattern already running");
    EXPECT_FALSE(r.control->StartRawRecording(false));
    EXPECT_EQ(r.prompt.shown.back().caption, "Start Recording");
    EXPECT_EQ(r.prompt.shown.back().text.rfind("You have specified that the stimulation \"protocol\"", 0), 0u);

    // Without the option the hand-started pattern runs through the trial with the gate
    // open, and on after it.
    r.s().stim_during_rec = 0;
    r.recordRaw(2);
    EXPECT_TRUE(stim.Running());
    EXPECT_GT(MarkedPackets(r.settings->locations.RawFileName).size(), 30u);
    std::vector<std::uint16_t> gates;
    for (const auto& e : r.device.stimulatorLog())
        if (e.kind == StimulatorEvent::Kind::Gate) gates.push_back(e.code);
    EXPECT_EQ(gates, (std::vector<std::uint16_t>{1, 0}));
}

TEST(StimulationTrial, StartUpFindsTheStimulatorOrItsAbsence) {
    for (bool fitted : {true, false}) {
        SCOPED_TRACE(fitted);
        auto c = fastSim();
        c.stimulator = fitted;
        StimRig r(c);
        EXPECT_EQ(r.s().stim_version, fitted ? 1 : 0);
        EXPECT_EQ(r.unit().StimulatorPresent(), fitted);
        // Absent: nothing goes out, the start is refused quietly.
        const auto before = r.device.stimulatorLog().size();
        EXPECT_EQ(r.unit().stimulator().FireSinglePulse(StimOptionsOf(r.s()), 0), fitted ? StimResult::Done : StimResult::Absent);
        if (!fitted) {
            EXPECT_EQ(r.device.stimulatorLog().size(), before);
        }
    }
}

}  // namespace
}  // namespace zorv::test
