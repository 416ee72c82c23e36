/*
 * Drives the raw-data viewer from one worker thread that runs queued calls in order, so the main
 * thread never waits on the viewer. Start and End only post closures. The worker alone uses
 * viewer_ and publishes under the mutex whether the view is live. Flush blocks until the queue is
 * empty and no call is running. On destruction the worker finishes every queued call before
 * exiting.
 */
#include "companions/raw_live_view.h"

#include "settings/system_setup.h"

namespace zorv {

RawLiveView::RawLiveView(CompanionConnector& connector) : connector_(connector), worker_([this] { run(); }) {}

RawLiveView::~RawLiveView() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

// Both settings must be exactly 1.
bool RawLiveView::Wanted(const SystemSetup& setup) { return setup.RawScope == 1 && setup.RawScopeMode == 1; }

void RawLiveView::Start(const std::string& rawFile) {
    post([this, rawFile] {
        // A fresh client per trial: the viewer may have been closed and started again
        // since the last one.
        viewer_ = connector_.ConnectViewer();
        // live_ ends false when no client could be made or the viewer refused the file.
        const bool opened = viewer_ && viewer_->OpenLive(rawFile);
        std::lock_guard lock(mutex_);
        live_ = opened;
    });
}

void RawLiveView::End() {
    post([this] {
        // EndLive is sent only when the last Start opened the view.
        if (viewer_ && Live()) viewer_->EndLive();
        viewer_.reset();
        std::lock_guard lock(mutex_);
        live_ = false;
    });
}

bool RawLiveView::Live() const {
    std::lock_guard lock(mutex_);
    return live_;
}

void RawLiveView::Flush() {
    std::unique_lock lock(mutex_);
    // busy_ covers a call already taken off the queue, so Flush also waits for it to finish.
    idle_.wait(lock, [this] { return calls_.empty() && !busy_; });
}

void RawLiveView::post(std::function<void()> call) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    wake_.notify_one();
}

void RawLiveView::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !calls_.empty(); });
        if (calls_.empty()) return;  // stopping, and nothing left to say to the viewer
        auto call = std::move(calls_.front());
        calls_.pop_front();
        busy_ = true;
        lock.unlock();
        call();
        lock.lock();
        busy_ = false;
        // Flush is woken only once the queue has drained.
        if (calls_.empty()) idle_.notify_all();
    }
}

}  // namespace zorv
