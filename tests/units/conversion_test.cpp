// Raw recording to dataset end to end, the conversion's own settings, refusals, keeping a
// recording under a new name, and the video position import.
#include "units/conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "settings/setup_fixture.h"
#include "support/test_support.h"
#include "units/dataset_reader.h"
#include "units/engine_fixture.h"
#include "units/video_positions.h"

namespace zorv::test {
namespace {

namespace fs = std::filesystem;

// The recording lives at base() as a ".bin" of raw packets and a ".set" of setup text. request()
// fills a conversion of that base with the fixture's current settings as the current setup and
// "9.9" as the software version, which the end-to-end test looks for in the new ".set". info() and
// records() open a dataset file through DatasetFileReader and record a non-fatal failure if it
// does not open.
struct ConversionFixture : SetupFixture {
    std::string base() const { return (dir / "trial").string(); }

    // The recording's setup: the current settings with a trial header of 3 Mar 2015.
    std::string sourceSetup(const std::string& extra = {}) {
        // Starts from a copy of the current settings, so the recording differs from them only in
        // the header fields set here; any extra text is appended after the formatted setup.
        SystemSetup src = s();
        src.lasttrialdatetime = 1425391629;  // Tuesday, 3 Mar 2015 14:07:09
        src.experimenter = "Ann";
        src.trial_comment = "planted";
        return FormatSystemSetup(src, true, "1.2.2") + extra;
    }
    void writeRecording(const PacketRun& run, const std::string& setupText) {
        writeFile(base() + ".bin", std::string(run.bytes.begin(), run.bytes.end()));
        writeFile(base() + ".set", setupText);
    }
    ConversionRequest request(const std::string& destination) {
        ConversionRequest r;
        r.sourceBase = base();
        r.destination = destination;
        r.current = s();
        r.swVersion = "9.9";
        return r;
    }
    DatasetFileInfo info(const std::string& path) {
        DatasetFileReader r;
        EXPECT_TRUE(r.open(path)) << path;
        return r.info();
    }
    std::vector<std::uint8_t> records(const std::string& path) {
        DatasetFileReader r;
        EXPECT_TRUE(r.open(path)) << path;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(r.info().records) * r.info().recordBytes);
        // Reads every record from record 0 in one call into a buffer of records x recordBytes.
        r.readRecords(0, static_cast<std::size_t>(r.info().records), out.data());
        return out;
    }
};

TEST(Conversion, PlantedSpikesEegPositionsAndKeysEndToEnd) {
    ConversionFixture f;
    auto& s = f.s();
    // Tetrodes 1 to 4 cover channels 0 to 15, the only channels given planted spikes below.
    for (int t = 1; t <= 4; ++t) s.collectMask[static_cast<std::size_t>(t)] = 1;
    s.threshold = 1500;
    s.trig_slope = 1;
    s.artefactReject = 0;
    s.saveEEG_ch[1] = 1;
    s.EEG_ch[1] = 17;
    s.recordTracker = 1;
    s.recordExtin = 1;

    // With three frames to a packet, 32000 packets give 96000 frames.
    PacketRun run(32000);  // 2 s
    // Negative-going spikes in the raw data, as an unprocessed channel records them.
    struct Planted {
        int channel;
        std::size_t frame;
    };
    std::vector<Planted> planted;
    // Channels cycle through (i x 5) mod 16, so each of the 16 channels gets a spike. Frames are
    // 3797 apart from frame 1000, so spikes never overlap and the last (i = 23, frame 88331) stays
    // inside the 96000 frames. For example, i = 1 plants channel 5 (tetrode 2) at frame 4797.
    for (int i = 0; i < 24; ++i)
        planted.push_back({(i * 5) % 16, 1000 + static_cast<std::size_t>(i) * 3797});
    // Each spike holds -3000 for three frames. The conversion negates and scales the data, so the
    // spike comes out positive and far above the threshold of 1500.
    for (const auto& p : planted) run.level(p.channel, p.frame, 3, -3000);
    // Packets 100, 420, ... up to 31780 get fresh positions stamped 1 to 100, so there are exactly
    // 100 position records and the last is stamped 100.
    for (std::size_t pk = 100, stamp = 1; pk < run.packets(); pk += 320, ++stamp)
        run.position(pk, static_cast<std::uint32_t>(stamp), 200, 150);
    // Packet 16000 is one second into the recording, so the key's input record has time 1000 on
    // the 1000 Hz input timebase.
    run.key(16000, 0x41);
    f.writeRecording(run, f.sourceSetup());

    // The progress callback must see strictly rising percentages that end at 100, so there can be
    // at most 101 calls (0 to 100).
    int lastPercent = -1, calls = 0;
    const auto out = ConvertRawToDataset(f.request((f.dir / "out.set").string()), [&](int p) {
        EXPECT_GT(p, lastPercent);
        lastPercent = p;
        ++calls;
    });
    ASSERT_TRUE(out.ok()) << out.message;
    EXPECT_EQ(lastPercent, 100);
    EXPECT_LE(calls, 101);

    const std::string D = (f.dir / "out").string();
    std::map<int, std::vector<std::uint32_t>> expected;
    // A spike's tetrode is channel / 4 + 1, and its time is twice its frame on the 96000 Hz spike
    // timebase; frame 4797, for example, is expected at 9594.
    for (const auto& p : planted) expected[p.channel / 4 + 1].push_back(static_cast<std::uint32_t>(2 * p.frame));
    for (auto& [t, times] : expected) {
        std::sort(times.begin(), times.end());
        const auto bytes = f.records(D + "." + std::to_string(t));
        std::vector<std::uint32_t> got;
        for (std::size_t i = 0; i < bytes.size(); i += kSpikeRecordBytes) got.push_back(decodeSpikeRecord(&bytes[i]).time);
        EXPECT_EQ(got, times) << "tetrode " << t;
    }
    EXPECT_EQ(out.counts.totalSpikes, planted.size());

    const auto eeg = f.info(D + ".eeg");
    // Two seconds at the EEG's 250 Hz give 500 declared samples. Duration is written into a
    // ten-character field, hence the trailing blanks.
    EXPECT_EQ(eeg.declaredCount, 500u);
    EXPECT_TRUE(eeg.hasTrailer);
    EXPECT_EQ(eeg.value("duration"), "2         ");
    const auto pos = f.records(D + ".pos");
    ASSERT_EQ(pos.size(), 100 * kPositionRecordBytes);
    const auto lastPos = decodePositionRecord(&pos[99 * kPositionRecordBytes]);
    EXPECT_EQ(lastPos.time, 100u);  // the frame stamp of the latest fresh packet
    EXPECT_EQ(lastPos.words[0], 219);  // 200 x 59/54, rounded
    const auto inp = f.records(D + ".inp");
    ASSERT_EQ(inp.size(), 3 * kInputRecordBytes);
    // Input records are 7 bytes, so offset 14 is the third of the three records.
    EXPECT_EQ(decodeInputRecord(&inp[14]), (InputRecord{1000, 'K', 0x41}));
    EXPECT_FALSE(fs::exists(D + ".5"));  // tetrode 5 was not recorded

    // The new ".set": a fresh common header with the recording's date, then its body.
    const std::string set = readFile(D + ".set");
    const std::string source = readFile(f.base() + ".set");
    // The first two lines carry the recording's lasttrialdatetime, not the time of the conversion.
    EXPECT_EQ(set.substr(0, 53), "trial_date Tuesday, 3 Mar 2015\r\ntrial_time 14:07:09\r\n");
    EXPECT_NE(set.find("\r\nsw_version 9.9\r\n"), std::string::npos);
    EXPECT_NE(set.find("duration 2         \r\n"), std::string::npos);
    const std::size_t bodyAt = source.find("ADC_fullscale_mv");
    ASSERT_NE(bodyAt, std::string::npos);
    // Everything from the first body key onward must match the recording's ".set" byte for byte.
    EXPECT_EQ(set.substr(set.find("ADC_fullscale_mv")), source.substr(bodyAt));
}

TEST(Conversion, FilteredValuesSaturateAndEegSourcesSkipTheHighpass) {
    ConversionFixture f;
    auto& s = f.s();
    s.saveEEG_ch[1] = 1;
    // EEG_ch is 1-based, so channel 3 reads the 0-based channel 2 that run.level fills below.
    s.EEG_ch[1] = 3;
    s.saveEGF = 1;
    PacketRun run(16000);
    const std::int16_t raw[] = {5000, -8193, -32768, 8192, -3};
    // Five levels of 9600 frames each (48000 frames, 16000 packets).
    for (std::size_t i = 0; i < 5; ++i) run.level(2, i * 9600, 9600, raw[i]);
    f.writeRecording(run, f.sourceSetup());
    ASSERT_TRUE(ConvertRawToDataset(f.request((f.dir / "sat.set").string())).ok());
    const auto egf = f.records((f.dir / "sat.egf").string());
    // 9600 bytes of 2-byte samples are 4800 samples, and each 9600-frame level yields 960 of them.
    ASSERT_EQ(egf.size(), 9600u);
    // x4, negated; -8193 and -32768 saturate instead of wrapping; -3 x 4 = -12 -> 12.
    const std::int16_t expected[] = {-20000, 32767, 32767, -32768, 12};
    // Sample 500 of each 960 lies well inside its level, away from the steps between levels.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(decodeEgfSample(&egf[2 * (i * 960 + 500)]), expected[i]) << i;
}

TEST(Conversion, RefusalsAndFailures) {
    ConversionFixture f;
    PacketRun run(10);
    struct Case {
        std::string extra;
        ConversionOutcome::Status status;
        std::string message;
    } cases[] = {
        {"rawRate 24000\r\n", ConversionOutcome::Status::Refused, kRateRefusal},
        {"mode128channels 1\r\n", ConversionOutcome::Status::Refused, kChannelModeRefusal},
    };
    // Each refused case must leave no output ".set" behind.
    for (const auto& c : cases) {
        // The keys come first so the file's own lines do not hide them.
        f.writeRecording(run, c.extra + f.sourceSetup());
        const auto out = SaveRawAsDataset(f.request((f.dir / "x.set").string()));
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.message, c.message);
        EXPECT_FALSE(fs::exists(f.dir / "x.set"));
    }
    // A rate of 48000 is accepted with the same recording.
    f.writeRecording(run, "rawRate 48000\r\n" + f.sourceSetup());
    EXPECT_TRUE(SaveRawAsDataset(f.request((f.dir / "x.set").string())).ok());

