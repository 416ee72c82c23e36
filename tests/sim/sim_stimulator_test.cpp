// The simulated unit's stimulator as a host drives it over the peripheral bus: the image
// it boots from and the presence echo, the acknowledgement of commands (and each way it
// can misbehave), the pulse timeline on its 5 us clock, the markers in the packets that
// hold pulses at the trigger level, the stimulation gate, the single pulse and the truth.
#include "sim_recording.h"

#include "sim/sim_truth_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorv {
namespace {

using namespace std::chrono_literals;
using test::UnitRig;

using Word = std::array<std::uint8_t, 3>;

// An image of 8 x (blocks + 1) words, word 0 the program's entry word as the stimulator
// expects it; the rest is filler.
std::vector<Word> image(int blocks) {
    std::vector<Word> words(8 * static_cast<std::size_t>(blocks + 1));
    std::uint32_t x = 12345;
    for (auto& w : words)
        for (auto& b : w) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    words[0] = {0x18, 0x02, 0x4F};
    for (std::size_t i = 1; i < 4 && i < words.size(); ++i) words[i] = {0, 0, 0};
    if (words.size() > 4) words[4] = {0x18, 0x23, 0x7F};
    return words;
}

struct Poll {
    int ackedAt = 0;    // the poll (1..) whose register 0 read 0 after bit 0; 0: none
    int falseDone = 0;  // polls that found bit 0 set while register 0 still held a code
};

// A host's side of the stimulator, written from the wire description.
struct Stim {
    UnitRig& rig;

    void write(int r, std::uint16_t v) { rig.regs.BusAddressWrite(r, v); }
    std::uint16_t read(int r) { return rig.regs.BusAddressRead(r); }

    // Register 7 <- 192, register 3 <- block count, the words from the last to the first
    // as register 0 <- byte 0, register 2 <- byte 2, register 1 <- byte 1, each once.
    void load(const std::vector<Word>& words, int blocks) {
        write(7, 192);
        write(3, static_cast<std::uint16_t>(blocks));
        for (std::size_t i = words.size(); i-- > 0;) {
            write(0, words[i][0]);
            write(2, words[i][2]);
            write(1, words[i][1]);
        }
    }
    void boot() { load(image(77), 77); }

    // Each parameter register written twice, as the host writes them.
    void small(std::uint16_t v) {
        write(1, v);
        write(1, v);
    }
    void value(std::uint32_t v) {
        for (int k = 0; k < 4; ++k) {
            const auto b = static_cast<std::uint16_t>((v >> (8 * k)) & 0xFF);
            write(2 + k, b);
            write(2 + k, b);
        }
    }
    Poll poll(int polls = 5, int readsPerPoll = 2) {
        Poll p;
        for (int k = 1; k <= polls; ++k) {
            std::uint16_t status = 0;
            for (int i = 0; i < readsPerPoll; ++i) status = read(7);
            if ((status & 1) == 0) continue;
            if (read(0) == 0) {
                p.ackedAt = k;
                return p;
            }
            ++p.falseDone;
        }
        return p;
    }
    bool command(std::uint16_t code, std::optional<std::uint16_t> s = {}, std::optional<std::uint32_t> v = {}) {
        if (s) small(*s);
        if (v) value(*v);
        write(0, code);
        return poll().ackedAt > 0;
    }
};

// A pattern as the stimulator takes it, in ticks of 5 us.
struct Pattern {
    std::uint32_t phase, gap;
    std::uint16_t trainPulses;
    std::uint32_t trainGap;
    std::uint16_t burstTrains;
    std::uint32_t burstGap;
    std::uint16_t bursts;
    std::uint16_t mode;  // trigger level + 4 x biphasic
    std::uint32_t total;
    std::uint32_t delay;
};

void program(Stim& s, const Pattern& p) {
    EXPECT_TRUE(s.command(132));
    EXPECT_TRUE(s.command(1, {}, p.phase));
    EXPECT_TRUE(s.command(2, {}, p.gap));
    EXPECT_TRUE(s.command(3, p.trainPulses, p.trainGap));
    EXPECT_TRUE(s.command(4, p.burstTrains, p.burstGap));
    EXPECT_TRUE(s.command(5, p.bursts));
    EXPECT_TRUE(s.command(6, p.mode, p.total));
    EXPECT_TRUE(s.command(8, 0));
    EXPECT_TRUE(s.command(7, {}, p.delay));
}

std::int64_t ticks(double seconds) { return std::llround(seconds / 5e-6); }

std::vector<std::uint64_t> markedPackets(const std::vector<std::uint8_t>& data, std::uint64_t first) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i * 432 < data.size(); ++i)
        if (test::le16(data.data() + i * 432 + 418) != 0) out.push_back(first + i);
    return out;
}

