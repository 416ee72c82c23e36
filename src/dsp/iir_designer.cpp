/*
 * Designs IIR filters and runs them. normalisedRequest clamps a request into range.
 * designIirFilter then builds an analog prototype in zero-pole-gain form, moves it to the
 * pre-warped corners with a frequency transformation, maps it to the z-plane by the bilinear
 * transform and tidies it into conjugate pairs. magnitudeAt evaluates such a design on the unit
 * circle. IirFilter pairs the roots into second-order sections and folds the gain into the first
 * numerator. IirFilterBank reuses those coefficients with state for many channels.
 */
#include "dsp/iir_designer.h"
#include "dsp/vector_clones.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zorv {
namespace {

using Complex = std::complex<double>;
using Roots = std::vector<Complex>;

// Zero-pole-gain form: H(s) = k * prod(s - z) / prod(s - p), and the same form in z after
// bilinear().
struct Zpk {
    Roots z, p;
    double k = 1.0;
};

// Multiplies term(r, arg) over all roots, so an empty list gives 1. With negated this is prod(-r),
// the polynomial's value at s = 0; with fromConstant it is prod(c - r).
Complex product(const Roots& roots, Complex (*term)(Complex, double), double arg) {
    Complex acc{1.0, 0.0};
    for (const auto& r : roots) acc *= term(r, arg);
    return acc;
}
Complex negated(Complex r, double) { return -r; }
Complex fromConstant(Complex r, double c) { return c - r; }

// Normalised analog prototypes: poles only, unit corner.
Zpk butterworthPrototype(int n) {
    Zpk out;
    // m takes the n values -n+1, -n+3 .. n-1, so the poles lie evenly on the left half of the unit
    // circle. For n = 2 they are -0.707 ± 0.707i, and prod(-p) = 1 leaves the DC gain at 1.
    for (int m = -n + 1; m < n; m += 2) out.p.push_back(-std::exp(Complex(0, std::numbers::pi * m / (2.0 * n))));
    return out;
}

Zpk chebyshevPrototype(int n, double rippleDb) {
    // For 1 dB ripple, eps = sqrt(10^0.1 - 1) ≈ 0.509; mu places the poles on an ellipse.
    const double eps = std::sqrt(std::pow(10.0, 0.1 * rippleDb) - 1.0);
    const double mu = std::asinh(1.0 / eps) / n;
    Zpk out;
    for (int m = -n + 1; m < n; m += 2) {
        const double theta = std::numbers::pi * m / (2.0 * n);
        out.p.push_back(-std::sinh(Complex(mu, theta)));
    }
    // k = prod(-p) gives unit DC gain. For even orders it is divided by sqrt(1 + eps²), so the
    // passband peak is 1 and DC sits at -ripple.
    out.k = product(out.p, negated, 0).real();
    if (n % 2 == 0) out.k /= std::sqrt(1.0 + eps * eps);
    return out;
}

// Roots of the reverse Bessel polynomial, scaled so the phase response is half way at
// the unit corner (the product of the poles' magnitudes is then 1).
Zpk besselPrototype(int n) {
    // theta_n(s) = sum a_k s^k, a_k = (2n-k)! / (2^(n-k) k! (n-k)!); a_n = 1.
    auto factorial = [](int m) {
        double v = 1.0;
        for (int i = 2; i <= m; ++i) v *= i;
        return v;
    };
    // For n = 2 the coefficients are a0 = 3, a1 = 3, a2 = 1, i.e. s² + 3s + 3.
    std::vector<double> a(static_cast<std::size_t>(n) + 1);
    for (int k = 0; k <= n; ++k)
        a[static_cast<std::size_t>(k)] =
            factorial(2 * n - k) / (std::ldexp(1.0, n - k) * factorial(k) * factorial(n - k));
    // Horner's scheme returns the value and fills deriv with the derivative in the same pass.
    auto eval = [&](Complex s, Complex& deriv) {
        Complex val = a.back();
        deriv = 0;
        for (int k = n - 1; k >= 0; --k) {
            deriv = deriv * s + val;
            val = val * s + a[static_cast<std::size_t>(k)];
        }
        return val;
    };
    // Aberth-Ehrlich iteration from points on a circle of the roots' mean radius.
    const double radius = std::pow(a[0], 1.0 / n);
    Roots r(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        r[static_cast<std::size_t>(i)] = std::polar(radius, std::numbers::pi * (i + 0.25) * 2.0 / n + 0.4);
    for (int iter = 0; iter < 500; ++iter) {
        double largestStep = 0;
        for (std::size_t i = 0; i < r.size(); ++i) {
            Complex d;
            const Complex v = eval(r[i], d);
            // An exact root is left in place instead of taking a step from a zero value.
            if (v == Complex{}) continue;
            const Complex ratio = v / d;
            Complex sum{};
            for (std::size_t j = 0; j < r.size(); ++j)
                if (j != i) sum += 1.0 / (r[i] - r[j]);
            // The Newton ratio is corrected by the sum over the other roots. This pushes the
            // estimates apart, so they converge to distinct roots.
            const Complex step = ratio / (1.0 - ratio * sum);
            r[i] -= step;
            // The step is measured relative to the root's size. The loop stops once every step is
            // below 1e-16, or after 500 passes.
            largestStep = std::max(largestStep, std::abs(step) / std::max(1.0, std::abs(r[i])));
        }
        if (largestStep < 1e-16) break;
    }
    // Scaling by a0^(-1/n) makes prod(-p) = 1. For n = 2 the roots -1.5 ± 0.866i of magnitude
    // sqrt(3) become unit magnitude, so k = 1 keeps unit DC gain.
    const double scale = std::pow(a[0], -1.0 / n);
    Zpk out;
    for (auto& root : r) out.p.push_back(root * scale);
    return out;
}

// Frequency transformations of the prototype, as s -> s/w (lowpass), w/s (highpass) and
// the usual band transformations around wo with bandwidth bw.
void toLowpass(Zpk& f, double w) {
    // degree is the excess of poles over zeros; k *= w^degree keeps the low-frequency gain
    // unchanged after scaling.
    const int degree = static_cast<int>(f.p.size() - f.z.size());
    for (auto& r : f.z) r *= w;
    for (auto& r : f.p) r *= w;
    f.k *= std::pow(w, degree);
}

void toHighpass(Zpk& f, double w) {
    const std::size_t degree = f.p.size() - f.z.size();
    // Before inverting, k is multiplied by prod(-z)/prod(-p), so the gain at infinity equals the
    // prototype's DC gain. Each excess pole adds a zero at the origin.
    f.k *= (product(f.z, negated, 0) / product(f.p, negated, 0)).real();
    for (auto& r : f.z) r = w / r;
    for (auto& r : f.p) r = w / r;
    f.z.insert(f.z.end(), degree, Complex{});
}

Roots splitBand(const Roots& in, double scale, bool invert, double wo) {
    Roots out;
    for (const auto& r : in) {
        // Each root yields the two roots base ± sqrt(base² - wo²), whose product is wo². For
        // bandstop the root is inverted first.
        const Complex base = invert ? scale / r : r * scale;
        const Complex root = std::sqrt(base * base - wo * wo);
        out.push_back(base + root);
        out.push_back(base - root);
    }
    return out;
}

void toBandpass(Zpk& f, double wo, double bw) {
    const std::size_t degree = f.p.size() - f.z.size();
    f.z = splitBand(f.z, bw / 2, false, wo);
    f.p = splitBand(f.p, bw / 2, false, wo);
    f.z.insert(f.z.end(), degree, Complex{});
    f.k *= std::pow(bw, static_cast<double>(degree));
}

void toBandstop(Zpk& f, double wo, double bw) {
    const std::size_t degree = f.p.size() - f.z.size();
    f.k *= (product(f.z, negated, 0) / product(f.p, negated, 0)).real();
    f.z = splitBand(f.z, bw / 2, true, wo);
    f.p = splitBand(f.p, bw / 2, true, wo);
    // Each excess pole adds a zero pair at ±j·wo, which places the notch at the band's geometric
    // centre.
    f.z.insert(f.z.end(), degree, Complex(0, wo));
    f.z.insert(f.z.end(), degree, Complex(0, -wo));
}

void bilinear(Zpk& f, double fs) {
    const double fs2 = 2 * fs;
    const std::size_t degree = f.p.size() - f.z.size();
    // The bilinear map s = 2fs (z - 1)/(z + 1) sends a root r to (2fs + r)/(2fs - r). The excess
    // zeros go to z = -1 (Nyquist), so a sixth-order lowpass gets 6 zeros there.
    f.k *= (product(f.z, fromConstant, fs2) / product(f.p, fromConstant, fs2)).real();
    for (auto& r : f.z) r = (fs2 + r) / (fs2 - r);
    for (auto& r : f.p) r = (fs2 + r) / (fs2 - r);
    f.z.insert(f.z.end(), degree, Complex(-1, 0));
}

// Makes real roots exactly real and conjugate partners exact conjugates, listed as pairs
// (positive imaginary part first) followed by the real roots.
Roots tidy(const Roots& in) {
    Roots upper, lower, real;
    for (auto r : in) {
        // A root is treated as real when its imaginary part is within 1e-12 of its magnitude (or
        // of 1, if larger).
        if (std::abs(r.imag()) <= 1e-12 * std::max(1.0, std::abs(r))) real.emplace_back(r.real(), 0.0);
        else (r.imag() > 0 ? upper : lower).push_back(r);
    }
    Roots out;
    for (const auto& u : upper) {
        out.push_back(u);
        out.push_back(std::conj(u));
        // Drop the computed partner nearest to the exact conjugate.
        auto best = std::min_element(lower.begin(), lower.end(), [&](Complex x, Complex y) {
            return std::abs(x - std::conj(u)) < std::abs(y - std::conj(u));
        });
        if (best != lower.end()) lower.erase(best);
    }
    // Unmatched lower roots cannot occur for real-coefficient designs; keep them paired
    // anyway so the count stays right.
    for (const auto& l : lower) {
        out.push_back(std::conj(l));
        out.push_back(l);
    }
    out.insert(out.end(), real.begin(), real.end());
    return out;
}

double clampFinite(double v, double lo, double hi, double fallback) {
    // A non-finite value takes the fallback; a finite one is clamped.
    if (!std::isfinite(v)) return fallback;
    return std::clamp(v, lo, hi);
}

}  // namespace

FilterDesignRequest normalisedRequest(const FilterDesignRequest& request) {
    FilterDesignRequest r = request;
    if (!std::isfinite(r.sampleRate) || r.sampleRate < 4) r.sampleRate = 48000;
    if (r.response < 0 || r.response > 3) r.response = 0;
    if (r.kind < 0 || r.kind > 2) r.kind = 0;
    r.order = std::clamp(r.order, 1, kMaxFilterOrder);
    r.rippleDb = clampFinite(r.rippleDb, 0.01, 100.0, 0.1);
    // At 48000 Hz this gives lo = 1 and hi = 23999; at 500 Hz it gives lo = 0.5 and hi = 249.5.
    const double lo = std::min(1.0, r.sampleRate * 0.001);
    const double hi = r.sampleRate / 2 - lo;
    r.freq1 = clampFinite(r.freq1, lo, hi, lo);
    if (r.response >= 2) {
        r.freq2 = clampFinite(r.freq2, lo, hi, hi);
        if (r.freq2 < r.freq1) std::swap(r.freq1, r.freq2);
        // A band narrower than lo is widened upward when there is room. For example, 1000/1000 Hz
        // becomes 1000/1001; otherwise freq1 moves down.
        if (r.freq2 - r.freq1 < lo) {
            if (r.freq1 + lo <= hi) r.freq2 = r.freq1 + lo;
            else r.freq1 = r.freq2 - lo;
        }
    }
    return r;
}

FilterDesign designIirFilter(const FilterDesignRequest& request) {
    const FilterDesignRequest r = normalisedRequest(request);
    Zpk f;
    switch (static_cast<FilterKind>(r.kind)) {
        case FilterKind::Butterworth: f = butterworthPrototype(r.order); break;
        case FilterKind::Chebyshev: f = chebyshevPrototype(r.order, r.rippleDb); break;
        case FilterKind::Bessel: f = besselPrototype(r.order); break;
    }
    const double fs = r.sampleRate;
    // Pre-warping with 2fs·tan(πf/fs) makes the analog corner land exactly on f after the bilinear
    // transform.
    auto warp = [fs](double hz) { return 2 * fs * std::tan(std::numbers::pi * hz / fs); };
    const double w1 = warp(r.freq1);
    switch (static_cast<FilterResponse>(r.response)) {
        case FilterResponse::Lowpass: toLowpass(f, w1); break;
        case FilterResponse::Highpass: toHighpass(f, w1); break;
        case FilterResponse::Bandpass:
        case FilterResponse::Bandstop: {
            const double w2 = warp(r.freq2);
            // The band transformations centre on the geometric mean of the warped corners, and w2
            // - w1 is the bandwidth.
            const double wo = std::sqrt(w1 * w2);
            if (r.response == 2) toBandpass(f, wo, w2 - w1);
            else toBandstop(f, wo, w2 - w1);
            break;
        }
    }
    bilinear(f, fs);
    return FilterDesign{tidy(f.z), tidy(f.p), f.k};
}

double magnitudeAt(const FilterDesign& design, double frequencyHz, double sampleRate) {
    // This computes k·prod(z - zi)/prod(z - pi) at z = e^(jω), which equals the k·prod(1 - zi/z)
    // form times a power of z.
    const Complex z = std::polar(1.0, 2 * std::numbers::pi * frequencyHz / sampleRate);
    Complex h = design.gain;
    for (const auto& r : design.zeros) h *= z - r;
    for (const auto& r : design.poles) h /= z - r;
    // Unequal counts leave powers of z, which have unit magnitude on the circle.
    return std::abs(h);
}

namespace {

// Groups roots into factors of at most second order with real coefficients. tidy() lists
// conjugates next to each other, so neighbours form the sections.
struct Quadratic {
    // Factor coefficients: a pair a, b gives c1 = -(a + b) and c2 = ab. A single root leaves c2 =
    // 0, making a first-order factor.
    double c1 = 0, c2 = 0;  // 1 + c1/z + c2/z^2
    double reach = 0;       // largest root magnitude
    Complex anyRoot;
};

std::vector<Quadratic> quadratics(const Roots& roots) {
    std::vector<Quadratic> out;
    for (std::size_t i = 0; i < roots.size(); i += 2) {
        Quadratic q;
        const Complex a = roots[i];
        // Neighbouring roots are paired; with an odd count the last root stands alone.
        if (i + 1 < roots.size()) {
            const Complex b = roots[i + 1];
            q.c1 = -(a + b).real();
            q.c2 = (a * b).real();
            q.reach = std::max(std::abs(a), std::abs(b));
        } else {
            q.c1 = -a.real();
            q.reach = std::abs(a);
        }
        q.anyRoot = a;
        out.push_back(q);
    }
    return out;
}

}  // namespace

IirFilter::IirFilter(const FilterDesign& design) {
    auto poles = quadratics(design.poles);
    auto zeros = quadratics(design.zeros);
    // Poles nearest the unit circle take the zeros nearest to them, which keeps each
    // section's gain moderate.
    std::sort(poles.begin(), poles.end(), [](const Quadratic& x, const Quadratic& y) { return x.reach > y.reach; });
    // Both lists are padded to the same length. A default Quadratic has c1 = c2 = 0, so it
    // contributes the factor 1.
    zeros.resize(std::max(zeros.size(), poles.size()));
    poles.resize(zeros.size());
    for (std::size_t i = 0; i < poles.size(); ++i) {
        // From the zeros not yet used, the one whose anyRoot is nearest this pole's is moved into
        // position i.
        auto best = std::min_element(zeros.begin() + static_cast<std::ptrdiff_t>(i), zeros.end(),
                                     [&](const Quadratic& x, const Quadratic& y) {
                                         return std::abs(x.anyRoot - poles[i].anyRoot) <
                                                std::abs(y.anyRoot - poles[i].anyRoot);
                                     });
        std::iter_swap(zeros.begin() + static_cast<std::ptrdiff_t>(i), best);
        Section s{};
        s.b0 = 1;
        s.b1 = zeros[i].c1;
        s.b2 = zeros[i].c2;
        s.a1 = poles[i].c1;
        s.a2 = poles[i].c2;
        sections_.push_back(s);
    }
    // A design with no roots still gets one unit section, so its gain is applied.
    if (sections_.empty()) sections_.push_back(Section{1, 0, 0, 0, 0});
    auto& first = sections_.front();
    // The overall gain is folded into the first section's numerator only.
    first.b0 *= design.gain;
    first.b1 *= design.gain;
    first.b2 *= design.gain;
}

void IirFilter::reset() {
    for (auto& s : sections_) s.z1 = s.z2 = 0;
}

// The sections are copied from an IirFilter built from the design. The zeroed state holds sections
// × channels values for each of z1 and z2.
IirFilterBank::IirFilterBank(const FilterDesign& design, std::size_t channels)
    : sections_(IirFilter(design).sections()),
      z1_(sections_.size() * channels),
      z2_(sections_.size() * channels),
      channels_(channels) {}

// Section by section over all channels: each pass is one loop over contiguous state, which
// the compiler turns into vector code.
ZORV_AVX2_CLONES
void IirFilterBank::process(const double* in, double* out) {
    const std::size_t n = channels_;
    // The input is copied into out, and every section then filters out in place, which is why in
    // may equal out.
    if (in != out) std::copy(in, in + n, out);
    for (std::size_t k = 0; k < sections_.size(); ++k) {
        const auto s = sections_[k];
        // The state of section k for channel c is at z1_[k*n + c] and z2_[k*n + c].
        double* __restrict z1 = z1_.data() + k * n;
        double* __restrict z2 = z2_.data() + k * n;
        double* __restrict x = out;
        for (std::size_t c = 0; c < n; ++c) {
            const double xin = x[c];
            // The same transposed direct form II update as IirFilter::process, applied to each
            // channel in turn.
            const double y = s.b0 * xin + z1[c];
            z1[c] = s.b1 * xin - s.a1 * y + z2[c];
            z2[c] = s.b2 * xin - s.a2 * y;
            x[c] = y;
        }
    }
}

void IirFilterBank::reset() {
    std::fill(z1_.begin(), z1_.end(), 0.0);
    std::fill(z2_.begin(), z2_.end(), 0.0);
}

}  // namespace zorv