    // A missing ".bin" is a failure, not a refusal; the message names the file and no ".set" is
    // written.
    fs::remove(f.base() + ".bin");
    auto out = ConvertRawToDataset(f.request((f.dir / "y.set").string()));
    EXPECT_EQ(out.status, ConversionOutcome::Status::Failed);
    EXPECT_NE(out.message.find("trial.bin"), std::string::npos);
    EXPECT_FALSE(fs::exists(f.dir / "y.set"));
    // With both files gone, the message names the setup file.
    fs::remove(f.base() + ".set");
    out = ConvertRawToDataset(f.request((f.dir / "y.set").string()));
    EXPECT_EQ(out.message, "Cannot open setup file \"" + f.base() + ".set\".");
}

TEST(Conversion, SettingsFromTheRecordingAndFromTheCurrentSetup) {
    ConversionFixture f;
    f.s().threshold = 777;
    f.s().xmin = 5;
    SystemSetup src = f.s();
    src.xmin = 33;
    src.threshold = 1;
    src.tracked_spots = 2;
    src.two_cameras = 1;
    src.experimenter = "Bea";
    src.lasttrialdatetime = 1425391629;
    const CivilTime now{2020, 1, 2, 3, 4, 5};
    // The current setup supplies threshold, and the recording supplies xmin and the experimenter.
    // two_cameras is cleared because the recording tracks two spots.
    auto c = ConversionSetupFromText(FormatSystemSetup(src, true, "1"), f.s(), "v", now);
    EXPECT_EQ(c.values.threshold, 777);  // the current setup's
    EXPECT_EQ(c.values.xmin, 33);        // the recording's
    EXPECT_EQ(c.values.two_cameras, 0);  // only with one tracked spot
    EXPECT_EQ(c.values.experimenter, "Bea");
    EXPECT_TRUE(c.startFromSource);
    EXPECT_EQ(TrialDateText(c.start), "Tuesday, 3 Mar 2015");
    // A key the recording lacks takes the default, not the current value.
    c = ConversionSetupFromText("trial_date Monday, 1 Foo 2001\r\ntrial_time 01:02:03\r\n", f.s(), "v", now);
    // 50 is the default, not the current setup's 5.
    EXPECT_EQ(c.values.xmin, 50);
    EXPECT_EQ(c.start.month, 12);  // an unknown month is December
    EXPECT_EQ(c.start.hour, 1);

    struct Case {
        const char* date;
        const char* time;
        bool ok;
    } cases[] = {{"Tuesday, 3 Mar 2015", "14:07:09", true}, {"Tuesday, 31 Feb 2015", "14:07:09", false},
                 {"Tuesday 3 Mar 2015", "14:07:09", false},  {"Tuesday, 3 Mar", "14:07:09", false},
                 {"Tuesday, 3 Mar 2015", "14:07", false},    {"Tuesday, 3 Mar 2015", "24:00:00", false},
                 {"Tuesday, x Mar 2015", "14:07:09", false}, {",", "", false}};
    // Rejected here: a day past the month's end, a missing comma, a missing year, a time without
    // seconds, hour 24, a non-numeric day, and empty text.
    for (const auto& k : cases) EXPECT_EQ(ParseTrialStart(k.date, k.time).has_value(), k.ok) << k.date << " " << k.time;
    // A start date that does not parse falls back to the given now, so the year is 2020.
    c = ConversionSetupFromText("trial_date Tuesday, 31 Feb 2015\r\ntrial_time 14:07:09\r\n", f.s(), "v", now);
    EXPECT_FALSE(c.startFromSource);
    EXPECT_EQ(c.start.year, 2020);
}

