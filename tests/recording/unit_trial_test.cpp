// A whole single-unit trial on the simulated unit: the spikes the unit planted are in the
// tetrode file at their times, and the dataset's files are complete.
#include "support/station_fixture.h"
#include "settings/setup_file.h"
#include "units/dataset_format.h"
#include "units/dataset_reader.h"

namespace zorv::test {
namespace {

// About 40 uV at the default gain of 10,000 (+-150 uV full scale): under the smallest
// planted unit (60 uV), five times the noise.
constexpr std::int32_t kThreshold = 8700;

TEST(UnitTrial, PlantedSpikesAreFoundAtTheirTimes) {
    auto cfg = fastSim();
    cfg.signal.recordTruth = true;
    cfg.signal.seed = 7;
    RecordingRig r(cfg);
    r.setup().defaultTime = 4;
    r.setup().threshold = kThreshold;
    r.setup().collectMask = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    r.setup().EEG_ch[1] = 3;
    r.front.scripted.answers.push_back(MsgResult::Yes);  // "Save data?"
    r.front.scripted.files.push_back(r.user("rat9.set"));

    r.control->StartUnitRecordingClick();
    ASSERT_TRUE(r.control->Recording()) << r.control->LastStartError();
    EXPECT_EQ(r.front.dialogs.at(0).caption, "Start single unit recording (Mosk mode)");
    EXPECT_EQ(r.front.windows.at(0), "Unit Recording (Mosk mode)");
    r.runUntilIdle();

    ASSERT_GE(r.front.scripted.shown.size(), 1u);
    const std::string collected = r.front.scripted.shown[0].text;
    EXPECT_EQ(collected.rfind("Collected ", 0), 0u) << collected;
    EXPECT_NE(collected.find(" spikes.\r\nSave data?"), std::string::npos);

    DatasetFileReader spikes;
    ASSERT_TRUE(spikes.open(r.user("rat9.1")));
    const auto& info = spikes.info();
    EXPECT_EQ(info.declaredCount, static_cast<std::uint32_t>(info.records));
    EXPECT_TRUE(info.hasTrailer);
    std::vector<std::uint8_t> bytes(info.records * info.recordBytes);
    spikes.readRecords(0, info.records, bytes.data());
    std::vector<std::uint32_t> found;
    for (std::uint64_t i = 0; i < info.records; ++i) found.push_back(decodeSpikeRecord(bytes.data() + i * info.recordBytes).time);
    EXPECT_EQ(collected, "Collected " + std::to_string(found.size()) + " spikes.\r\nSave data?");

    // Every planted spike of tetrode 1 (sim tetrode 0) within the trial has a detection
    // within a millisecond (96 ticks of 96 kHz). Spikes that overlap another unit's on
    // the same tetrode (within 2 ms) can share one capture, so they are left out.
    std::vector<std::int64_t> times;
    for (const auto& sp : r.device.truth().spikes)
        if (sp.tetrode == 0 && sp.packet < 4u * 16000u - 100)
            times.push_back(static_cast<std::int64_t>((sp.packet * 3 + static_cast<std::uint64_t>(sp.frame)) * 2));
    std::sort(times.begin(), times.end());
    std::size_t planted = 0, matched = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const std::int64_t t = times[i];
        if ((i > 0 && t - times[i - 1] < 192) || (i + 1 < times.size() && times[i + 1] - t < 192)) continue;
        ++planted;
        const auto it = std::lower_bound(found.begin(), found.end(), static_cast<std::uint32_t>(std::max<std::int64_t>(0, t - 96)));
        if (it != found.end() && static_cast<std::int64_t>(*it) <= t + 96) ++matched;
    }
    ASSERT_GT(planted, 10u);
    EXPECT_GE(matched * 100, planted * 98) << matched << " of " << planted;
    EXPECT_LE(found.size(), times.size() + times.size() / 10 + 3);

