// zorv convert and zorv info as a user runs them.
#include "export/plx_reader.h"
#include "support/run_program.h"
#include "support/test_support.h"
#include "units/engine_fixture.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace zorv::test {
namespace {

// Joins the built executable's path and the arguments with one space and returns the Run that
// runProgram reports; the tests read its status and its output text.
Run zorv(const std::string& args) { return runProgram(std::string(ZORV_EXE) + " " + args); }

// Trial header shared by every recording's .set file here; the info checks expect these lines back
// with plain newline ends in place of the CRLF written here.
constexpr const char* kTrialHeader =
    "trial_date Tuesday, 3 Mar 2015\r\ntrial_time 14:07:09\r\nexperimenter Ann\r\ncomments \r\n"
    "duration 1\r\nsw_version 1.2\r\n";

// Converts a one-second recording to a dataset, then checks zorv info on the dataset's .1 file, on
// the raw .bin and on the written .set.
TEST(ZorvConvert, RawRecordingToDatasetAndInfo) {
    TempDir dir;
    // The conversion's setup comes from this current.set, passed with --setup, while rec.set
    // beside rec.bin carries the trial header and a fullscale value.
    writeFile(dir / "current.set", "collectMask_1 1\r\nthreshold 1500\r\nartefactReject 0\r\nrecordTracker 0\r\n");
    PacketRun run(16000);
    // Each of the three level calls must come out as exactly one spike, as the expected "3 spikes"
    // and "num_spikes 3" show.
    for (std::size_t f : {300u, 9000u, 30000u}) run.level(2, f, 3, -3000);
    writeFile(dir / "rec.bin", std::string(run.bytes.begin(), run.bytes.end()));
    writeFile(dir / "rec.set", std::string(kTrialHeader) + "ADC_fullscale_mv 1500\r\n");

    // The destination is a base name: the checks below open out.1 and out.set, so the conversion
    // adds the extensions itself.
    auto r = zorv("convert dataset " + (dir / "rec.bin").string() + " " + (dir / "out").string() + " --setup " +
                  (dir / "current.set").string());
    ASSERT_EQ(r.status, 0) << r.out;
    // 16000 packets are reported as 1 s, the same ratio the raw info below prints as "duration
    // 1.000 s".
    EXPECT_NE(r.out.find("16000 packets, 3 spikes, 1 s"), std::string::npos) << r.out;

    r = zorv("info " + (dir / "out.1").string());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nnum_spikes 3"), std::string::npos) << r.out;
    // One 216-byte record per spike, and the file's count field must agree with the three records
    // found.
    EXPECT_NE(r.out.find("records 3 of 216 bytes, count field 3, trailer present"), std::string::npos) << r.out;
    r = zorv("info " + (dir / "rec.bin").string());
    EXPECT_NE(r.out.find("packets 16000\nduration 1.000 s\npacket_loss_events 0\nchannel_mode 64 channels, 48000 Hz"),
              std::string::npos)
        << r.out;
    r = zorv("info " + (dir / "out.set").string());
    EXPECT_NE(r.out.find("trial_date Tuesday, 3 Mar 2015\ntrial_time 14:07:09\nexperimenter Ann\n"), std::string::npos)
        << r.out;
}

TEST(ZorvConvert, RawRecordingAndDatasetToPlexon) {
    TempDir dir;
    writeFile(dir / "current.set",
              "collectMask_1 1\r\nthreshold 1500\r\nartefactReject 0\r\nrecordTracker 0\r\nrecordExtin 1\r\n");
    PacketRun run(16000);
    for (std::size_t f : {300u, 9000u, 30000u}) run.level(2, f, 3, -3000);
    // One key press at packet 8000; both Plexon exports below must carry it exactly once.
    run.key(8000, 'k');
    writeFile(dir / "rec.bin", std::string(run.bytes.begin(), run.bytes.end()));
    writeFile(dir / "rec.set", std::string(kTrialHeader) + "collectMask_1 1\r\nrecordExtin 1\r\nrecordTracker 0\r\n");
    const std::string setup = " --setup " + (dir / "current.set").string();

    // The source is given without an extension and is still accepted, the same bare base name the
    // dataset conversion takes next.
    auto r = zorv("convert plx " + (dir / "rec").string() + " " + (dir / "raw.plx").string() + setup);
    ASSERT_EQ(r.status, 0) << r.out;
    PlxFile p = readPlx((dir / "raw.plx").string());
    ASSERT_TRUE(p.wellFormed);
    EXPECT_EQ(p.slowChannels.size(), 4u);
    EXPECT_EQ(p.evCount(300), 48000);
    // In the export made from the raw file the key 'k' is found under the code 'k' + 1; the export
    // made from the dataset finds it under 33 instead.
    EXPECT_EQ(p.of(4, 'k' + 1).size(), 1u);

    ASSERT_EQ(zorv("convert dataset " + (dir / "rec").string() + " " + (dir / "ds").string() + setup).status, 0);
    // Here the dataset's .set file is the source and the bare name "ds" the destination; the .plx
    // extension is added, as the read of ds.plx shows.
    r = zorv("convert plx " + (dir / "ds.set").string() + " " + (dir / "ds").string() + setup);
    ASSERT_EQ(r.status, 0) << r.out;
    p = readPlx((dir / "ds.plx").string());
    ASSERT_TRUE(p.wellFormed);
    EXPECT_EQ(p.spikeChannels.size(), 4u);
    EXPECT_EQ(p.tsCount(1), 3);
    EXPECT_EQ(p.of(4, 33).size(), 1u);  // the key, first and only key channel

    // A source with no files behind it fails with status 1, not with a usage error.
    r = zorv("convert plx " + (dir / "none").string() + " " + (dir / "x.plx").string());
    EXPECT_EQ(r.status, 1);
}

TEST(ZorvConvert, RawRecordingToBpfAndInfo) {
    TempDir dir;
    // The tetrodes, EEG slots and events follow the current setup (tetrode 1 and one EEG
    // slot by default), the BPF keys the recording's; so does the threshold.
    writeFile(dir / "current.set", "threshold 1500\r\nrecordExtin 1\r\n");
    PacketRun run(16000);
    for (std::size_t f : {300u, 9000u, 30000u}) run.level(2, f, 3, 3000);
    run.key(8000, 'k');
    writeFile(dir / "rec.bin", std::string(run.bytes.begin(), run.bytes.end()));
    // rec.set's threshold 9000 differs from current.set's 1500, yet all three events must still
    // come out as spikes.
    writeFile(dir / "rec.set", std::string(kTrialHeader) + "BPFrecord1 0\r\nBPFspikelen 1\r\nthreshold 9000\r\n");
    auto r = zorv("convert bpf " + (dir / "rec").string() + " " + (dir / "out.bpf").string() + " --setup " +
                  (dir / "current.set").string());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("16000 packets, 3 spikes"), std::string::npos) << r.out;
    r = zorv("info " + (dir / "out.bpf").string());
    ASSERT_EQ(r.status, 0) << r.out;
    // Each line is searched for on its own, so the order of info's record lines is not checked;
    // the date must come out as 3/3/2015 from the header's "3 Mar 2015".
    for (const char* line : {"Date.0 3/3/2015\n", "Time.0 14:07:09\n", "records 'E' 2 of 2005 bytes\n",
                             "records 'I' 1 of 7 bytes\n", "records 'K' 1 of 6 bytes\n", "records 'O' 1 of 7 bytes\n",
                             "records 'T' 3 of 391 bytes\n", "records 'Y' 2 of 2005 bytes\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    // A file cut short is reported, not taken for whole.
    const std::string bytes = readFile(dir / "out.bpf");
    // Dropping the last three bytes leaves a file whose final record is incomplete.
    writeFile(dir / "cut.bpf", bytes.substr(0, bytes.size() - 3));
    r = zorv("info " + (dir / "cut.bpf").string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("cut short"), std::string::npos) << r.out;
}

TEST(ZorvConvert, RefusalsAndBadInput) {
    TempDir dir;
    PacketRun run(10);
    writeFile(dir / "slow.bin", std::string(run.bytes.begin(), run.bytes.end()));
    writeFile(dir / "slow.set", std::string(kTrialHeader) + "rawRate 24000\r\n");
    writeFile(dir / "junk.1", "not a dataset");
    writeFile(dir / "wide.bin", std::string(run.bytes.begin(), run.bytes.end()));
    writeFile(dir / "wide.set", std::string(kTrialHeader) + "mode128channels 1\r\n");
    // Each case holds the arguments, the expected exit status and text the output must contain;
    // status 2 marks a usage error, 1 a refused or failed run.
    struct Case {
        std::string args;
        int status;
        const char* message;
    } cases[] = {
        {"convert dataset " + (dir / "slow").string() + " " + (dir / "o").string(), 1,
         "Raw data not recorded at 48 ks/s, so can't be converted to Mosk format."},
        {"convert dataset " + (dir / "none").string() + " " + (dir / "o").string(), 1, "none.bin"},
        {"convert dataset " + (dir / "slow").string(), 2, "usage"},
        {"convert bpf " + (dir / "slow").string() + " " + (dir / "o.bpf").string(), 1,
         "Raw data not recorded at 48 ks/s, so can't be converted to BPF format."},
        {"convert bpf " + (dir / "wide").string() + " " + (dir / "o.bpf").string(), 1,
         "Raw data recorded in 128-channel mode, so can't be converted to BPF format."},
        {"convert bpf " + (dir / "slow").string(), 2, "usage"},
        {"convert xyz a b", 2, "unknown conversion target"},
        {"info " + (dir / "junk.1").string(), 1, "junk.1"},
        {"info", 2, "usage"},
    };
    for (const auto& c : cases) {
        const auto r = zorv(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
    // None of the refused conversions may leave output behind, whether a dataset (o.set) or a BPF
    // file (o.bpf).
    EXPECT_FALSE(std::filesystem::exists(dir / "o.set"));
    EXPECT_FALSE(std::filesystem::exists(dir / "o.bpf"));
}

}  // namespace
}  // namespace zorv::test