TEST(Conversion, KeepingARecordingUnderANewName) {
    ConversionFixture f;
    writeFile(f.base() + ".bin", "BIN");
    writeFile(f.base() + ".set", "SET");
    writeFile(f.base() + ".avi", "AVI");
    // The copy takes the destination's base name and carries each companion file across; with
    // false, the source stays in place.
    ASSERT_TRUE(CopyRawRecording(f.base(), (f.dir / "copy.dat").string(), false));
    EXPECT_EQ(readFile(f.dir / "copy.bin"), "BIN");
    EXPECT_EQ(readFile(f.dir / "copy.set"), "SET");
    EXPECT_EQ(readFile(f.dir / "copy.avi"), "AVI");
    EXPECT_FALSE(fs::exists(f.dir / "copy.txt"));
    EXPECT_TRUE(fs::exists(f.base() + ".bin"));

    // The extension proper is replaced, whatever its length.
    ASSERT_TRUE(CopyRawRecording(f.base(), (f.dir / "moved.x").string(), true));
    EXPECT_EQ(readFile(f.dir / "moved.bin"), "BIN");
    EXPECT_FALSE(fs::exists(f.base() + ".bin"));
    // The dot in the directory name "b.c" is not taken for an extension.
    EXPECT_EQ(WithExtension("/a/b.c/name", "set"), "/a/b.c/name.set");
    EXPECT_EQ(BaseOf("/a/trial_CONV.set"), "/a/trial_CONV");

    // A failed copy is reported, never taken for success.
    writeFile(f.dir / "blocker", "");
    const auto r = CopyRawRecording((f.dir / "moved").string(), (f.dir / "blocker" / "x.bin").string(), false);
    EXPECT_FALSE(r);
    EXPECT_FALSE(r.error.empty());
}

