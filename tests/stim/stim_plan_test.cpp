// The stimulator's plans word for word, and the controller's handshake against a
// stimulator that answers late, never, or not at all.
#include "stim/stim_controller.h"
#include "stim/stim_plan.h"
#include "stim/stimulation_consumer.h"
#include "support/fake_acquisition_context.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zorv::test {
namespace {

// A plan read back as the stimulator would take it: for each command, the small parameter
// and the 32-bit value last written before it (-1: not written for this command).
struct Sent {
    std::uint16_t code;
    std::int64_t small;
    std::int64_t value;
    bool operator==(const Sent&) const = default;
};

// Walks the plan once, gathering parameter writes until a Command step, then emits one Sent and
// clears what it gathered so no value carries over into the next command.
std::vector<Sent> Decode(const StimPlan& plan) {
    std::vector<Sent> out;
    std::int64_t small = -1;
    std::array<std::int64_t, 4> bytes{-1, -1, -1, -1};
    std::size_t i = 0;
    while (i < plan.size()) {
        const StimStep& s = plan[i];
        if (s.kind == StimStep::Kind::Command) {
            std::int64_t v = -1;
            // Only the low byte decides whether a value was written; bytes 0x99, 0x19, 0x99, 0x19
            // give 0x19991999.
            if (bytes[0] >= 0) v = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24;
            out.push_back({s.value, small, v});
            small = -1;
            bytes = {-1, -1, -1, -1};
            ++i;
            continue;
        }
        // Parameters come in pairs, except register 1 of command 4 without bursts.
        const bool pair = i + 1 < plan.size() && plan[i + 1] == s;
        if (s.reg == 1) small = s.value;
        else bytes[s.reg - 2u] = s.value;
        i += pair ? 2 : 1;
    }
    return out;
}

StimPattern Example() {  // trains of 4 x 100 us at 100 Hz, bursts of 10 every 10 s, 3 bursts
    StimPattern p;
    p.pwidth = 100, p.pperiod = 10000, p.prepeat = 1, p.tnumber = 4, p.tperiod = 200000, p.trepeat = 1;
    p.bnumber = 10, p.bperiod = 10000000, p.brepeat = 1, p.gnumber = 3;
    return p;
}

TEST(StimPlan, PatternsAsTheStimulatorTakesThem) {
    const StimOptions o;  // monophasic, train trigger, no current DAC
    // The expected values count 5 us ticks. A 100 us width is 20 ticks, or 10 for one biphasic
    // phase. Each period register holds what its level has left after its contents: a train period
    // of 40,000 ticks minus 4 pulses of 2000 is 32,000, and a burst period of 2,000,000 minus 10
    // trains of 40,000 is 1,600,000.
    struct Case {
        const char* name;
        StimPattern p;
        StimOptions o;
        std::int64_t delayUs;
        std::vector<Sent> sent;
    } cases[] = {
        {"default: one pulse every 30 s",
         StimPattern{},
         o,
         1000000,
         {{132, -1, -1}, {1, -1, 20}, {2, -1, 5999980}, {3, 0, -1}, {6, 0, 0}, {8, 0, -1}, {7, -1, 200000}}},
        {"trains, bursts and a burst count",
         Example(),
         o,
         1000000,
         {{132, -1, -1},
          {1, -1, 20},
          {2, -1, 1980},
          {3, 4, 32000},
          {4, 10, 1600000},
          {5, 3, -1},
          {6, 1, 120},
          {8, 0, -1},
          {7, -1, 200000}}},
        {"biphasic, burst trigger, current 1000 uA",
         Example(),
         {.biphasic = true, .scopeTrigger = 2, .useDac = true},
         20000,
         {{132, -1, -1},
          {1, -1, 10},
          {2, -1, 1980},
          {3, 4, 32000},
          {4, 10, 1600000},
          {5, 3, -1},
          {6, 6, 120},
          {8, 1, 0x19991999},
          {7, -1, 4000}}},
    };
    // Command 6's value is the total pulse count, 3 x 10 x 4 = 120 here, and 0 for the default
    // pattern. Across these cases its small parameter is the trigger level, plus 4 when biphasic.
    // Command 7 is the delay in ticks: 1,000,000 us gives 200,000 and 20,000 us gives 4000.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The amplitude is set only for the DAC case. 1000 uA is code 6553 (0x1999), which command
        // 8's value carries in both 16-bit halves.
        if (c.o.useDac) c.p.pamp = 1000;
        EXPECT_EQ(Decode(PatternLoadPlan(c.p, c.o, c.delayUs)), c.sent);
    }
}