    // The setup file carries the duration; EEG and positions cover the trial.
    EXPECT_NE(readFile(r.user("rat9.set")).find("\r\nduration 4"), std::string::npos);
    DatasetFileReader eeg;
    ASSERT_TRUE(eeg.open(r.user("rat9.eeg")));
    EXPECT_EQ(eeg.info().records, 4u * 250u);
    DatasetFileReader pos;
    ASSERT_TRUE(pos.open(r.user("rat9.pos")));
    EXPECT_EQ(pos.info().records, 4u * 50u);
}

TEST(UnitTrial, EveryFileOfALiveTrialIsWholeAndAgreesWithTheOthers) {
    RecordingRig r;
    SystemSetup& s = r.setup();
    s.defaultTime = 3;
    s.threshold = kThreshold;
    s.collectMask = {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    s.saveEEG_ch[1] = 1;
    s.EEG_ch[1] = 3;
    s.saveEEG_ch[2] = 1;
    s.EEG_ch[2] = 9;
    s.saveEGF = 1;
    s.recordExtin = 1;
    s.recordTracker = 1;
    s.experimenter = "Ann";
    r.front.scripted.answers.push_back(MsgResult::No);  // "Save data?": the files stay under the temporary name
    ASSERT_TRUE(r.control->StartUnitRecording(false));
    r.runUntilIdle();
    const std::string base = r.settings->locations.DatasetBase;

    struct Expect {
        const char* ext;
        std::uint64_t records;  // 0: at least one
    } files[] = {{".1", 0}, {".2", 0}, {".eeg", 3 * 250}, {".eeg2", 3 * 250}, {".egf", 3 * 4800},
                 {".egf2", 3 * 4800}, {".pos", 3 * 50}, {".inp", 0}};
    for (const auto& e : files) {
        SCOPED_TRACE(e.ext);
        DatasetFileReader f;
        ASSERT_TRUE(f.open(base + e.ext));
        const auto& info = f.info();
        EXPECT_TRUE(info.hasTrailer);
        ASSERT_TRUE(info.declaredCount.has_value());
        EXPECT_EQ(*info.declaredCount, info.present);  // the count says what is there, no more, no less
        if (e.records) EXPECT_EQ(info.present, e.records);
        else EXPECT_GT(info.present, 0u);
        EXPECT_EQ(info.number("duration"), 3u);
        EXPECT_EQ(info.value("experimenter"), "Ann");
        const std::string whole = readFile(base + e.ext);
        EXPECT_EQ(whole.size(), info.dataOffset + info.present * info.recordBytes + kDatasetTrailer.size());
    }
    EXPECT_FALSE(std::filesystem::exists(base + ".3"));  // tetrode 3 was not recorded
    EXPECT_EQ(ReadSetupValue(readFile(base + ".set"), "duration"), "3");
}

TEST(UnitTrial, RefusedIn128ChannelMode) {
    RecordingRig r;
    r.setup().ChannelCount = 128;
    r.control->StartUnitRecordingClick();
    ASSERT_EQ(r.front.scripted.shown.size(), 1u);
    EXPECT_EQ(r.front.scripted.shown[0].caption, "Start recording");
    EXPECT_EQ(r.front.scripted.shown[0].text, "Only raw recording supported in 128-channel mode.");
    EXPECT_FALSE(r.control->Recording());
}

TEST(UnitTrial, LiveDetectionLooksForRisingCrossingsWhateverTheSlopeSetting) {
    std::vector<std::uint32_t> collected;
    for (int slope : {1, -1, 0}) {
        auto cfg = fastSim();
        cfg.signal.seed = 11;
        RecordingRig r(cfg);
        r.setup().defaultTime = 1;
        r.setup().threshold = kThreshold;
        r.setup().trig_slope = slope;
        r.front.scripted.answers.push_back(MsgResult::No);  // "Save data?"
        ASSERT_TRUE(r.control->StartUnitRecording(false));
        r.runUntilIdle();
        collected.push_back(r.control->LastTrialCount());
    }
    EXPECT_GT(collected[0], 10u);
    EXPECT_EQ(collected[1], collected[0]);
    EXPECT_EQ(collected[2], collected[0]);
}

}  // namespace
}  // namespace zorv::test
