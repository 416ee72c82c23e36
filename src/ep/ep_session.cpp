/*
 * Holds evoked-potential mode in its three states (set-up, recording and playback) together with
 * the sweeps, records and running average shown in it. In set-up, AddSweep keeps at most
 * kEpSetupKept recent sweeps and records in memory; in recording, it appends each sweep to
 * writer_'s files and keeps only the records; in playback, pair_ supplies sweeps and records, and
 * remeasuring writes records back. Sweep numbers start at 1, and firstKept() gives the oldest one
 * still available, which the span, table and plot helpers start from. The average is held as
 * per-sample sums over [avgFrom_, avgTo_], and retarget() adjusts them after every change of count
 * or span.
 */
#include "ep/ep_session.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "settings/setup_file.h"

namespace zorv {

const char* EpModeText(EpMode mode) {
    switch (mode) {
    case EpMode::Record: return "RECORD";
    case EpMode::Playback: return "PLAYBACK";
    default: return "SETUP";
    }
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> EpSpanRange(EpSpan span, int x, int y, std::uint32_t first,
                                                                   std::uint32_t count) {
    // x and y below 1 count as 1. Last: count 10 and x 3 give 8..10, while count 2 gives first..2.
    // Range: the end is max(x, y), so x 5, y 2 and count 10 give 5..5.
    if (count < first || count == 0) return std::nullopt;
    const auto ux = static_cast<std::uint32_t>(std::max(1, x));
    const auto uy = static_cast<std::uint32_t>(std::max(1, y));
    std::uint32_t from = first, to = count;
    switch (span) {
    case EpSpan::None: return std::nullopt;
    case EpSpan::Last: from = count >= ux ? std::max(first, count - ux + 1) : first; break;
    case EpSpan::Range:
        from = std::max(first, ux);
        to = std::min(count, std::max(uy, ux));
        break;
    case EpSpan::All: break;
    }
    // A span clipped to nothing by first or count gives no range.
    if (from > to) return std::nullopt;
    return std::make_pair(from, to);
}

std::pair<int, int> EpRangeWithEnd(EpSpan span, int x, int y, std::uint32_t first, std::uint32_t count,
                                   std::uint32_t n, bool asLast) {
    const auto whole = [](std::uint32_t v) {
        return static_cast<int>(std::min<std::uint32_t>(v, std::numeric_limits<int>::max()));
    };
    // A span other than Range is first turned into its present numbers, or into first..count (at
    // least 1) when it yields none.
    if (span != EpSpan::Range) {
        const auto now = EpSpanRange(span, x, y, first, count);
        x = whole(now ? now->first : std::max(first, 1u));
        y = whole(now ? now->second : std::max(count, 1u));
    }
    (asLast ? y : x) = whole(n);
    if (x > y) (asLast ? x : y) = whole(n);
    return {x, y};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> EpScopeSweeps(EpCursorScope scope, std::uint32_t current,
                                                                     std::uint32_t count) {
    // A current sweep outside 1..count gives no range; All covers 1..count.
    if (count == 0 || current < 1 || current > count) return std::nullopt;
    switch (scope) {
    case EpCursorScope::Current: return std::pair{current, current};
    case EpCursorScope::FromCurrent: return std::pair{current, count};
    case EpCursorScope::All: break;
    }
    return std::pair{1u, count};
}

std::optional<int> EpTableLayout::LineAt(int x, int y) {
    // Clicks left or right of the table, or above its first row, hit no line; so do rows past
    // kEpTableRows.
    if (x < kLeft || x > kRight || y < kFirstRow) return std::nullopt;
    const int line = (y - kFirstRow) / kRowH;
    if (line >= kEpTableRows) return std::nullopt;
    return line;
}

std::optional<int> ParseEpCount(const std::string& text) {
    // Only spaces are trimmed, and the whole rest must be a number in 1..kEpMaxCount. For example,
    // " 12 " gives 12, while "12a" and "0" give none.
    const std::size_t a = text.find_first_not_of(' '), b = text.find_last_not_of(' ');
    if (a == std::string::npos) return std::nullopt;
    int v = 0;
    const auto r = std::from_chars(text.data() + a, text.data() + b + 1, v);
    if (r.ec != std::errc() || r.ptr != text.data() + b + 1 || v < 1 || v > kEpMaxCount) return std::nullopt;
    return v;
}

EpSessionConfig EpPlaybackConfig(std::string_view text, int gain) {
    // A missing, unparsable or non-finite value falls back to the default; every value is then
    // clamped.
    const auto number = [&](const char* key, double fallback) {
        const std::string v = ReadSetupValue(text, key);
        double d = 0;
        const auto r = std::from_chars(v.data(), v.data() + v.size(), d);
        return r.ec == std::errc() && std::isfinite(d) ? d : fallback;
    };
    EpSessionConfig c;
    c.waveformPeriodMs = static_cast<int>(std::clamp(number("waveform_period", 32), 2.0, 65535.0));
    c.pretrigMs = std::clamp(number("pretrig_period", 4), 0.0, 65535.0);
    c.deadzoneUs = static_cast<int>(std::clamp(number("deadzone_period", 500), 0.0, 65535.0));
    c.fullScaleUv = EpFullScaleUv(static_cast<int>(std::clamp(number("ADC_fullscale_mv", 1500), 0.0, 65535.0)), gain,
                                  number("ReducedModel", 0) == 1);
    return c;
}

EpSession::EpSession(const EpSessionConfig& config) : cfg_(config) {
    // Columns other than 16 become 18, and a non-positive or NaN full scale becomes 150. The
    // buffers start as flat 128 bytes, so the display before the first sweep is a 0 V line.
    cfg_.samples = std::clamp(cfg_.samples, 1, 1000000);
    cfg_.columns = cfg_.columns == 16 ? 16 : kEpParamColumns;
    if (!(cfg_.fullScaleUv > 0)) cfg_.fullScaleUv = 150;
    current_.assign(static_cast<std::size_t>(cfg_.samples), 128);
    previous_ = current_;
    sums_.assign(static_cast<std::size_t>(cfg_.samples), 0);
}

std::uint32_t EpSession::firstKept() const {
    if (mode_ != EpMode::Setup) return 1;
    // Example: count 500 with 100 sweeps in memory gives 401. Outside set-up every sweep from 1 is
    // available.
    return count_ >= setupSweeps_.size() ? count_ - static_cast<std::uint32_t>(setupSweeps_.size()) + 1 : 1;
}

const EpRecord* EpSession::Record(std::uint32_t n) const {
    if (n < firstKept() || n > count_) return nullptr;
    // In set-up the deque is indexed from firstKept; otherwise records_ is indexed from 1.
    if (mode_ == EpMode::Setup) return &setupRecords_[n - firstKept()];
    return n <= records_.size() ? &records_[n - 1] : nullptr;
}

bool EpSession::readBytes(std::uint32_t n, std::vector<std::uint8_t>& out) {
    // The shown sweep is served from memory without reading a file.
    if (n == currentIndex_ && !current_.empty()) {
        out = current_;
        return true;
    }
    switch (mode_) {
    case EpMode::Setup:
        if (n < firstKept() || n > count_) return false;
        out = setupSweeps_[n - firstKept()];
        return true;
    case EpMode::Record: return writer_.ReadSweep(n, out);
    case EpMode::Playback: {
        std::uint32_t t = 0;
        return pair_.ReadSweep(n, t, out);
    }
    }
    return false;
}

void EpSession::measureCurrent(const EpCursorSet& cursors, double timeMs, double x, double y) {
    currentRecord_[kColTime] = timeMs;
    currentRecord_[kColXPos] = x;
    currentRecord_[kColYPos] = y;
    // The cursor columns must be loaded first, because MeasureSweep reads them.
    LoadCursors(cursors, cfg_.pretrigMs, currentRecord_);
    lines_ = MeasureSweep(current_, currentRecord_, cfg_.fullScaleUv, cfg_.deadzoneUs);
}

std::optional<std::string> EpSession::AddSweep(const EpSweep& sweep, const EpCursorSet& cursors) {
    // Live sweeps are ignored while a file is being played back.
    if (mode_ == EpMode::Playback) return std::nullopt;
    previous_ = std::move(current_);
    previousRecord_ = currentRecord_;
    current_ = sweep.bytes;
    // The sweep is padded with 128 (0 V) or cut to the session's length, so every stored and
    // written sweep has cfg_.samples bytes.
    current_.resize(static_cast<std::size_t>(cfg_.samples), 128);
    measureCurrent(cursors, sweep.timeMs, sweep.x, sweep.y);
    std::optional<std::string> problem;
    if (mode_ == EpMode::Record) {
        problem = writer_.Append(sweep.timeMs, current_.data(), current_.size(), currentRecord_);
        // current_ and previous_ have already moved on, so the failed sweep is still shown.
        if (problem) return problem;  // not counted: the files hold what they hold
        records_.push_back(currentRecord_);
    } else {
        setupSweeps_.push_back(current_);
        setupRecords_.push_back(currentRecord_);
        if (setupSweeps_.size() > kEpSetupKept) {
            // The oldest sweep leaves memory: it leaves the average first.
            // The new sweep (count + 1) is in the deque already, not yet in the count.
            const auto oldest = static_cast<std::uint32_t>(count_ + 2 - setupSweeps_.size());
            // The sums are adjusted only when the average starts at the leaving sweep; retarget()
            // below then settles the range.
            if (avgCount_ > 0 && avgFrom_ == oldest) {
                const auto& gone = setupSweeps_.front();
                for (std::size_t i = 0; i < std::min(gone.size(), sums_.size()); ++i)
                    sums_[i] -= static_cast<std::int64_t>(gone[i]);
                ++avgFrom_;
                if (--avgCount_ == 0) avgFrom_ = avgTo_ = 0;
            }
            setupSweeps_.pop_front();
            setupRecords_.pop_front();
        }
    }
    ++count_;
    currentIndex_ = count_;
    // Recomputes the average, so Last and All spans take in the new sweep.
    retarget();
    return std::nullopt;
}

std::optional<std::string> EpSession::StartRecording(const std::string& base, const EpTrialInfo& info) {
    // Only from set-up. The writer is created before any state changes, so a failed create leaves
    // set-up untouched.
    if (mode_ != EpMode::Setup) return "A recording runs already.";
    EpTrialInfo i = info;
    i.samples = cfg_.samples;
    i.columns = cfg_.columns;
    if (auto why = writer_.Create(base, i)) return why;
    // Numbering restarts at 1 for the recording, and the set-up history and average are dropped.
    mode_ = EpMode::Record;
    count_ = 0;
    currentIndex_ = 0;
    records_.clear();
    setupSweeps_.clear();
    setupRecords_.clear();
    avgFrom_ = avgTo_ = avgCount_ = 0;
    std::fill(sums_.begin(), sums_.end(), 0);
    return std::nullopt;
}

std::optional<std::string> EpSession::StopRecording(std::int64_t durationSeconds) {
    if (mode_ != EpMode::Record) return std::nullopt;
    // The session returns to set-up even when finishing the files fails; the failure is only
    // reported.
    auto why = writer_.Finish(durationSeconds);
    // Back to set-up: what was recorded is in the files, the next sweeps are set-up sweeps.
    mode_ = EpMode::Setup;
    count_ = 0;
    currentIndex_ = 0;
    records_.clear();
    avgFrom_ = avgTo_ = avgCount_ = 0;
    std::fill(sums_.begin(), sums_.end(), 0);
    return why;
}

std::optional<std::string> EpSession::OpenPlayback(const std::string& base) {
    // On success the configuration follows the pair's sample count and columns, and the sums are
    // resized to match.
    if (auto why = pair_.Open(base, true)) return why;
    mode_ = EpMode::Playback;
    cfg_.samples = pair_.samples();
    cfg_.columns = pair_.columns();
    sums_.assign(static_cast<std::size_t>(cfg_.samples), 0);
    count_ = pair_.count();
    records_.assign(count_, EpRecord{});
    for (std::uint32_t n = 1; n <= count_; ++n)
        if (!pair_.ReadParams(n, records_[n - 1])) return "File " + base + ".epw invalid.";
    avgFrom_ = avgTo_ = avgCount_ = 0;
    modified_ = false;
    // Playback opens on the last sweep.
    ShowSweep(count_);
    retarget();
    return std::nullopt;
}

bool EpSession::ShowSweep(std::uint32_t n, const std::optional<EpCursorSet>& cursors) {
    if (mode_ != EpMode::Playback || n < 1 || n > count_) return false;
    std::uint32_t t = 0;
    std::vector<std::uint8_t> bytes;
    if (!pair_.ReadSweep(n, t, bytes)) return false;
    // The first sweep has no predecessor, so a flat 128 sweep stands in as the previous one.
    previous_.assign(bytes.size(), 128);
    if (n > 1) pair_.ReadSweep(n - 1, t, previous_);
    pair_.ReadSweep(n, t, bytes);
    current_ = std::move(bytes);
    currentIndex_ = n;
    currentRecord_ = records_[n - 1];
    previousRecord_ = n > 1 ? records_[n - 2] : EpRecord{};
    // The cursor page starts from the cursors the shown sweep was measured with.
    cursors_ = cursors ? *cursors : CursorsOfRecord(currentRecord_, cfg_.pretrigMs, cursors_);
    if (cursors) {
        measureCurrent(*cursors, currentRecord_[kColTime], currentRecord_[kColXPos], currentRecord_[kColYPos]);
        if (!pair_.WriteParams(n, currentRecord_)) return false;
        records_[n - 1] = currentRecord_;
        modified_ = true;
        return true;
    }
    // Recomputes the shown copy's measured columns and lines from its stored cursor columns;
    // records_ is not changed.
    lines_ = MeasureSweep(current_, currentRecord_, cfg_.fullScaleUv, cfg_.deadzoneUs);
    return true;
}

bool EpSession::Remeasure(std::uint32_t first, std::uint32_t last, const EpCursorSet& cursors) {
    if (mode_ != EpMode::Playback) return false;
    std::uint32_t t = 0;
    std::vector<std::uint8_t> bytes;
    last = std::min(last, count_);
    // first is raised to 1 and last cut to count. The loop stops at the first failed read or
    // write, and records already written stay written.
    for (std::uint32_t n = std::max(1u, first); n <= last; ++n) {
        if (!pair_.ReadSweep(n, t, bytes)) return false;
        // The table shows what the file holds: a record not written keeps its old values.
        EpRecord r = records_[n - 1];
        LoadCursors(cursors, cfg_.pretrigMs, r);
        MeasureSweep(bytes, r, cfg_.fullScaleUv, cfg_.deadzoneUs);
        if (!pair_.WriteParams(n, r)) return false;
        records_[n - 1] = r;
        modified_ = true;
    }
    // Re-shows the current sweep, so the shown record and lines match the records just rewritten.
    return ShowSweep(currentIndex_);
}

bool EpSession::ApplyCursors(EpCursorScope scope, const EpCursorSet& cursors) {
    // Outside playback there is never a range, so nothing is applied.
    const auto range = mode_ == EpMode::Playback ? EpScopeSweeps(scope, currentIndex_, count_) : std::nullopt;
    if (!range) return false;
    const bool ok = Remeasure(range->first, range->second, cursors);
    // The page's cursors change only when every record in the range was remeasured.
    if (ok) cursors_ = cursors;
    return ok;
}

std::optional<std::string> EpSession::DeleteSweep(std::uint32_t n) {
    if (mode_ != EpMode::Playback) return "Sweeps are deleted in playback only.";
    // A pair without sweeps is no recording any more and could not be opened again.
    if (count_ == 1 && n == 1) return "The only waveform of a file cannot be deleted.";
    if (auto why = pair_.Delete(n)) return why;
    // records_ mirrors the pair: the deleted record is erased, and the count is taken from the
    // pair. Later sweeps shift down by one, so the average is reset rather than slid.
    records_.erase(records_.begin() + (n - 1));
    count_ = pair_.count();
    modified_ = true;
    avgFrom_ = avgTo_ = avgCount_ = 0;
    std::fill(sums_.begin(), sums_.end(), 0);
    if (currentIndex_ > count_) currentIndex_ = count_;
    if (count_ > 0) ShowSweep(std::max(1u, currentIndex_));
    retarget();
    return std::nullopt;
}

// ---- averaging -----------------------------------------------------------------------------

void EpSession::SetAveraging(EpSpan span, int x, int y) {
    // Applies at once: the sums follow the new span.
    avgSpan_ = span;
    avgX_ = x;
    avgY_ = y;
    retarget();
}

void EpSession::UseInAverage(std::uint32_t n, bool asLast) {
    // The current span becomes an explicit Range with n as its end or start.
    const auto [x, y] = EpRangeWithEnd(avgSpan_, avgX_, avgY_, firstKept(), count_, n, asLast);
    SetAveraging(EpSpan::Range, x, y);
}

void EpSession::addTo(std::uint32_t n, int sign) {
    // An unreadable sweep is skipped, so the sums then leave it out.
    if (!readBytes(n, scratch_)) return;
    const std::size_t len = std::min(scratch_.size(), sums_.size());
    for (std::size_t i = 0; i < len; ++i) sums_[i] += sign * static_cast<std::int64_t>(scratch_[i]);
}

void EpSession::retarget() {
    const auto range = EpSpanRange(avgSpan_, avgX_, avgY_, firstKept(), count_);
    if (!range) {
        avgFrom_ = avgTo_ = avgCount_ = 0;
        std::fill(sums_.begin(), sums_.end(), 0);
        return;
    }
    const auto [from, to] = *range;
    // Slide when the ranges overlap and that is cheaper; otherwise sum afresh.
    const bool overlap = avgCount_ > 0 && from <= avgTo_ && to >= avgFrom_;
    // Example: 1..50 moving to 2..51 gives 2 changes, which is no more than 50 sweeps, so one
    // sweep is subtracted and one added. Disjoint ranges get ~0, which forces a fresh sum.
    const std::uint64_t changes = overlap ? (from > avgFrom_ ? from - avgFrom_ : avgFrom_ - from) +
                                                (to > avgTo_ ? to - avgTo_ : avgTo_ - to)
                                          : ~0ull;
    if (changes > static_cast<std::uint64_t>(to - from + 1)) {
        std::fill(sums_.begin(), sums_.end(), 0);
        for (std::uint32_t n = from; n <= to; ++n) addTo(n, 1);
    } else {
        // The old sweeps outside the new range are removed, then the new ones outside the old
        // range are added.
        for (std::uint32_t n = avgFrom_; n < from; ++n) addTo(n, -1);
        for (std::uint32_t n = to + 1; n <= avgTo_; ++n) addTo(n, -1);
        for (std::uint32_t n = from; n < avgFrom_; ++n) addTo(n, 1);
        for (std::uint32_t n = avgTo_ + 1; n <= to; ++n) addTo(n, 1);
    }
    avgFrom_ = from;
    avgTo_ = to;
    avgCount_ = to - from + 1;
}

std::vector<double> EpSession::Average() const {
    std::vector<double> out;
    if (avgCount_ == 0) return out;
    out.resize(sums_.size());
    // A per-sample mean of the byte values, still in byte units.
    for (std::size_t i = 0; i < sums_.size(); ++i) out[i] = static_cast<double>(sums_[i]) / avgCount_;
    return out;
}

EpRecord EpSession::AverageRecord(bool latency) const {
    EpRecord sum{};
    std::uint32_t all = 0, ofMode = 0;
    // Missing records are skipped. The slope cursor columns are averaged only over records of the
    // requested slope mode, and every other column over all records found.
    for (std::uint32_t n = avgFrom_; avgCount_ > 0 && n <= avgTo_; ++n) {
        const EpRecord* r = Record(n);
        if (!r) continue;
        ++all;
        const bool isLatency = (*r)[kColSlopeLat] != -1;
        for (int c = 0; c < kEpParamColumns; ++c) {
            const bool slopeCursor = c == kColSlopeLev || c == kColSlopeLat || c == kColSlopeEnd;
            if (!slopeCursor || isLatency == latency) sum[static_cast<std::size_t>(c)] += (*r)[static_cast<std::size_t>(c)];
        }
        if (isLatency == latency) ++ofMode;
    }
    for (int c = 0; c < kEpParamColumns; ++c) {
        const bool slopeCursor = c == kColSlopeLev || c == kColSlopeLat || c == kColSlopeEnd;
        const std::uint32_t d = slopeCursor ? ofMode : all;
        sum[static_cast<std::size_t>(c)] = d > 0 ? sum[static_cast<std::size_t>(c)] / d : 0.0;
    }
    return sum;
}

std::vector<std::uint32_t> EpSession::TableRows(std::uint32_t top) const {
    std::vector<std::uint32_t> rows;
    // Rows start at top, but never before the oldest sweep kept; at most kEpTableRows are listed.
    for (std::uint32_t n = std::max(top, firstKept()); n <= count_ && rows.size() < kEpTableRows; ++n) rows.push_back(n);
    return rows;
}

std::optional<std::uint32_t> EpSession::TableSweepAt(std::uint32_t top, int x, int y) const {
    const auto line = EpTableLayout::LineAt(x, y);
    const auto rows = TableRows(top);
    // A click below the last listed sweep selects nothing.
    if (!line || static_cast<std::size_t>(*line) >= rows.size()) return std::nullopt;
    return rows[static_cast<std::size_t>(*line)];
}

std::vector<std::pair<std::uint32_t, double>> EpSession::PlotValues(int col, EpSpan span, int x, int y) const {
    std::vector<std::pair<std::uint32_t, double>> out;
    // A column outside the record, or a span with no range, gives no points; missing records are
    // skipped.
    if (col < 0 || col >= kEpParamColumns) return out;
    const auto range = EpSpanRange(span, x, y, firstKept(), count_);
    if (!range) return out;
    for (std::uint32_t n = range->first; n <= range->second; ++n)
        if (const EpRecord* r = Record(n)) out.emplace_back(n, (*r)[static_cast<std::size_t>(col)]);
    return out;
}

}  // namespace zorv