TEST(SimStimulator, BootsOnlyFromAWholeImageInOrder) {
    const auto ascending = [] {
        auto w = image(77);
        std::reverse(w.begin(), w.end());
        return w;
    };
    const auto short1 = [] {
        auto w = image(77);
        w.erase(w.begin());
        return w;
    };
    const struct {
        const char* name;
        std::vector<Word> words;
        int blocks;
        bool boots;
    } cases[] = {
        {"the whole image", image(77), 77, true},
        {"the smallest image", image(0), 0, true},
        {"a word short", short1(), 77, false},
        {"lowest word first", ascending(), 77, false},
        {"a block count that does not fit", image(77), 76, false},
    };
    for (const auto& c : cases) {
        UnitRig rig;
        ASSERT_TRUE(rig.bringUp());
        Stim s{rig};
        s.load(c.words, c.blocks);
        // The presence echo: the registers hold what was written, program or not.
        s.write(4, 170);
        s.write(5, 85);
        EXPECT_EQ(s.read(4), 170) << c.name;
        EXPECT_EQ(s.read(5), 85) << c.name;
        EXPECT_EQ(s.command(132), c.boots) << c.name;
        // Once a command has run, register 5 tells the run state: stopped.
        EXPECT_EQ(s.read(5), c.boots ? 6 : 85) << c.name;
    }
    {
        // A word whose bytes come in another order, or twice, breaks the load.
        UnitRig rig;
        ASSERT_TRUE(rig.bringUp());
        Stim s{rig};
        s.write(7, 192);
        s.write(3, 0);
        const auto w = image(0);
        for (std::size_t i = w.size(); i-- > 0;) {
            s.write(0, w[i][0]);
            s.write(1, w[i][1]);
            s.write(2, w[i][2]);
        }
        EXPECT_FALSE(s.command(132));
        s.boot();  // a fresh load brings it up
        EXPECT_TRUE(s.command(132));
    }
    {
        sim::SimConfig cfg = test::steppedConfig();
        cfg.stimulator = false;
        UnitRig rig(cfg);
        ASSERT_TRUE(rig.bringUp());
        Stim s{rig};
        s.boot();
        for (int r = 0; r < 8; ++r) s.write(r, 0x55);
        for (int r = 0; r < 8; ++r) EXPECT_EQ(s.read(r), 0) << "absent, register " << r;
        EXPECT_FALSE(s.command(132));
        EXPECT_TRUE(rig.unit.stimulatorLog().empty());
    }
}

TEST(SimStimulator, AcknowledgesAsItsFaultsSay) {
    const auto faults = [](auto set) {
        sim::StimulatorFaults f;
        set(f);
        return f;
    };
    const struct {
        const char* name;
        sim::StimulatorFaults faults;
        int readsPerPoll;
        int ackedAt;       // in the first five polls; 0 none
        int falseDone;     // polls that found bit 0 with register 0 still holding the code
        int afterResend;   // in five polls after the same code again; -1 not re-sent
    } cases[] = {
        {"prompt", {}, 2, 1, 0, -1},
        {"prompt, one read a poll", {}, 1, 1, 0, -1},
        {"three reads late", faults([](auto& f) { f.ackReads = 3; }), 2, 2, 0, -1},
        {"never", faults([](auto& f) { f.neverAcks = true; }), 2, 0, 0, 0},
        {"only after the re-send", faults([](auto& f) { f.acksOnResend = true; }), 2, 0, 0, 1},
        {"stale done bit", faults([](auto& f) { f.staleDone = true; }), 2, 2, 1, -1},
        {"stale first read, read twice", faults([](auto& f) { f.staleFirstRead = true; }), 2, 1, 0, -1},
        // Only the re-send's stale value (not done) makes such a host read twice in a row.
        {"stale first read, read once", faults([](auto& f) { f.staleFirstRead = true; }), 1, 0, 5, 2},
    };
    for (const auto& c : cases) {
        sim::SimConfig cfg = test::steppedConfig();
        cfg.stimulatorFaults = c.faults;
        UnitRig rig(cfg);
        ASSERT_TRUE(rig.bringUp());
        Stim s{rig};
        s.boot();
        s.write(4, 170);
        s.write(5, 85);
        ASSERT_EQ(s.read(4) << 8 | s.read(5), 170 << 8 | 85) << c.name;
        // A command before this one left the done bit set, as in any sequence.
        if (!c.faults.neverAcks && !c.faults.acksOnResend) {
            ASSERT_TRUE(s.command(1, {}, 20)) << c.name;
        }
        s.write(0, 2);
        const Poll first = s.poll(5, c.readsPerPoll);
        EXPECT_EQ(first.ackedAt, c.ackedAt) << c.name;
        EXPECT_EQ(first.falseDone, c.falseDone) << c.name;
        if (c.afterResend >= 0) {
            EXPECT_NE(s.read(0), 0) << c.name;  // still waiting
            s.write(0, 2);
            EXPECT_EQ(s.poll(5, c.readsPerPoll).ackedAt, c.afterResend) << c.name;
        }
        const auto log = rig.unit.stimulatorLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().code, 2);
        EXPECT_EQ(log.back().taken, c.ackedAt > 0 || c.afterResend > 0) << c.name;
    }
}

