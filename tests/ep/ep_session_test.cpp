// The window's model: averaging and plot spans with their clamps, the running average
// against a plain mean, what the user may type, and what playback's table rows and cursor
// edits act on.
#include "ep/ep_session.h"
#include "support/test_support.h"

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

namespace zorv {
namespace {

using test::TempDir;

using Range = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

TEST(EpSession, SpansAndTheirClamps) {
    const struct {
        EpSpan span;
        int x, y;
        std::uint32_t first, count;
        Range want;
    } cases[] = {
        {EpSpan::Last, 5, 0, 1, 20, std::pair{16u, 20u}},
        {EpSpan::Last, 50, 0, 1, 20, std::pair{1u, 20u}},     // fewer than x: all
        {EpSpan::Range, 3, 8, 1, 20, std::pair{3u, 8u}},
        {EpSpan::Range, 3, 80, 1, 20, std::pair{3u, 20u}},    // up to the sweeps present
        {EpSpan::Range, 30, 80, 1, 20, std::nullopt},         // none present: no average, no division
        {EpSpan::All, 0, 0, 1, 20, std::pair{1u, 20u}},
        {EpSpan::All, 0, 0, 1, 0, std::nullopt},              // no sweeps yet
        {EpSpan::Last, 5, 0, 11, 1010, std::pair{1006u, 1010u}},
        {EpSpan::All, 0, 0, 11, 1010, std::pair{11u, 1010u}},  // set-up sweeps kept in memory only
        {EpSpan::None, 1, 1, 1, 20, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EpSpanRange(c.span, c.x, c.y, c.first, c.count), c.want) << static_cast<int>(c.span) << " " << c.x;
    for (const char* bad : {"", "abc", "0", "10001", "-3", "2.5", "3x"}) EXPECT_FALSE(ParseEpCount(bad)) << bad;
    EXPECT_EQ(ParseEpCount(" 10000 "), 10000);
}

EpSweep Sweep(std::uint8_t level, std::uint32_t t) {
    EpSweep s;
    s.bytes.assign(48, level);
    s.timeMs = t;
    return s;
}

TEST(EpSession, RunningAverageFollowsTheSpanWhileRecording) {
    TempDir dir;
    EpSessionConfig cfg;
    cfg.samples = 48;
    cfg.waveformPeriodMs = 1;
    EpSession s(cfg);
    s.SetAveraging(EpSpan::Last, 3, 0);
    ASSERT_FALSE(s.StartRecording((dir / "r").string(), {}));
    std::vector<int> levels;
    for (int k = 0; k < 12; ++k) {
        const auto level = static_cast<std::uint8_t>((k * 37) % 200);
        levels.push_back(level);
        ASSERT_FALSE(s.AddSweep(Sweep(level, static_cast<std::uint32_t>(k)), {}));
        const std::size_t n = std::min<std::size_t>(3, levels.size());
        double mean = 0;
        for (std::size_t i = levels.size() - n; i < levels.size(); ++i) mean += levels[i];
        ASSERT_EQ(s.averageCount(), n);
        EXPECT_DOUBLE_EQ(s.Average()[10], mean / static_cast<double>(n)) << k;
    }
    // Switching the span sums it afresh; the table shows the rows asked for.
    s.SetAveraging(EpSpan::Range, 2, 4);
    EXPECT_DOUBLE_EQ(s.Average()[0], (levels[1] + levels[2] + levels[3]) / 3.0);
    EXPECT_EQ(s.TableRows(5), (std::vector<std::uint32_t>{5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(s.PlotValues(kColTime, EpSpan::Last, 2, 0).size(), 2u);
    ASSERT_FALSE(s.StopRecording(3));
    // The pair plays back with what was recorded.
    EpSession p(cfg);
    ASSERT_FALSE(p.OpenPlayback((dir / "r").string()));
    EXPECT_EQ(p.count(), 12u);
    EXPECT_EQ(p.current()[0], levels.back());
    EXPECT_EQ(p.previous()[0], levels[10]);
    ASSERT_FALSE(p.DeleteSweep(12));
    EXPECT_EQ(p.count(), 11u);
    EXPECT_TRUE(p.modified());
}

TEST(EpSession, SetupSweepsAreNotRecordedAndTheOldestLeaveTheAverage) {
    EpSessionConfig cfg;
    cfg.samples = 8;
    EpSession s(cfg);
    s.SetAveraging(EpSpan::All, 0, 0);
    for (std::uint32_t k = 0; k < kEpSetupKept + 5; ++k)
        ASSERT_FALSE(s.AddSweep(Sweep(k < 5 ? 255 : 100, k), {}));
    EXPECT_EQ(s.mode(), EpMode::Setup);
    EXPECT_EQ(s.averageCount(), kEpSetupKept);
    EXPECT_DOUBLE_EQ(s.Average()[3], 100);
    EXPECT_EQ(s.Record(1), nullptr);
}


TEST(EpSession, TableLinesMapToTheirSweeps) {
    EpSessionConfig cfg;
    cfg.samples = 8;
    EpSession s(cfg);
    for (std::uint32_t k = 0; k < 12; ++k) ASSERT_FALSE(s.AddSweep(Sweep(100, k), {}));
    using L = EpTableLayout;
    const int line0 = L::kFirstRow;
    const struct {
        std::uint32_t top;
        int x, y;
        std::optional<std::uint32_t> want;
    } cases[] = {
        {1, 10, line0, 1u},
        {1, 10, line0 + L::kRowH - 1, 1u},      // the line's last pixel row
        {1, 10, line0 + L::kRowH, 2u},
        {1, 10, line0 + 8 * L::kRowH + 3, 9u},  // the ninth and last line
        {1, 10, line0 + 9 * L::kRowH, std::nullopt},  // the average's line below the sweeps
        {1, 10, line0 - 1, std::nullopt},       // the column names
        {1, 10, L::kTop, std::nullopt},
        {1, 10, -40, std::nullopt},
        {1, L::kLeft - 1, line0, std::nullopt},  // beside the table
        {1, L::kRight + 1, line0, std::nullopt},
        {1, L::kRight, line0, 1u},
        {5, 300, line0, 5u},
        {5, 300, line0 + 7 * L::kRowH, 12u},    // the last sweep on the eighth line
        {5, 300, line0 + 8 * L::kRowH, std::nullopt},  // no ninth sweep from 5 of 12
        {13, 300, line0, std::nullopt},         // a table past the sweeps shows none
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.TableSweepAt(c.top, c.x, c.y), c.want) << "top " << c.top << " at " << c.x << "," << c.y;
}

TEST(EpSession, ASweepBecomesTheFirstOrLastOfTheAverage) {
    using P = std::pair<int, int>;
    const struct {
        EpSpan span;
        int x, y;
        std::uint32_t count, n;
        bool asLast;
        P want;
    } cases[] = {
        {EpSpan::Range, 3, 8, 20, 5, false, {5, 8}},
        {EpSpan::Range, 3, 8, 20, 5, true, {3, 5}},
        {EpSpan::Range, 3, 8, 20, 8, false, {8, 8}},
        {EpSpan::Range, 3, 8, 20, 12, false, {12, 12}},  // a first beyond the last takes the last along
        {EpSpan::Range, 3, 8, 20, 2, true, {2, 2}},      // a last before the first takes the first along
        {EpSpan::Range, 3, 80, 20, 5, false, {5, 80}},   // the range's own end, as typed
        {EpSpan::All, 0, 0, 20, 4, false, {4, 20}},      // another span: the ends it covers now
        {EpSpan::All, 0, 0, 20, 4, true, {1, 4}},
        {EpSpan::Last, 5, 0, 20, 3, false, {3, 20}},
        {EpSpan::Last, 5, 0, 20, 18, true, {16, 18}},
        {EpSpan::Last, 5, 0, 20, 10, true, {10, 10}},
        {EpSpan::None, 1, 1, 20, 7, false, {7, 20}},     // no average yet: from or to the ends
        {EpSpan::None, 1, 1, 20, 7, true, {1, 7}},
        {EpSpan::None, 1, 1, 12000, 11000, false, {11000, 12000}},  // beyond what can be typed
    };
    for (const auto& c : cases) {
        const P got = EpRangeWithEnd(c.span, c.x, c.y, 1, c.count, c.n, c.asLast);
        EXPECT_EQ(got, c.want) << static_cast<int>(c.span) << " " << c.x << ".." << c.y << " n " << c.n << " last "
                               << c.asLast;
        EXPECT_LE(got.first, got.second);
    }
}

TEST(EpSession, CursorChoicesCoverTheirSweeps) {
    const struct {
        EpCursorScope scope;
        std::uint32_t current, count;
        Range want;
    } cases[] = {
        {EpCursorScope::Current, 5, 12, std::pair{5u, 5u}},
        {EpCursorScope::FromCurrent, 5, 12, std::pair{5u, 12u}},
        {EpCursorScope::All, 5, 12, std::pair{1u, 12u}},
        {EpCursorScope::FromCurrent, 12, 12, std::pair{12u, 12u}},
        {EpCursorScope::All, 1, 1, std::pair{1u, 1u}},
        {EpCursorScope::All, 0, 0, std::nullopt},       // an emptied file
        {EpCursorScope::Current, 13, 12, std::nullopt},  // a sweep not in the file
        {EpCursorScope::FromCurrent, 0, 12, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EpScopeSweeps(c.scope, c.current, c.count), c.want) << static_cast<int>(c.scope) << " " << c.current;
}

// A record's cursor columns read back as a set load the same columns again; with the set
// itself as the base the set comes back whole.
TEST(EpSession, CursorsReadBackFromARecord) {
    const double pretrig = 5;
    EpCursorSet level;
    level.artefactMs = 1.5;
    level.levelMv = -0.04;
    level.levelEndMs = 0.75;
    EpCursorSet latency = level;
    latency.latencySlope = true;
    latency.latStartMs = 2.5;
    latency.latEndMs = 3.25;
    EpCursorSet atPretrig = latency;
    atPretrig.artefactFixed = false;
    EpCursorSet autoSpike = latency;
    autoSpike.autoSpike = true;
    EpCursorSet fixedAtPretrig = level;
    fixedAtPretrig.artefactMs = pretrig;
    EpCursorSet autoLevel = level;
    autoLevel.autoSpike = true;
    const EpCursorSet sets[] = {level, latency, atPretrig, autoSpike, fixedAtPretrig, autoLevel};
    for (std::size_t i = 0; i < std::size(sets); ++i) {
        EpRecord r{};
        LoadCursors(sets[i], pretrig, r);
        EXPECT_EQ(CursorsOfRecord(r, pretrig, sets[i]), sets[i]) << i;
        for (const EpCursorSet& base : sets) {
            EpRecord again{};
            LoadCursors(CursorsOfRecord(r, pretrig, base), pretrig, again);
            EXPECT_EQ(again, r) << i;
        }
    }
}

EpSweep Dip(std::uint32_t k, std::size_t samples) {
    EpSweep s;
    s.bytes.assign(samples, 128);
    // A negative wave after the artefact whose depth grows with the sweep number.
    for (std::size_t i = 0; i < samples; ++i) {
        const double ms = static_cast<double>(i) / kEpSamplesPerMs;
        const double depth = 20.0 + 5.0 * k;
        s.bytes[i] = static_cast<std::uint8_t>(std::lround(128 - depth * std::exp(-(ms - 9) * (ms - 9) / 2)));
    }
    s.timeMs = 100 * k;
    return s;
}

// Cursors edited in playback rewrite the records of the sweeps chosen and no others; the
// sweep shown hands its own cursors to the cursor page.
TEST(EpSession, PlaybackCursorsRewriteTheChosenRecords) {
    TempDir dir;
    EpSessionConfig cfg;
    cfg.samples = EpSweepSamples(20);
    cfg.waveformPeriodMs = 20;
    cfg.pretrigMs = 5;
    EpCursorSet recorded;
    recorded.responseEndMs = 18;
    {
        EpSession rec(cfg);
        ASSERT_FALSE(rec.StartRecording((dir / "r").string(), {}));
        for (std::uint32_t k = 0; k < 8; ++k) ASSERT_FALSE(rec.AddSweep(Dip(k, 960), recorded));
        ASSERT_FALSE(rec.StopRecording(1));
    }
    EpCursorSet edited = recorded;
    edited.latencySlope = true;
    edited.latStartMs = 5.5;
    edited.latEndMs = 7.5;
    edited.spikeStartMs = 4;
    const struct {
        EpCursorScope scope;
        std::uint32_t first, last;  // the sweeps rewritten, with 4 shown
    } cases[] = {{EpCursorScope::Current, 4, 4}, {EpCursorScope::FromCurrent, 4, 8}, {EpCursorScope::All, 1, 8}};
    for (const auto& c : cases) {
        // Each case on a fresh copy of the recording.
        for (const char* ext : {".epw", ".epp"})
            std::filesystem::copy_file(dir / (std::string("r") + ext), dir / (std::string("p") + ext),
                                       std::filesystem::copy_options::overwrite_existing);
        EpSession p(cfg);
        ASSERT_FALSE(p.OpenPlayback((dir / "p").string()));
        ASSERT_TRUE(p.ShowSweep(4));
        EXPECT_EQ(p.cursors(), recorded);
        ASSERT_TRUE(p.ApplyCursors(c.scope, edited));
        EXPECT_EQ(p.cursors(), edited);
        EXPECT_EQ(p.currentIndex(), 4u);
        EXPECT_EQ(p.currentRecord()[kColSlopeLat], 5.5);

        EpPair back, before;
        ASSERT_FALSE(back.Open((dir / "p").string()));
        ASSERT_FALSE(before.Open((dir / "r").string()));
        ASSERT_EQ(back.count(), 8u);
        for (std::uint32_t n = 1; n <= 8; ++n) {
            // A latency-based slope leaves the EP latency as it was: the record as recorded,
            // re-measured where it was chosen.
            EpRecord want{};
            ASSERT_TRUE(before.ReadParams(n, want));
            std::uint32_t t = 0;
            std::vector<std::uint8_t> bytes;
            ASSERT_TRUE(back.ReadSweep(n, t, bytes));
            if (n >= c.first && n <= c.last) {
                LoadCursors(edited, cfg.pretrigMs, want);
                MeasureSweep(bytes, want, cfg.fullScaleUv, cfg.deadzoneUs);
            }
            EpRecord got{};
            ASSERT_TRUE(back.ReadParams(n, got));
            for (int col = 0; col < kColTime; ++col)
                EXPECT_NEAR(got[static_cast<std::size_t>(col)], want[static_cast<std::size_t>(col)], 1e-6)
                    << "scope " << static_cast<int>(c.scope) << " sweep " << n << " column " << col;
            EXPECT_EQ(got[kColTime], 100.0 * (n - 1));  // the trigger time stays
        }
    }
    // Outside playback nothing is applied.
    EpSession live(cfg);
    EXPECT_FALSE(live.ApplyCursors(EpCursorScope::All, edited));
}

// Sweeps from the table become the ends of a range average of a playback.
TEST(EpSession, PlaybackRowsSetTheAverageRange) {
    TempDir dir;
    EpSessionConfig cfg;
    cfg.samples = 48;
    {
        EpSession rec(cfg);
        ASSERT_FALSE(rec.StartRecording((dir / "r").string(), {}));
        for (std::uint32_t k = 0; k < 10; ++k)
            ASSERT_FALSE(rec.AddSweep(Sweep(static_cast<std::uint8_t>(10 * k), k), {}));
        ASSERT_FALSE(rec.StopRecording(1));
    }
    EpSession p(cfg);
    ASSERT_FALSE(p.OpenPlayback((dir / "r").string()));
    p.SetAveraging(EpSpan::Last, 4, 0);
    p.UseInAverage(3, false);
    EXPECT_EQ(p.averaging(), EpSpan::Range);
    EXPECT_EQ(p.averageRange(), (std::pair{3u, 10u}));
    p.UseInAverage(5, true);
    EXPECT_EQ(p.averageRange(), (std::pair{3u, 5u}));
    EXPECT_DOUBLE_EQ(p.Average()[0], (20 + 30 + 40) / 3.0);
    p.UseInAverage(7, false);  // past the last: the average is sweep 7 alone
    EXPECT_EQ(p.averageRange(), (std::pair{7u, 7u}));
    EXPECT_DOUBLE_EQ(p.Average()[0], 60);
}

TEST(EpSession, DeletingLeavesAPairThatOpens) {
    TempDir dir;
    EpSessionConfig cfg;
    cfg.samples = 48;
    {
        EpSession rec(cfg);
        ASSERT_FALSE(rec.StartRecording((dir / "r").string(), {}));
        for (std::uint32_t k = 0; k < 2; ++k) ASSERT_FALSE(rec.AddSweep(Sweep(static_cast<std::uint8_t>(50 + k), k), {}));
        ASSERT_FALSE(rec.StopRecording(1));
    }
    EpSession p(cfg);
    ASSERT_FALSE(p.OpenPlayback((dir / "r").string()));
    ASSERT_FALSE(p.DeleteSweep(1));
    EXPECT_EQ(p.current()[0], 51);
    EXPECT_TRUE(p.DeleteSweep(1));  // the last one stays
    EXPECT_EQ(p.count(), 1u);
    EpPair back;
    ASSERT_FALSE(back.Open((dir / "r").string()));
    EXPECT_EQ(back.count(), 1u);
}

}  // namespace
}  // namespace zorv
