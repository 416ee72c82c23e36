// Single units recorded in BPF format: a whole trial on the simulated unit against its
// truth, the remote stop and an early stop, and the live recorder against the conversion
// of the same packets.
#include "bpf/bpf_convert.h"
#include "bpf/bpf_reader.h"
#include "recording/bpf_recorder.h"
#include "support/fake_acquisition_context.h"
#include "support/station_fixture.h"
#include "units/engine_fixture.h"

#include <algorithm>

namespace zorv::test {
namespace {

// About 40 uV at the default gain of 10,000: under the smallest planted unit, five times the noise.
constexpr std::int32_t kThreshold = 8700;

// Holds what a trial file yields: the capture stamps of one tetrode in file order, and the
// reader's count of records for each id.
struct Found {
    std::vector<std::uint32_t> stamps;  // 'T' records of tetrode 0
    std::map<char, std::uint64_t> counts;
};

// Reads the whole file once; the callback sees every record and keeps only 'T' records whose byte
// 5 is 0, taking the 32-bit little-endian stamp that follows the id byte. A read error fails the
// test, but what was gathered is still returned so the later checks can report on it.
Found readTrial(const std::string& path) {
    Found f;
    const BpfFileContents c = ReadBpfFile(path, [&](const BpfRecordView& r) {
        if (r.id == 'T' && r.bytes[5] == 0) f.stamps.push_back(loadLe32(r.bytes + 1));
    });
    EXPECT_TRUE(c.ok()) << c.error;
    f.counts = c.counts;
    return f;
}

TEST(BpfTrial, PlantedSpikesAreFoundAtTheirTimes) {
    auto cfg = fastSim();
    cfg.signal.recordTruth = true;
    cfg.signal.seed = 7;
    RecordingRig r(cfg);
    SystemSetup& s = r.setup();
    // BPF unit mode for a 4 s trial; at 16000 packets a second that is 64000 packets, the bound
    // used when the planted spikes are listed below.
    s.BPFunitrecord = 1;
    s.defaultTime = 4;
    s.threshold = kThreshold;
    s.collectMask = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    s.saveEEG_ch[1] = 1;
    s.EEG_ch[1] = 3;
    // Scripted answers and file names are used in order: Yes to the question at the end, then
    // rat9.bpf as the name to save under.
    r.front.scripted.answers.push_back(MsgResult::Yes);  // "Save data?"
    r.front.scripted.files.push_back(r.user("rat9.bpf"));

    r.control->StartUnitRecordingClick();
    ASSERT_TRUE(r.control->Recording()) << r.control->LastStartError();
    EXPECT_EQ(r.front.dialogs.at(0).caption, "Start single unit recording (BPF mode)");
    EXPECT_EQ(r.front.windows.at(0), "Unit Recording (BPF mode)");
    EXPECT_EQ(r.control->State(), RecordingState::BpfUnits);
    r.runUntilIdle();

    const Found f = readTrial(r.user("rat9.bpf"));
    ASSERT_GE(r.front.scripted.shown.size(), 1u);
    // The count in the end message must equal the number of tetrode-0 stamps read back from the
    // saved file.
    EXPECT_EQ(r.front.scripted.shown[0].text,
              "Collected " + std::to_string(f.stamps.size()) + " spikes.\r\nSave data?");
    EXPECT_EQ(f.counts.at('E'), 8u);  // two 1000-sample blocks a second
    EXPECT_EQ(f.counts.at('Y'), 8u);

    // Every planted spike of tetrode 0 has a capture within a millisecond (10 stamps).
    // Spikes within 2 ms of another on the same tetrode can share a capture: left out.
    std::vector<std::int64_t> times;  // in 100 us
    // Puts each planted tetrode-0 spike in stamp units: packet × 3 + frame counts 48 kHz frames,
    // and 4.8 frames make 100 us. For example, packet 1000, frame 2 gives 3002 / 4.8 = 625.4,
    // rounded to 625. Spikes in the last 200 of the 64000 packets are left out.
    for (const auto& sp : r.device.truth().spikes)
        if (sp.tetrode == 0 && sp.packet < 4u * 16000u - 200)
            times.push_back(std::llround(static_cast<double>(sp.packet * 3 + static_cast<std::uint64_t>(sp.frame)) / 4.8));
    std::sort(times.begin(), times.end());
    std::size_t planted = 0, matched = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const std::int64_t t = times[i];
        // A spike with a neighbour closer than 20 units (2 ms) on either side is skipped, so it
        // counts neither as planted nor as matched.
        if ((i > 0 && t - times[i - 1] < 20) || (i + 1 < times.size() && times[i + 1] - t < 20)) continue;
        ++planted;
        // lower_bound finds the first stamp at or after t − 10, clamped at 0 for spikes in the
        // first millisecond; it needs the stamps in ascending order. The spike matches if that
        // stamp is no later than t + 10, so within ±1 ms.
        const auto it = std::lower_bound(f.stamps.begin(), f.stamps.end(),
                                         static_cast<std::uint32_t>(std::max<std::int64_t>(0, t - 10)));
        if (it != f.stamps.end() && static_cast<std::int64_t>(*it) <= t + 10) ++matched;
    }
    // Keeps the ratio below from passing when almost nothing was planted.
    ASSERT_GT(planted, 10u);
    // At least 98 % found, kept in integers: 50 planted need 49 matched.
    EXPECT_GE(matched * 100, planted * 98) << matched << " of " << planted;
    // Bounds the extra captures: with 100 planted times, at most 100 + 10 + 3 = 113 stamps are
    // allowed.
    EXPECT_LE(f.stamps.size(), times.size() + times.size() / 10 + 3);
}

TEST(BpfTrial, RemoteStopEndsTheTrialOnceWithAWholeFile) {
    auto cfg = fastSim();
    cfg.signal.pulseLine = 14;
    cfg.signal.pulseHz = 1;
    cfg.signal.pulseMs = 100;
    RecordingRig r(cfg);
    SystemSetup& s = r.setup();
    s.BPFunitrecord = 1;
    s.defaultTime = 30;
    s.remoteStop = 1;
    s.remoteStopChan = 14;
    s.threshold = kThreshold;
    s.collectMask[1] = 1;
    int ends = 0;
    // Counts the end notices posted during the run; pulses keep arriving after the first one, and
    // still exactly one end must be posted.
    auto sub = r.station->events().Subscribe<AcquisitionPost>([&](const AcquisitionPost& p) {
        if (p.code == WM_RECORDING_END) ++ends;
    });
    // No to "Save data?", so the trial stays under its temporary dataset name, which is read back
    // below.
    r.front.scripted.answers.push_back(MsgResult::No);
    ASSERT_TRUE(r.control->StartUnitRecording(false));
    r.runUntilIdle();
    EXPECT_EQ(ends, 1);
    // Fewer than 16000 packets, less than one second, shows that the pulse stopped the trial and
    // the 30 s duration did not.
    EXPECT_LT(r.control->Status().packetsCounted.load(), 16000u);
    const BpfFileContents c = ReadBpfFile(r.settings->locations.DatasetBase + ".bpf");
    EXPECT_TRUE(c.ok()) << c.error;
    EXPECT_TRUE(r.front.scripted.shown.at(0).text.rfind("Collected ", 0) == 0);
}

TEST(BpfTrial, AnEarlyStopKeepsTheKeysAndAClosedFile) {
    RecordingRig r;
    SystemSetup& s = r.setup();
    s.BPFunitrecord = 1;
    s.defaultTime = 60;
    s.threshold = kThreshold;
    s.collectMask[1] = 1;
    r.front.scripted.answers.push_back(MsgResult::No);
    ASSERT_TRUE(r.control->StartUnitRecording(false));
    // Runs the message loop until 8000 packets, half a second, have been counted.
    r.runWhile([&] { return r.control->Status().packetsCounted.load() < 8000; });
    // The elapsed times read just before and just after the key press bracket the stamp the key
    // record must carry.
    const auto before = r.control->Status().elapsedMs.load();
    r.control->KeyPressed('a');
    const auto after = r.control->Status().elapsedMs.load();
    // Abort ends the trial early; the file must still read back without error and hold its one key
    // record.
    r.control->AbortRecording();
    ASSERT_FALSE(r.control->Recording());
    std::vector<std::pair<std::uint32_t, std::uint8_t>> keys;
    const BpfFileContents c = ReadBpfFile(r.settings->locations.DatasetBase + ".bpf", [&](const BpfRecordView& v) {
        if (v.id == 'K') keys.emplace_back(loadLe32(v.bytes + 1), v.bytes[5]);
    });
    ASSERT_TRUE(c.ok()) << c.error;
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].first % 10, 0u);  // milliseconds x 10
    // Stamps are in tenths of a millisecond, so the bracket is scaled by 10: before 512 ms and
    // after 513 ms allow 5120 to 5130.
    EXPECT_GE(keys[0].first, static_cast<std::uint32_t>(before * 10));
    EXPECT_LE(keys[0].first, static_cast<std::uint32_t>(after * 10));
    EXPECT_EQ(keys[0].second, 'a');
}

