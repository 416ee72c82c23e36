// zorv under hostile and careless input and a failing machine: what it says, the exit
// status, and which files it leaves. Nothing recorded is ever lost or reported as saved
// when it was not.
#include "support/run_program.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace zorv::test {
namespace {

namespace fs = std::filesystem;

std::string zorvExe() { return ZORV_EXE; }
// Every command under a time limit: a command that blocks (a FIFO) fails the test instead of hanging it.
Run zorv(const std::string& args) { return runProgram("timeout 60 " + zorvExe() + " " + args); }

// A shell line run in a mount namespace of its own with `dir` mounted as a small file
// system, so a full disk can be made without touching the machine; nothing when this
// machine allows no such namespace.
std::optional<Run> onSmallDisk(const fs::path& dir, const std::string& kb, const std::string& line) {
    if (runProgram("unshare -m true").status != 0) return std::nullopt;
    return runProgram("unshare -m sh -c 'mount -t tmpfs -o size=" + kb + "k tmpfs " + dir.string() + " && " + line + "'");
}

TEST(ZorvFailures, AFullDiskEndsWithItsReasonAndWholePacketsOrNoFilesAtAll) {
    TempDir dir;
    fs::create_directories(dir / "small");
    const std::string exe = zorvExe();
    auto sim = onSmallDisk(dir / "small", "300",
                           exe + " sim " + (dir / "small/s").string() + " --seconds 3 --seed 1; echo exit=$?; stat -c %s " +
                               (dir / "small/s.bin").string());
    if (!sim) GTEST_SKIP() << "no mount namespace here";
    EXPECT_NE(sim->out.find("No space left on device"), std::string::npos) << sim->out;
    EXPECT_NE(sim->out.find("exit=1"), std::string::npos) << sim->out;
    const auto size = std::stoull(sim->out.substr(sim->out.rfind('\n', sim->out.size() - 2) + 1));
    EXPECT_GT(size, 0u);
    EXPECT_EQ(size % 432, 0u);

    // A conversion that runs out of room removes what it made.
    ASSERT_EQ(zorv("sim " + (dir / "r").string() + " --seconds 4 --seed 2").status, 0);
    auto conv = onSmallDisk(dir / "small", "64",
                            exe + " convert dataset " + (dir / "r").string() + " " + (dir / "small/c").string() +
                                "; echo exit=$?; ls " + (dir / "small").string());
    ASSERT_TRUE(conv);
    const auto listed = conv->out.find("exit=1");
    ASSERT_NE(listed, std::string::npos) << conv->out;
    EXPECT_EQ(conv->out.find("c.", listed), std::string::npos) << conv->out;  // the listing after it is empty
}

TEST(ZorvFailures, InputThatIsNoRegularFileIsRefusedAtOnce) {
    TempDir dir;
    const auto fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    writeFile(dir / "big.set", std::string((4u << 20) + 1, 'x'));
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"info " + fifo.string(), 1, "not a regular file"},
        {"setup get " + fifo.string() + " k", 1, "not a regular file"},
        {"setup normalize " + fifo.string() + " " + (dir / "o.set").string(), 1, "not a regular file"},
        {"script run " + fifo.string(), 1, "not a regular file"},
        {"setup get " + (dir / "big.set").string() + " k", 1, "too large"},
        {"script run " + (dir / "missing.bas").string(), 1, "No such file or directory"},
        {"sim " + (dir / "x").string() + " --seconds 0x10", 2, "--seconds"},
    };
    for (const auto& c : cases) {
        const test::Run r = zorv(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    }
}

