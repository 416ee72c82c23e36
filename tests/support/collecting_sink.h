/*
 * Keeps every (code, text) post under one mutex and wakes all waiters after each post. A test
 * thread can block in waitFor until a post with a given code exists, then read a count or a copy
 * of the posts.
 */
#pragma once
// A MessageSink for headless tests: keeps every post and lets the test wait for one.

#include "platform/message_sink.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace zorv::test {

class CollectingSink final : public MessageSink {
public:
    struct Message {
        int code;
        std::string text;
    };

    void Post(int code, const std::string& text) override {
        {
            std::lock_guard lock(mutex_);
            posts_.push_back({code, text});
        }
        cv_.notify_all();
    }
    int count(int code) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& p : posts_) n += p.code == code;
        return n;
    }
    std::vector<Message> posts() const {
        std::lock_guard lock(mutex_);
        return posts_;
    }
    // The predicate scans every post, including those made before the call, so a code already
    // posted returns true at once; false means the timeout ran out with no such post.
    bool waitFor(int code, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] {
            for (const auto& p : posts_)
                if (p.code == code) return true;
            return false;
        });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Message> posts_;
};

}  // namespace zorv::test
