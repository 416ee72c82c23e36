// zorv export sorter as a user runs it: the export read back with numpy against the raw
// packets, and the command lines and recordings it refuses.
#include "support/run_program.h"
#include "support/test_support.h"
#include "units/engine_fixture.h"

#include <gtest/gtest.h>

#include <random>

namespace zorv::test {
namespace {

namespace fs = std::filesystem;

Run zorv(const std::string& args) { return runProgram(std::string(ZORV_EXE) + " " + args); }

// Runs the numpy read-back script on an export folder and the raw file with a tetrode list; paths
// are wrapped in single quotes, and a match is expected to print exactly "ok" and a newline.
Run readBack(const fs::path& out, const fs::path& bin, const std::string& tetrodes) {
    return runProgram("/usr/bin/python3 " + sourceFile("export/sorting_readback.py").string() + " '" + out.string() +
                      "' '" + bin.string() + "' " + tetrodes);
}

// One temporary recording: rec.bin of random packet bytes, rec.set from the given text, and an
// empty current.set that every command receives through the setup string.
struct Recording {
    TempDir dir;
    std::string setup;

    explicit Recording(std::size_t packets, const std::string& setupText = "") {
        PacketRun run(packets);
        // A fixed seed gives the same bytes on every run, so a failing read-back can be repeated.
        std::mt19937 rng(11);
        // Every byte PacketRun produced is overwritten, so the export is checked against arbitrary
        // sample values rather than a pattern.
        for (std::size_t i = 0; i < run.bytes.size(); ++i) run.bytes[i] = static_cast<std::uint8_t>(rng());
        writeFile(dir / "rec.bin", std::string(run.bytes.begin(), run.bytes.end()));
        writeFile(dir / "rec.set", setupText);
        writeFile(dir / "current.set", "");
        setup = " --setup '" + (dir / "current.set").string() + "'";
    }
    // Quoted so a temporary path with spaces stays one argument.
    std::string src() const { return "'" + (dir / "rec.bin").string() + "'"; }
    // Begins with a space so it can be appended straight after the source argument.
    std::string out(const char* name = "out") const { return " '" + (dir / name).string() + "'"; }
};

TEST(ZorvExportSorter, TracesReadBackAsTheRawSamplesAndTheProbeMapsTheTetrodes) {
    // Random packets, a partial packet at the end (ignored) and more packets than one block.
    Recording rec(5000, "collectMask_1 0\r\ncollectMask_5 1\r\ncollectMask_12 1\r\n");
    {
        std::string bin = readFile(rec.dir / "rec.bin");
        // Four extra bytes form a partial packet at the end; the 5000 whole packets, three frames
        // each, give the 15000 frames expected below.
        writeFile(rec.dir / "rec.bin", bin + "tail");
    }
    auto r = zorv("export sorter " + (rec.dir / "rec").string() + rec.out() + rec.setup);
    ASSERT_EQ(r.status, 0) << r.out;
    // Only collectMask_5 and collectMask_12 are set, so two tetrodes of four channels give 8
    // channels.
    EXPECT_NE(r.out.find("8 channels (tetrodes 5,12), 15000 frames at 48000 Hz"), std::string::npos) << r.out;
    r = readBack(rec.dir / "out", rec.dir / "rec.bin", "5,12");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "ok\n");

    // The list is unsorted and holds a range; read-back expects 1,3,4,16, with 3-4 expanded and
    // the tetrodes in ascending order.
    r = zorv("export sorter " + rec.src() + rec.out("chosen") + " --tetrodes 16,1,3-4" + rec.setup);
    ASSERT_EQ(r.status, 0) << r.out;
    r = readBack(rec.dir / "chosen", rec.dir / "rec.bin", "1,3,4,16");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "ok\n");
}

