#include "sim/sim_chain.h"

#include "dsp/vector_clones.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace zorv::sim {

ChannelFilter StartFilter() {
    // The DSP firmware's power-on set, as IEEE single-precision bit patterns: the host's
    // default design (Butterworth bandpass 300..7000 Hz, six poles, at 48 kHz) in its
    // section order, so a fresh unit streams what a unit set up with the defaults does.
    static constexpr std::array<std::uint32_t, 12> kBits = {
        0xBF800000, 0xC0000000, 0x3EEC5D5D, 0xBF67F4AD,  // zeros -1, -1; poles 0.453 +- 0.506j
        0x3F800000, 0x00000000, 0x3F769253, 0xBFFB15C3,  // zeros -1, +1; poles 0.981 +- 0.035j
        0xBF800000, 0x40000000, 0x3EB916BA, 0xBFAAEDE1,  // zeros +1, +1; poles 0.377, 0.958
    };
    ChannelFilter f;
    for (std::size_t i = 0; i < kBits.size(); ++i) f.c[i] = std::bit_cast<float>(kBits[i]);
    f.gain = std::bit_cast<float>(std::uint32_t{0x3D2A485C});
    return f;
}

void SignalChain::configure(int channels, double sampleRate, const std::array<ChannelFilter, kMaxChannels>& filters,
                            const std::array<float, kMaxChannels>& inputScale, int notchHz, float filterScale) {
    channels_ = static_cast<std::size_t>(std::clamp(channels, 0, kMaxChannels));
    if (sampleRate != rate_ || notchHz != notchHz_) {
        rate_ = sampleRate;
        notchHz_ = notchHz;
        constexpr double kTwoPi = 2 * std::numbers::pi;
        dcPole_ = static_cast<float>(std::exp(-kTwoPi * kDcBlockHz / sampleRate));
        const double w = kTwoPi * notchHz / sampleRate, cw = std::cos(w);
        const double r = 1 - std::numbers::pi * kNotchWidthHz / sampleRate;
        // Unit gain at DC, and so (to within the width) everywhere away from the notch.
        const double g = (1 - 2 * r * cw + r * r) / (2 - 2 * cw);
        nb0_ = g;
        nb1_ = -2 * cw * g;
        nb2_ = g;
        na1_ = -2 * r * cw;
        na2_ = r * r;
    }
    notched_.clear();
    for (std::size_t c = 0; c < kN; ++c) {
        const ChannelFilter& f = filters[c];
        const bool filtered = Filtered(f.type);
        inScale_[c] = inputScale[c];
        for (std::size_t j = 0; j < 3; ++j) {
            // Channels that do not filter run the sections as identities.
            b1_[j][c] = filtered ? -f.c[4 * j + 1] : 0.0f;
            b2_[j][c] = filtered ? -f.c[4 * j] : 0.0f;
            a1_[j][c] = filtered ? f.c[4 * j + 3] : 0.0f;
            a2_[j][c] = filtered ? f.c[4 * j + 2] : 0.0f;
        }
        outScale_[c] = filtered ? filterScale * f.gain : 1.0f;
        dcOn_[c] = f.dcBlock ? 1.0f : 0.0f;
        if (Notched(f.type) && c < channels_) notched_.push_back(c);
    }
}

// Stage by stage over all channels, each stage one loop over contiguous values.
ZORV_AVX512_CLONES
void SignalChain::process(const float* in, float* out) {
    const std::size_t n = channels_;
    float* __restrict x = work_.data();
    const float* __restrict scale = inScale_.data();
    for (std::size_t c = 0; c < n; ++c) x[c] = in[c] * scale[c];
    for (std::size_t c : notched_) {
        const double v = x[c];
        const double y = nb0_ * v + notchZ1_[c];
        notchZ1_[c] = nb1_ * v - na1_ * y + notchZ2_[c];
        notchZ2_[c] = nb2_ * v - na2_ * y;
        x[c] = static_cast<float>(y);
    }
    for (std::size_t j = 0; j < 3; ++j) {
        const float* __restrict b1 = b1_[j].data();
        const float* __restrict b2 = b2_[j].data();
        const float* __restrict a1 = a1_[j].data();
        const float* __restrict a2 = a2_[j].data();
        float* __restrict z1 = z1_[j].data();
        float* __restrict z2 = z2_[j].data();
        for (std::size_t c = 0; c < n; ++c) {
            const float v = x[c];
            const float y = v + z1[c];
            z1[c] = b1[c] * v - a1[c] * y + z2[c];
            z2[c] = b2[c] * v - a2[c] * y;
            x[c] = y;
        }
    }
    const float pole = dcPole_;
    const float* __restrict g = outScale_.data();
    const float* __restrict on = dcOn_.data();
    float* __restrict dcIn = dcIn_.data();
    float* __restrict dcOut = dcOut_.data();
    float* __restrict o = out;
    for (std::size_t c = 0; c < n; ++c) {
        const float y = x[c] * g[c];
        const float v = y - on[c] * (dcIn[c] - pole * dcOut[c]);
        dcIn[c] = y;
        dcOut[c] = v;
        o[c] = v;
    }
}

ZORV_AVX2_CLONES
void ToConverter(float* values, std::size_t n) {
    // Adding and taking away 1.5 * 2^23 rounds to the nearest whole number (ties to even)
    // in the vector registers, as the converter's last bit does.
    constexpr float kRound = 12582912.0f;
    float* __restrict v = values;
    for (std::size_t c = 0; c < n; ++c) {
        float x = v[c];
        x = x > -32768.0f ? x : -32768.0f;  // also a value a broken filter made meaningless
        x = x < 32767.0f ? x : 32767.0f;
        v[c] = (x + kRound) - kRound;
    }
}

void SignalChain::recover() {
    auto bad = [](float v) { return !(std::abs(v) < 1e30f); };
    for (std::size_t c = 0; c < kN; ++c) {
        bool wild = bad(dcIn_[c]) || bad(dcOut_[c]) || !std::isfinite(notchZ1_[c]) || !std::isfinite(notchZ2_[c]);
        for (std::size_t j = 0; j < 3; ++j) wild = wild || bad(z1_[j][c]) || bad(z2_[j][c]);
        if (!wild) continue;
        for (std::size_t j = 0; j < 3; ++j) z1_[j][c] = z2_[j][c] = 0;
        dcIn_[c] = dcOut_[c] = 0;
        notchZ1_[c] = notchZ2_[c] = 0;
    }
}

}  // namespace zorv::sim
