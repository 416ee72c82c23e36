// Raw recordings exported for spike sorting: the tetrode lists users type, the gains the
// parameters state, the filtered traces against the conversion's one-frame filter, which
// tetrodes a recording gives by default, and the recordings that are refused.
#include "export/sorter_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "dsp/iir_designer.h"
#include "settings/filter_designs.h"
#include "settings/setup_fixture.h"
#include "units/engine_fixture.h"

namespace zorv::test {
namespace {

namespace fs = std::filesystem;

// The expected lists show the parser sorting ascending, trimming spaces around items, accepting
// leading zeros and expanding a range whose two ends are equal.
TEST(TetrodeList, AcceptsNumbersAndRangesInAnyOrder) {
    const struct {
        const char* text;
        std::vector<int> tetrodes;
    } cases[] = {
        {"1,2,5-8", {1, 2, 5, 6, 7, 8}},
        {" 9 , 3 ", {3, 9}},
        {"16", {16}},
        {"1-16", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"4-4", {4}},
        {"01,007", {1, 7}},
        {"12-14,1", {1, 12, 13, 14}},
    };
    for (const auto& c : cases) {
        const TetrodeList r = ParseTetrodeList(c.text);
        EXPECT_TRUE(r.ok()) << c.text << ": " << r.error;
        EXPECT_EQ(r.tetrodes, c.tetrodes) << c.text;
    }
}

// Each case pairs an input with a fragment the error must contain. "00" parses as the number zero
// rather than as a non-number, and a leading or trailing minus counts as a range with an empty
// end.
TEST(TetrodeList, RefusesWhatNamesNoTetrodeOrOneTwice) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"", "empty"},
        {"  ", "empty"},
        {"0", "out of range"},
        {"17", "out of range"},
        {"00", "out of range"},
        {"99999999999999999999", "out of range"},
        {"8-5", "runs backwards"},
        {"1,,2", "empty item"},
        {"1,", "empty item"},
        {"-3", "empty item"},
        {"3-", "empty item"},
        {"1-2-3", "not a tetrode number"},
        {"+1", "not a tetrode number"},
        {"1 2", "not a tetrode number"},
        {"a", "not a tetrode number"},
        {"1,1", "named twice"},
        {"1-4,3", "named twice"},
    };
    for (const auto& c : cases) {
        const TetrodeList r = ParseTetrodeList(c.text);
        EXPECT_FALSE(r.ok()) << '"' << c.text << '"';
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << '"' << c.text << "\": " << r.error;
        // A refused list never carries partial results.
        EXPECT_TRUE(r.tetrodes.empty());
    }
}

// Tetrode 3 starts at channel 8, the first of 4·(3−1)..4·(3−1)+3, so only channel 8's gain and
// filter vary here. The two −1/4 factors together give +1/16.
TEST(SortingParameters, GainFollowsTheChannelGainTheUnitsFilterAndTheHighpass) {
    SetupFixture f;
    f.s().gain_ch.fill(10000);
    f.s().filter_ch.fill(0);
    // 1500 mV full scale at the converter over a gain of 10,000: 150 uV in 32768 units.
    const double direct = 150.0 / 32768.0;
    const struct {
        std::uint32_t gain;
        int unitFilter;
        bool filtered;
        double gainToUv;
    } cases[] = {
        {10000, 0, false, direct},
        {5000, 0, false, 2 * direct},
        {10000, 1, false, direct},          // the notch alone does not scale
        {10000, 2, false, -direct / 4},     // the unit's -4 after its filter
        {10000, 0, true, -direct / 4},      // the conversion's -4 after its highpass
        {10000, 2, true, direct / 16},
    };
    for (const auto& c : cases) {
        f.s().gain_ch[8] = c.gain;
        f.s().filter_ch[8] = static_cast<std::uint8_t>(c.unitFilter);
        // A single tetrode must give exactly four columns.
        const auto cols = SortingChannels({3}, f.s(), c.filtered);
        ASSERT_EQ(cols.size(), 4u);
        EXPECT_EQ(cols[0].channel, 8);
        EXPECT_NEAR(cols[0].gainToUv, c.gainToUv, 1e-12) << c.gain << " " << c.unitFilter << " " << c.filtered;
    }
}