TEST(Conversion, BatchSelections) {
    ConversionFixture f;
    for (const char* name : {"r.bin", "b.bpf", "e.epw", "d.set"}) writeFile(f.dir / name, "");
    const std::string dir = f.dir.path().string() + "/";
    // The kind follows from which file exists beside the base name: ".bin", ".bpf", ".epw" or
    // ".set".
    EXPECT_EQ(DetectDataKind(dir + "r"), DataKind::Raw);
    EXPECT_EQ(DetectDataKind(dir + "b"), DataKind::Bpf);
    EXPECT_EQ(DetectDataKind(dir + "e"), DataKind::EvokedPotentials);
    EXPECT_EQ(DetectDataKind(dir + "d"), DataKind::Dataset);
    using K = DataKind;
    struct Case {
        std::vector<DataKind> kinds;
        BatchQuestion question;
    } cases[] = {{{K::Raw}, BatchQuestion::None},
                 {{K::Raw, K::Raw}, BatchQuestion::RawRecordings},
                 {{K::Dataset, K::Dataset, K::Dataset}, BatchQuestion::Datasets},
                 {{K::Raw, K::Dataset}, BatchQuestion::None},
                 {{K::Bpf, K::Bpf}, BatchQuestion::None}};
    // A question is asked only for several items that are all raw recordings or all datasets. A
    // single item, mixed kinds, or BPF files ask nothing.
    for (const auto& c : cases) EXPECT_EQ(BatchQuestionFor(c.kinds), c.question);
    EXPECT_EQ(BatchDestination("/a/trial", BatchAnswer::Dataset), "/a/trial_CONV.set");
    EXPECT_EQ(BatchDestination("/a/trial", BatchAnswer::Plx), "/a/trial.plx");
    EXPECT_EQ(BatchDestination("/a/trial", BatchAnswer::Bpf), "/a/trial.bpf");
}

