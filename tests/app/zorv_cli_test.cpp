// The zorv program as a user runs it: real process, real files, exit codes.
#include "device/channel_program.h"
#include "packets/raw_file.h"
#include "support/run_program.h"
#include "support/test_support.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace zorv::test {
namespace {

// Runs the built zorv executable with the given argument text through runProgram and returns its
// exit status and output.
Run zorv(const std::string& args) { return runProgram(std::string(ZORV_EXE) + " " + args); }

// Removes the palette line's content so two setups compare equal apart from it. The text between
// the CRLF before "palette " and the next CRLF is erased, leaving an empty line, so "a\r\npalette
// 1 2\r\nb" becomes "a\r\n\r\nb".
std::string withoutPalette(std::string text) {
    const auto at = text.find("\r\npalette ");
    const auto end = text.find("\r\n", at + 2);
    return text.erase(at + 2, end - at - 2);
}

TEST(ZorvCli, SetupDefaultsNormalizeAndGet) {
    TempDir dir;
    const auto out = dir / "d.set";
    // The defaults must match the shipped 64-channel default setup in everything but the palette.
    ASSERT_EQ(zorv("setup defaults " + out.string()).status, 0);
    EXPECT_EQ(withoutPalette(readFile(out)), withoutPalette(readFile(sourceFile("settings/data/default64.set"))));

    // The input uses bare LF line ends. Normalizing writes CRLF lines, keeps known keys such as
    // notch_frequency and gain_ch_127, and drops trial_date.
    writeFile(dir / "in.set", "trial_date Monday, 1 Jan 2024\nnotch_frequency 60\ngain_ch_127 7\n");
    ASSERT_EQ(zorv("setup normalize " + (dir / "in.set").string() + " " + (dir / "n.set").string()).status, 0);
    const std::string n = readFile(dir / "n.set");
    EXPECT_NE(n.find("\r\nnotch_frequency 60\r\n"), std::string::npos);
    EXPECT_NE(n.find("\r\ngain_ch_127 7\r\n"), std::string::npos);
    EXPECT_EQ(n.find("trial_date"), std::string::npos);

    // Key lookup ignores case, so NOTCH_FREQUENCY finds notch_frequency. An unknown key prints
    // only a newline.
    auto got = zorv("setup get " + (dir / "in.set").string() + " NOTCH_FREQUENCY");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "60\n");
    got = zorv("setup get " + (dir / "in.set").string() + " nothing");
    EXPECT_EQ(got.out, "\n");
}

TEST(ZorvCli, ExitCodes) {
    struct Case {
        const char* args;
        int status;
    } cases[] = {{"--version", 0}, {"--help", 0}, {"", 2}, {"bogus", 2}, {"setup", 2}, {"setup defaults", 2},
                 {"setup normalize /nonexistent/a.set /tmp/x.set", 1}, {"setup get /nonexistent/a.set k", 1},
                 {"setup defaults /nonexistent/folder/x.set", 1}, {"sim /tmp/x", 2}, {"sim /tmp/x --seconds 0", 2},
                 {"sim /tmp/x --seconds 1 --variant tiny", 2}, {"sim /tmp/x --seconds 1 --setup /nonexistent/a.set", 1},
                 {"sim /nonexistent/folder/x --seconds 1", 1}};
    // Status 2 marks bad usage: no command, unknown words, missing arguments, or bad values such
    // as zero seconds or an unknown variant. Status 1 marks a file that cannot be read or written.
    for (const auto& c : cases) EXPECT_EQ(zorv(c.args).status, c.status) << c.args;
    // A failing open also names the problem in the output.
    EXPECT_NE(zorv("setup normalize /nonexistent/a.set /tmp/x.set").out.find("Couldn't open setup file"),
              std::string::npos);
}

// Runs python's JSON reader over a file and prints what the script asks of it.
std::string python(const std::string& script, const std::filesystem::path& file) {
    // The script is written to a temporary file that loads the JSON named by its first argument.
    // stderr is merged, so a Python error shows up in the compared text.
    TempDir dir;
    writeFile(dir / "q.py", "import json, sys\nd = json.load(open(sys.argv[1]))\n" + script + "\n");
    const std::string cmd = "/usr/bin/python3 " + (dir / "q.py").string() + " " + file.string() + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    ::pclose(p);
    return out;
}