TEST(SortingParameters, OneGainWhenAllColumnsShareItElseOnePerColumn) {
    SetupFixture f;
    f.s().gain_ch.fill(10000);
    f.s().filter_ch.fill(0);
    // Tetrodes 1 and 2 give channels 0..7, which the JSON lists as ids "1".."8". With equal gains,
    // gain_to_uV is a single number.
    std::string p = SortingParamsJson(SortingChannels({1, 2}, f.s(), false), 48000, false);
    EXPECT_NE(p.find("\"gain_to_uV\": 0.00457763671875,"), std::string::npos) << p;
    EXPECT_NE(p.find("\"channel_ids\": [\"1\", \"2\", \"3\", \"4\", \"5\", \"6\", \"7\", \"8\"]"), std::string::npos) << p;
    // Doubling channel 5's gain halves its column to 0.002288818359375, so the JSON has to switch
    // to a list with one value per column.
    f.s().gain_ch[5] = 20000;
    p = SortingParamsJson(SortingChannels({1, 2}, f.s(), false), 48000, false);
    EXPECT_NE(p.find("\"gain_to_uV\": [0.00457763671875, 0.00457763671875, 0.00457763671875, 0.00457763671875, "
                     "0.00457763671875, 0.002288818359375,"),
              std::string::npos)
        << p;
}

// A recording in a scratch folder, its packets random (every word), its setup the
// defaults with whatever the case changes.
struct SortingFixture : ::testing::Test, SetupFixture {
    // The recording's .bin and .set files share this stem.
    std::string base() const { return (dir / "rec").string(); }
    std::string out() const { return (dir / "out").string(); }

    // Every one of the 3·64 sample words in each packet gets a uniform value in ±amplitude. The
    // fixed seed makes every run the same, so the reference filter can replay it.
    PacketRun randomRun(std::size_t packets, int amplitude, unsigned seed = 5) {
        PacketRun run(packets);
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> d(-amplitude, amplitude);
        for (std::size_t p = 0; p < packets; ++p)
            for (std::size_t w = 0; w < 3 * 64; ++w)
                storeLe16(run.at(p) + kSamplesOffset + 2 * w, static_cast<std::uint16_t>(static_cast<std::int16_t>(d(rng))));
        return run;
    }
    void write(const PacketRun& run, const std::string& extraSetup = "") {
        writeFile(base() + ".bin", std::string(run.bytes.begin(), run.bytes.end()));
        writeFile(base() + ".set", FormatSystemSetup(s(), true, "1.0") + extraSetup);
    }
    // An empty tetrode list leaves the choice to the exporter, as DefaultTetrodes tests. current
    // takes a copy of the settings at the time of the call.
    SortingExportRequest request(std::vector<int> tetrodes = {}, bool filtered = false) {
        SortingExportRequest r;
        r.sourceBase = base();
        r.outDir = out();
        r.tetrodes = std::move(tetrodes);
        r.filtered = filtered;
        r.current = s();
        return r;
    }
    // The traces are read as int16 in host byte order; an odd trailing byte would be dropped.
    std::vector<std::int16_t> traces() {
        const std::string bytes = readFile(dir / "out" / kSortingTracesFile);
        std::vector<std::int16_t> v(bytes.size() / 2);
        std::memcpy(v.data(), bytes.data(), v.size() * 2);
        return v;
    }
};

