#pragma once
// What the evoked-potential window shows and keeps, without the window: the mode (set-up,
// recording, playback), the current and previous sweep with their parameter records, the
// sweeps kept for averaging and plotting, the average with its range, the parameter
// table, the recording's files, and the checks of what the user types.
//
// The average is kept as running sums: a new sweep adds itself and, when the range
// slides, takes out the one that left it, so its cost does not grow with the recording.
// Set-up sweeps are not recorded: the last kEpSetupKept of them are kept in memory.
//
// Threads: main thread only.

#include "ep/ep_capture.h"
#include "ep/ep_files.h"
#include "ep/ep_measure.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorv {

inline constexpr std::size_t kEpSetupKept = 1000;
inline constexpr int kEpMaxCount = 10000;  // what the averaging and plot inputs accept
inline constexpr int kEpTableRows = 9;
// The top row of the table's last page, which shows the newest sweeps of `count`.
inline constexpr std::uint32_t EpLastTableTop(std::uint32_t count) {
    return count > kEpTableRows ? count - kEpTableRows + 1 : 1;
}

enum class EpMode { Setup = 0, Record = 1, Playback = 2 };
const char* EpModeText(EpMode mode);  // "SETUP", "RECORD", "PLAYBACK"

// 0 none, 1 the last x sweeps, 2 sweeps x to y, 3 all sweeps.
enum class EpSpan { None = 0, Last = 1, Range = 2, All = 3 };

// The sweeps a span covers among count sweeps, the first of which is `first` (1-based);
// nothing when it covers none.
std::optional<std::pair<std::uint32_t, std::uint32_t>> EpSpanRange(EpSpan span, int x, int y, std::uint32_t first,
                                                                   std::uint32_t count);
// A number typed for a span: a whole number 1..10000, else nothing (the entry is ignored).
std::optional<int> ParseEpCount(const std::string& text);
inline constexpr const char* kEpToFromError = "ERROR: TO MUST BE > FROM!";

// The x..y of a "sweeps x to y" average once sweep n becomes its first (asLast false) or
// last sweep. The other end stays where the average had it: a range keeps its own x or y,
// another span the ends of what it covers now (first and count without an average). A
// range turned the wrong way round by n closes on n, never empty.
std::pair<int, int> EpRangeWithEnd(EpSpan span, int x, int y, std::uint32_t first, std::uint32_t count,
                                   std::uint32_t n, bool asLast);

// The sweeps a cursor set edited in playback is applied to, among count sweeps with
// `current` shown; nothing when there are none.
enum class EpCursorScope { Current, FromCurrent, All };
std::optional<std::pair<std::uint32_t, std::uint32_t>> EpScopeSweeps(EpCursorScope scope, std::uint32_t current,
                                                                     std::uint32_t count);

// The settings a session works with, fixed while it runs.
struct EpSessionConfig {
    int samples = 1536;
    int waveformPeriodMs = 32;
    double pretrigMs = 4;
    int deadzoneUs = 500;
    double fullScaleUv = 150;
    int columns = kEpParamColumns;  // 16 without tracked positions
};

// The settings a recorded pair is played back with, from its own setup file's text (never
// the live settings): the converter range, dead zone, periods; the gain from the pair.
EpSessionConfig EpPlaybackConfig(std::string_view setupText, int gain);

// The window's plot area and its scale: a level of v mV at y = 230 - v * 1000 / FS * 192,
// a time t ms at x = 57 + t / axisEnd * 512.
struct EpScale {
    double fullScaleUv = 150;
    double axisEndMs = 32;
    static constexpr int kLeft = 57, kRight = 569, kTop = 38, kBottom = 293, kZero = 230;
    double XOfMs(double ms) const { return kLeft + ms / axisEndMs * 512.0; }
    double YOfMv(double mv) const { return kZero - mv * 1000.0 / fullScaleUv * 192.0; }
    // A sweep byte's level (FS / 128 uV a step).
    double YOfByte(double b) const { return YOfMv((b - 128) * fullScaleUv / 128.0 / 1000.0); }
    double MsOfX(double x) const { return (x - kLeft) / 512.0 * axisEndMs; }
    double MvOfY(double y) const { return (kZero - y) / 192.0 * fullScaleUv / 1000.0; }
};

// The window's parameter table: a header line at kTop, then a line of kRowH for each of up
// to kEpTableRows sweeps, between x kLeft and kRight.
struct EpTableLayout {
    static constexpr int kTop = 318, kRowH = 16, kLeft = 5, kRight = 590;
    static constexpr int kFirstRow = kTop + kRowH + 2;
    // The sweep line (0-based) under a point of the window; nothing off the sweep lines.
    static std::optional<int> LineAt(int x, int y);
};

class EpSession {
public:
    explicit EpSession(const EpSessionConfig& config);
    EpSession(const EpSession&) = delete;
    EpSession& operator=(const EpSession&) = delete;