TEST(Conversion, TheDatasetsSetDescribesTheFilesBesideIt) {
    ConversionFixture f;
    // The recording was made with one tetrode and no EGF; the conversion is asked for more.
    SystemSetup recorded = f.s();
    recorded.collectMask.fill(0);
    recorded.collectMask[1] = 1;
    recorded.saveEGF = 0;
    recorded.lasttrialdatetime = 1425391629;
    // 17600 packets run past one second (16000 packets), so at least one EGF second is written and
    // the ".egf" exists.
    PacketRun run(17600);  // EGF is written a whole second at a time
    f.writeRecording(run, FormatSystemSetup(recorded, true, "1.2.2"));
    f.s().collectMask[4] = 1;
    f.s().saveEEG_ch[1] = 1;
    f.s().EEG_ch[1] = 3;
    f.s().saveEGF = 1;
    const std::string D = (f.dir / "d").string();
    ASSERT_TRUE(SaveRawAsDataset(f.request(D + ".set")).ok());
    const std::string set = readFile(D + ".set");
    // The new ".set" carries the conversion's own choices, while the trial time still comes from
    // the recording.
    EXPECT_EQ(ReadSetupValue(set, "collectMask_4"), "1");
    EXPECT_EQ(ReadSetupValue(set, "saveEGF"), "1");
    EXPECT_EQ(ReadSetupValue(set, "lasttrialdatetime"), "1425391629");
    EXPECT_TRUE(fs::exists(D + ".egf"));
}

TEST(Conversion, ConvertingOntoTheRecordingsOwnNameKeepsItsSetup) {
    ConversionFixture f;
    PacketRun run(100);
    const std::string setup = f.sourceSetup();
    f.writeRecording(run, setup);
    writeFile(f.base() + ".avi", "AVI");
    auto rq = f.request(f.base() + ".set");
    // The destination base equals the recording's base, so the new ".set" replaces the recording's
    // own. Its body must come out unchanged and the ".avi" untouched.
    ASSERT_TRUE(SaveRawAsDataset(rq).ok());
    const std::string set = readFile(f.base() + ".set");
    EXPECT_EQ(set.substr(set.find("ADC_fullscale_mv")), setup.substr(setup.find("ADC_fullscale_mv")));
    EXPECT_EQ(readFile(f.base() + ".avi"), "AVI");
}

