// A single-unit trial killed mid-way (kill -9) leaves its dataset open; the repair makes
// every file whole again with the counts and duration of what it holds.
#include "support/station_fixture.h"
#include "settings/setup_file.h"
#include "units/dataset_reader.h"
#include "units/dataset_repair.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace zorv::test {
namespace {

TEST(Repair, ADatasetLeftByKill9IsFinished) {
    TempDir keep;
    const std::string folder = keep.path().string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child records until 1.5 s of the trial are in, then dies without a word.
        RecordingRig r;
        r.settings->locations.RebuildTemporaryNames(folder + "/");
        r.setup().defaultTime = 60;
        r.setup().threshold = 6000;
        r.setup().EEG_ch[1] = 3;
        if (!r.control->StartUnitRecording(false)) ::_exit(3);
        r.runWhile([&] { return r.control->Status().elapsedMs.load() < 1500; });
        ::raise(SIGKILL);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << WEXITSTATUS(status);

    const std::string base = folder + "/data";
    std::string listing;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        listing += e.path().filename().string() + "(" + std::to_string(e.file_size()) + ") ";
    DatasetFileReader before;
    auto opened = before.open(base + ".eeg");
    ASSERT_TRUE(opened) << opened.error << " / " << listing;
    EXPECT_FALSE(before.info().hasTrailer);
    EXPECT_FALSE(before.info().declaredCount.has_value());

    const RepairReport report = RepairDataset(base);
    ASSERT_TRUE(report.result) << report.result.error;
    EXPECT_GE(report.durationSeconds, 1u);
    EXPECT_GE(report.filesChanged, 3);
    EXPECT_EQ(ReadSetupValue(readFile(base + ".set"), "duration"), std::to_string(report.durationSeconds));
    for (const char* ext : {".eeg", ".pos", ".1"}) {
        DatasetFileReader after;
        auto r = after.open(base + ext);
        ASSERT_TRUE(r) << ext << ": " << r.error;
        EXPECT_EQ(after.info().number("duration"), report.durationSeconds) << ext;
        EXPECT_TRUE(after.info().hasTrailer) << ext;
        EXPECT_EQ(after.info().declaredCount, static_cast<std::uint32_t>(after.info().records)) << ext;
    }
    // A second repair finds nothing to do.
    EXPECT_EQ(RepairDataset(base).filesChanged, 0);
    EXPECT_FALSE(RepairDataset(folder + "/nothing").result);
}

}  // namespace
}  // namespace zorv::test