TEST(SimStimulator, PatternFollowsItsTimelineOnTheTickClock) {
    // 100 us pulses every 10 ms, trains of 4 every 200 ms, bursts of 10 trains every 10 s,
    // 3 bursts, starting 1 s after the start: 120 pulses, the unit not streaming.
    UnitRig rig;
    ASSERT_TRUE(rig.bringUp());
    Stim s{rig};
    s.boot();
    program(s, {20, 1980, 4, 32000, 10, 1600000, 3, 0, 120, 200000});
    ASSERT_TRUE(s.command(128));
    EXPECT_EQ(s.read(5), 1);  // waiting for the delay
    const auto log = rig.unit.stimulatorLog();
    ASSERT_EQ(log.back().code, 128);
    const std::int64_t start = ticks(log.back().unitTime);

    rig.unit.elapse(1001ms);
    EXPECT_EQ(s.read(5), 2);
    // The last pulse comes 22.83 s after the start command; just before it the run goes on.
    rig.unit.elapse(21828ms);
    EXPECT_EQ(s.read(5), 2);
    EXPECT_EQ(rig.unit.truth().stimPulses.size(), 119u);
    rig.unit.elapse(2ms);
    EXPECT_EQ(s.read(5), 6);

    const auto pulses = rig.unit.truth().stimPulses;
    ASSERT_EQ(pulses.size(), 120u);
    std::size_t i = 0;
    for (int b = 0; b < 3; ++b)
        for (int t = 0; t < 10; ++t)
            for (int p = 0; p < 4; ++p, ++i) {
                const auto& pulse = pulses[i];
                EXPECT_EQ(ticks(pulse.unitTime), start + 200000 + b * 2000000 + t * 40000 + p * 2000) << i;
                EXPECT_FALSE(pulse.streamed);
                EXPECT_FALSE(pulse.marker);
                EXPECT_DOUBLE_EQ(pulse.widthUs, 100);
                EXPECT_FALSE(pulse.amplitudeUa.has_value());  // the current DAC is off
            }
    rig.unit.elapse(60s);
    EXPECT_EQ(rig.unit.truth().stimPulses.size(), 120u);
}