// A dataset of n position records and a ".inp" with 'V' marks at the given 16 kHz ticks.
// The pipelined conversion against the plain one-frame, one-thread path, over noisy
// recordings whose values reach the 16-bit limits after the x4 scaling, and whose
// lengths are no multiple of any block the two paths use: every file of the dataset
// must come out with the same bytes.
TEST(Conversion, PipelinedAndReferencePathsWriteTheSameBytes) {
    struct Case {
        const char* name;
        int tetrodes;         // recorded from the first
        int eegSource;        // 0: none; else a channel (1-based) that skips the highpass
        std::size_t packets;
    };
    // The lengths are chosen so no run of packets ends on a whole block; case three, for instance,
    // is one packet past 3 x 2048.
    const Case cases[] = {
        {"all words filtered", 16, 0, 16000 + 4096 + 17},
        {"an eeg source skips the highpass", 16, 33, 9000 + 5},
        {"a few tetrodes", 3, 2, 2048 * 3 + 1},
        {"no tetrode", 0, 5, 777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionFixture f;
        auto& s = f.s();
        for (int t = 1; t <= c.tetrodes; ++t) s.collectMask[static_cast<std::size_t>(t)] = 1;
        s.threshold = 1200;
        if (c.eegSource > 0) {
            s.saveEEG_ch[1] = 1;
            s.EEG_ch[1] = static_cast<std::uint16_t>(c.eegSource);
            s.saveEGF = 1;
        }
        PacketRun run(c.packets);
        // Seeding from the packet count gives each case different but repeatable noise.
        std::mt19937 rng(static_cast<std::uint32_t>(c.packets));
        std::normal_distribution<double> noise(0, 300);
        std::uniform_int_distribution<int> burst(0, 999);
        for (std::size_t frame = 0; frame < 3 * c.packets; ++frame) {
            // About one frame in 1000 scales its noise by 60, giving a spread of about 18000 that,
            // after the x4 scaling, saturates.
            const bool loud = burst(rng) == 0;  // now and then a swing past the 16-bit limits
            for (int ch = 0; ch < 64; ++ch) {
                const double v = noise(rng) * (loud ? 60.0 : 1.0);
                run.sample(ch, frame, static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0)));
            }
        }
        f.writeRecording(run, f.sourceSetup());

        fs::create_directories(f.dir / "fast");
        fs::create_directories(f.dir / "reference");
        // Each path writes into its own directory under the same file name, so the outputs can be
        // matched by name.
        const auto fast = ConvertRawToDataset(f.request((f.dir / "fast" / "out.set").string()), {},
                                              ConversionPath::Pipelined);
        const auto reference = ConvertRawToDataset(f.request((f.dir / "reference" / "out.set").string()), {},
                                                   ConversionPath::Reference);
        ASSERT_TRUE(fast.ok()) << fast.message;
        ASSERT_TRUE(reference.ok()) << reference.message;
        EXPECT_EQ(fast.packets, c.packets);
        EXPECT_EQ(fast.packets, reference.packets);
        EXPECT_EQ(fast.counts.totalSpikes, reference.counts.totalSpikes);
        // Spikes must be found, so the spike-file comparison is not between empty files.
        if (c.tetrodes > 0) {
            EXPECT_GT(reference.counts.totalSpikes, 0u);
        }

        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(f.dir / "reference")) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_GE(names.size(), 2u);
        std::size_t fastFiles = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(f.dir / "fast")) ++fastFiles;
        // The fast path must write exactly the set of files the reference path writes, each
        // compared whole below.
        EXPECT_EQ(fastFiles, names.size());
        for (const auto& name : names)
            EXPECT_TRUE(readFile(f.dir / "fast" / name) == readFile(f.dir / "reference" / name)) << name;
    }
}

// Writes a ".pos" of n records, each stamped 12345 with all eight words equal to its index, and
// puts n in the count field. It also writes an ".inp" on the 16 kHz input timebase, holding a 'V'
// event for each mark and then one 'I' event 50 ticks after the last mark, and a ".set" from the
// recording's setup.
void writeVideoDataset(ConversionFixture& f, const std::string& D, int n, const std::vector<std::uint32_t>& marks) {
    DatasetHeaderValues hv;
    hv.dioTimeBase16k = true;
    const auto headers = BuildDatasetHeaders(hv);
    std::string pos = headers.common + headers.typeHeader(DatasetFileKind::Position) + "data_start";
    for (int i = 0; i < n; ++i) {
        std::uint8_t rec[20];
        PositionRecord r;
        r.time = 12345;
        r.words.fill(static_cast<std::uint16_t>(i));
        encodePositionRecord(r, rec);
        pos.append(reinterpret_cast<const char*>(rec), 20);
    }
    pos += "\r\ndata_end\r\n";
    pos.replace(headers.countFieldOffset(DatasetFileKind::Position), 2, std::to_string(n));
    writeFile(D + ".pos", pos);
    std::string inp = headers.common + headers.typeHeader(DatasetFileKind::Input) + "data_start";
    std::vector<InputRecord> events;
    for (auto t : marks) events.push_back({t, 'V', 1});
    events.push_back({marks.empty() ? 0 : marks.back() + 50, 'I', 0});  // the inputs go on after the video
    for (const auto& e : events) {
        std::uint8_t rec[7];
        encodeInputRecord(e, rec);
        inp.append(reinterpret_cast<const char*>(rec), 7);
    }
    inp += "\r\ndata_end\r\n";
    writeFile(D + ".inp", inp);
    writeFile(D + ".set", f.sourceSetup());
}

