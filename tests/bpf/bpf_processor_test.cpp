// The per-packet work of a BPF trial on hand-made packet streams: the two capture
// regimes, the 2 kHz blocks, events, keys, insight mode and the display hand-over.
#include "bpf/bpf_processor.h"
#include "bpf/bpf_reader.h"
#include "units/engine_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zorv {
namespace {

using test::PacketRun;

struct Record {
    char id;
    std::vector<std::uint8_t> bytes;
    std::uint32_t stamp() const { return loadLe32(bytes.data() + 1); }
    std::int16_t sample(std::size_t i, std::size_t offset) const {
        return static_cast<std::int16_t>(loadLe16(bytes.data() + offset + 2 * i));
    }
};

class Collect final : public BpfRecordSink {
public:
    std::vector<Record> records;
    void Write(const std::uint8_t* b, std::size_t n) override { records.push_back({static_cast<char>(b[0]), {b, b + n}}); }
    std::vector<Record> of(char id) const {
        std::vector<Record> out;
        for (const auto& r : records)
            if (r.id == id) out.push_back(r);
        return out;
    }
};

// One tetrode (the first), threshold 1000, one-millisecond spikes, 10 samples before the crossing.
SystemSetup oneTetrode(int lockout) {
    SystemSetup s;
    s.collectMask[1] = 1;
    s.BPFspikelen = 1;
    s.pretrigSamps = 10;
    s.BPFspikeLockout = static_cast<std::uint16_t>(lockout);
    s.BPFrecordSyncin1 = 0;
    return s;
}

std::vector<Record> run(const SystemSetup& s, PacketRun& packets, BpfProcessorOptions o = {}) {
    Collect sink;
    BpfProcessor p(BpfLayoutFrom(s, 1000, 1), packets.table, sink, o);
    // In uneven blocks: nothing may depend on where a block ends.
    std::size_t done = 0, step = 7;
    while (done < packets.packets()) {
        const std::size_t n = std::min(step, packets.packets() - done);
        p.Process(packets.at(done), n);
        done += n;
        step = step * 3 % 101 + 1;
    }
    return sink.records;
}

// The frame a 'T' record was triggered on, read back from channel 3, which carries -frame
// (never near the threshold) on every frame.
std::size_t triggerFrame(const Record& r, int L, int P) {
    return static_cast<std::size_t>(-r.sample(static_cast<std::size_t>(2 * L + P - 1), 7));
}

void markFrames(PacketRun& run) {
    for (std::size_t f = 0; f < run.packets() * 3; ++f) run.sample(2, f, static_cast<std::int16_t>(-static_cast<int>(f)));
}

TEST(BpfDetection, SingleCaptureTakesTheSamplesEndingWithTheCrossingAndASteadyLevelTriggersOnce) {
    PacketRun p(200);
    markFrames(p);
    // A ramp that stays below 1000, then a jump to a level held to the end.
    for (std::size_t f = 0; f < 600; ++f) p.sample(0, f, static_cast<std::int16_t>(f < 100 ? 10 * f : 2000));
    const auto recs = run(oneTetrode(48 - 10), p);
    std::vector<Record> t;
    for (const auto& r : recs)
        if (r.id == 'T') t.push_back(r);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].bytes.size(), 391u);
    EXPECT_EQ(triggerFrame(t[0], 48, 10), 100u);
    EXPECT_EQ(t[0].stamp(), BpfFrameStamp(33, 1));  // frame 100 = packet 33, frame 1
    EXPECT_EQ(t[0].bytes[5], 0);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(t[0].sample(i, 7), static_cast<std::int16_t>(10 * (91 + i)));
    EXPECT_EQ(t[0].sample(9, 7), 2000);
    EXPECT_EQ(t[0].sample(47, 7), 2000);
}

// Channel 0 crosses on even frames and channel 1 on odd ones: a tetrode could trigger on every frame.
PacketRun crossingEveryFrame(std::size_t packets) {
    PacketRun p(packets);
    markFrames(p);
    for (std::size_t f = 0; f < packets * 3; ++f) {
        p.sample(0, f, f % 2 == 0 ? 2000 : 0);
        p.sample(1, f, f % 2 == 1 ? 2000 : 0);
    }
    return p;
}

std::vector<std::size_t> triggerFrames(const std::vector<Record>& recs) {
    std::vector<std::size_t> out;
    for (const auto& r : recs)
        if (r.id == 'T') out.push_back(triggerFrame(r, 48, 10));
    return out;
}

