#pragma once
// Classic IIR filter design (Butterworth, Chebyshev type I, Bessel) by analog prototype,
// frequency transformation and the bilinear transform with pre-warped corners, and a
// per-sample cascade that runs a design with double-precision state.
//
// Conventions (checked against reference designs kept with the tests):
// - Bessel poles are phase-normalised: the phase response reaches half its final value
//   at the corner, so the asymptotes match a Butterworth design of the same order.
// - Chebyshev designs of even order peak at unit gain in the passband, so their gain at
//   the passband reference (DC for lowpass) is -ripple dB.
// - `gain` is the factor k of H(z) = k * prod(1 - z_i/z) / prod(1 - p_i/z); it gives unit
//   gain at DC (lowpass, bandstop), at Nyquist (highpass) and at the geometric centre of
//   the pass band (bandpass), apart from the Chebyshev rule above.
//
// All functions are pure and may be called from any thread.

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace zorv {

// The request as the settings store it. response: 0 lowpass, 1 highpass, 2 bandpass,
// 3 bandstop; kind: 0 Butterworth, 1 Chebyshev, 2 Bessel. freq2 is used by bandpass and
// bandstop only, rippleDb by Chebyshev only. Order counts prototype poles: a bandpass or
// bandstop design of order n has 2n poles.
struct FilterDesignRequest {
    int response = 0;  // 0 lowpass, 1 highpass, 2 bandpass, 3 bandstop
    int kind = 0;      // 0 Butterworth, 1 Chebyshev, 2 Bessel
    double freq1 = 0;
    double freq2 = 0;
    double rippleDb = 0;
    double sampleRate = 0;
    int order = 0;
    bool operator==(const FilterDesignRequest&) const = default;
};

enum class FilterResponse { Lowpass = 0, Highpass = 1, Bandpass = 2, Bandstop = 3 };

// The order every design of the program uses: six poles either way, so 3 for the band
// responses (which double it) and 6 for lowpass and highpass.
inline int DesignOrderFor(int response) { return (response == 2 || response == 3) ? 3 : 6; }
// A design of the program's kind: the order follows the response.
inline FilterDesignRequest ProgramDesignRequest(int response, int kind, double freq1, double freq2, double rippleDb,
                                                double sampleRate) {
    return {response, kind, freq1, freq2, rippleDb, sampleRate, DesignOrderFor(response)};
}
enum class FilterKind { Butterworth = 0, Chebyshev = 1, Bessel = 2 };

// Highest prototype order the designer accepts.
inline constexpr int kMaxFilterOrder = 10;

// Z-plane zeros and poles (equal in number; complex ones come as exact conjugate pairs,
// the member with positive imaginary part first) and the overall gain.
struct FilterDesign {
    std::vector<std::complex<double>> zeros;
    std::vector<std::complex<double>> poles;
    double gain = 1.0;
};

// Brings a request into the designer's domain instead of letting it build an unstable or
// non-finite filter: corners into [1 Hz, fs/2 - 1 Hz] (at least 0.1 % of fs from DC and
// Nyquist for very low rates), reversed band corners swapped, equal ones moved 1 Hz
// apart, ripple into [0.01, 100] dB, order into [1, kMaxFilterOrder], unknown response or
// kind to lowpass / Butterworth, a non-positive or non-finite rate to 48000 Hz.
FilterDesignRequest normalisedRequest(const FilterDesignRequest& request);

// Designs the filter for normalisedRequest(request).
FilterDesign designIirFilter(const FilterDesignRequest& request);

// |H| of a design at frequency f (Hz) for sample rate fs.
double magnitudeAt(const FilterDesign& design, double frequencyHz, double sampleRate);

// One design run sample by sample: second-order sections in transposed direct form II,
// coefficients and state in double precision. Owned by one thread at a time.
class IirFilter {
public:
    IirFilter() = default;
    explicit IirFilter(const FilterDesign& design);

    double process(double x) {
        for (auto& s : sections_) {
            const double y = s.b0 * x + s.z1;
            s.z1 = s.b1 * x - s.a1 * y + s.z2;
            s.z2 = s.b2 * x - s.a2 * y;
            x = y;
        }
        return x;
    }
    void reset();

    struct Section {
        double b0, b1, b2, a1, a2;  // a0 = 1
        double z1 = 0, z2 = 0;
    };
    const std::vector<Section>& sections() const { return sections_; }

private:
    std::vector<Section> sections_;
};

// Many channels through the same design, one frame (one sample per channel) at a time.
// The state is kept channel-contiguous per section so a frame runs as a few vector loops.
// Owned by one thread at a time.
class IirFilterBank {
public:
    IirFilterBank(const FilterDesign& design, std::size_t channels);

    std::size_t channels() const { return channels_; }
    // in and out hold channels() values; they may be the same array.
    void process(const double* in, double* out);
    void reset();

private:
    std::vector<IirFilter::Section> sections_;  // coefficients only
    std::vector<double> z1_, z2_;               // sections x channels
    std::size_t channels_;
};

}  // namespace zorv
