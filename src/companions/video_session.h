#pragma once
// Video recording through the companion tracking program around a trial: the start
// (client, reminder, geometry, frame rate, file name) and the end (stop, positions,
// frame rate back, finish, save). Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "companions/companion_ports.h"
#include "platform/prompt.h"

namespace zorv {

struct SystemSetup;

inline constexpr const char* kCompanionStartCaption = "Start Recording";
inline constexpr const char* kCompanionNoConnection = "Couldn't connect to zorvTrack.";
inline constexpr const char* kCompanionNoConnectionSilent = "Couldn't connect to zorvTrack";
inline constexpr const char* kCompanionReminder =
    "Make sure zorvTrack is properly set up for tracking, then click on OK.";
inline constexpr double kVideoFrameRate = 5.0;
inline constexpr int kCompanionMaxWidth = 768;
inline constexpr int kCompanionMaxHeight = 576;

struct TrackerWindowKeys {
    int xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};
// The tracker window keys from the companion's picture, limited to 768 x 576. A window
// that starts beyond the limit would give max < min, so it falls back to the full frame.
TrackerWindowKeys WindowFromCompanion(const CompanionGeometry& g);
// Reads the version, then the geometry, and writes the four keys; the version, or nothing
// (keys untouched) when either fails.
std::optional<std::string> ApplyCompanionGeometry(CompanionTracker& tracker, SystemSetup& setup);

enum class VideoTrialKind { Raw, Units, EvokedPotentials };

class VideoSession {
public:
    VideoSession(CompanionConnector& connector, Prompt& prompt) : connector_(connector), prompt_(prompt) {}
    // Called before any box so the user sees which program asks.
    void SetRaiseWindow(std::function<void()> raise) { raise_ = std::move(raise); }

    bool Wanted(const SystemSetup& setup);
    // True when the companion records; false lets the trial go on without video. A silent
    // start puts its reason in `lastStartError` instead of a box and shows no reminder.
    bool Start(const std::string& datasetBase, SystemSetup& setup, bool silent, std::string* lastStartError);
    // `importPositions` runs between stop and finish for every kind but raw; an
    // evoked-potential run that recorded nothing keeps no video.
    void End(const std::string& datasetBase, VideoTrialKind kind, bool recordedSomething,
             const std::function<void()>& importPositions);

    bool Recording() const { return recording_; }
    bool ReminderShown() const { return reminderShown_; }
    double PreviousFrameRate() const { return previousFrameRate_; }
    CompanionTracker* Client() { return client_.get(); }

private:
    CompanionConnector& connector_;
    Prompt& prompt_;
    std::function<void()> raise_;
    std::unique_ptr<CompanionTracker> client_;
    bool reminderShown_ = false;
    bool recording_ = false;
    double previousFrameRate_ = kVideoFrameRate;
};

}  // namespace zorv