TEST(BpfDetection, CaptureRegimesSpaceTriggersAndCapTwentySlots) {
    struct Case {
        int lockout;
        std::vector<std::size_t> firstTriggers;
    };
    std::vector<std::size_t> cap;  // lockout 1: twenty at once, then one each time a slot frees
    for (std::size_t f = 1; f <= 20; ++f) cap.push_back(f);
    for (std::size_t f = 39; f <= 58; ++f) cap.push_back(f);
    cap.push_back(77);
    for (const Case& c : {Case{38, {1, 39, 77, 115}},          // single capture (lockout = L - P)
                          Case{5, {1, 6, 11, 16, 21, 26, 31}},  // overlapping, spaced by the lockout
                          Case{1, cap}}) {
        PacketRun p = crossingEveryFrame(100);
        auto got = triggerFrames(run(oneTetrode(c.lockout), p));
        std::sort(got.begin(), got.end());
        ASSERT_GE(got.size(), c.firstTriggers.size()) << c.lockout;
        got.resize(c.firstTriggers.size());
        EXPECT_EQ(got, c.firstTriggers) << "lockout " << c.lockout;
    }
}

TEST(BpfDetection, FallingSlopeAndNoTriggerOnTheFirstFrame) {
    PacketRun p(40);
    markFrames(p);
    p.level(0, 0, 120, 2000);
    p.level(0, 50, 70, 500);
    SystemSetup s = oneTetrode(38);
    Collect sink;
    BpfProcessor proc(BpfLayoutFrom(s, 1000, -1), p.table, sink);
    proc.Process(p.at(0), p.packets());
    ASSERT_EQ(sink.of('T').size(), 1u);
    EXPECT_EQ(triggerFrame(sink.of('T')[0], 48, 10), 50u);
    // Rising: the first frame above the threshold has no previous sample and does not count.
    Collect sink2;
    BpfProcessor rising(BpfLayoutFrom(s, 1000, 1), p.table, sink2);
    rising.Process(p.at(0), p.packets());
    EXPECT_TRUE(sink2.of('T').empty());
}

TEST(BpfEeg, EveryEighthPacketFillsBlocksOfAThousand) {
    SystemSetup s;
    s.saveEEG_ch[1] = 1;
    s.EEG_ch[1] = 5;
    s.BPFEEG_ch[1] = 3;
    s.saveEEG_ch[2] = 1;
    s.EEG_ch[2] = 0;  // names no channel: zeros
    s.saveEEG_ch[4] = 1;
    s.EEG_ch[4] = 99;
    s.BPFrecord[1] = 1;
    s.BPFbit[1] = 2;
    s.BPFrecord[3] = 1;
    s.BPFbit[3] = 40;  // no such bit: never set
    s.BPFrecordSyncin1 = 1;
    PacketRun p(16000 + 8);
    for (std::size_t k = 0; k < p.packets(); ++k) {
        p.sample(4, 3 * k, static_cast<std::int16_t>(k % 30000));
        p.sample(4, 3 * k + 1, -1);
        p.inputs(k, (k / 800) % 2 == 1 ? 0xFFFFFFFFu : 0u);
    }
    const auto recs = run(s, p);
    std::vector<Record> e, y;
    for (const auto& r : recs) (r.id == 'E' ? e : r.id == 'Y' ? y : e).push_back(r);
    ASSERT_EQ(e.size(), 2u);  // the started third block is not written
    ASSERT_EQ(y.size(), 2u);
    EXPECT_EQ(e[0].bytes.size(), 5u + 2 * 5 * 1000);
    EXPECT_EQ(e[0].stamp(), 0u);
    EXPECT_EQ(e[1].stamp(), 5000u);
    EXPECT_EQ(y[1].stamp(), 5000u);
    for (std::size_t k : {0u, 1u, 99u, 100u, 999u}) {
        const std::size_t packet = 8 * k;
        const bool bit = (packet / 800) % 2 == 1;
        EXPECT_EQ(e[0].sample(k, 5), static_cast<std::int16_t>(packet)) << k;
        EXPECT_EQ(e[0].sample(1000 + k, 5), 0);
        EXPECT_EQ(e[0].sample(2000 + k, 5), 0);
        EXPECT_EQ(e[0].sample(3000 + k, 5), bit ? 8191 : -8192);
        EXPECT_EQ(e[0].sample(4000 + k, 5), -8192);
        EXPECT_EQ(y[0].sample(k, 5), bit ? 8191 : -8192);
    }
    EXPECT_EQ(e[1].sample(0, 5), 8000);
}