TEST(ZorvCli, FilterDesignPrintsWhatTheUnitIsSent) {
    // Each case pairs a command line with the request it should build. Lowpass, highpass, bandpass
    // and bandstop map to 0 to 3, and butterworth, chebyshev and bessel to 0 to 2. Ripple is 0.1
    // and rate 48000 unless given.
    struct Case {
        std::string args;
        FilterDesignRequest request;
    } cases[] = {
        {"lowpass chebyshev 500 --ripple 0.1", {0, 1, 500, 0, 0.1, 48000, 6}},
        {"bandpass butterworth 300 7000", {2, 0, 300, 7000, 0.1, 48000, 3}},
        {"bandstop bessel 45 55 --rate 24000", {3, 2, 45, 55, 0.1, 24000, 3}},
        {"highpass butterworth 300 9999", {1, 0, 300, 0, 0.1, 48000, 6}},  // F2 unused
    };
    for (const auto& c : cases) {
        const auto r = zorv("filter design " + c.args);
        ASSERT_EQ(r.status, 0) << c.args << "\n" << r.out;
        std::vector<std::string> lines;
        std::size_t at = 0;
        // Splits the output into lines on '\n'; a last fragment with no newline is not kept.
        for (std::size_t nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(r.out.substr(at, nl - at));
        // The thirteen value lines come last, after at least fifteen other lines.
        ASSERT_GE(lines.size(), 13u + 15u);
        // The expected values come from the same builder run in this process. The last thirteen
        // lines must hold its twelve coefficients and then its gain.
        const CoefficientSet want = BuildCoefficientSet(c.request);
        for (std::size_t i = 0; i < 13; ++i) {
            const double got = std::stod(lines[lines.size() - 13 + i]);
            EXPECT_EQ(got, i < 12 ? want.c[i] : want.gain) << c.args << " value " << i;  // %.17g reads back exactly
        }
    }
    // What the filter dialog refuses, in its words; bad names are bad usage.
    struct Refusal {
        std::string args;
        int status;
        const char* text;
    } refusals[] = {
        {"lowpass butterworth 24000", 1, "Frequency 1 must be a number between 1 and 23999."},
        {"lowpass butterworth 300 --rate 12000", 0, ""},
        {"lowpass butterworth 6000 --rate 12000", 1, "Frequency 1 must be a number between 1 and 5999."},
        {"bandpass bessel 7000 300", 1, "Frequency 2 must be greater than Frequency 1."},
        {"bandstop butterworth 300 0", 1, "Frequency 2 must be a number between 1 and 23999."},
        {"lowpass chebyshev 500 --ripple 0.05", 1, "Ripple must be between 0.1 and 100."},
        {"lowpass chebyshev 500 --ripple x", 1, "Ripple must be a real number."},
        {"lowpass butterworth 500 --ripple 0.05", 0, ""},
        {"notch butterworth 50", 2, ""},
        {"lowpass elliptic 50", 2, ""},
        {"bandpass butterworth 300", 2, ""},
    };
    // A frequency's upper bound is half the rate less one: 48000 gives 23999 and --rate 12000
    // gives 5999, so 300 passes at 12000 while 6000 fails. The ripple floor of 0.1 applies only to
    // chebyshev, so butterworth accepts 0.05.
    for (const auto& c : refusals) {
        const auto r = zorv("filter design " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        // An empty text means only the status is checked, as for the usage errors with status 2.
        if (*c.text) {
            EXPECT_NE(r.out.find(c.text), std::string::npos) << c.args << "\n" << r.out;
        }
    }
}

TEST(ZorvCli, ScopeSnapshotWritesTheScreenDump) {
    const auto dir = outputDir() / "scope-snapshot";
    // The folder is cleared and made again, so the dump that is checked is the one this run wrote.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto gif = dir / "scope.gif";
    const auto r = zorv("scope snapshot " + gif.string() + " --seconds 0.5 --seed 3");
    ASSERT_EQ(r.status, 0) << r.out;
    // PIL reports the GIF version, size, palette mode and the number of distinct pixel values.
    // Only the first 21 characters are compared, so the colour count is not fixed.
    const auto back = runProgram("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + gif.string() +
                                 "'); print(im.info['version'].decode(), im.size, im.mode, len(set(im.getdata())))\"");
    ASSERT_EQ(back.status, 0) << back.out;
    EXPECT_EQ(back.out.substr(0, 21), "GIF87a (1024, 768) P ");
    // A folder is no place for a picture; a bad option is bad usage.
    EXPECT_EQ(zorv("scope snapshot " + dir.string()).status, 1);
    EXPECT_EQ(zorv("scope snapshot " + gif.string() + " --seconds -1").status, 2);
    EXPECT_EQ(zorv("scope picture " + gif.string()).status, 2);
}

TEST(ZorvCli, SimWritesARawTrialWithItsTruth) {
    TempDir dir;
    const auto base = (dir / "trial").string();
    auto got = zorv("sim " + base + " --seconds 1.5 --seed 11 --truth " + (dir / "truth.json").string());
    ASSERT_EQ(got.status, 0) << got.out;

    RawFileSummary sum;
    // 1.5 seconds gives 24000 packets, which is 16000 a second, with no losses and no bytes past
    // the last whole packet.
    ASSERT_TRUE(summariseRawFile(base + ".bin", StreamFormat{}, 100, sum));
    EXPECT_EQ(sum.packets, 24000u);
    EXPECT_EQ(sum.lossEvents, 0u);
    EXPECT_EQ(sum.trailingBytes, 0u);
    const std::string set = readFile(base + ".set");
    // rfind at position 0 checks that the setup file begins with trial_date.
    EXPECT_EQ(set.rfind("trial_date ", 0), 0u);
    EXPECT_NE(set.find("\r\nduration 1.5\r\n"), std::string::npos);
    EXPECT_NE(set.find("\r\nmodeanalog32 1\r\n"), std::string::npos);  // the unit's preamplifier, as probed

    // Every spike lies inside the recording, and a seed gives the same recording again.
    EXPECT_EQ(python("s = d['spikes']\nprint(d['stream']['packets'], len(s) > 100, all(0 <= x['packet'] < 24000 for x in s), "
                     "len(d['units']), len(d['positions']) > 0)",
                     dir / "truth.json"),
              "24000 True True 96 True\n");
    // The same seed and length under another base name must give a byte-for-byte equal .bin.
    ASSERT_EQ(zorv("sim " + (dir / "again").string() + " --seconds 1.5 --seed 11").status, 0);
    EXPECT_TRUE(readFile(base + ".bin") == readFile(dir / "again.bin"));
}

TEST(ZorvCli, SimProgramsTheUnitFromTheSetup) {
    // Channel 3 lowpass (500 Hz), channel 2 the default band: the lowpassed channel keeps
    // little of what changes from one sample to the next.
    TempDir dir;
    writeFile(dir / "filters.set", "filter_ch_3 3\r\n");
    const auto base = (dir / "rec").string();
    ASSERT_EQ(zorv("sim " + base + " --seconds 0.5 --seed 4 --setup " + (dir / "filters.set").string()).status, 0);
    const std::string bin = readFile(base + ".bin");
    // The file must hold whole packets only.
    ASSERT_EQ(bin.size() % kRawPacketBytes, 0u);
    const ChannelPositionTable positions;
    // Roughness is the root mean square of the differences between consecutive samples of one
    // channel. It reads three samples per packet at that channel's word position in the 64-channel
    // layout. The first sample only seeds prev, so the sum has n - 1 terms but is divided by n.
    auto roughness = [&](int channel) {
        const int w = positions.position(ChannelMode::Channels64, channel);
        double sum = 0, prev = 0;
        std::size_t n = 0;
        for (std::size_t p = 0; p + kRawPacketBytes <= bin.size(); p += kRawPacketBytes)
            for (int j = 0; j < 3; ++j) {
                const RawPacket packet(reinterpret_cast<const std::uint8_t*>(bin.data() + p));
                const double v = packet.word(j, w);
                if (n++) sum += (v - prev) * (v - prev);
                prev = v;
            }
        return std::sqrt(sum / static_cast<double>(n));
    };
    const double lowpassed = roughness(3), band = roughness(2);
    EXPECT_GT(band, 0);
    // The lowpassed channel must come out below a fifth of the band channel's roughness.
    EXPECT_LT(lowpassed, 0.2 * band) << lowpassed << " vs " << band;
}

TEST(ZorvCli, SimTakesTheChannelModeAndRateFromTheSetup) {
    TempDir dir;
    writeFile(dir / "wide.set", "mode128channels 1\r\n");
    writeFile(dir / "slow.set", "rawRate 24000\r\n");
    struct Case {
        const char* setup;
        StreamFormat format;
        std::uint64_t packets;
    } cases[] = {{"wide.set", {ChannelMode::Channels128, true}, 16000}, {"slow.set", {ChannelMode::Channels64, true}, 8000}};
    // In one second the 128-channel mode still gives 16000 packets, while rawRate 24000 halves
    // that to 8000.
    for (const auto& c : cases) {
        const auto base = (dir / c.setup).string() + "-out";
        ASSERT_EQ(zorv("sim " + base + " --seconds 1 --setup " + (dir / c.setup).string()).status, 0) << c.setup;
        RawFileSummary sum;
        ASSERT_TRUE(summariseRawFile(base + ".bin", c.format, 100, sum));
        EXPECT_EQ(sum.packets, c.packets) << c.setup;
        EXPECT_EQ(sum.lossEvents, 0u) << c.setup;
    }
}

TEST(ZorvCli, RecordUnitTrialHeadless) {
    TempDir dir;
    // Without ZORV.CFG the unit divides its gains by ten: 80 uV spikes reach about 1,750.
    writeFile(dir / "in.set", "threshold 1000\r\ncollectMask_1 1\r\n");
    const auto dest = (dir / "u1").string();
    auto run = zorv("record unit " + dest + " --seconds 2 --fast --setup " + (dir / "in.set").string());
    ASSERT_EQ(run.status, 0) << run.out;
    // The spike count varies, so only the text after it is matched. Two seconds give 32000
    // packets.
    EXPECT_NE(run.out.find(" spikes, 32000 packets, 0 packet loss events"), std::string::npos) << run.out;
    for (const char* ext : {".set", ".1", ".eeg", ".pos"}) EXPECT_TRUE(std::filesystem::exists(dest + ext)) << ext;
    // A unit trial leaves its unit files and no raw .bin.
    EXPECT_FALSE(std::filesystem::exists(dest + ".bin"));
}

TEST(ZorvCli, RecordBpfTrialHeadless) {
    TempDir dir;
    writeFile(dir / "in.set", "threshold 1000\r\ncollectMask_1 1\r\n");
    const auto dest = (dir / "b1").string();
    auto run = zorv("record bpf " + dest + " --seconds 2 --fast --seed 3 --setup " + (dir / "in.set").string());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("b1.bpf: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" spikes, 32000 packets, 0 packet loss events"), std::string::npos) << run.out;
    // A bpf trial writes only the .bpf, with no setup and no .bin beside it.
    EXPECT_FALSE(std::filesystem::exists(dest + ".set"));
    EXPECT_FALSE(std::filesystem::exists(dest + ".bin"));
    run = zorv("info " + dest + ".bpf");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("records 'Y' 4 of 2005 bytes"), std::string::npos) << run.out;
    // An existing file is replaced only when asked.
    EXPECT_EQ(zorv("record bpf " + dest + " --seconds 1 --fast --setup " + (dir / "in.set").string()).status, 1);
    EXPECT_EQ(zorv("record bpf " + dest + ".bpf --seconds 1 --fast --force --setup " + (dir / "in.set").string()).status, 0);
}

// The control-script commands as a user runs them: the engine text, a check that names
// the script's own line, and a trial under a script whose printed line comes out first.
TEST(ZorvCli, ScriptTranslateCheckAndARecordingUnderAScript) {
    TempDir dir;
    const std::string good = (dir / "good.bas").string(), bad = (dir / "bad.bas").string();
    // The good script starts with a UTF-8 byte order mark and uses CRLF lines. The bad one has a
    // WEND on its third line with no WHILE before it.
    writeFile(good, "\xEF\xBB\xBFSUB MAIN\r\n  PRINT \"hello\", 1\r\n  SIGNALOUT(3) = on\r\nEND SUB\r\n");
    writeFile(bad, "SUB MAIN\r\n  PRINT 1\r\n  WEND\r\nEND SUB\r\n");

    auto run = zorv("script translate " + good);
    EXPECT_EQ(run.status, 0);
    // Translation turns PRINT into one print call per item followed by printdone. It makes the
    // SIGNALOUT assignment a call and ends with a call to the renamed main routine.
    EXPECT_EQ(run.out, "SUB __main__\nprint(\"hello\") : print( 1) : printdone\nSIGNALOUT(3  , on)\nEND SUB\n__main__\n");
    run = zorv("script check " + good);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, good + ": no errors\n");
    run = zorv("script check " + bad);
    EXPECT_EQ(run.status, 1);
    // The error is reported as path:3:, which is the line in the script's own text.
    EXPECT_NE(run.out.find(bad + ":3:"), std::string::npos) << run.out;
    run = zorv("script check " + (dir / "missing.bas").string());
    EXPECT_EQ(run.status, 1);
    // The system's message for a missing file is passed through.
    EXPECT_NE(run.out.find("No such file or directory"), std::string::npos) << run.out;

    const auto dest = (dir / "scripted").string();
    run = zorv("record raw " + dest + " --seconds 1 --fast --script " + good);
    ASSERT_EQ(run.status, 0) << run.out;
    // The script's PRINT output comes first, with its items joined without a separator as
    // "hello1". One second of raw recording is 16000 packets.
    EXPECT_EQ(run.out.rfind("hello1\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("scripted.bin: 16000 packets, 0 packet loss events"), std::string::npos) << run.out;
}

TEST(ZorvCli, RecordRawTrialHeadless) {
    TempDir dir;
    // The experimenter name given in the input setup must be carried into the trial's setup.
    writeFile(dir / "in.set", "experimenter Ann\r\nUSBpackets 64\r\n");
    const auto dest = (dir / "t1").string();
    auto run = zorv("record raw " + dest + " --seconds 2 --fast --setup " + (dir / "in.set").string());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("32000 packets, 0 packet loss events"), std::string::npos) << run.out;
    // Each raw packet is 432 bytes, so 32000 packets make 13,824,000 bytes. At 16000 packets a
    // second that is the 6912000 bytes per second that info reports.
    EXPECT_EQ(std::filesystem::file_size(dest + ".bin"), 32000u * 432u);
    const std::string set = readFile(dest + ".set");
    EXPECT_EQ(set.find("trial_date "), 0u);
    EXPECT_NE(set.find("\r\nexperimenter Ann\r\n"), std::string::npos);
    EXPECT_NE(set.find("\r\nduration 2\r\n"), std::string::npos);
    // The trial's health figures went with it, and zorv info reads them.
    const std::string info = zorv("info " + dest + ".bin").out;
    for (const char* line : {"health.duration_s 2.0\n", "health.packets_lost 0\n", "health.loss_events 0\n",
                             "health.data_rate_bytes_per_s 6912000\n", "health.health "})
        EXPECT_NE(info.find(line), std::string::npos) << line << " in:\n" << info;
    // The temporary files went with the trial; the user's own folder was never used.
    EXPECT_EQ(zorv("record scope " + dest + " --seconds 2").status, 2);
    EXPECT_EQ(zorv("record raw " + dest + " --seconds 1.5 --fast").status, 2);
    EXPECT_EQ(zorv("record raw " + dest + " --seconds 1 --setup " + (dir / "none.set").string()).status, 1);
}

}  // namespace
}  // namespace zorv::test