TEST(SimStimulator, MarkersLandInThePacketsHoldingPulsesAtTheTriggerLevel) {
    // Pulse period 197 ticks (985 us, so onsets fall anywhere in a packet), trains of 3
    // every 1000 ticks, bursts of 2 trains every 3003, 2 bursts, 13 ticks after the start.
    const struct {
        const char* name;
        bool mode128, rate24k;
        std::uint16_t level;
    } cases[] = {{"every pulse", false, false, 0},
                 {"first of each train", false, false, 1},
                 {"first of each burst", false, false, 2},
                 {"every pulse, 24 kHz raw rate", false, true, 0},
                 {"first of each train, 128 channels", true, false, 1}};
    for (const auto& c : cases) {
        UnitRig rig;
        ASSERT_TRUE(rig.bringUp(c.mode128));
        Stim s{rig};
        s.boot();
        if (c.rate24k) rig.regs.SetRegister(kTargetMaster, reg::RawRate24k, 1);
        ASSERT_TRUE(rig.startStream(100, 16));
        rig.collect(2);
        program(s, {20, 177, 3, 409, 2, 1003, 2, c.level, 0, 13});
        ASSERT_TRUE(s.command(128));
        EXPECT_EQ(rig.unit.stimulatorLog().back().packet, 200u);
        const auto data = rig.collect(c.rate24k ? 4 : 6);
        const double pps = c.rate24k ? 8000 : 16000;
        const int samplesPerTick25 = c.rate24k ? 3 : 6;  // samples per 25 ticks

        const auto pulses = rig.unit.truth().stimPulses;
        ASSERT_EQ(pulses.size(), 12u) << c.name;
        std::set<std::uint64_t> expected;
        std::size_t i = 0;
        for (int b = 0; b < 2; ++b)
            for (int t = 0; t < 2; ++t)
                for (int p = 0; p < 3; ++p, ++i) {
                    const std::int64_t d = 13 + b * 3003 + t * 1000 + p * 197;
                    const std::int64_t sample = d * samplesPerTick25 / 25;
                    const auto packet = 200 + static_cast<std::uint64_t>(sample / 3);
                    const auto& pulse = pulses[i];
                    EXPECT_TRUE(pulse.streamed);
                    EXPECT_EQ(pulse.packet, packet) << c.name << " pulse " << i;
                    EXPECT_EQ(pulse.frame, sample % 3) << c.name << " pulse " << i;
                    EXPECT_NEAR(pulse.time, 200 / pps + static_cast<double>(d) * 5e-6, 1e-9) << c.name;
                    const bool atLevel = c.level == 0 || (p == 0 && (c.level == 1 || t == 0));
                    EXPECT_EQ(pulse.marker, atLevel) << c.name << " pulse " << i;
                    if (atLevel) expected.insert(packet);
                }
        const auto marked = markedPackets(data, 200);
        EXPECT_EQ(std::set<std::uint64_t>(marked.begin(), marked.end()), expected) << c.name;
        EXPECT_EQ(marked.size(), expected.size()) << c.name;
        EXPECT_EQ(s.read(5), 6) << c.name;
    }
}