TEST(StimPlan, ParametersAreWrittenTwiceExceptTheBurstlessCount) {
    StimPattern p = Example();
    p.trepeat = 0;  // trains without bursts: command 4 gets a single 0 and no value
    const StimPlan plan = PatternLoadPlan(p, {}, 0);
    // Finds command 4 as a Command step, so the write just before it can be checked as its one
    // unpaired parameter.
    auto four = std::find(plan.begin(), plan.end(), StimStep{StimStep::Kind::Command, 0, 4});
    ASSERT_NE(four, plan.end());
    EXPECT_EQ(*(four - 1), (StimStep{StimStep::Kind::Write, 1, 0}));
    EXPECT_EQ((four - 2)->kind, StimStep::Kind::Command);  // command 3 just before
    // Without bursts the plan has no command 5 at all.
    EXPECT_EQ(std::count_if(plan.begin(), plan.end(), [](const StimStep& s) { return s.value == 5 && s.kind == StimStep::Kind::Command; }), 0);
    // Every other parameter is a pair.
    std::size_t writes = 0;
    for (const auto& s : plan) writes += s.kind == StimStep::Kind::Write;
    // Pairs alone give an even count, so the single write before command 4 makes the total odd.
    EXPECT_EQ(writes % 2, 1u);
}

TEST(StimPlan, TriggerLevelsFollowWhatThePatternHas) {
    StimPattern pulses, trains = Example(), bursts = Example();
    trains.trepeat = 0;
    // {chosen level, no trains, trains only, trains and bursts}
    const int table[3][4] = {{0, 0, 0, 0}, {1, 0, 1, 1}, {2, 0, 1, 2}};
    for (const auto& row : table) {
        EXPECT_EQ(StimTriggerLevel(pulses, row[0]), row[1]);
        EXPECT_EQ(StimTriggerLevel(trains, row[0]), row[2]);
        EXPECT_EQ(StimTriggerLevel(bursts, row[0]), row[3]);
    }
}

TEST(StimPlan, SinglePulses) {
    // With no options a single pulse is 100 us (20 ticks), command 6 counts one pulse, and there
    // is no delay.
    EXPECT_EQ(Decode(SinglePulsePlan({}, 0)), (std::vector<Sent>{{132, -1, -1}, {1, -1, 20}, {6, 0, 1}, {8, 0, -1}, {7, -1, 0}}));
    StimOptions bi{.biphasic = true, .useDac = true};  // 100 us as one 50 us phase; 100,000 uA held at full scale
    // 1,000,000 us of delay becomes 200,000 ticks, and biphasic puts 4 in command 6's small
    // parameter.
    EXPECT_EQ(Decode(SinglePulsePlan(bi, 1000000)),
              (std::vector<Sent>{{132, -1, -1}, {1, -1, 10}, {6, 4, 1}, {8, 1, 0x19991999}, {7, -1, 200000}}));
    // Widths from a setup file or a script outside what the stimulator should be given.
    for (auto [width, biphasic, refused] : {std::tuple{39, false, true}, {40, false, false}, {79, true, true},
                                          {80, true, false}, {30000, false, false}, {30001, false, true},
                                          {-100, false, true}}) {
        // Widths are accepted from 40 us monophasic (80 us biphasic) up to 30,000 us. A refusal is
        // a non-null message.
        StimOptions s{.biphasic = biphasic, .singlePulseWidthUs = width};
        EXPECT_EQ(SinglePulseRefusal(s) != nullptr, refused) << width;
    }
}

TEST(StimPlan, AmplitudeCodesAndDelaysStayInTheirRegisters) {
    // Currents above 1000 uA give the same code as 1000 uA, and negative currents give 0.
    for (auto [ua, code] : {std::pair<std::int64_t, int>{0, 0}, {1, 7}, {500, 3277}, {999, 6547}, {1000, 6553},
                            {100000, 6553}, {-5, 0}}) {
        EXPECT_EQ(AmplitudeCode(ua), code) << ua;
    }
    // One tick is 5 us, so 1 s is 200,000 ticks and a negative delay is 0.
    EXPECT_EQ(DelayTicks(1000000), 200000u);
    EXPECT_EQ(DelayTicks(-1), 0u);
    // 70,000 s is held at kMaxStartDelayUs instead of overflowing the 32-bit count. The cap is
    // 429,400,000 ticks, which is 2,147 s.
    EXPECT_EQ(DelayTicks(70000LL * 1000000), DelayTicks(kMaxStartDelayUs));  // no wrap past 2,147 s
    EXPECT_EQ(DelayTicks(kMaxStartDelayUs), 429400000u);
}