TEST(ZorvFailures, OutputsMustNameARegularFileAndKeepTheirMode) {
    TempDir dir;
    for (const std::string& dest : std::vector<std::string>{"''", ".", "/", dir.path().string() + "/"}) {
        EXPECT_EQ(zorv("setup defaults " + dest).status, 2) << dest;
        EXPECT_EQ(zorv("sim " + dest + " --seconds 1").status, 2) << dest;
        EXPECT_EQ(zorv("record raw " + dest + " --seconds 1 --fast").status, 2) << dest;
    }
    writeFile(dir / "real.set", "x");
    fs::create_symlink(dir / "real.set", dir / "link.set");
    ASSERT_EQ(::mkfifo((dir / "fifo.set").c_str(), 0600), 0);
    for (const char* out : {"link.set", "fifo.set"}) {
        const test::Run r = zorv("setup defaults " + (dir / out).string());
        EXPECT_EQ(r.status, 1) << out;
        EXPECT_NE(r.out.find("not a regular file"), std::string::npos) << r.out;
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link.set"));
    EXPECT_EQ(readFile(dir / "real.set"), "x");

    // A setup file with a password in it stays private when it is written again.
    writeFile(dir / "private.set", "x");
    fs::permissions(dir / "private.set", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(zorv("setup defaults " + (dir / "private.set").string()).status, 0);
    EXPECT_EQ(fs::status(dir / "private.set").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(ZorvFailures, SetupFilesOfEveryLineEndAndTheKeysALoadIgnores) {
    TempDir dir;
    writeFile(dir / "cr.set", "notch_frequency 60\rgain_ch_3 abc\rstim_patt_1 \"broken\r");
    const test::Run r = zorv("setup normalize " + (dir / "cr.set").string() + " " + (dir / "n.set").string());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(readFile(dir / "n.set").find("\r\nnotch_frequency 60\r\n"), std::string::npos);
    EXPECT_NE(r.out.find("ignored: gain_ch_3 abc (not a number)"), std::string::npos) << r.out;

    // A raw file in capitals finds its setup file in capitals.
    ASSERT_EQ(zorv("sim " + (dir / "X").string() + " --seconds 1 --seed 1").status, 0);
    fs::rename(dir / "X.bin", dir / "Y.BIN");
    writeFile(dir / "Y.SET", "mode128channels 0\r\nrawRate 24000\r\n");
    const test::Run info = zorv("info " + (dir / "Y.BIN").string());
    EXPECT_NE(info.out.find("24000 Hz"), std::string::npos) << info.out;

    // A script saved with a byte order mark runs.
    writeFile(dir / "bom.bas", "\xEF\xBB\xBFprint \"hi\"\n");
    const test::Run script = zorv("script run " + (dir / "bom.bas").string());
    EXPECT_EQ(script.status, 0) << script.out;
    EXPECT_EQ(script.out, "hi\n");
}

TEST(ZorvFailures, TrialsAreNeverLostNorMixedWithEarlierOnes) {
    TempDir dir;
    const std::string d = (dir / "d").string();
    // A save that cannot happen keeps the trial where it was recorded and says where.
    fs::create_directories(dir / "d.bin");
    test::Run r = zorv("record raw " + d + " --seconds 1 --fast --seed 1");
    EXPECT_EQ(r.status, 1) << r.out;
    const auto at = r.out.find("it is kept as ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string kept = r.out.substr(at + 14, r.out.find(".*", at) - at - 14);
    EXPECT_EQ(fs::file_size(kept + ".bin"), 16000u * 432u);
    fs::remove_all(fs::path(kept).parent_path());
    fs::remove(dir / "d.bin");

    // An earlier trial under the name is replaced only when asked, and then whole.
    ASSERT_EQ(zorv("record unit " + d + " --seconds 1 --fast --seed 1").status, 0);
    writeFile(dir / "d.eeg2", "an earlier trial's file");
    r = zorv("record raw " + d + " --seconds 1 --fast --seed 1");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("--force"), std::string::npos) << r.out;
    ASSERT_EQ(zorv("record raw " + d + " --seconds 1 --fast --seed 1 --force").status, 0);
    EXPECT_FALSE(fs::exists(dir / "d.eeg2"));
    EXPECT_FALSE(fs::exists(dir / "d.1"));
    EXPECT_TRUE(fs::exists(dir / "d.bin"));

    // zorv sim keeps the same rule.
    EXPECT_EQ(zorv("sim " + d + " --seconds 1 --seed 1").status, 1);
    EXPECT_EQ(zorv("sim " + d + " --seconds 1 --seed 1 --force").status, 0);

    // The source is never its own destination.
    r = zorv("convert dataset " + d + " " + d + " --force");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("recording itself"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dir / "d.bin"));

    // A dataset whose name has a dot is repaired by its whole name.
    ASSERT_EQ(zorv("record unit " + (dir / "day.v2").string() + " --seconds 1 --fast --seed 1").status, 0);
    r = zorv("repair " + (dir / "day.v2").string());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("day.v2: complete"), std::string::npos) << r.out;
}

TEST(ZorvFailures, TerminationEndsAndKeepsTheTrialAsCtrlCDoes) {
    TempDir dir;
    const std::string d = (dir / "t").string();
    // The signal goes once the trial writes (its scratch folder is under TMPDIR): a loaded
    // machine may take seconds to get there.
    const std::string scratch = (dir / "scratch").string();
    fs::create_directories(scratch);
    const test::Run r = runProgram("sh -c 'TMPDIR=" + scratch + " " + zorvExe() + " record raw " + d +
                                   " --seconds 600 --seed 1 & p=$!; i=0; while [ -z \"$(find " + scratch +
                                   " -name \"*.bin\" -size +0)\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); "
                                   "done; kill -TERM $p; wait $p; echo exit=$?'");
    EXPECT_NE(r.out.find("exit=0"), std::string::npos) << r.out;
    ASSERT_TRUE(fs::exists(d + ".bin")) << r.out;
    const auto packets = fs::file_size(d + ".bin") / 432;
    EXPECT_GT(packets, 0u);
    EXPECT_LT(packets, 600u * 16000u);
    EXPECT_TRUE(fs::exists(d + ".set"));
}

}  // namespace
}  // namespace zorv::test
