/*
 * Starts the companion-driven tracker display and polls its positions on a worker thread.
 * OpenCompanionDisplay applies the companion geometry to the setup, reads the tracking mode and
 * prepares the companion's display, giving up at the first failure. CompanionPositionPoll's thread
 * reads Positions without holding the mutex, stores each answer that is not empty in latest_, then
 * sleeps for the interval or until stopped. Take hands each new text to the main thread once.
 */
#include "companions/companion_display.h"

#include "companions/video_session.h"
#include "settings/system_setup.h"

#include <chrono>
#include <utility>

namespace zorv {

std::optional<CompanionDisplayStart> OpenCompanionDisplay(CompanionTracker& tracker, SystemSetup& setup) {
    CompanionDisplayStart start;
    const auto version = ApplyCompanionGeometry(tracker, setup);
    if (!version) return std::nullopt;
    const auto mode = tracker.TrackingMode();
    if (!mode || !tracker.PrepareDisplay()) return std::nullopt;
    start.version = *version;
    start.mode = *mode;
    // The geometry rule keeps the picture's right and bottom edges in xmax and ymax.
    start.width = setup.xmax;
    start.height = setup.ymax;
    return start;
}

CompanionPositionPoll::CompanionPositionPoll(std::unique_ptr<CompanionTracker> client, int intervalMs)
    : client_(std::move(client)), intervalMs_(intervalMs), thread_([this] { run(); }) {}

CompanionPositionPoll::~CompanionPositionPoll() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::optional<std::string> CompanionPositionPoll::Take() {
    std::lock_guard lock(mutex_);
    // The exchange empties latest_, so a second Take with no read in between gives nothing.
    return std::exchange(latest_, std::nullopt);
}

void CompanionPositionPoll::run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        // The lock is released during the read, so a slow client holds up neither Take nor the
        // destructor.
        lock.unlock();
        std::optional<std::string> text = client_->Positions();
        lock.lock();
        if (text) latest_ = std::move(text);
        // The predicate ends the wait early once the destructor sets stop_.
        wake_.wait_for(lock, std::chrono::milliseconds(intervalMs_), [this] { return stop_; });
    }
}

}  // namespace zorv
