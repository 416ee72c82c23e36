#pragma once
// Work that other threads (scripts, the automation service, the stimulator worker, the
// acquisition threads' posts) ask the main thread to do. Post() from any thread; the
// commands run on the main thread, one at a time, in the order they were posted.
//
// The main thread runs them when woken: a window system sets `wake` to queue a call into
// its own loop; a headless front end waits in RunNext().

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace zorv {

class CommandQueue {
public:
    using Command = std::function<void()>;

    CommandQueue() = default;
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // Any thread.
    void Post(Command command);
    // Main thread, set once before the first post: asks the window system to call
    // RunPending() soon. Called from the posting thread, once per post.
    void SetWake(std::function<void()> wake);

    // Main thread. Runs what is queued now, oldest first; commands posted meanwhile wait
    // for the next call. A command that opens a dialog may run the queue again from the
    // dialog's loop: each command still runs once, in order of posting.
    std::size_t RunPending();
    // Main thread. Waits up to `timeout` for a command and runs the oldest one; false when
    // none came.
    bool RunNext(std::chrono::milliseconds timeout);

    std::size_t Size() const;

private:
    bool takeOne(Command& out);

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Command> queue_;
    std::function<void()> wake_;
};

}  // namespace zorv
