// The window's model: averaging and plot spans with their clamps, the running average
// against a plain mean, and what the user may type.
#include "ep/ep_session.h"
#include "support/test_support.h"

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

}  // namespace
}  // namespace zorv
