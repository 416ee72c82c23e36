#pragma once
// A MessageSink for front ends without a window system: posts wait in a queue until the
// owning thread takes them. post() from any thread; next() on the owner's thread.

#include "platform/message_sink.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace zorv {

class QueuedSink final : public MessageSink {
public:
    void post(int code, const std::string& text = {}) override {
        {
            std::lock_guard lock(mutex_);
            queue_.emplace_back(code, text);
        }
        cv_.notify_all();
    }
    // The oldest post, waiting up to `timeout` for one.
    std::optional<std::pair<int, std::string>> next(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, timeout, [this] { return !queue_.empty(); })) return std::nullopt;
        auto p = std::move(queue_.front());
        queue_.pop_front();
        return p;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::pair<int, std::string>> queue_;
};

}  // namespace zorv