TEST(ZorvExportSorter, AnEarlierExportIsReplacedOnlyWithForce) {
    Recording rec(10);
    ASSERT_EQ(zorv("export sorter " + rec.src() + rec.out() + rec.setup).status, 0);
    // Kept to prove the refused run below leaves params.json untouched.
    const std::string before = readFile(rec.dir / "out" / "params.json");
    auto r = zorv("export sorter " + rec.src() + rec.out() + " --tetrodes 2" + rec.setup);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("already exists; give --force"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(rec.dir / "out" / "params.json"), before);
    r = zorv("export sorter " + rec.src() + rec.out() + " --tetrodes 2 --force" + rec.setup);
    EXPECT_EQ(r.status, 0) << r.out;
    // Tetrode 2 maps to channel ids 5 to 8, four per tetrode: tetrode n covers 4n-3 through 4n.
    EXPECT_NE(readFile(rec.dir / "out" / "params.json").find("\"channel_ids\": [\"5\", \"6\", \"7\", \"8\"]"),
              std::string::npos);

    // A link where an output goes is never written through, not even with --force.
    fs::remove(rec.dir / "out" / "probe.json");
    // probe.json now links to rec.set, so writing through it would change the recording's own
    // setup file.
    fs::create_symlink(rec.dir / "rec.set", rec.dir / "out" / "probe.json");
    r = zorv("export sorter " + rec.src() + rec.out() + " --force" + rec.setup);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("is not a regular file"), std::string::npos) << r.out;
}

TEST(ZorvExportSorter, RefusesBadUsageAndRecordingsItCannotRead) {
    Recording rec(10);
    // mode128channels 1 is refused as 128-channel mode, while an unrecognised value such as 5 gets
    // its own message naming the key and value.
    Recording wide(10, "mode128channels 1\r\n");
    Recording odd(10, "mode128channels 5\r\n");
    // A plain file, so "afile" as OUTDIR is not a folder and "afile/sub" cannot be created beneath
    // it.
    writeFile(rec.dir / "afile", "x");
    const struct {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {"export sorter " + rec.src() + rec.out() + " --tetrodes 0", 2, "out of range"},
        {"export sorter " + rec.src() + rec.out() + " --tetrodes 3-1", 2, "runs backwards"},
        {"export sorter " + rec.src() + rec.out() + " --tetrodes 1,x", 2, "not a tetrode number"},
        {"export sorter " + rec.src() + rec.out() + " --tetrodes ''", 2, "empty"},
        {"export sorter " + rec.src() + rec.out() + " --tetrodes", 2, "needs a value"},
        {"export sorter " + rec.src(), 2, "usage: zorv export sorter"},
        {"export sorter " + rec.src() + " ''", 2, "OUTDIR"},
        {"export sorter", 2, "usage"},
        {"export kilo a b", 2, "unknown export target"},
        {"export sorter " + wide.src() + rec.out(), 1, "128-channel mode"},
        {"export sorter " + odd.src() + rec.out(), 1, "unknown channel mode (mode128channels 5)"},
        {"export sorter '" + (rec.dir / "none").string() + "'" + rec.out(), 1, "none.bin"},
        {"export sorter " + rec.src() + rec.out("afile"), 1, "not a folder"},
        {"export sorter " + rec.src() + rec.out("afile/sub"), 1, "Cannot create folder"},
    };
    for (const auto& c : cases) {
        // Every case gets the same --setup string, so the empty current.set is in force for all of
        // them.
        const auto r = zorv(c.args + rec.setup);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
    }
    // Every case names "out" as its folder, and no refusal may have created it.
    EXPECT_FALSE(fs::exists(rec.dir / "out"));
    // "export" with no target at all has its own message, apart from an unknown target.
    const auto r = zorv("export");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("export needs a target"), std::string::npos) << r.out;
}

TEST(ZorvExportSorter, HelpNamesTheCommand) {
    const auto r = zorv("--help");
    // The help must list the sorter export's arguments, including --filtered, which no other test
    // here runs.
    EXPECT_NE(r.out.find("export sorter SRC OUTDIR [--tetrodes LIST] [--filtered]"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zorv::test
