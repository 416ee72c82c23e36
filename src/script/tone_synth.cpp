/*
 * Generates tone samples through a three-phase state machine. Play starts a tone at once when
 * idle, or queues it and fades out the one that sounds. Render walks Idle, Sounding and FadingOut
 * sample by sample, shaping each waveform sample with the rise/fall envelope and the fade, and
 * starts the queued tone when the fade or the tone ends. The 16-bit Render fills a float block
 * through the float Render and scales it.
 */
#include "script/tone_synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace zorv::script {

namespace {

// The correction that takes a square's jump from one sample to the next and spreads it
// over the two samples beside it: without it every edge lands on a whole sample and the
// high harmonics fold back as tones of their own.
double edgeCorrection(double t, double dt) {
    // t is the position in the cycle and dt one sample's share of it. In the sample after the jump
    // the result goes from -1 at t = 0 to 0 at t = dt. In the sample before it the result goes
    // from 0 at t = 1 - dt to 1 at t = 1.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

}  // namespace

// At 48000 Hz the 5 ms ramp is 240 samples; it is kept at 1 sample or more so the envelope never
// divides by zero.
ToneSynth::ToneSynth(int sampleRate, std::uint32_t noiseSeed)
    : rate_(std::max(sampleRate, 1000)),
      ramp_(std::max<std::int64_t>(1, std::llround(kRampMs * rate_ / 1000.0))),
      // xorshift stays at zero from zero.
      seed_(noiseSeed ? noiseSeed : 1u) {}

bool ToneSynth::Playable(const ToneSettings& tone) const {
    if (tone.waveform == Waveform::Noise) return true;
    return std::isfinite(tone.frequency) && tone.frequency > 0.0 && tone.frequency < rate_ / 2.0;
}

std::int64_t ToneSynth::DurationSamples(int durationMs) const {
    if (durationMs <= 0) return 0;
    return std::llround(static_cast<double>(durationMs) * rate_ / 1000.0);
}

void ToneSynth::Play(const ToneSettings& tone) {
    if (!Playable(tone)) {
        Stop();
        return;
    }
    if (phase_ == Phase::Idle) {
        begin(tone);
        return;
    }
    // The old tone fades first; the new one starts from silence once it has.
    waiting_ = true;
    next_ = tone;
    // A tone that is already fading keeps its fade; only the tone queued after it is replaced.
    if (phase_ == Phase::Sounding) {
        phase_ = Phase::FadingOut;
        fadeAt_ = 0;
    }
}

void ToneSynth::Stop() {
    waiting_ = false;
    if (phase_ == Phase::Sounding) {
        phase_ = Phase::FadingOut;
        fadeAt_ = 0;
    }
}

void ToneSynth::begin(const ToneSettings& tone) {
    tone_ = tone;
    waiting_ = false;
    cycle_ = 0.0;
    step_ = tone.waveform == Waveform::Noise ? 0.0 : tone.frequency / rate_;
    at_ = 0;
    noise_ = seed_;
    length_ = tone.loop ? 0 : DurationSamples(tone.durationMs);
    // A non-looping tone of 0 ms or less never sounds.
    phase_ = !tone.loop && length_ <= 0 ? Phase::Idle : Phase::Sounding;
}

float ToneSynth::nextNoise() {
    noise_ ^= noise_ << 13;
    noise_ ^= noise_ >> 17;
    noise_ ^= noise_ << 5;
    // Dividing the 32-bit state by 2^31 and taking away 1 spreads it over -1 up to just below 1.
    return static_cast<float>(static_cast<double>(noise_) / 2147483648.0 - 1.0);
}

float ToneSynth::waveSample() {
    double v = 0.0;
    switch (tone_.waveform) {
    case Waveform::Sine: v = std::sin(2.0 * std::numbers::pi * cycle_); break;
    case Waveform::Square: {
        // half is the cycle shifted by half a period, so the second correction smooths the falling
        // edge at 0.5 as the first smooths the rising edge at 0.
        const double half = cycle_ + 0.5 >= 1.0 ? cycle_ - 0.5 : cycle_ + 0.5;
        v = (cycle_ < 0.5 ? 1.0 : -1.0) + edgeCorrection(cycle_, step_) - edgeCorrection(half, step_);
        break;
    }
    case Waveform::Noise: return nextNoise();
    }
    cycle_ += step_;
    if (cycle_ >= 1.0) cycle_ -= 1.0;
    return static_cast<float>(v);
}

void ToneSynth::Render(std::span<float> out) {
    for (float& s : out) {
        if (phase_ == Phase::Idle) {
            s = 0.0f;
            continue;
        }
        double env = 1.0;
        if (tone_.loop) {
            env = std::min(1.0, static_cast<double>(at_) / static_cast<double>(ramp_));
        } else {
            // A tone shorter than two ramps rises for its first half and falls for the rest.
            const std::int64_t r = std::min(ramp_, length_ / 2);
            if (r > 0) {
                const auto edge = std::min(at_, length_ - 1 - at_);
                env = std::min(1.0, static_cast<double>(edge) / static_cast<double>(r));
            }
        }
        // The fade scales whatever envelope the tone has and reaches 0 after ramp_ samples.
        if (phase_ == Phase::FadingOut)
            env *= 1.0 - static_cast<double>(fadeAt_) / static_cast<double>(ramp_);
        s = static_cast<float>(kLevel * env * waveSample());

        ++at_;
        // Until the fade is done, the else branch still ends a non-looping tone that runs out
        // first and then starts the waiting one.
        if (phase_ == Phase::FadingOut && ++fadeAt_ >= ramp_) {
            if (waiting_)
                begin(next_);
            else
                phase_ = Phase::Idle;
        } else if (!tone_.loop && at_ >= length_) {
            phase_ = Phase::Idle;
            if (waiting_) begin(next_);
        }
    }
}

void ToneSynth::Render(std::span<std::int16_t> out) {
    std::array<float, 256> block{};
    while (!out.empty()) {
        const std::size_t n = std::min(out.size(), block.size());
        Render(std::span<float>(block.data(), n));
        for (std::size_t i = 0; i < n; ++i) {
            // Clamping before scaling keeps a sample from wrapping round the 16-bit range; the
            // kLevel peak of 0.5 comes out as 16384.
            const float v = std::clamp(block[i], -1.0f, 1.0f) * 32767.0f;
            out[i] = static_cast<std::int16_t>(std::lround(v));
        }
        out = out.subspan(n);
    }
}

}  // namespace zorv::script
