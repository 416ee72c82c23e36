// The configuration file, the settings store, the hardware start-up sequence and the
// file helpers the recordings rely on.
#include "platform/file_ops.h"
#include "setup_fixture.h"

#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace zorv::test {
namespace {

// Each case runs in a fresh TempDir, so no ZORV.CFG from an earlier case carries over. Only a
// missing file gives div10 1; an empty file, div10 0 and a non-numeric value all give 0.
TEST(Configuration, Div10FromTheConfigurationFile) {
    struct Case {
        const char* name;
        // A null pointer writes no file at all, unlike the empty string, which writes a zero-byte
        // ZORV.CFG.
        const char* file;  // nullptr: no file
        int div10;
    } cases[] = {{"no file", nullptr, 1}, {"empty file", "", 0}, {"div10 1", "div10 1\r\n", 1},
                 {"div10 0", "other 5\ndiv10 0", 0}, {"junk value", "div10 x", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Both Locations folders are the scratch folder, so ZORV.CFG written there is found
        // whichever of the two the loader reads.
        Locations loc = Locations::At(dir.path(), dir.path());
        if (c.file) writeFile(dir / "ZORV.CFG", c.file);
        SettingsSession session(loc, SettingsStore::Detached());
        // These start at values other than the expected ones, so the checks below show that
        // LoadSystemConfiguration sets stim_version to 1 and ADC_fullscale_mv to 1500 in every
        // case, with or without a file.
        session.setup.stim_version = 0;
        session.setup.ADC_fullscale_mv = 1;
        LoadSystemConfiguration(session.ctx);
        EXPECT_EQ(session.ctx.div10, c.div10);
        EXPECT_EQ(session.setup.stim_version, 1);
        EXPECT_EQ(session.setup.ADC_fullscale_mv, 1500);
    }
}

TEST(Configuration, HardwareStartSequence) {
    // Records each hardware call by name, in order, so one start-up can be compared as a list. The
    // tracker and the stimulator probe both report failure, and the channel count is 64.
    struct Unit final : SetupHardware {
        std::vector<std::string> calls;
        bool IdentifyTracker(const SystemSetup&) override {
            calls.push_back("tracker");
            return false;
        }
        std::optional<std::uint32_t> LoadedChannelCount() const override { return 64u; }
        bool Initialised() const override { return true; }
        void StartPeripheralBus() override { calls.push_back("bus"); }
        bool ProbeStimulator() override {
            calls.push_back("stim");
            return false;
        }
        void WriteDigitalOutputs(std::uint16_t v) override { calls.push_back("digout " + std::to_string(v)); }
        void SendAudioMode(std::uint16_t) override {}
    } unit;
    SetupFixture f;
    f.session->SetHardware(unit);
    writeFile(f.dir / "user" / "last.set", "digout_state 5\r\n");
    ConfigureAtHardwareStart(f.ctx());
    // Reading the last setup talks to no board: the tracker is identified once, last.
    EXPECT_EQ(unit.calls, (std::vector<std::string>{"bus", "stim", "digout 5", "tracker"}));
    const std::string last = readFile(f.dir / "user" / "last.set");
    // Each key is searched with a line end on both sides, so only whole lines match. The rewritten
    // last.set holds stim_version 0 after the probe returned false, and keeps digout_state 5.
    EXPECT_NE(last.find("\r\nstim_version 0\r\n"), std::string::npos);
    EXPECT_NE(last.find("\r\ndigout_state 5\r\n"), std::string::npos);
}

// No last.set exists here, so the preamptype 1 written to the store before StartUp is the only
// source of the value. SaveLastSetup then writes it back unchanged.
TEST(Configuration, StartUpKeepsAForcedPreampTypeWithoutALastSetup) {
    SetupFixture f;
    f.session->store.RegistryWriteDword(kParametersKey, "preamptype", 1);
    f.session->StartUp();
    EXPECT_EQ(f.s().preamptype, 1);
    ASSERT_TRUE(SaveLastSetup(f.ctx()));
    EXPECT_EQ(f.session->store.RegistryReadDword(kParametersKey, "preamptype"), 1u);
}

TEST(Configuration, DataFolderMovesTheTemporaryNames) {
    SetupFixture f;
    EXPECT_EQ(f.session->locations.RawFileName, (f.dir / "user" / "data.bin").string());
    f.load("dataDir /mnt/fast/");
    // The dataDir value ends in a slash, so /mnt/fast/ gives the dataset base /mnt/fast/data and
    // the raw file /mnt/fast/data.bin.
    EXPECT_EQ(f.session->locations.DatasetBase, "/mnt/fast/data");
    EXPECT_EQ(f.session->locations.RawFileName, "/mnt/fast/data.bin");
    f.load("dataDir ");  // empty: nothing changes
    EXPECT_EQ(f.s().dataDir, "/mnt/fast/");
    EXPECT_EQ(f.session->locations.DatasetBase, "/mnt/fast/data");
}

TEST(SettingsStore, ValuesSurviveAndTypesAreKept) {
    TempDir dir;
    {
        SettingsStore store(dir / "cfg" / "z.ini");
        EXPECT_TRUE(store.RegistryWriteDword(kParametersKey, "preamptype", 2));
        EXPECT_TRUE(store.RegistryWriteText(kParametersKey, "lasttrial", "/data/x\ny"));
    }
    SettingsStore store(dir / "cfg" / "z.ini");
    EXPECT_EQ(store.RegistryReadDword(kParametersKey, "preamptype"), 2u);
    // A text value containing a newline reads back whole. Reading it as a dword, or from another
    // section, yields nullopt.
    EXPECT_EQ(store.RegistryReadText(kParametersKey, "lasttrial"), "/data/x\ny");
    EXPECT_EQ(store.RegistryReadDword(kParametersKey, "lasttrial"), std::nullopt);
    EXPECT_EQ(store.RegistryReadText("Other", "lasttrial"), std::nullopt);
}

TEST(FileOps, DeleteTemporaryFilesTriesEveryMatchAndReportsWhatIsLeft) {
    TempDir dir;
    // The four extensions that must go are mixed with near misses: other stems, a bare trailing
    // dot, and extensions containing dots, blanks or trailing digits. A directory named data.dir
    // is added as well.
    for (const char* name : {"data.bin", "data.set", "data.1", "data.health", "data.", "data2.set", "database.1",
                             "data", "xdata.set", "data.notes.txt", "data.my file", "data.backup2024"})
        writeFile(dir / name, "x");
    std::filesystem::create_directory(dir / "data.dir");
    std::filesystem::create_directory(dir / "sub");
    const auto left = DeleteTemporaryFiles((dir / "data").string());
    EXPECT_TRUE(left.empty());
    for (const char* gone : {"data.bin", "data.set", "data.1", "data.health"})
        EXPECT_FALSE(std::filesystem::exists(dir / gone)) << gone;
    for (const char* kept : {"data.", "data2.set", "database.1", "data", "xdata.set", "data.dir", "data.notes.txt",
                             "data.my file", "data.backup2024"})
        EXPECT_TRUE(std::filesystem::exists(dir / kept)) << kept;
    // A stem that looks like a pattern is only ever its own name.
    writeFile(dir / "any.bin", "x");
    // A file literally named *.bin is the only match for the stem *, so any.bin must survive.
    writeFile(dir / "*.bin", "x");
    EXPECT_TRUE(DeleteTemporaryFiles((dir / "*").string()).empty());
    EXPECT_TRUE(std::filesystem::exists(dir / "any.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir / "*.bin"));
}

TEST(FileOps, CopyAndMoveCreateFoldersReplaceAndReportFailure) {
    TempDir dir;
    const std::string payload(5'000'000, 'z');
    writeFile(dir / "src.bin", payload);
    // The destination folders a and b do not exist yet; the copy creates them.
    ASSERT_TRUE(ShellCopyFile(dir / "src.bin", dir / "a" / "b" / "copy.bin"));
    EXPECT_EQ(readFile(dir / "a" / "b" / "copy.bin"), payload);
    writeFile(dir / "dest.bin", "old");
    ASSERT_TRUE(ShellMoveFile(dir / "a" / "b" / "copy.bin", dir / "dest.bin"));
    EXPECT_EQ(readFile(dir / "dest.bin"), payload);
    EXPECT_FALSE(std::filesystem::exists(dir / "a" / "b" / "copy.bin"));

    // The result tests false on failure and carries an error message that names the missing
    // source.
    auto r = ShellCopyFile(dir / "missing.bin", dir / "x.bin");
    EXPECT_FALSE(r);
    EXPECT_NE(r.error.find("missing.bin"), std::string::npos);
    EXPECT_FALSE(ShellMoveFile(dir / "missing.bin", dir / "x.bin"));
    ASSERT_TRUE(CopyFileBlocks(dir / "dest.bin", dir / "blocks.bin"));
    EXPECT_EQ(readFile(dir / "blocks.bin"), payload);

    if (::geteuid() != 0) {  // root writes through permissions
        // Mode 0500 leaves the owner read and search access but no write, so both the copy and the
        // atomic write into this folder must fail.
        std::filesystem::create_directory(dir / "ro");
        ::chmod((dir / "ro").c_str(), 0500);
        EXPECT_FALSE(ShellCopyFile(dir / "src.bin", dir / "ro" / "x.bin"));
        EXPECT_FALSE(AtomicWriteFile(dir / "ro" / "x.set", "x"));
    }
}

TEST(FileOps, AFullDiskFailsTheCopyAndTheSaveAndLeavesNoPartialFile) {
    // A small file-size limit makes every write past it fail as a full disk would.
    TempDir dir;
    writeFile(dir / "src.bin", std::string(100000, 'a'));
    writeFile(dir / "target.set", "old");
    // Ignoring SIGXFSZ makes a write past the size limit return an error instead of ending the
    // process. The old handler is kept so it can be restored.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // 4096 bytes is below both the 100000-byte copy and the 10000-byte save, so each of them hits
    // the limit part way through.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const auto copy = CopyFileBlocks(dir / "src.bin", dir / "copy.bin");
    const auto save = AtomicWriteFile(dir / "target.set", std::string(10000, 'b'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The limit and the handler are restored before any assertion, so test output and later tests
    // can write normally.
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(copy);
    EXPECT_FALSE(std::filesystem::exists(dir / "copy.bin"));
    EXPECT_FALSE(save);
    EXPECT_EQ(readFile(dir / "target.set"), "old");
    int files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    // Only src.bin and target.set remain: the failed copy removed copy.bin, and the failed save
    // left no temporary file beside the old target.
    EXPECT_EQ(files, 2);
}

}  // namespace
}  // namespace zorv::test