TEST(StimPlan, StartupWritesTheImageBackwardsOnce) {
    const StimulatorImageView image = StimulatorImage();
    // The image holds 624 four-byte words in 77 blocks.
    ASSERT_EQ(image.words(), 624u);
    EXPECT_EQ(image.blocks(), 77);
    EXPECT_TRUE(ImageWellFormed(image.bytes));
    std::size_t nonZero = 0;
    for (std::size_t w = 0; w < image.words(); ++w)
        nonZero += (image.bytes[4 * w] | image.bytes[4 * w + 1] | image.bytes[4 * w + 2]) != 0;
    EXPECT_EQ(nonZero, 489u);

    const StimPlan plan = StartupPlan(image);
    // Two leading writes, three register writes per word, and two trailing writes.
    ASSERT_EQ(plan.size(), 2 + 3 * 624 + 2u);
    EXPECT_EQ(plan[0], (StimStep{StimStep::Kind::Write, 7, 192}));
    // Register 3 carries the block count, 77.
    EXPECT_EQ(plan[1], (StimStep{StimStep::Kind::Write, 3, 77}));
    // The last word first; word 0 (18 02 4F) last, as registers 0, 2, 1.
    const std::size_t end = plan.size() - 2;
    EXPECT_EQ(plan[end - 3], (StimStep{StimStep::Kind::Write, 0, 0x18}));
    EXPECT_EQ(plan[end - 2], (StimStep{StimStep::Kind::Write, 2, 0x4F}));
    EXPECT_EQ(plan[end - 1], (StimStep{StimStep::Kind::Write, 1, 0x02}));
    EXPECT_EQ(plan[end], (StimStep{StimStep::Kind::Write, 4, 170}));
    EXPECT_EQ(plan[end + 1], (StimStep{StimStep::Kind::Write, 5, 85}));

    std::vector<std::uint8_t> bad(image.bytes.begin(), image.bytes.end());
    // Dropping one word's four bytes must make the image fail the check.
    bad.resize(bad.size() - 4);
    EXPECT_FALSE(ImageWellFormed(bad));
}

// ---- the controller ---------------------------------------------------------------------

// A stimulator that takes a command after `lag` status polls, never when `deaf`.
class ScriptedStimulator final : public StimulatorPort {
public:
    // The number of status polls before a command counts as taken; 0 takes it on the first poll.
    int lag = 0;
    // When set, no command is ever taken, whatever lag says.
    bool deaf = false;
    std::vector<std::uint16_t> commands;
    std::vector<bool> gates;
    // Last value per register. A Read through operator[] adds a zero entry for a register never
    // written.
    std::map<int, std::uint16_t> regs;
    StimPlan trace;  // what arrived, as a plan

    // Register 0 is the command register. A write there is traced as a Command and rearms the poll
    // countdown; any other register is traced as a parameter Write.
    void Write(int reg, std::uint16_t v) override {
        regs[reg] = v;
        if (reg != 0) trace.push_back({StimStep::Kind::Write, static_cast<std::uint8_t>(reg), v});
        if (reg == 0) {
            trace.push_back({StimStep::Kind::Command, 0, v});
            commands.push_back(v);
            pending_ = deaf ? -1 : lag;
        }
    }
    // Register 7 is the status poll. Each read counts pending_ down, and once it reaches 0 the
    // poll reports 1 and clears the command register. pending_ stays 0, so later polls keep
    // reporting 1 until the next command.
    std::uint16_t Read(int reg) override {
        if (reg == 7) {
            if (pending_ > 0) --pending_;
            if (pending_ == 0) {
                regs[0] = 0;
                return 1;
            }
            return 0;
        }
        // Register 5 reads as 0 until a test sets it, without adding a map entry.
        if (reg == 5 && regs.count(5) == 0) return 0;
        return regs[reg];
    }
    void SetGate(bool on) override { gates.push_back(on); }

private:
    // -1 means no command is waiting or the stimulator is deaf; in that state it never counts down
    // and polls report 0.
    int pending_ = -1;
};

