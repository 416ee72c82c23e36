// Protocol schedules and the runner the acquisition thread steps, block by block.
#include "settings/stim_settings.h"
#include "stim/stim_protocol.h"

#include <gtest/gtest.h>

namespace zorv::test {
namespace {

using Kind = ProtocolAction::Kind;

// Only n varies. The events show it becomes tnumber, and 0 breaks the pulse-count rule.
StimPattern trainsOf(std::int32_t n) {
    StimPattern p;
    p.setValues({100, 1, 10000, 1, n, 1000000, 0, 1, 1000000, 0, 1});
    return p;
}

// Index 0 is the default pattern; A and B differ only in their train count.
const std::vector<LibraryPattern> kLibrary{DefaultLibraryPattern(), {"A", trainsOf(4)}, {"B", trainsOf(8)}};

// Phase 1 10 s of A, phase 2 left out, phase 3 5 s of pause, phase 4 20 s of B.
StimProtocol example() {
    StimProtocol p;
    // Each phase is {mask, seconds, pattern name}. A mask of 0 leaves the phase out whatever its
    // length.
    p.phases = {{{1, 10, "A"}, {0, 7, "A"}, {1, 5, kPauseName}, {1, 20, "B"}, {0, 0, kPauseName}}};
    return p;
}

struct Event {
    std::int64_t packets;
    Kind kind;
    int phase;
    std::int32_t tnumber;  // of the pattern run, 0 for a stop
    bool operator==(const Event&) const = default;
};

// Steps as the acquisition thread does, one block of 100 packets at a time, and keeps
// every step that acted.
std::vector<Event> run(const ProtocolSchedule& schedule, std::int64_t packets) {
    ProtocolRunner runner(schedule);
    std::vector<Event> events;
    // n <= packets, so the last step lands exactly on the final count.
    for (std::int64_t n = 0; n <= packets; n += 100) {
        const ProtocolAction a = runner.Step(n);
        // Every action reports the runner's current phase, whether it acted or not.
        EXPECT_EQ(a.phase, runner.Phase());
        if (a.kind != Kind::None) events.push_back({n, a.kind, a.phase, a.kind == Kind::Run ? a.pattern.tnumber : 0});
    }
    return events;
}

TEST(ProtocolRun, PhasesFollowTheSecondsAtTheRealPacketRate) {
    for (std::int64_t rate : {16000, 8000}) {
        const std::int64_t s = rate;  // packets in a second
        const ProtocolSchedule schedule = PrepareProtocol(example(), kLibrary, StimOptions{}, rate);
        // The left-out phase 2 begins and ends at 10 s. start[6] = 35 s is the end.
        EXPECT_EQ(schedule.start, (std::array<std::int64_t, 7>{0, 0, 10 * s, 10 * s, 15 * s, 35 * s, 35 * s}));
        // The pause in phase 3 runs as a Stop, the left-out phase gives no event, and reaching
        // start[6] gives a Stop for phase 6.
        const std::vector<Event> expected{{0, Kind::Run, 1, 4},
                                          {10 * s, Kind::Stop, 3, 0},
                                          {15 * s, Kind::Run, 4, 8},
                                          {35 * s, Kind::Stop, 6, 0}};
        EXPECT_EQ(run(schedule, 40 * s), expected) << rate;
    }
}

TEST(ProtocolRun, EndsOnceAndNeverActsAgain) {
    // Every phase left out: the first step is already the end.
    StimProtocol none = example();
    for (auto& ph : none.phases) ph.mask = 0;
    ProtocolRunner runner(PrepareProtocol(none, kLibrary, StimOptions{}, 16000));
    // The phase is 0 before the first step.
    EXPECT_EQ(runner.Phase(), 0);
    ProtocolAction a = runner.Step(0);
    EXPECT_EQ(a.kind, Kind::Stop);
    EXPECT_EQ(a.phase, 6);
    EXPECT_TRUE(a.ended);
    // After the end, every step returns None but still reports ended.
    a = runner.Step(100);
    EXPECT_EQ(a.kind, Kind::None);
    EXPECT_TRUE(a.ended);
    EXPECT_TRUE(runner.Ended());
}

TEST(ProtocolRun, ABlockAcrossTwoBoundariesActsForTheLastPhase) {
    ProtocolRunner runner(PrepareProtocol(example(), kLibrary, StimOptions{}, 16000));
    EXPECT_EQ(runner.Step(0).kind, Kind::Run);
    // 300,000 packets at 16,000 per second is 18.75 s, inside phase 4 (15 to 35 s). Phase 3's stop
    // is never reported; only phase 4's run is.
    const ProtocolAction a = runner.Step(300000);  // past phase 3, into phase 4
    EXPECT_EQ(a.kind, Kind::Run);
    EXPECT_EQ(a.phase, 4);
    EXPECT_EQ(a.pattern, trainsOf(8));
    EXPECT_EQ(runner.Step(300100).kind, Kind::None);
    // 1,000,000 packets is 62.5 s, past the end at 35 s.
    EXPECT_EQ(runner.Step(1000000).phase, 6);
}

TEST(ProtocolRun, FiveLongestPhasesDoNotWrap) {
    StimProtocol p;
    for (auto& ph : p.phases) ph = {1, 65535, "A"};
    const ProtocolSchedule s = PrepareProtocol(p, kLibrary, StimOptions{}, 16000);
    // 16,000 x 65,535 x 5 = 5,242,800,000 packets, more than 32 bits can hold.
    for (std::size_t k = 1; k <= 6; ++k) EXPECT_EQ(s.start[k], std::int64_t{16000} * 65535 * std::int64_t(k - 1));
    ProtocolRunner runner(s);
    EXPECT_EQ(runner.Step(0).phase, 1);
    // One packet before the end is still phase 5.
    EXPECT_EQ(runner.Step(5242800000 - 1).phase, 5);
    EXPECT_TRUE(runner.Step(5242800000).ended);
}

TEST(ProtocolRun, WhatPausesAndWhatRuns) {
    auto library = kLibrary;
    library.push_back({"bad", trainsOf(0)});
    library.push_back({kPauseName, trainsOf(2)});  // a file may hold one
    StimProtocol p;
    p.phases = {{{1, 1, "A"}, {1, 1, "gone"}, {1, 1, "bad"}, {1, 1, kPauseName}, {1, 1, "B"}}};
    const ProtocolSchedule s = PrepareProtocol(p, library, StimOptions{}, 16000);

    // The schedule keeps copies: the library may change while the recording runs.
    library[1].pattern = trainsOf(9);
    library.erase(library.begin() + 2);
    EXPECT_EQ(s.pattern[1], trainsOf(4));
    // A missing name, a pattern that breaks a rule and the pause name all become nullopt, even
    // though the library holds an entry under the pause name.
    EXPECT_EQ(s.pattern[2], std::nullopt);
    EXPECT_EQ(s.pattern[3], std::nullopt);
    EXPECT_EQ(s.pattern[4], std::nullopt);
    EXPECT_EQ(s.pattern[5], trainsOf(8));
    const std::vector<Event> expected{{0, Kind::Run, 1, 4},        {16000, Kind::Stop, 2, 0},
                                      {32000, Kind::Stop, 3, 0},   {48000, Kind::Stop, 4, 0},
                                      {64000, Kind::Run, 5, 8},    {80000, Kind::Stop, 6, 0}};
    // Each nullopt phase gives a Stop at its start.
    EXPECT_EQ(run(s, 100000), expected);

    const std::vector<std::string> problems{
        "phase 2: pattern \"gone\" is not in the library (runs as a pause)",
        "phase 3: pattern \"bad\" breaks a rule (runs as a pause): Pulse counts must be between 1 and 65535."};
    // Only phases 2 and 3 are reported; a pause is not a problem.
    EXPECT_EQ(ProtocolPhaseProblems(p, {kLibrary[0], kLibrary[1], kLibrary[2], {"bad", trainsOf(0)}}, StimOptions{}),
              problems);
    EXPECT_TRUE(ProtocolPhaseProblems(example(), kLibrary, StimOptions{}).empty());
}

TEST(ActiveProtocol, TheSetupKeepsThePhasesAndOkClearsLeftOutOnes) {
    StimProtocol p = example();
    p.phases[4] = {2, 9, "say \"x\""};  // a mask other than 1 leaves the phase out
    const StimProtocol normal = NormalizeLeftOutPhases(p);
    EXPECT_EQ(normal.phases[0], p.phases[0]);
    // Phase 2 (mask 0) and phase 5 (mask 2) are reset to an empty pause.
    for (std::size_t k : {1u, 4u}) EXPECT_EQ(normal.phases[k], (ProtocolPhase{0, 0, kPauseName}));

    SystemSetup s;
    SetActiveProtocol(s, p);
    // The setup arrays are indexed by phase number from 1, so phase 4's 20 s is
    // stim_patterntimes[4].
    EXPECT_EQ(s.stim_patterntimes[4], 20);
    // Double quotes in a name are stored as single quotes, so the round trip matches only after
    // the same change.
    EXPECT_EQ(s.stim_patternnames[5], "say 'x'");
    p.phases[4].patternName = "say 'x'";
    EXPECT_EQ(ActiveProtocol(s), p);

    s.biphasic = 1;
    s.use_dacstim = 1;
    s.scopestimtrig = 2;
    s.stim_start_delay = 3;
    // Setup integers become options: biphasic 1 becomes true, scopestimtrig 2 becomes trigger
    // level 2, and use_dacstim 1 becomes true.
    EXPECT_EQ(StimOptionsOf(s), (StimOptions{true, 2, true, 3, 100, 100000}));
}

}  // namespace
}  // namespace zorv::test
