/*
 * Turns the counters a running trial publishes in AcquisitionStatus into HealthFigures, grades
 * each figure against fixed bounds, and renders the result as a one-line summary, one-time
 * warnings and a small key-value file. HealthMonitor::Sample is meant to be called again and again
 * from one thread. Its first call fixes the start time and the baseline counters; later calls
 * derive rates from the change since the last rate update and ask for disk space at most every
 * five seconds. TrialHealth builds end-of-trial figures from peaks and total elapsed time instead.
 * ParseHealthFile reads back what FormatHealthFile writes.
 */
#include "acquisition/health.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "platform/text.h"

namespace zorv {

namespace {

// Shares run 0..1. A figure at or above the bad bound is Bad, and at or above the watch bound it
// is Watch. The disk bounds run the other way, since fewer minutes left is worse.
constexpr double kRingWatch = 0.25, kRingBad = 0.5;
constexpr double kBusyWatch = 0.5, kBusyBad = 0.8;
constexpr double kDiskWatchMinutes = 30, kDiskBadMinutes = 10;
constexpr auto kDiskEvery = std::chrono::seconds(5);

// The status stores thousandths, so 250 becomes 0.25.
double permille(const std::atomic<std::uint32_t>& v) { return static_cast<double>(v.load(std::memory_order_relaxed)) / 1000.0; }

// Rounds to a whole percent, halves away from zero: 0.125 gives "13 %".
std::string percent(double share) { return std::to_string(static_cast<long long>(std::lround(100.0 * share))) + " %"; }

std::optional<std::uint64_t> spaceOf(const std::string& folder) {
    std::error_code ec;
    // An empty folder means the current directory. The error_code overload turns a failure into no
    // value instead of an exception.
    const auto info = std::filesystem::space(folder.empty() ? "." : folder, ec);
    if (ec) return std::nullopt;
    return static_cast<std::uint64_t>(info.available);
}

}  // namespace

HealthLevel RingLevel(double fill) {
    return fill >= kRingBad ? HealthLevel::Bad : fill >= kRingWatch ? HealthLevel::Watch : HealthLevel::Good;
}

HealthLevel BusyLevel(double share) {
    return share >= kBusyBad ? HealthLevel::Bad : share >= kBusyWatch ? HealthLevel::Watch : HealthLevel::Good;
}

HealthLevel DiskLevel(std::optional<double> minutesLeft) {
    // An unknown remaining time counts as Good, so a missing disk figure never raises the worst
    // level.
    if (!minutesLeft) return HealthLevel::Good;
    return *minutesLeft <= kDiskBadMinutes    ? HealthLevel::Bad
           : *minutesLeft <= kDiskWatchMinutes ? HealthLevel::Watch
                                               : HealthLevel::Good;
}

HealthLevel LossLevel(std::uint64_t packetsLost, std::uint32_t lossEvents) {
    // Any loss at all, even one packet or one event, is Bad.
    return packetsLost > 0 || lossEvents > 0 ? HealthLevel::Bad : HealthLevel::Good;
}

HealthLevel WorstLevel(const HealthFigures& f) {
    // The maximum relies on the enum order Good < Watch < Bad.
    return std::max({RingLevel(f.ringFill), BusyLevel(f.busyShare), DiskLevel(f.minutesLeft),
                     LossLevel(f.packetsLost, f.lossEvents)});
}

std::string HealthLine(const HealthFigures& f) {
    std::string line = "Ring " + percent(f.ringFill) + " (peak " + percent(f.ringFillPeak) + ")  Busy " +
                       percent(f.busyShare) + "  " + formatFixed(f.dataRate / 1e6, 2) + " MB/s  Lost " +
                       std::to_string(f.packetsLost);
    if (f.diskFree) {
        line += "  Disk " + formatFixed(static_cast<double>(*f.diskFree) / 1e9, 1) + " GB";
        // Minutes are floored, so 128.9 shows as "128 min"; this part is shown only when the free
        // space is known.
        if (f.minutesLeft) line += ", " + std::to_string(static_cast<long long>(std::floor(*f.minutesLeft))) + " min";
    }
    return line;
}

// diskFree starts as the real filesystem query and may be replaced after construction.
HealthMonitor::HealthMonitor(std::string folder, std::uint64_t blockBytes)
    : diskFree(spaceOf), folder_(std::move(folder)), blockBytes_(blockBytes) {}

HealthFigures HealthMonitor::Sample(const AcquisitionStatus& status, Clock::time_point now) {
    const std::uint64_t blocks = status.blocksTaken.load(std::memory_order_relaxed);
    const std::uint64_t written = status.bytesWritten.load(std::memory_order_relaxed);
    // On the first call dt is zero, so the rates stay 0 until at least half a second has passed.
    if (!start_) {
        start_ = last_ = now;
        lastBlocks_ = blocks;
        lastWritten_ = written;
    }
    const double dt = std::chrono::duration<double>(now - *last_).count();
    // Rates over at least half a second, so a quick second call does not swing them.
    if (dt >= 0.5) {
        // If a counter falls below its baseline, the difference is taken as 0 instead of wrapping
        // to a huge rate.
        rate_ = static_cast<double>((blocks - std::min(blocks, lastBlocks_)) * blockBytes_) / dt;
        writeRate_ = static_cast<double>(written - std::min(written, lastWritten_)) / dt;
        last_ = now;
        lastBlocks_ = blocks;
        lastWritten_ = written;
    }
    // Disk space is queried on the first call and then no more than once per kDiskEvery.
    if (!lastDisk_ || now - *lastDisk_ >= kDiskEvery) {
        disk_ = diskFree ? diskFree(folder_) : std::nullopt;
        lastDisk_ = now;
    }
    HealthFigures f;
    f.ringFill = permille(status.ringFillPermille);
    f.ringFillPeak = permille(status.ringPeakPermille);
    f.busyShare = permille(status.busyPermille);
    f.busyPeak = permille(status.busyPeakPermille);
    f.dataRate = rate_;
    f.packetsLost = status.packetsLost.load(std::memory_order_relaxed);
    f.lossEvents = status.lossEvents.load(std::memory_order_relaxed);
    f.diskFree = disk_;
    // A single-unit trial writes far less than the stream; the stream's rate is the
    // upper bound when the files' own rate is not known.
    const double fill = writeRate_ > 0 ? writeRate_ : rate_;
    // For example, 6e9 bytes free at 1e6 bytes/s gives 6000 s, which is 100 minutes. With no known
    // rate, minutesLeft stays unset and the disk grades Good.
    if (disk_ && fill > 0) f.minutesLeft = static_cast<double>(*disk_) / fill / 60.0;
    f.seconds = std::chrono::duration<double>(now - *start_).count();
    return f;
}

HealthFigures TrialHealth(const AcquisitionStatus& status, std::uint64_t blockBytes, std::optional<std::uint64_t> diskFree) {
    HealthFigures f;
    f.seconds = static_cast<double>(status.elapsedMs.load(std::memory_order_relaxed)) / 1000.0;
    // With zero elapsed time the rate stays 0, avoiding a division by zero.
    if (f.seconds > 0)
        f.dataRate = static_cast<double>(status.blocksTaken.load(std::memory_order_relaxed) * blockBytes) / f.seconds;
    // At the end of a trial, the current fill and busy figures are reported as their peaks.
    f.ringFill = f.ringFillPeak = permille(status.ringPeakPermille);
    f.busyShare = f.busyPeak = permille(status.busyPeakPermille);
    f.packetsLost = status.packetsLost.load(std::memory_order_relaxed);
    f.lossEvents = status.lossEvents.load(std::memory_order_relaxed);
    f.diskFree = diskFree;
    return f;
}

std::optional<std::uint64_t> DiskFreeBytes(const std::string& folder) { return spaceOf(folder); }

std::vector<std::string> HealthWarnings::Check(const HealthFigures& f) {
    std::vector<std::string> out;
    // Each flag latches and is never cleared, so each warning comes at most once per
    // HealthWarnings object.
    if (!ring_ && RingLevel(f.ringFill) == HealthLevel::Bad) {
        ring_ = true;
        out.push_back("The recording is falling behind: " + percent(f.ringFill) +
                      " of the stream buffer is waiting to be written. Close other programs; when it reaches 100 % "
                      "data are lost.");
    }
    // A Bad disk level implies minutesLeft is set, so dereferencing it below is sound.
    if (!disk_ && DiskLevel(f.minutesLeft) == HealthLevel::Bad) {
        disk_ = true;
        out.push_back("The disk of the data folder is nearly full: about " +
                      std::to_string(static_cast<long long>(std::floor(*f.minutesLeft))) +
                      " minutes of recording are left.");
    }
    if (!loss_ && LossLevel(f.packetsLost, f.lossEvents) == HealthLevel::Bad) {
        loss_ = true;
        out.push_back("Data were lost: " + std::to_string(f.packetsLost) + " packets, " +
                      std::to_string(f.lossEvents) + " loss events.");
    }
    return out;
}

std::string FormatHealthFile(const HealthFigures& f) {
    std::string t;
    auto line = [&t](const std::string& key, const std::string& value) { t += key + " " + value + "\r\n"; };
    line("duration_s", formatFixed(f.seconds, 1));
    line("ring_fill_peak_percent", formatFixed(100.0 * f.ringFillPeak, 1));
    line("busy_peak_percent", formatFixed(100.0 * f.busyPeak, 1));
    line("data_rate_bytes_per_s", formatFixed(f.dataRate, 0));
    line("packets_lost", std::to_string(f.packetsLost));
    line("loss_events", std::to_string(f.lossEvents));
    if (f.diskFree) line("disk_free_bytes", std::to_string(*f.diskFree));
    if (f.minutesLeft) line("minutes_left", formatFixed(*f.minutesLeft, 0));
    // The health word comes from the worst of the four levels.
    line("health", WorstLevel(f) == HealthLevel::Good ? "good" : WorstLevel(f) == HealthLevel::Watch ? "watch" : "bad");
    return t;
}

std::vector<std::pair<std::string, std::string>> ParseHealthFile(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    // Input is bounded: only the first 64 KiB are read, at most 64 pairs are kept, and each value
    // is cut to 64 characters.
    std::istringstream in(text.substr(0, 64 * 1024));
    std::string l;
    while (std::getline(in, l) && out.size() < 64) {
        // Strips the CR of the CR LF line ends that FormatHealthFile writes.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        const auto space = l.find(' ');
        // Lines with no space, or that start with a space, carry no key and are skipped.
        if (space == std::string::npos || space == 0) continue;
        const std::string key = l.substr(0, space);
        if (!std::all_of(key.begin(), key.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; })) continue;
        out.emplace_back(key, l.substr(space + 1, 64));
    }
    return out;
}

}  // namespace zorv