TEST(SimStimulator, GateClosedSuppressesMarkersNotPulses) {
    UnitRig rig;
    ASSERT_TRUE(rig.bringUp());
    EXPECT_EQ(rig.unit.registerValue(kTargetMaster, reg::StimGate), 1);  // open from power-up
    Stim s{rig};
    s.boot();
    ASSERT_TRUE(rig.startStream(100, 16));
    // Endless 100 us pulses every 5 ms (80 packets), from the start.
    program(s, {20, 980, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(s.command(128));
    EXPECT_EQ(markedPackets(rig.collect(2), 0).size(), 3u);  // at packets 0, 80 and 160
    rig.regs.SetRegister(kTargetMaster, reg::StimGate, 0);
    EXPECT_TRUE(markedPackets(rig.collect(4), 200).empty());
    rig.regs.SetRegister(kTargetMaster, reg::StimGate, 1);
    EXPECT_EQ(markedPackets(rig.collect(2), 600), (std::vector<std::uint64_t>{640, 720}));
    ASSERT_TRUE(s.command(132));
    EXPECT_TRUE(markedPackets(rig.collect(2), 800).empty());

    const auto pulses = rig.unit.truth().stimPulses;
    ASSERT_EQ(pulses.size(), 10u);  // every 80 packets from 0 to 720
    for (std::size_t i = 0; i < pulses.size(); ++i) {
        EXPECT_EQ(pulses[i].packet, 80 * i);
        EXPECT_EQ(pulses[i].marker, pulses[i].packet < 200 || pulses[i].packet >= 600) << i;
    }
    std::vector<std::pair<std::uint16_t, std::uint64_t>> gates;
    for (const auto& e : rig.unit.stimulatorLog())
        if (e.kind == sim::StimulatorEvent::Kind::Gate) gates.emplace_back(e.code, e.packet);
    EXPECT_EQ(gates, (std::vector<std::pair<std::uint16_t, std::uint64_t>>{{0, 200}, {1, 600}}));
}

TEST(SimStimulator, InRealTimeEveryPulseOfTheStreamIsInItsPacket) {
    // The real-time stream places its blocks on the wall clock; a pulse never slips between
    // packets the stream has yet to make.
    sim::SimConfig cfg = test::steppedConfig();
    cfg.clock = sim::ClockMode::RealTime;
    UnitRig rig(cfg);
    ASSERT_TRUE(rig.bringUp());
    Stim s{rig};
    s.boot();
    // Four seconds of ring: a test thread held up on a busy machine loses nothing.
    ASSERT_TRUE(rig.startStream(100, 640));
    std::vector<std::uint8_t> data, block(rig.blockBytes);
    auto take = [&](int blocks) {
        for (int k = 0; k < blocks;) {
            if (!rig.reader->next(block.data())) {
                rig.listenEvent.waitFor(std::chrono::milliseconds(50));
                continue;
            }
            data.insert(data.end(), block.begin(), block.end());
            ++k;
        }
    };
    take(2);
    program(s, {20, 207, 0, 0, 0, 0, 0, 0, 0, 0});  // every 1.135 ms
    ASSERT_TRUE(s.command(128));
    take(40);
    ASSERT_TRUE(s.command(132));
    EXPECT_TRUE(rig.stopStream());
    EXPECT_EQ(rig.reader->blocksLost(), 0u);
    // A machine that held the stream up for longer than its slack made it skip time: the
    // pulses of that time were never in a packet, as the truth says.
    if (rig.unit.realTimeSkips() > 0) GTEST_SKIP() << "the stream skipped ahead on a busy machine";

    std::set<std::uint64_t> expected;
    std::size_t streamed = 0;
    for (const auto& p : rig.unit.truth().stimPulses) {
        if (p.packet >= data.size() / 432) continue;
        ++streamed;
        EXPECT_TRUE(p.streamed);
        EXPECT_TRUE(p.marker);
        expected.insert(p.packet);
    }
    EXPECT_GT(streamed, 180u);  // 250 ms of pulses less the blocks in flight
    const auto marked = markedPackets(data, 0);
    EXPECT_EQ(std::set<std::uint64_t>(marked.begin(), marked.end()), expected);
}

TEST(SimStimulator, SinglePulseIsMarkedAtAnyTriggerLevelAndGoesIntoTheTruth) {
    UnitRig rig;
    ASSERT_TRUE(rig.bringUp());
    Stim s{rig};
    s.boot();
    ASSERT_TRUE(rig.startStream(100, 16));
    rig.collect(1);
    // A biphasic 100 us pulse (two phases of 10 ticks) at 6553 codes (999.908 uA), programmed
    // with the burst trigger level, 100 ticks (24 samples: 8 packets) after 133.
    ASSERT_TRUE(s.command(132));
    ASSERT_TRUE(s.command(1, {}, 10));
    ASSERT_TRUE(s.command(6, 4 + 2, 1));
    ASSERT_TRUE(s.command(8, 1, 6553u << 16 | 6553u));
    ASSERT_TRUE(s.command(7, {}, 100));
    ASSERT_TRUE(s.command(133));
    EXPECT_EQ(s.read(5), 1);
    const auto data = rig.collect(2);
    EXPECT_EQ(markedPackets(data, 100), std::vector<std::uint64_t>{108});
    EXPECT_EQ(s.read(5), 6);

    sim::Truth truth = rig.unit.truth();
    ASSERT_EQ(truth.stimPulses.size(), 1u);
    const auto& p = truth.stimPulses[0];
    EXPECT_EQ(p.packet, 108u);
    EXPECT_EQ(p.frame, 0);
    EXPECT_TRUE(p.biphasic);
    EXPECT_DOUBLE_EQ(p.widthUs, 100);
    ASSERT_TRUE(p.amplitudeUa.has_value());
    EXPECT_NEAR(*p.amplitudeUa, 999.908, 0.001);

    // In the truth file; pulses after the packets kept are left out.
    sim::TruthStream ts;
    ts.packets = 300;
    const std::string json = sim::TruthJson(truth, ts);
    EXPECT_NE(json.find("\"stimPulses\": [\n    {\"packet\": 108, \"frame\": 0, \"time\": 0.006750, \"unitTime\": "),
              std::string::npos)
        << json.substr(json.find("stimPulses"));
    EXPECT_NE(json.find("\"streamed\": true, \"marker\": true, \"amplitudeUa\": 999.908447, \"widthUs\": 100, "
                        "\"biphasic\": true}"),
              std::string::npos);
    ts.packets = 108;
    EXPECT_NE(sim::TruthJson(truth, ts).find("\"stimPulses\": [\n  ]"), std::string::npos);
}

}  // namespace
}  // namespace zorv