TEST(BpfEvents, InputOutputAndKeyRecordsAndInsightMode) {
    SystemSetup s = oneTetrode(38);
    s.recordExtin = 1;
    s.BPFrecordSyncin1 = 1;
    s.saveEEG_ch[1] = 1;
    s.EEG_ch[1] = 1;
    PacketRun p = crossingEveryFrame(8000);
    for (std::size_t k = 0; k < 40; ++k) p.inputs(k, k < 30 ? 0x10005 : 0x00005);  // bit 16 is not an input line
    for (std::size_t k = 36; k < p.packets(); ++k) p.outputs(k, 3);
    p.key(100, 'a');
    BpfProcessorOptions offline;
    offline.keysFromPackets = true;
    const auto recs = run(s, p, offline);
    std::vector<std::pair<char, std::uint32_t>> events;
    for (const auto& r : recs)
        if (r.id == 'I' || r.id == 'O' || r.id == 'K') events.emplace_back(r.id, r.stamp());
    const std::vector<std::pair<char, std::uint32_t>> want = {
        {'I', 0}, {'O', 0}, {'O', BpfPacketStamp(36)}, {'I', BpfPacketStamp(40)}, {'K', BpfPacketStamp(100)}};
    EXPECT_EQ(events, want);
    ASSERT_EQ(recs[0].id, 'I');
    EXPECT_EQ(loadLe16(recs[0].bytes.data() + 5), 5);  // the 16 input lines
    for (const auto& r : recs) {
        if (r.id == 'K') {
            EXPECT_EQ(r.bytes[5], 'a');
        }
    }

    // Insight mode: EEG blocks only, whatever else happens.
    s.BPFinsightmode = 1;
    Collect sink;
    BpfProcessor proc(BpfLayoutFrom(s, 1000, 1), p.table, sink, offline);
    proc.Process(p.at(0), p.packets());
    proc.WriteKeys({{5, 'b'}});
    ASSERT_FALSE(sink.records.empty());
    for (const auto& r : sink.records) EXPECT_EQ(r.id, 'E');
    EXPECT_GT(proc.Spikes(), 0u);  // counted, though not written
}

TEST(BpfEvents, KeysTypedInTheWindowAreStampedInTenthsOfMilliseconds) {
    SystemSetup s;
    PacketRun p(1);
    Collect sink;
    BpfProcessor proc(BpfLayoutFrom(s, 0, 1), p.table, sink);
    proc.WriteKeys({{1234, 'q'}, {500000000, 0x141}});
    ASSERT_EQ(sink.records.size(), 2u);
    EXPECT_EQ(sink.records[0].stamp(), 12340u);
    EXPECT_EQ(sink.records[0].bytes, (std::vector<std::uint8_t>{'K', 0x34, 0x30, 0, 0, 'q'}));
    EXPECT_EQ(sink.records[1].bytes[5], 0x41);
}

class Display final : public BpfDisplayHooks {
public:
    std::vector<std::vector<std::int16_t>> batches;
    std::vector<std::pair<int, Snapshot>> snaps;
    void EegBatch(const std::int16_t* v, std::size_t n) override { batches.emplace_back(v, v + n); }
    void SpikeSnapshot(int t, const Snapshot& w) override { snaps.emplace_back(t, w); }
};

TEST(BpfDisplay, SnapshotsOfShortSpikesStopAtTheSpikeAndComeAtMostEveryHundredMs) {
    SystemSetup s = oneTetrode(38);
    s.collectMask[1] = 0;
    s.collectMask[2] = 1;  // tetrode 1: channels 4..7
    s.saveEEG_ch[3] = 1;
    s.EEG_ch[3] = 2;
    s.EEGdisplay = 2;
    PacketRun p(16000);
    for (std::size_t f = 0; f < 48000; ++f) {
        p.sample(4, f, f % 2 == 0 ? 3000 : 0);
        p.sample(5, f, 1280);
    }
    for (std::size_t k = 0; k < 16000; ++k) p.sample(1, 3 * k, static_cast<std::int16_t>(-2048 * 3));
    Display d;
    BpfProcessorOptions o;
    o.display = &d;
    run(s, p, o);
    // One second: a snapshot at most every 100 ms (more than 1000 stamps apart).
    ASSERT_GE(d.snaps.size(), 9u);
    ASSERT_LE(d.snaps.size(), 10u);
    EXPECT_EQ(d.snaps[0].first, 1);
    const auto& w = d.snaps[1].second;  // the first holds the rings' start-up fill
    EXPECT_EQ(w[1][0], 5);   // 1280 >> 8
    EXPECT_EQ(w[1][47], 5);
    EXPECT_EQ(w[1][48], 0);  // past the 48 samples of a one-millisecond spike
    EXPECT_EQ(w[1][49], 0);
    // EEG: 12 of every 25 samples of 2000 Hz, in batches of 96: ten batches a second.
    ASSERT_EQ(d.batches.size(), 10u);
    for (auto v : d.batches[0]) EXPECT_EQ(v, -6);
}

}  // namespace
}  // namespace zorv
