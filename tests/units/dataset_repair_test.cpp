// Repairing datasets the recorder wrote and something then damaged: the counts come from
// the records present (never used to cut them), whole fields are rewritten, only the
// dataset's own files are touched, and nothing changes when a file cannot be written.
#include "support/test_support.h"
#include "units/dataset_files.h"
#include "units/dataset_format.h"
#include "units/dataset_reader.h"
#include "units/dataset_repair.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace zorv::test {
namespace {

namespace fs = std::filesystem;

// A finished dataset of 3,000 EEG samples (12 s), 600 positions and 40 spikes on tetrode 1.
void writeDataset(const std::string& base) {
    DatasetPlan plan;
    plan.tetrode[1] = true;
    plan.eeg[1] = true;
    plan.position = true;
    DatasetFiles files;
    ASSERT_TRUE(files.create(base, BuildDatasetHeaders({}), plan, "setup_body 1\r\n"));
    std::vector<std::uint8_t> eeg(3000, 7), pos(600 * kPositionRecordBytes, 1), spikes(40 * kSpikeRecordBytes, 0);
    files.write(DatasetFileKind::Eeg, 1, eeg.data(), eeg.size());
    files.write(DatasetFileKind::Position, 0, pos.data(), pos.size());
    files.write(DatasetFileKind::Tetrode, 1, spikes.data(), spikes.size());
    DatasetCounts counts;
    counts.duration = 12;
    counts.spikes[1] = 40;
    counts.totalSpikes = 40;
    counts.eegSamples = 3000;
    counts.positions = 600;
    ASSERT_TRUE(files.finish(counts));
}

// Overwrites the value of `key` in a file's header with `value`, as a careless edit would.
void setField(const std::string& path, const std::string& key, const std::string& value) {
    std::string text = readFile(path);
    const auto at = text.find(key + " ") + key.size() + 1;
    text.replace(at, value.size(), value);
    writeFile(path, text);
}

std::string field(const std::string& path, const std::string& key) {
    const std::string text = readFile(path);
    const auto at = text.find(key + " ") + key.size() + 1;
    return text.substr(at, text.find("\r\n", at) - at);
}

TEST(DatasetRepair, CountsComeFromTheRecordsPresentAndFieldsAreRewrittenWhole) {
    struct Case {
        const char* what;
        const char* file;
        const char* key;
        const char* value;
    } cases[] = {
        {"a count too large keeps none of its old digits", "d.eeg", "num_EEG_samples", "10703"},
        {"a count too small never cuts the records", "d.eeg", "num_EEG_samples", "5         "},
        {"a duration too large", "d.pos", "duration", "4200000000"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string base = (dir / "d").string();
        writeDataset(base);
        const std::string file = (dir / c.file).string();
        const auto sizeBefore = fs::file_size(file);
        setField(file, c.key, c.value);

        const RepairReport r = RepairDataset(base);
        ASSERT_TRUE(r.result) << c.what << ": " << r.result.error;
        EXPECT_EQ(r.filesChanged, 1) << c.what;
        EXPECT_EQ(fs::file_size(file), sizeBefore) << c.what;
        DatasetFileReader check;
        ASSERT_TRUE(check.open(file));
        EXPECT_EQ(check.info().present, check.info().records) << c.what;
        EXPECT_EQ(field(file, "duration"), "12        ") << c.what;
        if (std::string(c.file) == "d.eeg") {
            EXPECT_EQ(field(file, "num_EEG_samples"), "3000      ") << c.what;
        }
        // A second run finds nothing left to do.
        EXPECT_EQ(RepairDataset(base).filesChanged, 0) << c.what;
    }
}

TEST(DatasetRepair, OnlyTheNamedDatasetsFilesAreTouched) {
    TempDir dir;
    writeDataset((dir / "rat").string());
    writeDataset((dir / "rat.v2").string());
    setField((dir / "rat.v2.eeg").string(), "num_EEG_samples", "1");
    const std::string other = readFile(dir / "rat.v2.eeg");
    const RepairReport r = RepairDataset((dir / "rat").string());
    ASSERT_TRUE(r.result);
    EXPECT_EQ(r.filesChanged, 0);
    EXPECT_TRUE(readFile(dir / "rat.v2.eeg") == other);
    // The base with a dot in its name is a dataset of its own.
    EXPECT_EQ(RepairDataset((dir / "rat.v2").string()).filesChanged, 1);
}

TEST(DatasetRepair, ACountBeyondItsFieldIsReportedNotCut) {
    TempDir dir;
    const std::string base = (dir / "d").string();
    writeDataset(base);
    // More than 2^32 one-byte EEG records (a sparse file): no count field can say so.
    const std::string eeg = (dir / "d.eeg").string();
    fs::resize_file(eeg, (1ull << 32) + 5000);
    const RepairReport r = RepairDataset(base);
    ASSERT_TRUE(r.result) << r.result.error;
    ASSERT_EQ(r.notDone.size(), 1u);
    EXPECT_NE(r.notDone[0].find("d.eeg: count 42949"), std::string::npos) << r.notDone[0];
    EXPECT_NE(r.notDone[0].find("too large"), std::string::npos) << r.notDone[0];
    EXPECT_GE(fs::file_size(eeg), 1ull << 32);
}

TEST(DatasetRepair, AFileThatCannotBeOpenedLeavesEveryFileAsItWas) {
    TempDir dir;
    const std::string base = (dir / "d").string();
    writeDataset(base);
    setField((dir / "d.1").string(), "num_spikes", "3");
    setField((dir / "d.eeg").string(), "num_EEG_samples", "1");
    setField((dir / "d.pos").string(), "num_pos_samples", "2");
    setField((dir / "d.set").string(), "duration", "99");
    const std::string spikes = readFile(dir / "d.1"), eeg = readFile(dir / "d.eeg");
    // Room for three more open files: enough to read the dataset (and for the sanitizers'
    // own checks), not to open all four files that need changing. This holds for root
    // too, whom file modes do not stop.
    int fds[4];
    for (int& fd : fds) fd = ::open("/dev/null", O_RDONLY);
    for (int fd : fds) ::close(fd);
    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(fds[3]);
    ::setrlimit(RLIMIT_NOFILE, &tight);
    const RepairReport r = RepairDataset(base);
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_FALSE(r.result);
    EXPECT_NE(r.result.error.find("Nothing was changed"), std::string::npos) << r.result.error;
    EXPECT_TRUE(readFile(dir / "d.1") == spikes);
    EXPECT_TRUE(readFile(dir / "d.eeg") == eeg);
}

}  // namespace
}  // namespace zorv::test
