/*
 * Turns the raw packet stream into stimulus-locked sweeps of one channel. OnBlock runs on the
 * listener's thread. It pushes every sample into a ring history and tests the trigger once per
 * packet. On a trigger it seeds the sweep buffer with the newest history samples, then fills the
 * rest from later samples. A finished sweep sets the pending flag and posts WM_EP_CAPTURED. The
 * main thread then calls Take, which copies the sweep out and clears the flag so a later trigger
 * can start the next one. The constructor clamps the configuration once, and it stays fixed
 * afterwards.
 */
#include "ep/ep_capture.h"

#include "acquisition/stream_listener.h"
#include "packets/raw_packet.h"
#include "settings/system_setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zorv {

// The sweep length comes from the waveform period through EpSweepSamples and is at least 1. The
// pretrigger, converted from ms to samples, is kept below the sweep length: a 100-sample sweep
// cuts a 150-sample pretrigger to 99.
EpCaptureConfig EpCaptureConfig::From(const SystemSetup& s, int channelWord) {
    EpCaptureConfig c;
    c.frameWord = std::clamp(channelWord, 0, kWordsPerFrame - 1);
    c.samples = std::max(1, EpSweepSamples(s.waveform_period));
    c.pretrigSamples = std::clamp(s.pretrig_period * kEpSamplesPerMs, 0, c.samples - 1);
    // Only the value 1 selects the marker or the set level; any other fieldtrig or extin_edge
    // picks the input line or the clear level.
    c.onStimulator = s.fieldtrig == 1;
    c.inputLine = s.extin_bit;
    c.inputHigh = s.extin_edge == 1;
    // Keeps the positions read in OnBlock at indexes 0..7.
    c.colour = std::clamp<int>(s.serialColour, 0, 3);
    return c;
}

// The clamps are repeated here because a config need not come from From: sweep_ holds
// kEpMaxSamples, and frameWord bounds the byte offset read from each packet.
EpCapture::EpCapture(const EpCaptureConfig& config) : cfg_([&] {
    // Whatever the caller passed, the buffers hold it.
    EpCaptureConfig c = config;
    c.samples = std::clamp(c.samples, 1, kEpMaxSamples);
    c.pretrigSamples = std::clamp(c.pretrigSamples, 0, c.samples - 1);
    c.frameWord = std::clamp(c.frameWord, 0, kWordsPerFrame - 1);
    // The negated test also replaces NaN; the trigger time is divided by this value.
    if (!(c.samplesPerMs > 0)) c.samplesPerMs = kEpSamplesPerMs;
    return c;
}()) {
    history_.fill(128);  // 0 V before the stream began
}

void EpCapture::OnBlock(const std::uint8_t* block, std::uint32_t packets, AcquisitionContext& ctx) {
    const AcquisitionStatus& st = ctx.status();
    // Read once per block, so every trigger inside the block records the same position.
    x_ = st.positions[static_cast<std::size_t>(2 * cfg_.colour)].load(std::memory_order_relaxed);
    y_ = st.positions[static_cast<std::size_t>(2 * cfg_.colour + 1)].load(std::memory_order_relaxed);
    // With a line outside 1..16 lineOk is false and no line trigger fires; the shift then falls
    // back to bit 0 only to stay defined.
    const bool lineOk = cfg_.inputLine >= 1 && cfg_.inputLine <= 16;
    const auto lineBit = static_cast<std::uint32_t>(1u << (lineOk ? cfg_.inputLine - 1 : 0));
    // The channel appears three times per packet, 128 bytes apart, at byte 32 + 2*frameWord of
    // each. For example, frameWord 5 reads the high bytes 43, 171 and 299.
    const std::size_t wordAt = 32 + 2 * static_cast<std::size_t>(cfg_.frameWord);
    for (std::uint32_t p = 0; p < packets; ++p) {
        const std::uint8_t* pk = block + static_cast<std::size_t>(p) * kRawPacketBytes;
        bool trigger;
        if (cfg_.onStimulator) {
            // The trigger is a level, not an edge: one test per packet applies to all three of its
            // samples. It can fire again as soon as the previous sweep has been taken.
            trigger = (pk[418] | pk[419]) != 0;
        } else {
            // Bytes 8 and 9 form the little-endian word of the input lines.
            const bool set = (pk[8] | (pk[9] << 8)) & lineBit;
            trigger = lineOk && set == cfg_.inputHigh;
        }
        for (int j = 0; j < 3; ++j) {
            // The upper byte of the little-endian word, as offset binary.
            const auto b = static_cast<std::uint8_t>(pk[wordAt + 128 * static_cast<std::size_t>(j) + 1] ^ 0x80);
            history_[static_cast<std::size_t>(head_)] = b;
            // The ring wraps at kHistory, so head_ always indexes a valid slot.
            head_ = (head_ + 1) % kHistory;
            if (capturing_) {
                sweep_[static_cast<std::size_t>(filled_++)] = b;
                if (filled_ >= cfg_.samples) {
                    capturing_ = false;
                    pending_.store(true, std::memory_order_release);
                    ctx.sink().Post(WM_EP_CAPTURED);
                }
            } else if (trigger && !pending_.load(std::memory_order_acquire)) {
                // The newest pre-trigger samples, this one last, start the sweep.
                const int pre = std::max(1, cfg_.pretrigSamples);
                // The sample just stored sits at head_-1, so this copies head_-pre .. head_-1;
                // adding kHistory keeps the modulus non-negative. For example, head_ 5 and pre 3
                // copy slots 2, 3 and 4. A pretrigger of 0 still keeps the triggering sample.
                for (int k = 0; k < pre; ++k)
                    sweep_[static_cast<std::size_t>(k)] =
                        history_[static_cast<std::size_t>((head_ - pre + k + kHistory) % kHistory)];
                filled_ = pre;
                // The trigger's sample index since the stream began, divided into ms. For example,
                // samplesSeen_ 96000, p 2, j 1 gives 96007 / 48 = 2000.15, rounded to 2000. The
                // value is capped at the 32-bit maximum.
                const double ms = static_cast<double>(samplesSeen_ + 3 * p + static_cast<unsigned>(j)) / cfg_.samplesPerMs;
                timeMs_ = static_cast<std::uint32_t>(std::min(std::llround(ms), 4294967295LL));
                sweepX_ = x_;
                sweepY_ = y_;
                // A one-sample sweep is complete at the trigger itself.
                if (filled_ >= cfg_.samples) {
                    pending_.store(true, std::memory_order_release);
                    ctx.sink().Post(WM_EP_CAPTURED);
                } else {
                    capturing_ = true;
                }
            }
        }
    }
    // Advanced only after the loop, which is why the loop adds 3*p + j itself.
    samplesSeen_ += 3ull * packets;
}

bool EpCapture::Take(EpSweep& out) {
    // The acquire pairs with the capture's release, so the sweep bytes written before the flag are
    // visible here.
    if (!pending_.load(std::memory_order_acquire)) return false;
    out.bytes.assign(sweep_.begin(), sweep_.begin() + cfg_.samples);
    out.timeMs = timeMs_;
    out.x = sweepX_;
    out.y = sweepY_;
    // The release lets the capture refill sweep_ only after the copy above is done.
    pending_.store(false, std::memory_order_release);
    return true;
}

}  // namespace zorv
