// The unit-recording engine at the edges of its rules: crossings, pre-trigger, standard and
// lockout capture, splits, EEG sources, artefacts, EEG decimation, positions, events and
// the finish of a trial.
#include "units/unit_engine.h"

#include <gtest/gtest.h>

#include <cmath>

#include "packets/byte_order.h"
#include "units/engine_fixture.h"

namespace zorv::test {
namespace {

std::vector<SpikeRecord> run(const UnitEngineSettings& s, PacketRun& packets, int tetrode = 1) {
    RecordingSink sink;
    UnitEngine engine(s, packets.table, sink);
    engine.process(packets.bytes.data(), packets.packets());
    engine.finish();
    return sink.spikes(tetrode);
}

std::vector<std::uint32_t> times(const std::vector<SpikeRecord>& spikes) {
    std::vector<std::uint32_t> t;
    for (const auto& s : spikes) t.push_back(s.time);
    return t;
}

TEST(UnitEngine, CrossingRuleBySlope) {
    struct Case {
        int slope;
        std::int16_t baseline, before, at;
        std::vector<std::uint32_t> expected;  // spike times in 96 kHz ticks
    } cases[] = {
        {1, 0, 999, 1000, {12}},      // reaches the threshold from one below: frame 6
        {1, 0, 1000, 1000, {10}},     // equal after equal: only the first crossing (frame 5)
        {1, 0, 998, 999, {}},         // never reaches it
        {-1, 1500, 1001, 1000, {12}}, // falling: equal after one above
        {-1, 1500, 1000, 1000, {10}},
        {-1, 0, 0, 0, {}},            // below from the very start: no crossing at all
        {0, 0, 999, 1000, {}},        // any other slope never triggers
    };
    for (const auto& c : cases) {
        PacketRun p(40);
        p.level(0, 0, 120, c.baseline);
        p.sample(0, 5, c.before);
        p.sample(0, 6, c.at);
        auto s = oneTetrode();
        s.triggerSlope = c.slope;
        EXPECT_EQ(times(run(s, p)), c.expected) << "slope " << c.slope << " before " << c.before;
    }
}

TEST(UnitEngine, WaveformHoldsThePretriggerSamplesThenTheRest) {
    PacketRun p(40);
    p.level(0, 11, 9, -300);  // -300 / 256 truncates toward zero: -1
    p.sample(0, 20, 2560);
    p.sample(0, 21, 5120);
    p.sample(0, 60, -5120);
    p.sample(3, 20, 25600);
    const auto spikes = run(oneTetrode(), p);
    ASSERT_EQ(spikes.size(), 1u);
    EXPECT_EQ(spikes[0].time, 40u);
    const auto& ch1 = spikes[0].samples[0];
    for (int i = 0; i < 9; ++i) EXPECT_EQ(ch1[static_cast<std::size_t>(i)], -1) << i;
    EXPECT_EQ(ch1[9], 10);    // the crossing sample
    EXPECT_EQ(ch1[10], 20);
    EXPECT_EQ(ch1[49], -20);  // 40 samples after the crossing
    EXPECT_EQ(spikes[0].samples[3][9], 100);
}

TEST(UnitEngine, StandardCaptureRetriggersOneFrameAfterItCompletes) {
    // A capture starting at frame 10 takes 40 more frames; frame 50 completes it.
    for (auto [second, expected] : {std::pair{50, 1u}, std::pair{51, 2u}}) {
        PacketRun p(40);
        p.sample(1, 10, 2000);
        p.sample(2, static_cast<std::size_t>(second), 2000);
        EXPECT_EQ(run(oneTetrode(), p).size(), expected) << second;
    }
}

TEST(UnitEngine, LockoutSpacesTriggersAndCapsOverlappingCaptures) {
    auto s = oneTetrode();
    s.spike2ms = true;
    s.spikeLockout = 4;  // 100 - 10 would be standard
    PacketRun p(200);
    for (std::size_t f = 10; f < 400; f += 2) p.sample(0, f, 2000);
    const auto t = times(run(s, p));
    ASSERT_GE(t.size(), 21u);
    for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(t[i], 2 * (10 + 4 * i)) << i;
    // Twenty captures run until the first completes (90 frames after frame 10): the
    // crossings in between are ignored; the frame that completes it may trigger again.
    EXPECT_EQ(t[20], 2u * 100);
}

TEST(UnitEngine, EegSourceChannelStoresZerosAndNeverTriggers) {
    auto s = oneTetrode();
    s.eegRecorded[1] = true;
    s.eegChannel[1] = 1;  // the tetrode's second channel
    PacketRun p(40);
    p.level(1, 0, 120, 3000);
    p.sample(1, 5, 0);
    p.sample(0, 30, 2000);
    const auto spikes = run(s, p);
    ASSERT_EQ(spikes.size(), 1u);
    EXPECT_EQ(spikes[0].time, 60u);
    for (auto v : spikes[0].samples[1]) EXPECT_EQ(v, 0);
}

TEST(UnitEngine, StereotrodePairsAreSeparateUnitsInTheirOwnBlocks) {
    auto s = oneTetrode();
    s.stereo[0] = true;
    PacketRun p(40);
    p.sample(2, 20, 2560);
    p.sample(1, 22, 2560);  // the other pair is free to trigger meanwhile
    const auto spikes = run(s, p);
    ASSERT_EQ(spikes.size(), 2u);
    std::uint8_t bytes[kSpikeRecordBytes];
    encodeSpikeRecord(spikes[0], bytes);
    // Channels 3 and 4: two empty blocks (time and 50 zeros) first.
    EXPECT_EQ(spikes[0].time, 40u);
    for (int b = 0; b < 4; ++b) EXPECT_EQ(loadBe32(bytes + 54 * b), 40u);
    for (int i = 4; i < 108; ++i)
        if (i % 54 >= 4) {
            ASSERT_EQ(bytes[i], 0) << i;
        }
    EXPECT_EQ(spikes[0].samples[2][9], 10);
    EXPECT_EQ(spikes[1].time, 44u);
    EXPECT_EQ(spikes[1].samples[1][9], 10);
    for (auto v : spikes[1].samples[2]) EXPECT_EQ(v, 0);
}

TEST(UnitEngine, ArtefactRejection) {
    struct Case {
        std::int16_t start, tail;
        bool save, rejected;
    } cases[] = {
        {0, 0, true, false},
        {1024, 0, true, true},        // sample 0 = 4 > rejthreshupper 3
        {-1280, 0, true, true},       // sample 0 = -5 < rejthreshlower -4
        {0, 44 * 256, true, true},    // a tail sample above 43
        {0, 43 * 256, true, false},   // equal is not above
        {1024, 0, false, true},       // rejected and not saved: counted nowhere
    };
    for (const auto& c : cases) {
        auto s = oneTetrode();
        s.artefactReject = true;
        s.artefactRejectSave = c.save;
        s.rejUpper = 3;
        s.rejLower = -4;
        s.rejStart = 30;
        s.rejTail = 43;
        PacketRun p(40);
        p.level(3, 0, 120, c.start);
        p.sample(0, 20, 2000);
        p.sample(3, 20 - 9 + 45, c.tail);
        RecordingSink sink;
        UnitEngine engine(s, p.table, sink);
        engine.process(p.bytes.data(), p.packets());
        const auto& n = engine.finish();
        EXPECT_EQ(n.spikes[1], c.rejected ? 0u : 1u);
        EXPECT_EQ(n.spikes[0], c.rejected && c.save ? 1u : 0u);
        EXPECT_EQ(sink.of(DatasetFileKind::Tetrode, 0).size(), c.rejected && c.save ? kSpikeRecordBytes : 0u);
        EXPECT_EQ(n.duration, 1u);  // a rejected capture still counts for the duration
    }
}

TEST(UnitEngine, TwoMillisecondSpikesKeepEverySecondSample) {
    auto s = oneTetrode();
    s.spike2ms = true;
    s.spikeLockout = 90;  // standard capture of 100 samples
    PacketRun p(60);
    for (std::size_t f = 0; f < 120; ++f) p.sample(1, f, static_cast<std::int16_t>(-256 * static_cast<int>(f)));
    p.sample(0, 20, 2000);
    const auto spikes = run(s, p);
    ASSERT_EQ(spikes.size(), 1u);
    for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(spikes[0].samples[1][i], -static_cast<int>(11 + 2 * i)) << i;
}

TEST(UnitEngine, EegDecimationEgfAndPositionsOverTwoSeconds) {
    UnitEngineSettings s;
    s.eegRecorded[1] = true;
    s.eegChannel[1] = 5;
    s.eegRecorded[3] = true;  // a slot without a usable channel stays silent
    s.eegChannel[3] = -1;
    s.saveEgf = true;
    s.recordTracker = true;
    PacketRun p(32000);
    p.level(5, 0, 96000, 25600);
    RecordingSink sink;
    UnitEngine engine(s, p.table, sink);
    engine.process(p.bytes.data(), p.packets());
    const auto& n = engine.finish();
    EXPECT_EQ(n.eegSamples, 500u);  // 5 outputs per 96 values of 4800 Hz
    EXPECT_EQ(n.egfSamples, 9600u);
    EXPECT_EQ(n.positions, 100u);
    EXPECT_EQ(n.duration, 2u);
    const auto& eeg = sink.of(DatasetFileKind::Eeg, 1);
    ASSERT_EQ(eeg.size(), 500u);
    // A steady 25600 comes out as 25600 x 0.99220066 = 25400.3 -> 99 after /256.
    EXPECT_EQ(static_cast<std::int8_t>(eeg.back()), 99);
    EXPECT_LT(static_cast<std::int8_t>(eeg.front()), 99);  // the filter fills up from zero
    const auto& egf = sink.of(DatasetFileKind::Egf, 1);
    ASSERT_EQ(egf.size(), 19200u);
    EXPECT_EQ(egf[0], 0x00);  // little-endian 25600 = 0x6400
    EXPECT_EQ(egf[1], 0x64);
    for (auto b : sink.of(DatasetFileKind::Eeg, 3)) ASSERT_EQ(b, 0);
    // Unit recording numbers its position records.
    const auto& pos = sink.of(DatasetFileKind::Position);
    ASSERT_EQ(pos.size(), 100 * kPositionRecordBytes);
    const auto last = decodePositionRecord(pos.data() + 99 * kPositionRecordBytes);
    EXPECT_EQ(last.time, 99u);
    EXPECT_EQ(last.words[0], 1023);  // no fresh position yet: missing, not (0, 0)
}

// The EEG path written out again from its rules, apart from the engine: which packets and
// frames feed the 4800 Hz stream, where the 250 Hz outputs fall, the 101-tap low-pass, the
// clamp and the cut to 8 bits.
std::vector<std::int8_t> referenceEeg(const std::vector<std::int16_t>& x4800) {
    std::array<double, 101> h{};
    const double pi = 3.14159265358979323846, f = 125.0 / 4800.0;
    for (int k = 0; k <= 100; ++k) {
        const double n = k - 50;
        h[static_cast<std::size_t>(k)] =
            k == 50 ? 0.0520833342 : std::sin(2 * pi * f * n) / (pi * n) * (0.5 + 0.5 * std::cos(pi * (std::abs(n) + 1) / 50));
    }
    std::vector<double> history(101, 0.0);
    std::size_t write = 0;
    int counter = 0, phase = 0;
    std::vector<std::int8_t> out;
    for (std::int16_t v : x4800) {
        history[write] = v;
        write = (write + 1) % 101;
        if (counter != (phase == 4 ? 19 : 18)) {
            ++counter;
            continue;
        }
        counter = 0;
        phase = (phase + 1) % 5;
        double y = 0;
        for (std::size_t k = 0; k <= 100; ++k) y += h[100 - k] * history[(write + k) % 101];  // oldest first
        const double clamped = y >= 32767 ? 32767 : y <= -32768 ? -32768 : std::nearbyint(y);
        out.push_back(static_cast<std::int8_t>(static_cast<int>(clamped) / 256));
    }
    return out;
}

TEST(UnitEngine, EegFollowsItsRuleForAnImpulseAStepAndAClampedPattern) {
    constexpr std::size_t kPackets = 32000;  // two seconds: 9,600 values at 4800 Hz
    // Value m of the 4800 Hz stream comes from packet 10 (m / 3) + 3 (m % 3), frame m % 3.
    auto frameOf = [](std::size_t m) { return (10 * (m / 3) + 3 * (m % 3)) * 3 + m % 3; };
    std::vector<std::int16_t> x(kPackets / 10 * 3, 0);
    x[1000] = 30000;                                  // an impulse
    for (std::size_t m = 3000; m < 5000; ++m) x[m] = -12000;  // a step down and back
    // Signs matched to the taps over one output's window drive the sum past full scale: the
    // first output at or after value 7100 (outputs fall after 19, 19, 19, 19, 20 values).
    std::size_t newest = 18;
    for (int phase = 1; newest < 7100; phase = (phase + 1) % 5) newest += phase == 4 ? 20 : 19;
    for (std::size_t k = 0; k <= 100; ++k) {
        const double n = 50.0 - static_cast<double>(k);  // tap 100 - k, centred
        const double tap = n == 0 ? 1 : std::sin(2 * 3.14159265358979323846 * 125.0 / 4800.0 * n) / n;
        x[newest - 100 + k] = tap >= 0 ? 32767 : -32768;
    }
    PacketRun p(kPackets);
    for (std::size_t m = 0; m < x.size(); ++m) p.sample(4, frameOf(m), x[m]);
    // Samples between the 4800 Hz ones must not reach the EEG.
    p.sample(4, frameOf(1000) + 1, 32000);
    p.sample(4, frameOf(2000) - 1, -32000);

    UnitEngineSettings s;
    s.eegRecorded[1] = true;
    s.eegChannel[1] = 4;
    RecordingSink sink;
    UnitEngine engine(s, p.table, sink);
    engine.process(p.bytes.data(), p.packets());
    engine.finish();
    const auto& eeg = sink.of(DatasetFileKind::Eeg, 1);
    const auto want = referenceEeg(x);
    ASSERT_EQ(eeg.size(), 500u);
    ASSERT_EQ(want.size(), 500u);
    int clampedSeen = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(static_cast<std::int8_t>(eeg[i]), want[i]) << i;
        clampedSeen += want[i] == 127 || want[i] == -128;
    }
    EXPECT_GT(clampedSeen, 0);  // the pattern did reach the clamp
}

TEST(UnitEngine, LivePositionRecordsByTrackingMode) {
    // Pairs of a fresh packet: x, y of spots 1..4 (in two-spot mode spot 3 is the two pixel
    // counts and spot 4's x their total).
    using Pairs = std::array<std::uint16_t, 8>;
    auto fresh = [](PacketRun& p, std::size_t packet, std::uint32_t stamp, const Pairs& w) {
        p.position(packet, stamp, w[0], w[1]);
        for (int k = 2; k <= 4; ++k) {
            storeLe16(p.at(packet) + 18 + 4 * (k - 1), w[static_cast<std::size_t>(2 * (k - 1))]);
            storeLe16(p.at(packet) + 16 + 4 * (k - 1), w[static_cast<std::size_t>(2 * (k - 1) + 1)]);
        }
    };
    struct Case {
        const char* what;
        bool aspect;
        int spots;
        bool twoCameras;
        std::vector<std::pair<std::uint32_t, Pairs>> packets;  // stamp, pairs
        Pairs expected;
        std::uint32_t time;
    } cases[] = {
        {"a board that needs no stretch", false, 1, false, {{11, {540, 100, 1023, 1023, 1023, 1023, 1023, 1023}}},
         {540, 100, 1023, 1023, 1023, 1023, 1023, 1023}, 9},
        {"two spots: pixel counts are not stretched", true, 2, false, {{11, {540, 100, 300, 200, 10, 20, 30, 5}}},
         {590, 100, 328, 200, 10, 20, 30, 5}, 9},
        {"two spots whose counts disagree", true, 2, false, {{11, {540, 100, 300, 200, 10, 20, 31, 5}}},
         {1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023}, 9},
        {"two cameras: x from field set 2, y from set 1", true, 1, true,
         {{11, {100, 50, 1023, 1023, 1023, 1023, 1023, 1023}}, {12, {200, 60, 1023, 1023, 1023, 1023, 1023, 1023}}},
         {219, 50, 1023, 1023, 1023, 1023, 1023, 1023}, 0},
    };
    for (const auto& c : cases) {
        UnitEngineSettings s;
        s.eegRecorded[1] = true;
        s.recordTracker = true;
        s.window = {0, 768, 0, 574};
        s.aspectCorrection = c.aspect;
        s.trackedSpots = c.spots;
        s.twoCameras = c.twoCameras;
        s.xSource = 2;
        s.ySource = 1;
        s.zSource = 4;
        PacketRun p(3200);
        std::size_t at = 3;
        for (const auto& [stamp, pairs] : c.packets) fresh(p, at++, stamp, pairs);
        RecordingSink sink;
        UnitEngine engine(s, p.table, sink);
        engine.process(p.bytes.data(), p.packets());
        const auto& pos = sink.of(DatasetFileKind::Position);
        ASSERT_EQ(pos.size(), 10 * kPositionRecordBytes) << c.what;
        const auto last = decodePositionRecord(pos.data() + 9 * kPositionRecordBytes);
        for (std::size_t w = 0; w < 8; ++w) EXPECT_EQ(last.words[w], c.expected[w]) << c.what << " word " << w;
        EXPECT_EQ(last.time, c.time) << c.what;
    }
}

TEST(UnitEngine, NoEegMeansNoPositionsAndATrialWithNothingLastsZero) {
    UnitEngineSettings s;
    s.recordTracker = true;
    PacketRun p(3200);
    p.position(5, 7, 100, 100);
    RecordingSink sink;
    UnitEngine engine(s, p.table, sink);
    engine.process(p.bytes.data(), p.packets());
    const auto& n = engine.finish();
    EXPECT_EQ(n.positions, 0u);
    EXPECT_EQ(n.duration, 0u);
    EXPECT_TRUE(sink.files.empty());
}

TEST(UnitEngine, FinishPadsToTheDurationOfTheLastCapture) {
    auto s = oneTetrode();
    s.eegRecorded[1] = true;
    s.eegChannel[1] = 8;
    s.saveEgf = true;
    s.recordTracker = true;
    PacketRun p(19200);                 // 1.2 s: one whole second of EEG
    p.position(100, 77, 300, 200);
    p.sample(0, 3 * 17000, 2000);       // t96 = 102000: into the second second
    RecordingSink sink;
    UnitEngine engine(s, p.table, sink);
    engine.process(p.bytes.data(), p.packets());
    const auto& n = engine.finish();
    EXPECT_EQ(n.duration, 2u);
    EXPECT_EQ(n.eegSamples, 500u);
    EXPECT_EQ(n.egfSamples, 9600u);
    EXPECT_EQ(n.positions, 100u);
    EXPECT_EQ(sink.of(DatasetFileKind::Eeg, 1).size(), 500u);
    EXPECT_EQ(sink.of(DatasetFileKind::Egf, 1).size(), 19200u);
    const auto& pos = sink.of(DatasetFileKind::Position);
    ASSERT_EQ(pos.size(), 100 * kPositionRecordBytes);
    // Padding repeats the last record, its time included.
    const auto last = decodePositionRecord(pos.data() + 99 * kPositionRecordBytes);
    EXPECT_EQ(last, decodePositionRecord(pos.data() + 60 * kPositionRecordBytes));
    EXPECT_EQ(last.time, 59u);
    EXPECT_EQ(engine.finish().duration, 2u);  // finished once
}

TEST(UnitEngine, PositionRecordsCheckACopyOfTheLatestPosition) {
    auto s = oneTetrode();
    s.collect[0] = false;
    s.eegRecorded[1] = true;  // nullEEG: positions need the EEG stream
    s.recordTracker = true;
    s.converting = true;
    s.window = {0, 768, 0, 574};
    PacketRun p(3200);
    p.position(3, 1234, 540, 100);
    p.position(2000, 1235, 769, 100);  // outside the window
    RecordingSink sink;
    UnitEngine engine(s, p.table, sink);
    engine.process(p.bytes.data(), p.packets());
    const auto& pos = sink.of(DatasetFileKind::Position);
    ASSERT_GE(pos.size(), 3 * kPositionRecordBytes);
    const auto first = decodePositionRecord(pos.data());
    const auto second = decodePositionRecord(pos.data() + kPositionRecordBytes);
    EXPECT_EQ(first.time, 1234u);  // a conversion stores the frame stamp
    EXPECT_EQ(first.words[0], 590);  // 540 x 59/54, once
    EXPECT_EQ(second.words[0], 590);
    EXPECT_EQ(first.words[1], 100);
    EXPECT_EQ(first.words[2], 1023);
    const auto last = decodePositionRecord(pos.data() + pos.size() - kPositionRecordBytes);
    EXPECT_EQ(last.time, 1235u);
    EXPECT_EQ(last.words[0], 1023);
    EXPECT_EQ(last.words[1], 1023);
}

TEST(UnitEngine, InputAndStimulusEvents) {
    for (bool fine : {false, true}) {
        UnitEngineSettings s;
        s.recordExtin = true;
        s.stimLogging = true;
        s.dioTimeBase16k = fine;
        PacketRun p(64);
        for (std::size_t i = 0; i < 64; ++i) {
            p.inputs(i, i < 8 ? 0x0003u : (i < 40 || i >= 41) ? 0x10007u : 0x00007u);
            p.outputs(i, i < 24 ? 0x0100 : 0x0300);
        }
        p.key(30, 0x41);  // live recording: key codes come from the main window, not packets
        p.stim(24);
        RecordingSink sink;
        UnitEngine engine(s, p.table, sink);
        engine.process(p.bytes.data(), p.packets());
        const auto& n = engine.finish({{1500, 0x42}});
        std::vector<InputRecord> got;
        const auto& inp = sink.of(DatasetFileKind::Input);
        for (std::size_t i = 0; i + 7 <= inp.size(); i += 7) got.push_back(decodeInputRecord(inp.data() + i));
        // 1 kHz: packet 8 is 0.5 ms (rounds to 0), 24 is 1.5 ms (2), 41 is 2.5625 ms (3).
        auto t = [&](std::uint32_t packet) -> std::uint32_t {
            if (fine) return packet;
            return packet == 8 ? 0 : packet == 24 ? 2 : 3;
        };
        const std::vector<InputRecord> expected = {
            {0, 'I', 0x0003}, {0, 'O', 0x0100},
            {t(8), 'I', 0x0007}, {t(8), 'V', 1},
            {t(24), 'O', 0x0300},
            {t(41), 'V', 1},
            {fine ? 24000u : 1500u, 'K', 0x42},
        };
        EXPECT_EQ(got, expected) << fine;
        EXPECT_EQ(n.inputs, expected.size());
        const auto& stm = sink.of(DatasetFileKind::Stimulus);
        ASSERT_EQ(stm.size(), 4u);
        EXPECT_EQ(decodeStimRecord(stm.data()), fine ? 24u : 2u);
    }
}

}  // namespace
}  // namespace zorv::test