// The conversion's filter one frame at a time: the highpass of its default design, then
// x4, negated, rounded half to even and saturated.
std::vector<std::int16_t> referenceFiltered(const PacketRun& run, const std::vector<int>& channels, const SystemSetup& s) {
    // One filter state per exported channel. All channels of a frame go through together, so the
    // state carries across packets and across the exporter's block boundaries.
    IirFilterBank bank(designIirFilter(DefaultFilterRequest(s, DefaultDesign::Highpass, 24000.0)), channels.size());
    std::vector<double> v(channels.size());
    std::vector<std::int16_t> out;
    // Each packet holds three frames (j = 0..2).
    for (std::size_t p = 0; p < run.packets(); ++p)
        for (int j = 0; j < 3; ++j) {
            const RawPacket packet(run.bytes.data() + p * kRawPacketBytes);
            for (std::size_t k = 0; k < channels.size(); ++k)
                v[k] = packet.word(j, run.table.position(ChannelMode::Channels64, channels[k]));
            bank.process(v.data(), v.data());
            // std::nearbyint follows the current rounding mode, which by default is to nearest
            // with ties to even: x = 0.625 gives 2.5, then 2, then −2. A large x of 9000 gives
            // −36000, which is clamped to −32768.
            for (double x : v) out.push_back(static_cast<std::int16_t>(std::clamp(-std::nearbyint(x * 4.0), -32768.0, 32767.0)));
        }
    return out;
}

TEST_F(SortingFixture, FilteredTracesAreTheConversionsHighpassAcrossBlocks) {
    // Enough packets for several blocks of the reading thread; large values so the
    // scaling saturates now and then. The tetrode sets put their words on the reading
    // thread's share alone, on both shares, and everywhere.
    PacketRun run = randomRun(5000, 9000);
    write(run);
    const std::vector<std::vector<int>> sets = {{5}, {2, 6, 16}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
    for (const auto& tetrodes : sets) {
        // The output folder is cleared so that each tetrode set is exported from scratch.
        fs::remove_all(dir / "out");
        const SortingExportOutcome o = ExportForSorting(request(tetrodes, true));
        ASSERT_TRUE(o.ok()) << o.message;
        EXPECT_EQ(o.frames, 15000u);
        std::vector<int> channels;
        for (int t : tetrodes)
            for (int k = 0; k < 4; ++k) channels.push_back(4 * (t - 1) + k);
        const auto expected = referenceFiltered(run, channels, s());
        const auto got = traces();
        ASSERT_EQ(got.size(), expected.size());
        std::size_t differ = 0, saturated = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // An exact match is required. The saturation count makes sure the clamping path was
            // actually exercised.
            differ += got[i] != expected[i];
            saturated += expected[i] == 32767 || expected[i] == -32768;
        }
        EXPECT_EQ(differ, 0u) << tetrodes.size() << " tetrodes";
        EXPECT_GT(saturated, 0u);
        EXPECT_NE(readFile(dir / "out" / kSortingParamsFile).find("\"is_filtered\": true"), std::string::npos);
    }
}

TEST_F(SortingFixture, DefaultTetrodesAreThoseTheRecordingCollectsElseAll) {
    PacketRun run = randomRun(10, 100);
    // Only the recording's own setup sets the mask; mask entries 3 and 9 must come back as
    // tetrodes 3 and 9.
    s().collectMask.fill(0);
    s().collectMask[3] = s().collectMask[9] = 1;
    write(run);
    SortingExportRequest rq = request();
    rq.current.collectMask.fill(1);  // the current settings do not choose
    SortingExportOutcome o = ExportForSorting(rq);
    ASSERT_TRUE(o.ok()) << o.message;
    EXPECT_EQ(o.tetrodes, (std::vector<int>{3, 9}));
    // 10 packets × 3 frames = 30 frames, times 8 channels for two tetrodes.
    EXPECT_EQ(traces().size(), 30u * 8);

    // A mask with nothing set falls back to all 16 tetrodes, which is 64 channels.
    s().collectMask.fill(0);
    write(run);
    o = ExportForSorting(request());
    ASSERT_TRUE(o.ok()) << o.message;
    EXPECT_EQ(o.tetrodes.size(), 16u);
    EXPECT_EQ(o.channels, 64u);
    EXPECT_EQ(traces().size(), 30u * 64);
}

