// Whole evoked-potential recordings on the simulated unit through zorv: the sweeps land on
// the pulses the unit delivered and measure the response it was told to give.
#include "ep/ep_files.h"
#include "ep/ep_session.h"
#include "support/run_program.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>

namespace zorv {
namespace {

using test::TempDir;
using test::writeFile;

test::Run zorv(const std::string& args) { return test::runProgram(std::string(ZORV_EXE) + " " + args); }

std::string Slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

double JsonNumber(const std::string& json, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"" + key + "\": ([-0-9.e]+)"))) return NAN;
    return std::stod(m[1]);
}

// Five pulses a second; sweeps of 20 ms with 5 ms before the trigger, the artefact taken at
// the trigger; the slope fitted 2.5..3.5 ms after it, the spike searched 4..7 ms after it.
constexpr const char* kSetup =
    "stim_pperiod 200000\r\nstim_patternmask_1 0\r\nfieldtrig 1\r\nwaveform_period 20\r\npretrig_period 5\r\n"
    "sa_manauto 0\r\nsl_levlat 1\r\nsl_latstart 2.5\r\nsl_latend 3.5\r\nsp_startt 4\r\nsp_endt 7\r\nresp_endt 12\r\n";

TEST(EpRecord, SweepsMeasureTheSimulatedResponse) {
    TempDir dir;
    writeFile(dir / "in.set", kSetup);
    const std::string dest = (dir / "ep").string();
    auto run = zorv("record ep " + dest + " --sweeps 6 --fast --noise off --seed 3 --setup " + (dir / "in.set").string() +
                    " --truth " + (dir / "t.json").string());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("ep.epw: 6 sweeps"), std::string::npos) << run.out;
    for (const char* ext : {".epw", ".epp", ".set"}) EXPECT_TRUE(std::filesystem::exists(dest + ext)) << ext;
    EXPECT_FALSE(std::filesystem::exists(dest + ".bin"));

    const std::string truth = Slurp(dir / "t.json");
    const double slope = JsonNumber(truth, "slopeUvPerMs"), depth = JsonNumber(truth, "spikeDepthUv");
    const double latency = JsonNumber(truth, "latencyMs");
    std::vector<double> pulses;
    const std::regex pulse("\"time\": ([0-9.]+), \"unitTime\"");
    for (std::sregex_iterator it(truth.begin(), truth.end(), pulse), end; it != end; ++it)
        pulses.push_back(std::stod((*it)[1]) * 1000);
    ASSERT_GE(pulses.size(), 6u);

    EpPair pair;
    ASSERT_FALSE(pair.Open(dest));
    ASSERT_EQ(pair.count(), 6u);
    EXPECT_EQ(pair.samples(), 960);
    for (std::uint32_t n = 1; n <= pair.count(); ++n) {
        EpRecord r{};
        ASSERT_TRUE(pair.ReadParams(n, r));
        // Every sweep sits on a delivered pulse.
        const double t = r[kColTime];
        const auto nearest = *std::min_element(pulses.begin(), pulses.end(),
                                               [&](double a, double b) { return std::abs(a - t) < std::abs(b - t); });
        EXPECT_LE(std::abs(t - std::round(nearest)), 1) << n;
        EXPECT_NEAR(r[kColSlope] * 1000, slope, 0.05 * slope) << n;      // V/s = mV/ms; uV/ms here
        EXPECT_NEAR(r[kColSpike] * 1000, depth, 3.0) << n;               // within the byte step and a sample
        EXPECT_NEAR(r[kColSpLat], latency, 0.1) << n;
        EXPECT_EQ(r[kColStimArtf], 5) << n;
    }

    // The pair plays back, reports itself and exports as the window does.
    EpSessionConfig cfg;
    EpSession playback(cfg);
    ASSERT_FALSE(playback.OpenPlayback(dest));
    EXPECT_EQ(playback.count(), 6u);
    auto info = zorv("info " + dest + ".epw");
    ASSERT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("num_waves 6\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("samples_per_wave 960\n"), std::string::npos) << info.out;
    auto exported = zorv("ep export " + dest + ".epp " + (dir / "o.exp").string());
    ASSERT_EQ(exported.status, 0) << exported.out;
    const std::string exp = Slurp(dir / "o.exp");
    EXPECT_NE(exp.find("Waveforms:\t6\r\nParameters per waveform:\t18\r\nSlope V/s\t"), std::string::npos);
    EXPECT_EQ(std::count(exp.begin(), exp.end(), '\n'), 7 + 6);
    // The recording's setup file holds the mode's settings.
    EXPECT_NE(Slurp(dest + ".set").find("waveform_period 20"), std::string::npos);
}

TEST(EpRecord, RefusedInputs) {
    TempDir dir;
    writeFile(dir / "bad.set", "waveform_period 20\r\npretrig_period 20\r\n");
    auto run = zorv("record ep " + (dir / "x").string() + " --sweeps 1 --fast --setup " + (dir / "bad.set").string());
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.out.find("pre-trigger period"), std::string::npos) << run.out;
    writeFile(dir / "bad.epw", "not a waveform file");
    EXPECT_NE(zorv("info " + (dir / "bad.epw").string()).status, 0);
    EXPECT_NE(zorv("ep export " + (dir / "bad.epp").string() + " " + (dir / "o.exp").string()).status, 0);
}

}  // namespace
}  // namespace zorv
