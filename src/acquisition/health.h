#pragma once
// The health of a running trial: how full the stream's ring is, how busy the acquisition
// thread is, the data rate, what was lost, and how long the disk lasts. The figures, their
// good and bad ranges (docs/recording.md states the same), the warnings that come before
// data are lost, the one-line summary the windows show, and the small text file a
// finished trial keeps beside it.
//
// Threads: the listener publishes its part in AcquisitionStatus; HealthMonitor samples it
// on the main thread (a window's timer, or recording control at the end of a trial).

#include "acquisition/stream_listener.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorv {

struct HealthFigures {
    double ringFill = 0;      // share of the ring holding stream not yet taken (0..1), now
    double ringFillPeak = 0;  // the most since the trial started
    double busyShare = 0;     // share of the acquisition thread's time spent on blocks, last second
    double busyPeak = 0;
    double dataRate = 0;      // bytes per second arriving from the unit
    std::uint64_t packetsLost = 0;  // packets the ring overwrote before they were taken
    std::uint32_t lossEvents = 0;
    std::optional<std::uint64_t> diskFree;  // bytes free where the trial is written
    std::optional<double> minutesLeft;      // of recording at the current write rate
    double seconds = 0;                     // of the trial so far
};

enum class HealthLevel { Good, Watch, Bad };

// The ranges. Ring: under 25 % good, from 50 % bad (the stream is lost at 100 %). Busy:
// under 50 % good, from 80 % bad. Disk: over 30 minutes good, 10 minutes or less bad.
// Loss: none good, any bad.
HealthLevel RingLevel(double fill);
HealthLevel BusyLevel(double share);
HealthLevel DiskLevel(std::optional<double> minutesLeft);
HealthLevel LossLevel(std::uint64_t packetsLost, std::uint32_t lossEvents);
HealthLevel WorstLevel(const HealthFigures& f);

// "Ring 3 % (peak 12 %)  Busy 4 %  6.91 MB/s  Lost 0  Disk 53.2 GB, 128 min"
std::string HealthLine(const HealthFigures& f);

// Samples a trial's status: rates from the change since the last sample, the disk every
// few seconds. Main thread.
class HealthMonitor {
public:
    using Clock = std::chrono::steady_clock;
    // `folder`: where the trial's files grow; `blockBytes`: bytes of one stream block.
    HealthMonitor(std::string folder, std::uint64_t blockBytes);

    HealthFigures Sample(const AcquisitionStatus& status, Clock::time_point now);

    // The disk's free bytes; a test replaces it to show a disk filling.
    std::function<std::optional<std::uint64_t>(const std::string& folder)> diskFree;

private:
    std::string folder_;
    std::uint64_t blockBytes_;
    std::optional<Clock::time_point> start_, last_, lastDisk_;
    std::uint64_t lastBlocks_ = 0, lastWritten_ = 0;
    double rate_ = 0, writeRate_ = 0;
    std::optional<std::uint64_t> disk_;
};

// The figures of a whole trial from its status at the end: the peaks, the average data
// rate over the recorded time, what was lost, and the disk's free bytes then.
HealthFigures TrialHealth(const AcquisitionStatus& status, std::uint64_t blockBytes, std::optional<std::uint64_t> diskFree);
// The free bytes of the disk holding `folder`; nothing when it cannot be told.
std::optional<std::uint64_t> DiskFreeBytes(const std::string& folder);

// Warnings that come before the loss: each once per trial, when its figure turns bad.
// Main thread.
class HealthWarnings {
public:
    std::vector<std::string> Check(const HealthFigures& f);

private:
    bool ring_ = false, disk_ = false, loss_ = false;
};

// The file a finished trial keeps beside it (BASE.health): "key value" lines, CR LF.
std::string FormatHealthFile(const HealthFigures& f);
// Its lines as "key value" pairs, for `zorv info`; nothing for a file that is not one.
std::vector<std::pair<std::string, std::string>> ParseHealthFile(const std::string& text);

inline constexpr const char* kHealthExtension = ".health";

}  // namespace zorv