TEST(BpfTrial, RefusedIn128ChannelMode) {
    RecordingRig r;
    // BPF units in 128-channel mode: the click must be refused with a message, and no recording
    // starts.
    r.setup().BPFunitrecord = 1;
    r.setup().ChannelCount = 128;
    r.control->StartUnitRecordingClick();
    ASSERT_EQ(r.front.scripted.shown.size(), 1u);
    EXPECT_EQ(r.front.scripted.shown[0].text, "Only raw recording supported in 128-channel mode.");
    EXPECT_FALSE(r.control->Recording());
}

// The same packets through the live recorder (blocks of 100, keys typed in the window)
// and through the conversion (the key marked in its packet): the same records; only
// where the key record lies differs.
TEST(BpfTrial, LiveAndConvertedRecordsAreTheSame) {
    TempDir dir;
    PacketRun run(24000);
    // Level events every 997 frames over the 72000 frames of 24000 packets. The first argument is
    // 5 for frames divisible by 3 and 1 otherwise, so frame 0 gives 5, 997 gives 1 and 2991 gives
    // 5.
    for (std::size_t f = 0; f < 72000; f += 997) run.level(1 + 4 * (f % 3 == 0), f, 20, 3000);
    // Gives the input, output and sample records content to compare: a ramp on sample 8, inputs
    // 0x3 during the first 40 packets of every 5000, and outputs 1 after packet 12000.
    for (std::size_t k = 0; k < 24000; ++k) {
        run.sample(8, 3 * k, static_cast<std::int16_t>(k));
        if (k % 5000 < 40) run.inputs(k, 0x3);
        if (k > 12000) run.outputs(k, 1);
    }
    run.key(8000, 'z');
    writeFile(dir / "rec.bin", std::string(run.bytes.begin(), run.bytes.end()));
    // The recording's set file supplies what both paths take from the recording: the trial date
    // and time and the BPF input keys.
    const std::string setText = "trial_date Tuesday, 3 Mar 2015\r\ntrial_time 14:07:09\r\n"
                                "BPFrecord1 1\r\nBPFbit1 1\r\nBPFspikeLockout 30\r\n";
    writeFile(dir / "rec.set", setText);

    // What is recorded follows the current settings; the BPF keys come from the recording.
    SystemSetup current;
    current.threshold = 1000;
    current.trig_slope = 1;
    current.collectMask[1] = current.collectMask[2] = 1;
    current.saveEEG_ch[1] = 1;
    current.EEG_ch[1] = 9;
    current.recordExtin = 1;
    ConversionRequest rq;
    rq.sourceBase = (dir / "rec").string();
    rq.destination = (dir / "conv.bpf").string();
    rq.current = current;
    ASSERT_TRUE(ConvertRawToBpf(rq).ok());

    // The live side builds its layout and header from the same set text and current setup that the
    // conversion used, so the two files can match byte for byte.
    const ConversionSetup cs = ConversionSetupFromText(setText, current, "", CivilTime{});
    BpfTrial trial;
    trial.layout = BpfLayoutFrom(cs.values, current.threshold, 1);
    trial.header = BuildBpfHeader(cs.values, trial.layout, cs.start);
    trial.path = (dir / "live.bpf").string();
    UnitDisplayData display;
    BpfUnitConsumer live(trial, display);
    FakeAcquisitionContext ctx;
    ASSERT_TRUE(live.OnStart(ctx));
    // 240 blocks of 100 packets, starting at p = 0, 100, …, 23900.
    for (std::size_t p = 0; p < run.packets(); p += 100) live.OnBlock(run.at(p), 100, ctx);
    live.SetKeys({{500, 'z'}});  // packet 8000 is 500 ms into the trial
    live.OnEnd(ctx);
    EXPECT_FALSE(ctx.st.failed.load());

    auto records = [](const std::string& path, std::vector<std::string>& keys) {
        std::vector<std::string> out;
        // Key records go to their own list and every other record to the returned one, each kept
        // as its raw bytes.
        const BpfFileContents c = ReadBpfFile(path, [&](const BpfRecordView& v) {
            (v.id == 'K' ? keys : out).emplace_back(reinterpret_cast<const char*>(v.bytes), v.size);
        });
        EXPECT_TRUE(c.ok()) << c.error;
        return out;
    };
    std::vector<std::string> liveKeys, convKeys;
    const auto a = records(trial.path, liveKeys), b = records(rq.destination, convKeys);
    EXPECT_GT(a.size(), 40u);
    // The two files must hold the same records in the same order; key records are compared
    // separately.
    EXPECT_TRUE(a == b);
    EXPECT_EQ(liveKeys, convKeys);
    // The leading 4000 bytes must match as well, which covers the start of the header.
    EXPECT_EQ(readFile(trial.path).substr(0, 4000), readFile(rq.destination).substr(0, 4000));
    EXPECT_GT(live.SpikesCollected(), 50u);
    EXPECT_GT(ctx.posts.count(WM_UNIT_DISPLAY), 0);
}

