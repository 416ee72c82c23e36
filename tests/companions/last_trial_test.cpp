/*
 * Checks how LastTrialText splits a trial base path into a folder line and a name line.
 * HandOffLastTrial always stores the path as lasttrial under kParametersKey, but writes last.txt
 * into the analysis folder only when a file named mosk is present there. AnalysisFolder comes from
 * the store's kAnalysisFolderValue, or else from the XDG data home.
 */
#include "companions/last_trial.h"

#include <gtest/gtest.h>

#include "platform/settings_store.h"
#include "support/test_support.h"

namespace zorv {
namespace {

// A drive letter becomes /cygdrive/ followed by the letter in lower case, and backslashes become
// slashes. A trailing separator leaves the name empty. A root or bare name leaves the folder
// empty.
TEST(LastTrialText, DriveLetterAndPosixPaths) {
    const struct {
        const char* base;
        const char* folder;
        const char* name;
    } cases[] = {
        {"C:\\data\\rat3\\trial12", "/cygdrive/c/data/rat3", "trial12"},
        {"D:\\trial1", "/cygdrive/d", "trial1"},
        {"e:\\A B\\x\\", "/cygdrive/e/A B/x", ""},
        {"/home/lab/data/rat3/trial12", "/home/lab/data/rat3", "trial12"},
        {"/trial", "", "trial"},
        {"trial", "", "trial"},
    };
    for (const auto& c : cases) {
        const LastTrialLines l = LastTrialText(c.base);
        EXPECT_EQ(l.folder, c.folder) << c.base;
        EXPECT_EQ(l.name, c.name) << c.base;
    }
}

TEST(LastTrialHandOff, ValueAlwaysFileOnlyWhereTheAnalysisProgramIs) {
    test::TempDir dir;
    SettingsStore store(dir / "store.ini");
    const auto analysis = dir / "mosk";
    std::filesystem::create_directories(analysis);

    ASSERT_TRUE(HandOffLastTrial(store, "C:\\data\\rat3\\trial12", analysis));
    EXPECT_EQ(store.RegistryReadText(kParametersKey, "lasttrial").value_or(""), "C:\\data\\rat3\\trial12");
    // The analysis folder exists but holds no mosk file, so only the store is written.
    EXPECT_FALSE(std::filesystem::exists(analysis / "last.txt")) << "not installed: no file";

    test::writeFile(analysis / "mosk", "#!/bin/sh\n");
    ASSERT_TRUE(HandOffLastTrial(store, "C:\\data\\rat3\\trial12", analysis));
    // Folder and name each end with a newline.
    EXPECT_EQ(test::readFile(analysis / "last.txt"), "/cygdrive/c/data/rat3\ntrial12\n");

    ASSERT_TRUE(HandOffLastTrial(store, "/srv/rat4/t2", analysis));
    EXPECT_EQ(test::readFile(analysis / "last.txt"), "/srv/rat4\nt2\n") << "replaced whole";
    EXPECT_EQ(store.RegistryReadText(kParametersKey, "lasttrial").value_or(""), "/srv/rat4/t2");
    // No temporary file may remain, and the next test shows last.txt is written under this name
    // first.
    EXPECT_FALSE(std::filesystem::exists(analysis / "last.txt.tmp"));
}

TEST(LastTrialHandOff, UnwritableAnalysisFolderIsSkippedSilently) {
    test::TempDir dir;
    SettingsStore store(dir / "store.ini");
    const auto analysis = dir / "mosk";
    // A folder occupying last.txt.tmp blocks the write. The handoff still reports success and
    // still stores the path.
    std::filesystem::create_directories(analysis / "last.txt.tmp");  // the temporary name is taken by a folder
    test::writeFile(analysis / "mosk", "x");
    EXPECT_TRUE(HandOffLastTrial(store, "/srv/a/b", analysis));
    EXPECT_FALSE(std::filesystem::exists(analysis / "last.txt"));
    EXPECT_EQ(store.RegistryReadText(kParametersKey, "lasttrial").value_or(""), "/srv/a/b");
}

TEST(LastTrialHandOff, AnalysisFolderFromTheStoreOrTheDataHome) {
    test::TempDir dir;
    SettingsStore store(dir / "store.ini");
    // The 1 overwrites any value the environment already holds, so the expected path does not
    // depend on the machine.
    setenv("XDG_DATA_HOME", (dir / "share").c_str(), 1);
    EXPECT_EQ(AnalysisFolder(store), dir / "share" / "Quarn" / "Mosk");
    store.RegistryWriteText(kParametersKey, kAnalysisFolderValue, "/opt/lab/mosk");
    // A stored folder takes precedence over the data home.
    EXPECT_EQ(AnalysisFolder(store), std::filesystem::path("/opt/lab/mosk"));
}

}  // namespace
}  // namespace zorv