// Adds up the requested sleep without waiting, so a test can bound the controller's total wait.
class CountingSleeper final : public Sleeper {
public:
    void sleepMs(int ms) override { slept += ms; }
    int slept = 0;
};

TEST(StimController, HandshakeRetriesOnceAndGivesUpInBoundedTime) {
    struct Case {
        const char* name;
        int lag;
        bool deaf;
        StimResult result;
        std::size_t startsSent;  // 128s written
    } cases[] = {{"answers at once", 0, false, StimResult::Done, 1},
                 {"answers after the re-send", 20, false, StimResult::Done, 2},
                 {"never answers", 0, true, StimResult::NoAnswer, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStimulator stim;
        CountingSleeper sleeper;
        StimulatorController ctl(stim, sleeper);
        ctl.SetPresent(true);
        // lag and deaf are set before StartPattern, so they apply to every command it sends, the
        // stop included.
        stim.lag = c.lag;
        stim.deaf = c.deaf;
        EXPECT_EQ(ctl.StartPattern(Example(), {}, 0), c.result);
        // With lag 20 the first start is not taken while the controller polls it, so a second 128
        // goes out and is taken.
        EXPECT_EQ(std::count(stim.commands.begin(), stim.commands.end(), 128), static_cast<long>(c.startsSent));
        EXPECT_EQ(ctl.Running(), c.result == StimResult::Done);
        if (c.deaf) {
            // The leading stop went twice and nothing after it: a pattern is never started
            // on a stimulator that did not take the stop.
            EXPECT_EQ(stim.commands, (std::vector<std::uint16_t>{132, 132}));
            // The whole give-up, including the polling after both stops, may sleep at most 100 ms
            // in total.
            EXPECT_LE(sleeper.slept, 100);
        }
    }
}

TEST(StimController, NothingIsSentToAnAbsentStimulator) {
    ScriptedStimulator stim;
    CountingSleeper sleeper;
    StimulatorController ctl(stim, sleeper);
    // SetPresent was never called, so every call returns Absent.
    EXPECT_EQ(ctl.StartPattern(Example(), {}, 0), StimResult::Absent);
    EXPECT_EQ(ctl.FireSinglePulse({}, 0), StimResult::Absent);
    EXPECT_EQ(ctl.Stop(), StimResult::Absent);
    EXPECT_TRUE(ctl.Finished());
    // No Write reached the port, because any Write would have added an entry to regs.
    EXPECT_TRUE(stim.regs.empty());
}

TEST(StimController, PostedPhasesRunInOrderWithTheGateAroundTheLoad) {
    ScriptedStimulator stim;
    CountingSleeper sleeper;
    StimulatorController ctl(stim, sleeper);
    ctl.SetPresent(true);
    // A pattern phase, then a pause, then the end; Drain carries them out in the order posted.
    ctl.PostPhase(Example(), {});
    ctl.PostPhase(std::nullopt, {});
    ctl.PostEnd(true);
    ctl.Drain();
    // Across the three posts the gate goes false, true, false, with exactly one start sent and a
    // stop last.
    EXPECT_EQ(stim.gates, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(std::count(stim.commands.begin(), stim.commands.end(), 128), 1);
    EXPECT_EQ(stim.commands.back(), 132);
    const auto sent = Decode(stim.trace);
    // Command 7 holds the start delay in 5 us ticks, so 4000 ticks is 20 ms.
    const auto delay = std::find_if(sent.begin(), sent.end(), [](const Sent& c) { return c.code == 7; });
    ASSERT_NE(delay, sent.end());
    EXPECT_EQ(delay->value, 4000);  // the phase pattern starts 20 ms after its load
    EXPECT_FALSE(ctl.Running());
}

TEST(StimController, FinishedReadsTheRunStateAndARestartKeepsThePatternThatRuns) {
    ScriptedStimulator stim;
    CountingSleeper sleeper;
    StimulatorController ctl(stim, sleeper);
    ctl.SetPresent(true);
    StimPattern phase = Example();
    // Two bursts give a total pulse count different from Example's, so the restart's command 6 can
    // be told apart.
    phase.gnumber = 2;
    ASSERT_EQ(ctl.StartPattern(phase, {}, 0), StimResult::Done);
    stim.regs[5] = 2;  // running
    EXPECT_FALSE(ctl.Finished());
    // Clears the trace so Decode sees only what the restart sent.
    stim.trace.clear();
    ASSERT_EQ(ctl.RestartRunning({.scopeTrigger = 0}), StimResult::Done);
    // The pattern that ran (two bursts: 80 pulses), at the new trigger level, at once.
    const auto sent = Decode(stim.trace);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.front().code, 132);
    EXPECT_EQ(sent.back().code, 128);
    EXPECT_NE(std::find(sent.begin(), sent.end(), Sent{6, 0, 80}), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), Sent{7, -1, 0}), sent.end());
    stim.regs[5] = 6;  // done
    EXPECT_TRUE(ctl.Finished());
    EXPECT_FALSE(ctl.Running());
    EXPECT_EQ(ctl.RestartRunning({}), StimResult::Done);  // nothing runs: nothing sent
    // The last command is still the restart's 128, so not even a stop went out.
    EXPECT_EQ(stim.commands.back(), 128);
}

