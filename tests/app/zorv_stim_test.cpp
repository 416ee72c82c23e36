// zorv stim: a setup's patterns in words and the stimulator's rules over its patterns and
// protocols, run as a user runs it.
#include "support/run_program.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace zorv::test {
namespace {

Run zorv(const std::string& args) { return runProgram(std::string(ZORV_EXE) + " " + args); }

// With no --setup the defaults give two lines, the active pattern and the one library pattern,
// each a name, a tab and a sentence.
TEST(ZorvStim, DescribeGivesOneLinePerPattern) {
    const auto fresh = zorv("stim describe");
    EXPECT_EQ(fresh.status, 0);
    EXPECT_EQ(fresh.out,
              "Active pattern\tOne 100 us pulse every 30.0 s.\n"
              "One 100 us pulse every 30 s\tOne 100 us pulse every 30.0 s.\n");

    TempDir dir;
    // The stim_p and stim_t keys make the active pattern: pperiod 5000 gives the 200.0 Hz shown
    // (1000000 / 5000), and tperiod 2000000 one train every 2.0 s.
    writeFile(dir / "s.set",
              "stim_pwidth 200\r\nstim_pamp 50\r\nstim_pperiod 5000\r\nstim_prepeat 1\r\nstim_tnumber 10\r\n"
              "stim_tperiod 2000000\r\nuse_dacstim 1\r\nnumPatterns 2\r\n"
              "stim_patt_1 \"One 100 us pulse every 30 s\" 100 100 30000000 0 1 1000 0 1 1000000 0 1\r\n"
              "stim_patt_2 \"4 x 100 \xB5s\" 100 7 10000 1 4 200000 1 10 10000000 1 3\r\n");
    const auto r = zorv("stim describe --setup " + (dir / "s.set").string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Active pattern\tTrains of 10 x 200 us (50uA) pulses (200.0 Hz), repeatedly, one train every 2.0 s.\n"
              "One 100 us pulse every 30 s\tOne 100 us (100 uA) pulse every 30.0 s.\n"
              "4 x 100 \u00b5s\tTrains of 4 x 100 us (7uA) pulses (100.00 Hz), in bursts of 10 trains, "
              "(one train per 200.000 ms), exactly 3 bursts, (one burst every 10.000 s).\n");
}

TEST(ZorvStim, CheckNamesEveryRefusal) {
    const auto fresh = zorv("stim check");
    EXPECT_EQ(fresh.status, 0);
    // The default settings break no rule, so check prints nothing and exits 0.
    EXPECT_EQ(fresh.out, "");

    TempDir dir;
    // Each problem draws one output line: pwidth 39 for the active pattern, a pulse count of 0 in
    // "bad", a pattern named as the pause, a second "ok", the missing "gone" in protocol p, and
    // the active protocol naming "bad".
    writeFile(dir / "s.set",
              "stim_pwidth 39\r\nnumPatterns 4\r\n"
              "stim_patt_1 \"ok\" 100 1 30000000 0 1 1000 0 1 1000000 0 1\r\n"
              "stim_patt_2 \"bad\" 100 1 1000 1 0 2000 0 1 1000000 0 1\r\n"
              "stim_patt_3 \"Pause (no stimulation)\" 100 1 30000000 0 1 1000 0 1 1000000 0 1\r\n"
              "stim_patt_4 \"ok\" 100 1 30000000 0 1 1000 0 1 1000000 0 1\r\n"
              "numProtocols 1\r\n"
              "stim_prot_1 \"p\" 1 10 \"ok\" 1 5 \"gone\" 0 0 \"left out\" 1 1 \"Pause (no stimulation)\" 0 0 \"x\"\r\n"
              "stim_patternmask_1 1\r\nstim_patterntimes_1 10\r\nstim_patternnames_1 bad\r\n");
    const auto r = zorv("stim check --setup " + (dir / "s.set").string());
    EXPECT_EQ(r.status, 1);
    // Lines come in the order active pattern, library patterns, protocols, active protocol, then a
    // count; "left out" and "x" in protocol p draw no line, and any problem makes the status 1.
    EXPECT_EQ(r.out,
              "Active pattern\tPulse width too short.\n"
              "bad\tPulse counts must be between 1 and 65535.\n"
              "Pause (no stimulation)\tnamed as the pause (protocols pause instead of running it)\n"
              "ok\tnamed as an earlier pattern (protocols run that one)\n"
              "p\tphase 2: pattern \"gone\" is not in the library (runs as a pause)\n"
              "Active protocol\tphase 1: pattern \"bad\" breaks a rule (runs as a pause): "
              "Pulse counts must be between 1 and 65535.\n"
              "zorv: 6 problems in the stimulation settings\n");
}

TEST(ZorvStim, BadUsageAndMissingSetup) {
    struct Case {
        const char* args;
        int status;
    } cases[] = {{"stim", 2}, {"stim run", 2}, {"stim check extra", 2}, {"stim describe --setup", 2},
                 {"stim check --setup /nonexistent/a.set", 1}};
    for (const auto& c : cases) EXPECT_EQ(zorv(c.args).status, c.status) << c.args;
}

TEST(ZorvStim, ARecordingRunsTheProtocolWithMarkersWhereTheTruthHasPulses) {
    // One second of ten pulses a second, then a second of pause.
    TempDir dir;
    // Pattern 2's period of 100000 gives ten pulses a second; the active protocol runs it for one
    // phase and then the pause, as the comment above says.
    writeFile(dir / "p.set",
              "numPatterns 2\r\n"
              "stim_patt_1 \"One 100 us pulse every 30 s\" 100 100 30000000 0 1 1000 0 1 1000000 0 1\r\n"
              "stim_patt_2 \"Ten a second\" 100 100 100000 0 1 1000 0 1 1000000 0 1\r\n"
              "stim_patternmask_1 1\r\nstim_patterntimes_1 1\r\nstim_patternnames_1 Ten a second\r\n"
              "stim_patternmask_2 1\r\nstim_patterntimes_2 1\r\nstim_patternnames_2 Pause (no stimulation)\r\n"
              "stim_during_rec 1\r\n");
    const std::string base = (dir / "t").string();
    // --truth writes a JSON record of the run, read back below for its stimPulses.
    const auto r = zorv("record raw " + base + " --seconds 3 --fast --setup " + (dir / "p.set").string() +
                        " --truth " + (dir / "t.json").string());
    ASSERT_EQ(r.status, 0) << r.out;

    const std::string json = readFile(dir / "t.json");
    // Only the text from the stimPulses key onward is searched.
    const std::string pulses = json.substr(json.find("\"stimPulses\""));
    std::set<std::uint64_t> truth;
    std::size_t count = 0;
    const std::regex entry(R"re(\{"packet": (\d+),[^}]*"marker": (true|false))re");
    // The iteration ends at the first ']' after that key, so entries of any later array are not
    // counted.
    for (auto it = std::sregex_iterator(pulses.begin(), pulses.begin() + static_cast<long>(pulses.find(']')), entry);
         it != std::sregex_iterator(); ++it) {
        ++count;
        const auto packet = std::stoull((*it)[1]);
        EXPECT_LT(packet, 16000u + 1000u);  // nothing after the pause began
        // Only pulses whose marker flag is true are expected to show in the raw file.
        if ((*it)[2] == "true") truth.insert(packet);
    }
    // One second at ten a second gives about ten pulses; one either way is allowed.
    EXPECT_NEAR(static_cast<double>(count), 10, 1);

    const std::string bin = readFile(dir / "t.bin");
    std::set<std::uint64_t> marked;
    // The raw file is walked in 432-byte steps, one packet index per step, and the bound skips any
    // partial packet at the end.
    for (std::size_t at = 0; at + 432 <= bin.size(); at += 432)
        if (bin[at + 418] != 0 || bin[at + 419] != 0) marked.insert(at / 432);
    // The packet indices marked in the recording must equal, one for one, those the truth file
    // lists with a marker.
    EXPECT_EQ(marked, truth);
}

}  // namespace
}  // namespace zorv::test
