/*
 * Turns the companion's reported picture into the four tracker window keys and drives one video
 * recording around a trial. Start connects to the client or reuses it, shows its boxes, writes the
 * window keys, saves the companion's frame rate, sets ours and the file name, and starts
 * recording. End stops, restores the saved rate, finishes and saves. recording_ links the two: End
 * does nothing unless the last Start succeeded.
 */
#include "companions/video_session.h"

#include <algorithm>

#include "settings/system_setup.h"

namespace zorv {

TrackerWindowKeys WindowFromCompanion(const CompanionGeometry& g) {
    // Without a window the whole picture is used; from here on, width and height hold the right
    // and bottom edges, not sizes.
    int xmin = 0, ymin = 0, width = g.imageWidth, height = g.imageHeight;
    if (g.windowInUse) {
        xmin = g.left;
        ymin = g.top;
        width = g.left + g.width;
        height = g.top + g.height;
    }
    // Example: left 100, width 200, top 50, height 100 give xmin 100, xmax 300, ymin 50, ymax 150;
    // with left 800 the right edge clamps to 768, xmin is not below it, and x falls back to 0 up
    // to the image width.
    width = std::clamp(width, 0, kCompanionMaxWidth);
    height = std::clamp(height, 0, kCompanionMaxHeight);
    // A window outside the limited frame (or a negative origin) cannot be tracked in;
    // the whole frame is the honest answer.
    if (xmin < 0 || xmin >= width) xmin = 0, width = std::clamp(g.imageWidth, 0, kCompanionMaxWidth);
    if (ymin < 0 || ymin >= height) ymin = 0, height = std::clamp(g.imageHeight, 0, kCompanionMaxHeight);
    return {xmin, width, ymin, height};
}

std::optional<std::string> ApplyCompanionGeometry(CompanionTracker& tracker, SystemSetup& setup) {
    auto version = tracker.Version();
    if (!version) return std::nullopt;
    const auto g = tracker.Geometry();
    if (!g) return std::nullopt;
    const TrackerWindowKeys k = WindowFromCompanion(*g);
    setup.xmin = static_cast<std::uint16_t>(k.xmin);
    setup.xmax = static_cast<std::uint16_t>(k.xmax);
    setup.ymin = static_cast<std::uint16_t>(k.ymin);
    setup.ymax = static_cast<std::uint16_t>(k.ymax);
    return version;
}

bool VideoSession::Wanted(const SystemSetup& setup) { return setup.recordVideo == 1 && connector_.TrackerInstalled(); }

bool VideoSession::Start(const std::string& datasetBase, SystemSetup& setup, bool silent,
                         std::string* lastStartError) {
    recording_ = false;
    // A client kept from an earlier trial is reused; only a missing one is connected anew.
    if (!client_) client_ = connector_.ConnectTracker();
    if (raise_) raise_();
    if (!client_) {
        if (silent) {
            if (lastStartError) *lastStartError = kCompanionNoConnectionSilent;
        } else {
            prompt_.message(kCompanionStartCaption, kCompanionNoConnection, MsgIcon::Error, MsgButtons::Ok);
        }
        return false;
    }
    // The reminder appears once per session object and never on a silent start.
    if (!silent && !reminderShown_) {
        reminderShown_ = true;
        prompt_.message(kCompanionStartCaption, kCompanionReminder, MsgIcon::Warning, MsgButtons::Ok);
    }
    // The results of the geometry read and of PrepareRecording are not checked; only
    // StartRecording decides the outcome.
    ApplyCompanionGeometry(*client_, setup);
    client_->PrepareRecording();
    // Without an answer the rate it had is unknown; the end then leaves it at ours
    // rather than setting a made-up one.
    const auto rate = client_->FrameRate();
    previousFrameRate_ = rate.value_or(kVideoFrameRate);
    client_->SetFrameRate(kVideoFrameRate);
    client_->SetVideoFile(datasetBase + ".avi");
    if (!client_->StartRecording()) {
        // A client that stopped answering is dropped so the next start connects afresh.
        client_.reset();
        if (silent) {
            if (lastStartError) *lastStartError = kCompanionNoConnectionSilent;
        } else {
            prompt_.message(kCompanionStartCaption, kCompanionNoConnection, MsgIcon::Error, MsgButtons::Ok);
        }
        return false;
    }
    recording_ = true;
    return true;
}

void VideoSession::End(const std::string& datasetBase, VideoTrialKind kind, bool recordedSomething,
                       const std::function<void()>& importPositions) {
    // recording_ is cleared first, so a second End for the same trial does nothing.
    if (!recording_ || !client_) return;
    recording_ = false;
    client_->StopRecording();
    if (kind != VideoTrialKind::Raw && importPositions) importPositions();
    client_->SetFrameRate(previousFrameRate_);
    client_->FinishRecording();
    // Returning here skips naming and saving the video, after the companion has already finished
    // and had its frame rate restored.
    if (kind == VideoTrialKind::EvokedPotentials && !recordedSomething) return;
    client_->SetVideoFile(datasetBase + ".avi");
    client_->SaveVideo();
}

}  // namespace zorv