// A file that cannot be written (a full disk) ends the trial with the reason.
TEST(BpfTrial, AFullDiskEndsTheTrialWithItsReason) {
    SystemSetup s;
    s.collectMask[1] = 1;
    s.saveEEG_ch[1] = 1;
    s.EEG_ch[1] = 1;
    BpfTrial trial;
    trial.layout = BpfLayoutFrom(s, 1000, 1);
    trial.header = BuildBpfHeader(s, trial.layout, CivilTime{});
    // Every write to /dev/full fails for lack of space, so the first write of the file fails.
    trial.path = "/dev/full";
    UnitDisplayData display;
    BpfUnitConsumer consumer(trial, display);
    FakeAcquisitionContext ctx;
    PacketRun run(100);
    ASSERT_TRUE(consumer.OnStart(ctx));
    // 32 blocks, all of packet 0, keep arriving after the failure; the consumer must still ask for
    // the end only once.
    for (int b = 0; b < 32; ++b) consumer.OnBlock(run.at(0), 100, ctx);
    EXPECT_EQ(ctx.ends, 1);
    consumer.OnEnd(ctx);
    // The reason kept after the end names the file in quotes.
    EXPECT_NE(consumer.FileError().find("Couldn't write to file \"/dev/full\""), std::string::npos) << consumer.FileError();
}

}  // namespace
}  // namespace zorv::test
