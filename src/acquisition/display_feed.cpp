#include "acquisition/display_feed.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>

namespace zorv {

namespace {
// The history is written by one thread and read by others at the same time; each word is
// moved as a relaxed atomic so that a reader racing the writer sees old or new words,
// never undefined behaviour, and the counters tell it which packets to drop.
void storeWords(std::int16_t* dst, const std::uint8_t* packet) {
    const RawPacket p(packet);
    for (int j = 0; j < kFramesPerPacket; ++j)
        for (int w = 0; w < kWordsPerFrame; ++w)
            std::atomic_ref<std::int16_t>(dst[j * kWordsPerFrame + w]).store(p.word(j, w), std::memory_order_relaxed);
}
// The packet fields, field by field, as relaxed atomics (writer into the ring, reader out of it).
void relaxedCopy(FeedPacketInfo& to, FeedPacketInfo& from) {
    auto move = [](auto& dst, auto& src) {
        using T = std::remove_reference_t<decltype(src)>;
        std::atomic_ref<T>(dst).store(std::atomic_ref<T>(src).load(std::memory_order_relaxed), std::memory_order_relaxed);
    };
    move(to.counter, from.counter);
    move(to.inputs, from.inputs);
    move(to.stimMarker, from.stimMarker);
    for (std::size_t k = 0; k < 4; ++k) {
        move(to.positions[k].x, from.positions[k].x);
        move(to.positions[k].y, from.positions[k].y);
    }
    move(to.freshPosition, from.freshPosition);
}
}  // namespace

DisplayFeed::DisplayFeed(std::uint32_t packets)
    : capacity_(std::max<std::uint32_t>(packets, 16)),
      words_(new std::int16_t[static_cast<std::size_t>(capacity_) * kWordsPerPacket]()),
      info_(new FeedPacketInfo[capacity_]()) {}

void DisplayFeed::Reset(const StreamFormat& format) {
    format_ = format;
    written_.store(0, std::memory_order_release);
    overwriting_.store(0, std::memory_order_release);
}

void DisplayFeed::Append(const std::uint8_t* packets, std::uint32_t count) {
    std::uint64_t w = written_.load(std::memory_order_relaxed);
    for (std::uint32_t i = 0; i < count; ++i, ++w) {
        // Readers learn before the slot changes that its old packet is gone.
        if (w >= capacity_) overwriting_.store(w - capacity_ + 1, std::memory_order_release);
        std::atomic_thread_fence(std::memory_order_release);
        const std::size_t slot = static_cast<std::size_t>(w % capacity_);
        const std::uint8_t* src = packets + static_cast<std::size_t>(i) * kRawPacketBytes;
        storeWords(words_.get() + slot * kWordsPerPacket, src);
        const RawPacket p(src);
        FeedPacketInfo info;
        info.counter = p.packetCounter();
        info.inputs = p.inputLines();
        info.stimMarker = p.stimMarker();
        info.positions = packetPositions(p);
        info.freshPosition = p.freshPosition();
        // The packet fields are small: a reader copies them under the same counters.
        relaxedCopy(info_[slot], info);
    }
    written_.store(w, std::memory_order_release);
}

std::uint32_t DisplayFeed::Read(Cursor& cursor, std::uint32_t maxPackets, std::int16_t* frames,
                                FeedPacketInfo* info) const {
    const std::uint64_t end = written_.load(std::memory_order_acquire);
    std::uint64_t from = std::max(cursor.next, overwriting_.load(std::memory_order_acquire));
    if (end > capacity_) from = std::max(from, end - capacity_);
    if (from > end) from = end;  // a reset feed: start again from its beginning
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(end - from, maxPackets));
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t slot = static_cast<std::size_t>((from + i) % capacity_);
        if (frames) {
            const std::int16_t* src = words_.get() + slot * kWordsPerPacket;
            std::int16_t* dst = frames + static_cast<std::size_t>(i) * kWordsPerPacket;
            for (std::size_t k = 0; k < kWordsPerPacket; ++k)
                dst[k] = std::atomic_ref<std::int16_t>(const_cast<std::int16_t&>(src[k])).load(std::memory_order_relaxed);
        }
        if (info) relaxedCopy(info[i], info_[slot]);
    }
    // What the writer began to overwrite while we copied is not to be trusted: drop it.
    std::atomic_thread_fence(std::memory_order_acquire);
    const std::uint64_t lost = overwriting_.load(std::memory_order_acquire);
    std::uint32_t kept = n;
    std::uint64_t first = from;
    if (lost > from) {
        const auto drop = static_cast<std::uint32_t>(std::min<std::uint64_t>(lost - from, n));
        if (drop > 0 && drop < n) {
            if (frames)
                std::memmove(frames, frames + static_cast<std::size_t>(drop) * kWordsPerPacket,
                             static_cast<std::size_t>(n - drop) * kWordsPerPacket * sizeof(std::int16_t));
            if (info) std::copy(info + drop, info + n, info);
        }
        kept = n - drop;
        first = from + drop;
    }
    cursor.skipped += first - std::min(cursor.next, first);
    cursor.next = first + kept;
    return kept;
}

}  // namespace zorv