TEST(VideoPositions, RetimesRecordsByTheFrameMarks) {
    ConversionFixture f;
    const std::string D = (f.dir / "vid").string();
    // 16 kHz: records 320 ticks apart. Marks at 1000, 1600, 2200: one average interval
    // (600) after the last one the frame counter returns to 0.
    writeVideoDataset(f, D, 12, {1000, 1600, 2200});
    ConversionSetup c;
    c.values = f.s();
    std::string why;
    ASSERT_TRUE(ImportVideoPositions(f.base(), D, c, &why)) << why;
    const auto recs = f.records(D + ".pos");
    std::vector<std::uint32_t> t;
    for (std::size_t i = 0; i < recs.size(); i += 20) t.push_back(decodePositionRecord(&recs[i]).time);
    // The stored 12345 is ignored; record i sits at tick 320 x i. The time is twice the number of
    // marks the tick is past: record 4 at 1280 reads 2, and record 5 at 1600 sits on the second
    // mark and still reads 2. From 2800 (2200 + 600) on, the time is 0 again.
    EXPECT_EQ(t, (std::vector<std::uint32_t>{0, 0, 0, 0, 2, 2, 4, 6, 6, 0, 0, 0}));
    EXPECT_EQ(decodePositionRecord(&recs[20 * 7]).words[0], 7);  // coordinates kept

    // No frame mark: nothing changes.
    writeVideoDataset(f, D, 12, {});
    const std::string before = readFile(D + ".pos");
    // The import reports that it did nothing, and the file is compared byte for byte.
    EXPECT_FALSE(ImportVideoPositions(f.base(), D, c, &why));
    EXPECT_EQ(readFile(D + ".pos"), before);
}

TEST(VideoPositions, RebuildsFromTheCompanionTextAndKeepsPosWhenInpIsMissing) {
    ConversionFixture f;
    const std::string D = (f.dir / "vid").string();
    writeVideoDataset(f, D, 6, {100, 400});
    // Lines beginning "%%" form the header (MaxX, MaxY, Mode); the single data line gives a
    // timestamp and six values.
    writeFile(f.base() + ".txt",
              "%% MaxX: 640\r\n%% MaxY: 480\r\n%% Mode: 2\r\n%% note\r\n%%\r\n"
              "00:00:00.04 10 20 30 40 5 6\r\n");
    ConversionSetup c;
    c.values = f.s();
    c.values.zorvtrackPos = 1;
    // The setting switched on just above makes the import rebuild positions from base() + ".txt".
    ASSERT_TRUE(ImportVideoPositions(f.base(), D, c));
    const auto info = f.info(D + ".pos");
    EXPECT_EQ(info.value("max_x"), "640");
    EXPECT_EQ(info.value("window_max_y"), "480");
    EXPECT_EQ(info.value("pos_format"), "t,x1,y1,x2,y2,numpix1,numpix2");
    EXPECT_EQ(info.value("num_pos_samples"), "6");
    const auto recs = f.records(D + ".pos");
    ASSERT_EQ(recs.size(), 120u);
    const auto r1 = decodePositionRecord(&recs[20]);  // record 1 (time 320) is past the first mark
    EXPECT_EQ(r1.time, 2u);
    EXPECT_EQ(r1.words, (std::array<std::uint16_t, 8>{10, 20, 30, 40, 5, 6, 11, 0}));
    const auto r5 = decodePositionRecord(&recs[100]);  // the text ran out: missing positions
    EXPECT_EQ(r5.words[0], 1023);
    // The rebuilt ".set" marks two colours active and two tracked spots, to match the two-spot
    // format.
    EXPECT_NE(readFile(D + ".set").find("colactive_1 1\r\ncolactive_2 1\r\ncolactive_3 0\r\ncolactive_4 0\r\n"
                                        "tracked_spots 2\r\n"),
              std::string::npos);

    fs::remove(D + ".inp");
    const std::string before = readFile(D + ".pos");
    // Without ".inp" there are no frame marks, so the import fails and ".pos" keeps its bytes.
    EXPECT_FALSE(ImportVideoPositions(f.base(), D, c));
    EXPECT_EQ(readFile(D + ".pos"), before);
}

}  // namespace
}  // namespace zorv::test
