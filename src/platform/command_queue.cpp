/*
 * A mutex-guarded deque of commands that any thread may post and the main thread drains. Each Post
 * wakes both kinds of consumer: it notifies the condition variable that RunNext waits on, and it
 * calls the wake callback that leads a window loop to RunPending.
 */
#include "platform/command_queue.h"

#include <utility>

namespace zorv {

void CommandQueue::Post(Command command) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(command));
        // Copied under the lock and called after it is released, so the callback may lock the
        // queue itself without deadlocking on the non-recursive mutex.
        wake = wake_;
    }
    cv_.notify_all();
    if (wake) wake();
}

void CommandQueue::SetWake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

bool CommandQueue::takeOne(Command& out) {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    out = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

std::size_t CommandQueue::RunPending() {
    std::size_t n;
    {
        std::lock_guard lock(mutex_);
        // Counts only what is queued now, so commands posted by running commands wait for the next
        // call. takeOne relocks for each command, so a nested RunPending takes later commands
        // itself, and this loop stops early once the queue is empty.
        n = queue_.size();
    }
    std::size_t ran = 0;
    Command c;
    while (ran < n && takeOne(c)) {
        ++ran;
        c();
    }
    return ran;
}

bool CommandQueue::RunNext(std::chrono::milliseconds timeout) {
    Command c;
    {
        std::unique_lock lock(mutex_);
        // The predicate handles spurious wakeups; false means the timeout passed with the queue
        // still empty.
        if (!cv_.wait_for(lock, timeout, [this] { return !queue_.empty(); })) return false;
        c = std::move(queue_.front());
        queue_.pop_front();
    }
    c();
    return true;
}

std::size_t CommandQueue::Size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace zorv
