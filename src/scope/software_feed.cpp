/*
 * Builds oscilloscope sweeps on the acquisition thread from recorded frames and hands each one to
 * the main thread through a single slot. Publish swaps in a settings snapshot, which OnBlock picks
 * up at its next block. Each frame goes through sample, which decimates frames into ring points
 * and runs the software trigger, until pointDone marks the sweep done and finishSweep copies the
 * ring into ready_. The atomic free_ flag passes ready_ between the threads: finishSweep clears it
 * after filling ready_, and TakeSweep sets it after copying ready_ out.
 */
#include "scope/software_feed.h"

#include <algorithm>
#include <limits>

namespace zorv {

void SoftwareScopeFeed::Publish(const SoftwareFeedSettings& settings) {
    published_.store(std::make_shared<const SoftwareFeedSettings>(settings), std::memory_order_release);
}

// The acquire load pairs with the release store in finishSweep, so a false flag means ready_ is
// fully written; storing true only after the copy keeps the thread from overwriting it early.
bool SoftwareScopeFeed::TakeSweep(SoftwareSweep& out) {
    if (free_.load(std::memory_order_acquire)) return false;
    out = ready_;
    free_.store(true, std::memory_order_release);
    return true;
}

bool SoftwareScopeFeed::OnStart(AcquisitionContext&) {
    s_ = published_.load(std::memory_order_acquire);
    if (!s_) s_ = std::make_shared<const SoftwareFeedSettings>();
    mode_ = s_->format.mode;
    frames_ = std::make_unique<FrameStream>(mode_);
    channels_ = std::make_unique<ChannelLayout>(s_->positions, mode_);
    paused_ = false;
    restart();
    return true;
}

void SoftwareScopeFeed::restart() {
    const SoftwareFeedSettings& s = *s_;
    // 128 channels run at the reduced rate too: half a ring of points per sweep.
    const bool reduced = s.format.reducedRate || s.format.mode == ChannelMode::Channels128;
    length_ = reduced ? kSweepPoints / 2 : kSweepPoints;
    perDivision_ = length_ / 10;
    // Frames per point: sweeprate 1 to 3 keep every frame, 4 alternates 2 and 3 (see alternate_),
    // any other rate uses that many frames, and 0 or below counts as 1; sweeprate 6 folds six
    // frames into each point.
    decimation_ = s.sweeprate >= 1 && s.sweeprate <= 3 ? 1 : s.sweeprate == 4 ? 2 : std::max(s.sweeprate, 1);
    alternate_ = s.sweeprate == 4;
    taken_ = 0;
    next_ = count_ = pretrigger_ = 0;
    triggered_ = sweepDone_ = false;
    history_.fill(0x7FFF);
    min_.fill(std::numeric_limits<std::int32_t>::max());
    max_.fill(std::numeric_limits<std::int32_t>::min());
    sum_.fill(0);
    // Points not yet written show as the slot's midline, not as stale data.
    for (int slot = 0; slot < kScopeSlots; ++slot)
        ring_.points[static_cast<std::size_t>(slot)].fill(PointFor(32768, s.kind, slot, s.layout.placement));
}

void SoftwareScopeFeed::OnBlock(const std::uint8_t* block, std::uint32_t packets, AcquisitionContext& ctx) {
    if (auto now = published_.load(std::memory_order_acquire); now && now != s_) {
        // Only these four fields start a new sweep; a new threshold, slot or layout applies from
        // the next frame of the current one.
        const bool restartNeeded = now->sweeprate != s_->sweeprate || now->autoTrigger != s_->autoTrigger ||
                                   now->format.mode != s_->format.mode || now->trigPoint != s_->trigPoint;
        s_ = std::move(now);
        if (s_->format.mode != mode_) {
            mode_ = s_->format.mode;
            frames_ = std::make_unique<FrameStream>(mode_);
        }
        channels_ = std::make_unique<ChannelLayout>(s_->positions, mode_);
        if (restartNeeded) restart();
    }
    if (!s_->enabled) return;

    // Behind with the stream: stop drawing until the backlog is small again, then begin
    // a fresh sweep, so the recording never waits for the display.
    const std::uint64_t backlog = ctx.BacklogBytes(), ring = ctx.RingBytes();
    // Pauses once the backlog reaches 70% of the ring: with a 1,000,000-byte ring, a backlog of
    // 700,000 gives 7,000,000 >= 7,000,000. Without the ring > 0 test, an empty ring would pause
    // on every block, since 0 >= 0.
    if (!paused_ && ring > 0 && backlog * 10 >= ring * 7) paused_ = true;
    if (paused_) {
        if (backlog > s_->resumeBacklogBytes) return;
        paused_ = false;
        // A resumed feed starts both the frame stream and the sweep over, so no sweep joins frames
        // from both sides of the skipped data.
        frames_->reset();
        restart();
    }
    // The display still draws the last sweep: nothing to build into.
    if (!free_.load(std::memory_order_acquire)) {
        // While the display holds the slot, each block discards the partial sweep, so the first
        // sweep after TakeSweep is built from fresh frames only.
        frames_->reset();
        restart();
        return;
    }
    frames_->feed(block, packets, [&](const std::uint8_t* words, std::ptrdiff_t, int) {
        if (sweepDone_) return;
        sample(words);
        if (sweepDone_) finishSweep(ctx);
    });
    if (sweepDone_) restart();
}

void SoftwareScopeFeed::sample(const std::uint8_t* words) {
    const SoftwareFeedSettings& s = *s_;
    const int channels = channels_->channelCount();
    for (int slot = 0; slot < kScopeSlots; ++slot) {
        const auto u = static_cast<std::size_t>(slot);
        const int c = s.slotChannels[u];
        if (!s.layout.shown[u] || c < 0 || c >= channels) continue;
        const std::int32_t v = channels_->sample(words, c);
        if (decimation_ == 1) {
            storePoint(slot, v);
            continue;
        }
        min_[u] = std::min(min_[u], v);
        max_[u] = std::max(max_[u], v);
        sum_[u] += v;
    }
    if (decimation_ == 1) {
        pointDone();
    } else if (++taken_ >= decimation_) {
        for (int slot = 0; slot < kScopeSlots; ++slot) {
            const auto u = static_cast<std::size_t>(slot);
            if (!s.layout.shown[u] || s.slotChannels[u] < 0 || s.slotChannels[u] >= channels) continue;
            std::int32_t v = static_cast<std::int32_t>(sum_[u] / decimation_);
            if (s.displayMode[u] == 1) {
                // Peak detect alternates the extremes so both edges of a spike show.
                const auto k = emitted_ % 8;
                // Over eight points this picks max, min, max, min, min, max, min, max. restart
                // never clears emitted_, so the pattern carries on across sweeps.
                v = k == 1 || k == 3 || k == 4 || k == 6 ? min_[u] : max_[u];
            }
            storePoint(slot, v);
        }
        min_.fill(std::numeric_limits<std::int32_t>::max());
        max_.fill(std::numeric_limits<std::int32_t>::min());
        sum_.fill(0);
        taken_ = 0;
        ++emitted_;
        if (alternate_) decimation_ = decimation_ == 2 ? 3 : 2;
        pointDone();
    }
    if (sweepDone_) return;

    // Software trigger, armed once the points before the trigger point are there.
    const int trigCh = s.triggerChannel;
    // The trigger is tested on every frame, decimated or not, but only after pretrigger_ reaches
    // trigPoint divisions: with trigPoint 5 and 96 points per division, that is 480 points.
    if (s.autoTrigger || triggered_ || trigCh < 0 || trigCh >= channels ||
        pretrigger_ < s.trigPoint * perDivision_)
        return;
    const int r = channels_->sample(words, trigCh);
    const bool rising = s.trigSlope != -1;
    // The trigger fires on a crossing: the sample reaches the threshold while the three previous
    // samples all lay on the other side. Any trigSlope other than -1 counts as rising.
    const bool fire = rising ? r >= s.threshold && std::all_of(history_.begin(), history_.end(), [&](int h) { return h < s.threshold; })
                             : r <= s.threshold && std::all_of(history_.begin(), history_.end(), [&](int h) { return h > s.threshold; });
    if (fire) {
        triggered_ = true;
        triggerIndex_ = (next_ + length_ - 1) % length_;  // the last point written
    } else {
        history_ = {history_[1], history_[2], r};
    }
}

void SoftwareScopeFeed::storePoint(int slot, std::int32_t value) {
    // The value is clamped to 16 bits and shifted to offset binary: -32768 becomes 0, 0 becomes
    // 32768 (the midline restart fills with), and 32767 becomes 65535.
    const std::uint32_t offsetBinary = static_cast<std::uint32_t>(std::clamp(value, -32768, 32767) + 32768);
    ring_.points[static_cast<std::size_t>(slot)][static_cast<std::size_t>(next_)] =
        PointFor(offsetBinary, s_->kind, slot, s_->layout.placement);
}

void SoftwareScopeFeed::pointDone() {
    next_ = (next_ + 1) % length_;
    ++count_;
    const int tp = s_->trigPoint;
    if (pretrigger_ < tp * perDivision_ || triggered_) ++pretrigger_;
    // Free-running sweeps end after one full ring. Triggered sweeps end when pretrigger_ reaches
    // length_ - 1: with length 960 and trigPoint 5, pretrigger_ holds at 480 until the trigger,
    // and 479 more points then finish the sweep.
    if (s_->autoTrigger ? count_ >= length_ : triggered_ && pretrigger_ >= length_ - 1) sweepDone_ = true;
}

void SoftwareScopeFeed::finishSweep(AcquisitionContext& ctx) {
    if (!free_.load(std::memory_order_acquire)) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const SoftwareFeedSettings& s = *s_;
    const bool reduced = s.format.reducedRate || s.format.mode == ChannelMode::Channels128;
    Zoom zoom = RecordingZoom(s.sweeprate, reduced);
    if (s.autoTrigger) {
        zoom.offset = 0;  // a free-running sweep starts at the ring's start
    } else {
        // The oldest point begins the ring; the shown part is moved so that the trigger
        // lands at the trigger point whatever the zoom.
        const int shown = kSweepPoints >> zoom.shift;
        const int tp = s.trigPoint;
        // Worked example: length 960, 96 per division, trigPoint 5, triggerIndex_ 100, and shift
        // 0, so shown is 960. That gives (480 + 100 + 480 - 480) % 960 = 580, which puts the
        // trigger 480 points, half the shown width, past the start.
        zoom.offset = (perDivision_ * (10 - tp) + triggerIndex_ + tp * perDivision_ - tp * shown / 10) % length_;
    }
    ready_.ring = ring_;
    ready_.ring.length = length_;
    ready_.ring.zoomOffset = zoom.offset;
    ready_.ring.written = kSweepPoints - 1;
    ready_.ring.drawn = -1;
    ready_.zoom = zoom;
    // The release store follows every write to ready_, so TakeSweep never copies a half-filled
    // sweep, and the notice is posted only after it.
    free_.store(false, std::memory_order_release);
    handed_.fetch_add(1, std::memory_order_relaxed);
    ctx.sink().Post(kSweepReadyCode);
}

}  // namespace zorv
