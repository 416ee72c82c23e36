#pragma once
// The positions a trial's stream carries, read from the display feed for the
// tracked-positions window: every packet with a fresh position since the last read,
// checked against the tracking window (and stretched) as recording keeps them. The
// acquisition thread only appends to the feed; this reader never holds it up.
// Threads: one reader thread (the main thread's timer).

#include "acquisition/display_feed.h"

#include <vector>

namespace zorv {

class LivePositionReader {
public:
    explicit LivePositionReader(const DisplayFeed& feed) : feed_(feed) {}
    LivePositionReader(const LivePositionReader&) = delete;
    LivePositionReader& operator=(const LivePositionReader&) = delete;

    // From the feed's beginning (a new trial).
    void Restart() { cursor_ = {}; }
    // Appends the checked positions of each fresh packet since the last call; how many.
    std::size_t Take(const TrackingWindow& window, bool aspectCorrection, std::vector<PositionSample>& out);

private:
    const DisplayFeed& feed_;
    DisplayFeed::Cursor cursor_;
    std::vector<FeedPacketInfo> info_ = std::vector<FeedPacketInfo>(2048);
};

inline std::size_t LivePositionReader::Take(const TrackingWindow& window, bool aspect, std::vector<PositionSample>& out) {
    std::size_t taken = 0;
    for (;;) {
        const std::uint32_t n = feed_.Read(cursor_, static_cast<std::uint32_t>(info_.size()), nullptr, info_.data());
        for (std::uint32_t i = 0; i < n; ++i) {
            if (!info_[i].freshPosition) continue;
            PositionSample s;
            for (std::size_t k = 0; k < s.size(); ++k) s[k] = checkedPosition(info_[i].positions[k], window, aspect);
            out.push_back(s);
            ++taken;
        }
        if (n < info_.size()) return taken;
    }
}

}  // namespace zorv
