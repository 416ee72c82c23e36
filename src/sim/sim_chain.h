#pragma once
// The unit's per-channel signal chain, as its DSPs run it on every sample: the channel's
// gain, the filter the host loaded (three second-order sections and an overall gain, in
// single precision exactly as they came over the wire), the mains notch, the DC block and
// the converter's 16-bit range. Device code: it knows the coefficients only as the words
// carried them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorv::sim {

inline constexpr int kMaxChannels = 128;

// Filter types as the filter word selects them.
enum class FilterType : std::uint8_t { Direct = 0, DirectNotch = 1, Highpass = 2, Lowpass = 3, LowpassNotch = 4, Custom = 5 };

// One channel's filter as the unit holds it. Section j (0..2) has the coefficients
// c[4j] = -p(zeros), c[4j+1] = s(zeros), c[4j+2] = p(poles), c[4j+3] = -s(poles), with p
// and s the product and sum of its two roots, so the section is
// (1 - s(zeros) z^-1 + p(zeros) z^-2) / (1 - s(poles) z^-1 + p(poles) z^-2).
struct ChannelFilter {
    FilterType type = FilterType::Highpass;
    bool dcBlock = true;
    std::array<float, 12> c{};
    float gain = 1.0f;
    bool operator==(const ChannelFilter&) const = default;
};

// What a channel runs before the host programs it: the default highpass setup (the 300 to
// 7000 Hz Butterworth band of the host's default design at 48 kHz, as single-precision
// values), with the DC block on.
ChannelFilter StartFilter();

// True for the types that run the loaded sections (and the -4 of the DSP).
inline bool Filtered(FilterType t) { return t == FilterType::Highpass || t == FilterType::Lowpass || t == FilterType::LowpassNotch || t == FilterType::Custom; }
inline bool Notched(FilterType t) { return t == FilterType::DirectNotch || t == FilterType::LowpassNotch; }

// The corner of the DC block, a one-pole highpass after the filter.
inline constexpr double kDcBlockHz = 1.0;
// The mains notch: a second-order notch this wide (-3 dB) at 50 or 60 Hz.
inline constexpr double kNotchWidthHz = 5.0;

// Many channels through their own chains, one sample (all channels) at a time. The state
// of each stage is kept channel-contiguous, so a sample runs as a few loops over the
// channels that the compiler turns into vector code; channels that skip a stage run it as
// an identity. One thread at a time.
class SignalChain {
public:
    SignalChain() = default;

    // Takes new settings; the filter state carries on. inputScale: converter units per
    // microvolt at the amplifier input (gain and converter range); filterScale: what the
    // DSP multiplies a filtered channel by after the design's own gain.
    void configure(int channels, double sampleRate, const std::array<ChannelFilter, kMaxChannels>& filters,
                   const std::array<float, kMaxChannels>& inputScale, int notchHz, float filterScale);
    // in: the amplifier input of each channel in microvolts; out: converter units before
    // rounding, not yet limited to 16 bits.
    void process(const float* in, float* out);
    // Clears the state of channels a bad or unstable filter drove out of range; a DSP
    // saturates instead of running on with infinities.
    void recover();

private:
    static constexpr std::size_t kN = kMaxChannels;
    using Lane = std::array<float, kN>;
    std::size_t channels_ = 0;
    Lane inScale_{}, outScale_{}, dcOn_{};
    std::array<Lane, 3> b1_{}, b2_{}, a1_{}, a2_{}, z1_{}, z2_{};
    Lane dcIn_{}, dcOut_{}, work_{};
    float dcPole_ = 1.0f;

    // The notch runs in double precision on the few channels that ask for it: its poles sit
    // too close to the unit circle for single precision.
    std::vector<std::size_t> notched_;
    std::array<double, kN> notchZ1_{}, notchZ2_{};
    double nb0_ = 1, nb1_ = 0, nb2_ = 1, na1_ = 0, na2_ = 0;
    int notchHz_ = 0;
    double rate_ = 0;
};

// Rounds chain outputs to the converter's whole units within its 16-bit range.
void ToConverter(float* values, std::size_t n);

// Routing of the amplifier inputs: channels marked in `routed` take the sum of their terms
// (none: nothing connected, 0 V) instead of their own electrode.
struct InputTerm {
    int channel = 0;
    int electrode = 0;
    float weight = 1.0f;
};
struct InputRouting {
    std::array<bool, kMaxChannels> routed{};
    std::vector<InputTerm> terms;
    bool any() const {
        for (bool r : routed)
            if (r) return true;
        return false;
    }
};

}  // namespace zorv::sim
