#pragma once
// The raw viewer follows a raw trial's file while it is being written. Reaching the
// viewer may mean starting it and waiting seconds for it to appear, and every call may
// hang up to its timeout, so the calls run in order on a thread of their own: neither the
// window nor the acquisition thread ever waits for the viewer.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "companions/companion_ports.h"

namespace zorv {

struct SystemSetup;

class RawLiveView {
public:
    // The connector must outlive this object.
    explicit RawLiveView(CompanionConnector& connector);
    // Waits for the calls already asked for (each one bounded by its own timeout).
    ~RawLiveView();
    RawLiveView(const RawLiveView&) = delete;
    RawLiveView& operator=(const RawLiveView&) = delete;

    static bool Wanted(const SystemSetup& setup);

    // Main thread. Start asks the viewer to show `rawFile` live; End ends that view. A
    // trial ended before its start reached the viewer still ends it, in that order.
    void Start(const std::string& rawFile);
    void End();

    // Any thread: true once the viewer took the file and until End reached it.
    bool Live() const;
    // Waits until every call asked for so far is done (for tests and shutdown).
    void Flush();

private:
    void post(std::function<void()> call);
    void run();

    CompanionConnector& connector_;
    std::unique_ptr<RawViewer> viewer_;  // the worker's own client
    mutable std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::function<void()>> calls_;
    bool busy_ = false, stop_ = false, live_ = false;
    std::thread worker_;
};

}  // namespace zorv
