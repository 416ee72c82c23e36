#pragma once
// The tracker display over the companion tracking program instead of the board: what it
// shows at the start (the program's version, tracking mode and picture), and its
// positions read every 100 ms on a thread of their own, so a companion that answers late
// never holds up the window.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "companions/companion_ports.h"

namespace zorv {

struct SystemSetup;

inline constexpr int kCompanionPositionsMs = 100;

struct CompanionDisplayStart {
    std::string version;
    int mode = 1;
    int width = 0, height = 0;  // the picture, limited to 768 x 576
};

// Main thread. Takes the tracking window into the setup's xmin..ymax (as a recording with
// the companion does) and readies the companion's own display; nothing when the program
// does not answer.
std::optional<CompanionDisplayStart> OpenCompanionDisplay(CompanionTracker& tracker, SystemSetup& setup);

class CompanionPositionPoll {
public:
    // Starts asking at once; the client is used by the poll's thread only from now on.
    explicit CompanionPositionPoll(std::unique_ptr<CompanionTracker> client, int intervalMs = kCompanionPositionsMs);
    // Waits for a read in progress (bounded by the client's timeout).
    ~CompanionPositionPoll();
    CompanionPositionPoll(const CompanionPositionPoll&) = delete;
    CompanionPositionPoll& operator=(const CompanionPositionPoll&) = delete;

    // Main thread: the position text read since the last call, if a new one came.
    std::optional<std::string> Take();

private:
    void run();

    std::unique_ptr<CompanionTracker> client_;
    const int intervalMs_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::string> latest_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace zorv