// ---- a recording's stimulation duty ------------------------------------------------------

TEST(StimulationDuty, StepsThePhasesAtTheirCountsAndStopsOnEveryWayOut) {
    // Phase 1: 1 s of the example, phase 2: 1 s pause, then the end: at 0, 16,000, 32,000.
    ProtocolSchedule schedule;
    // start[k] is the packet where phase k begins, and start[6] is the end. Phase 1 runs from 0,
    // phase 2 from 16,000, and phases 3 to 5 take no packets.
    schedule.start = {0, 0, 16000, 32000, 32000, 32000, 32000};
    // Only phase 1 has a pattern; phase 2, without one, runs as a pause.
    schedule.pattern[1] = Example();
    // Runs once with OnEnd and once relying on the destructor; both ways must leave the stimulator
    // stopped.
    for (bool endSeen : {true, false}) {
        SCOPED_TRACE(endSeen ? "OnEnd" : "destroyed without OnEnd");
        ScriptedStimulator stim;
        CountingSleeper sleeper;
        StimulatorController ctl(stim, sleeper);
        ctl.SetPresent(true);
        test::FakeAcquisitionContext ctx;
        std::vector<std::uint16_t> codesAt16000;
        {
            StimulationConsumer duty(ctl, schedule, {}, false);
            ASSERT_TRUE(duty.OnStart(ctx));
            for (int block = 0; block < 200; ++block) {  // 20,000 packets
                ctx.counted += 100;
                duty.OnBlock(nullptr, 100, ctx);
                // Drains first so that whatever was posted up to this count has reached the port.
                // The start is still the last command here, because the stop waits for the
                // following block.
                if (ctx.counted == 16000) {
                    ctl.Drain();
                    codesAt16000 = stim.commands;
                }
            }
            ctl.Drain();
            // The block that begins at 16,000 stops the pattern, not the one before it.
            EXPECT_EQ(codesAt16000.back(), 128);
            EXPECT_EQ(stim.commands.back(), 132);
            // Counting stops at 20,000 packets, before the end at 32,000, so the duty is still in
            // phase 2.
            EXPECT_EQ(duty.Phase(), 2);
            if (endSeen) duty.OnEnd(ctx);
        }
        // Drains after the duty is gone, to carry out whatever its end or its destructor posted.
        ctl.Drain();
        EXPECT_EQ(stim.gates, (std::vector<bool>{false, true, false}));
        EXPECT_EQ(std::count(stim.commands.begin(), stim.commands.end(), 128), 1);
        EXPECT_EQ(stim.commands.back(), 132);
    }
}

TEST(StimulationDuty, AHandStartedPatternIsMarkedAndLeftRunning) {
    ScriptedStimulator stim;
    CountingSleeper sleeper;
    StimulatorController ctl(stim, sleeper);
    ctl.SetPresent(true);
    test::FakeAcquisitionContext ctx;
    {
        // No schedule, and the last flag is true.
        StimulationConsumer duty(ctl, std::nullopt, {}, true);
        duty.OnStart(ctx);
        ctx.counted = 100;
        duty.OnBlock(nullptr, 100, ctx);
        duty.OnEnd(ctx);
    }
    ctl.Drain();
    // The gate is set on and then off, and no command is sent, not even a stop.
    EXPECT_EQ(stim.gates, (std::vector<bool>{true, false}));
    EXPECT_TRUE(stim.commands.empty());
}

}  // namespace
}  // namespace zorv::test