TEST_F(SortingFixture, RefusedRecordingsLeaveNothingBehind) {
    const PacketRun run = randomRun(4, 100);
    struct Case {
        const char* name;
        std::string setup;       // appended to the recording's setup; later lines are ignored by the reader
        std::size_t packets;     // of the run written
        bool filtered;
        std::string outDir;
        SortingExportOutcome::Status status;
        std::string message;
    };
    // This path lies below a regular file, so the folder cannot be created.
    const std::string underFile = (dir / "afile" / "sub").string();
    writeFile(dir / "afile", "x");
    const Case cases[] = {
        {"128 channels", "mode128channels 1\r\n", 4, false, out(), SortingExportOutcome::Status::Refused,
         kSortingChannelModeRefusal},
        {"unknown mode", "mode128channels 2\r\n", 4, false, out(), SortingExportOutcome::Status::Refused,
         "unknown channel mode"},
        {"unknown rate", "rawRate 12000\r\n", 4, false, out(), SortingExportOutcome::Status::Refused, "unknown raw rate"},
        {"filtered at 24 kHz", "rawRate 24000\r\n", 4, true, out(), SortingExportOutcome::Status::Refused,
         kSortingRateRefusal},
        {"no whole packet", "", 0, false, out(), SortingExportOutcome::Status::Refused, "holds no whole packet"},
        {"folder below a file", "", 4, false, underFile, SortingExportOutcome::Status::Failed, "Cannot create folder"},
        {"folder is a file", "", 4, false, (dir / "afile").string(), SortingExportOutcome::Status::Failed, "not a folder"},
    };
    for (const auto& c : cases) {
        // The first value of a key wins, so the case's line goes before the defaults.
        writeFile(base() + ".bin", std::string(run.bytes.begin(), run.bytes.begin() + static_cast<long>(c.packets * kRawPacketBytes)));
        writeFile(base() + ".set", c.setup + FormatSystemSetup(s(), true, "1.0"));
        SortingExportRequest rq = request({}, c.filtered);
        rq.outDir = c.outDir;
        const SortingExportOutcome o = ExportForSorting(rq);
        EXPECT_EQ(o.status, c.status) << c.name << ": " << o.message;
        EXPECT_NE(o.message.find(c.message), std::string::npos) << c.name << ": " << o.message;
        // Even the cases that point outDir elsewhere must not leave the default output folder
        // behind.
        EXPECT_FALSE(fs::exists(dir / "out")) << c.name;
    }
    // A 24 kHz recording exports unfiltered, at its own rate.
    writeFile(base() + ".bin", std::string(run.bytes.begin(), run.bytes.end()));
    writeFile(base() + ".set", "rawRate 24000\r\n" + FormatSystemSetup(s(), true, "1.0"));
    const SortingExportOutcome o = ExportForSorting(request({1}));
    ASSERT_TRUE(o.ok()) << o.message;
    EXPECT_EQ(o.sampleRate, 24000);
    EXPECT_NE(readFile(dir / "out" / kSortingParamsFile).find("\"sampling_frequency\": 24000,"), std::string::npos);

    // Without the .set file, the export fails with a message that names that file.
    fs::remove(base() + ".set");
    const SortingExportOutcome missing = ExportForSorting(request());
    EXPECT_EQ(missing.status, SortingExportOutcome::Status::Failed);
    EXPECT_NE(missing.message.find("rec.set"), std::string::npos) << missing.message;
}

TEST_F(SortingFixture, AFailedWriteKeepsTheEarlierExportAndNoPartFile) {
    const PacketRun run = randomRun(4, 100);
    write(run);
    ASSERT_TRUE(ExportForSorting(request({1})).ok());
    const std::string before = readFile(dir / "out" / kSortingTracesFile);
    // The probe file cannot be replaced by a folder; the traces must not change either.
    fs::remove(dir / "out" / kSortingProbeFile);
    fs::create_directories(dir / "out" / kSortingProbeFile / "x");
    const SortingExportOutcome o = ExportForSorting(request({1, 2}));
    EXPECT_EQ(o.status, SortingExportOutcome::Status::Failed);
    // The earlier traces must survive the failed export, and no ".part" file may be left in the
    // folder.
    EXPECT_EQ(readFile(dir / "out" / kSortingTracesFile), before);
    for (const auto& e : fs::directory_iterator(dir / "out"))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace zorv::test