    const EpSessionConfig& config() const { return cfg_; }
    // A new channel gain outside a recording: later sweeps are measured on its scale.
    void SetFullScale(double fullScaleUv) {
        if (mode_ != EpMode::Record && fullScaleUv > 0) cfg_.fullScaleUv = fullScaleUv;
    }
    EpMode mode() const { return mode_; }
    std::uint32_t count() const { return count_; }

    // A captured sweep: measured against `cursors`, made current, appended to the files
    // while recording, added to the average. The reason when writing failed.
    std::optional<std::string> AddSweep(const EpSweep& sweep, const EpCursorSet& cursors);

    // Set-up -> recording: the files base.epw and base.epp are created. The reason on failure.
    std::optional<std::string> StartRecording(const std::string& base, const EpTrialInfo& info);
    // Recording -> set-up: trailer and counts; the recorded sweeps stay for playback-like review.
    std::optional<std::string> StopRecording(std::int64_t durationSeconds);
    // A valid pair for playback; the sweep shown first is the last one.
    std::optional<std::string> OpenPlayback(const std::string& base);
    // Playback: sweep n becomes current (n - 1 previous), re-measured with `cursors` when given.
    bool ShowSweep(std::uint32_t n, const std::optional<EpCursorSet>& cursors = std::nullopt);
    // Playback: re-measures sweeps first..last with `cursors` and rewrites their records.
    bool Remeasure(std::uint32_t first, std::uint32_t last, const EpCursorSet& cursors);
    std::optional<std::string> DeleteSweep(std::uint32_t n);
    // Playback: the cursors of the sweep shown, as the cursor page edits them.
    const EpCursorSet& cursors() const { return cursors_; }
    // Playback: re-measures the sweeps `scope` covers with `cursors`, which become the
    // playback's own; the live settings are not touched. False when a record was not rewritten.
    bool ApplyCursors(EpCursorScope scope, const EpCursorSet& cursors);
    bool modified() const { return modified_; }
    EpPair* playbackPair() { return mode_ == EpMode::Playback ? &pair_ : nullptr; }

    // The traces and records.
    const std::vector<std::uint8_t>& current() const { return current_; }
    const std::vector<std::uint8_t>& previous() const { return previous_; }
    const EpRecord& currentRecord() const { return currentRecord_; }
    const EpMeasureLines& currentLines() const { return lines_; }
    std::uint32_t currentIndex() const { return currentIndex_; }

    // Averaging.
    void SetAveraging(EpSpan span, int x, int y);
    // Sweep n becomes the first (or last) of a "sweeps x to y" average (EpRangeWithEnd).
    void UseInAverage(std::uint32_t n, bool asLast);
    EpSpan averaging() const { return avgSpan_; }
    bool hasAverage() const { return avgCount_ > 0; }
    std::vector<double> Average() const;  // sample-wise mean; empty without an average
    std::uint32_t averageCount() const { return avgCount_; }
    std::pair<std::uint32_t, std::uint32_t> averageRange() const { return {avgFrom_, avgTo_}; }
    // The mean record of the range; the slope-cursor columns over the sweeps measured in
    // the slope mode `latency` only.
    EpRecord AverageRecord(bool latency) const;

    // The sweeps kept (1-based numbers first..count), their records, the table's rows.
    std::uint32_t firstKept() const;
    const EpRecord* Record(std::uint32_t n) const;
    std::vector<std::uint32_t> TableRows(std::uint32_t top) const;  // up to 9 sweep numbers from `top`
    // The sweep on the table's line under a point, the table starting at `top`; nothing off its lines.
    std::optional<std::uint32_t> TableSweepAt(std::uint32_t top, int x, int y) const;
    // Values of column `col` for a plot span, with their sweep numbers.
    std::vector<std::pair<std::uint32_t, double>> PlotValues(int col, EpSpan span, int x, int y) const;

private:
    bool readBytes(std::uint32_t n, std::vector<std::uint8_t>& out);
    void retarget();
    void addTo(std::uint32_t n, int sign);
    void measureCurrent(const EpCursorSet& cursors, double timeMs, double x, double y);

    EpSessionConfig cfg_;
    EpMode mode_ = EpMode::Setup;
    std::uint32_t count_ = 0;
    std::uint32_t currentIndex_ = 0;
    std::vector<std::uint8_t> current_, previous_;
    EpRecord currentRecord_{}, previousRecord_{};
    EpMeasureLines lines_;

    // Set-up sweeps in memory; recorded ones in the files, with their records here too.
    std::deque<std::vector<std::uint8_t>> setupSweeps_;
    std::deque<EpRecord> setupRecords_;
    std::vector<EpRecord> records_;
    EpFileWriter writer_;
    EpPair pair_;
    EpCursorSet cursors_;
    bool modified_ = false;

    EpSpan avgSpan_ = EpSpan::None;
    int avgX_ = 1, avgY_ = 1;
    std::vector<std::int64_t> sums_;
    std::uint32_t avgFrom_ = 0, avgTo_ = 0, avgCount_ = 0;
    std::vector<std::uint8_t> scratch_;
};

}  // namespace zorv
