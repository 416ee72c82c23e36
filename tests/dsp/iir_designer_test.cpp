/*
 * Checks designIirFilter against reference designs read from a text file, then checks its
 * conjugate-pair ordering, the clamping normalisedRequest applies to out-of-range requests, and
 * the per-sample IirFilter and multi-channel IirFilterBank that run a design. loadReferences turns
 * tagged lines into Reference records: each case line opens a record, and the gain, zero, pole and
 * mag lines after it fill in that record. Roots are compared as sets through rootSetDistance,
 * since the designer and the reference need not list them in the same order. magnitudeAt supplies
 * the expected response, both in the reference check and as the sine amplitude in the steady-state
 * test.
 */
#include "dsp/iir_designer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

#include "support/test_support.h"

namespace zorv {
namespace {

using Complex = std::complex<double>;

struct Reference {
    FilterDesignRequest request;
    double gain = 0;
    std::vector<Complex> zeros, poles;
    std::vector<std::pair<double, double>> magnitudes;  // frequency, |H|
};

// Lines are read in order, and every non-case tag adds to the last case read, so each block must
// begin with its case line. Unknown tags are skipped. A missing file gives an empty list, which
// the size check in MatchesReferenceDesigns rejects.
std::vector<Reference> loadReferences() {
    std::ifstream in(test::sourceFile("dsp/iir_reference.txt"));
    std::vector<Reference> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string tag;
        s >> tag;
        if (tag == "case") {
            Reference r;
            auto& q = r.request;
            // The file puts order third, unlike the aggregate initialisers further down, which end
            // with it.
            s >> q.response >> q.kind >> q.order >> q.freq1 >> q.freq2 >> q.rippleDb >> q.sampleRate;
            out.push_back(r);
        } else if (tag == "gain") {
            s >> out.back().gain;
        } else if (tag == "zero" || tag == "pole") {
            double re, im;
            s >> re >> im;
            (tag == "zero" ? out.back().zeros : out.back().poles).emplace_back(re, im);
        } else if (tag == "mag") {
            double f, m;
            s >> f >> m;
            out.back().magnitudes.emplace_back(f, m);
        }
    }
    return out;
}

std::string describe(const FilterDesignRequest& q) {
    std::ostringstream s;
    s << "response " << q.response << " kind " << q.kind << " order " << q.order << " f " << q.freq1 << "/"
      << q.freq2 << " ripple " << q.rippleDb << " fs " << q.sampleRate;
    return s.str();
}

// Largest distance from a reference root to its nearest still-unmatched computed root.
double rootSetDistance(std::vector<Complex> computed, const std::vector<Complex>& expected) {
    // Different counts can never match, and infinity makes the caller's bound fail.
    if (computed.size() != expected.size()) return INFINITY;
    double worst = 0;
    for (const auto& e : expected) {
        auto best = computed.begin();
        for (auto it = computed.begin(); it != computed.end(); ++it)
            if (std::abs(*it - e) < std::abs(*best - e)) best = it;
        worst = std::max(worst, std::abs(*best - e));
        // This is a greedy match. Each expected root takes its nearest remaining computed root and
        // removes it, so two expected roots cannot both claim one computed root. computed is a
        // by-value parameter, so erasing leaves the design untouched.
        computed.erase(best);
    }
    return worst;
}

// Requiring more than 50 cases stops a missing or truncated file from passing silently. Roots must
// match within 1e-9 and the gain within a relative 1e-8. Each magnitude must match within 1e-8,
// scaled by the magnitude when it is above 1.
TEST(IirDesigner, MatchesReferenceDesigns) {
    const auto refs = loadReferences();
    ASSERT_GT(refs.size(), 50u);
    for (const auto& r : refs) {
        SCOPED_TRACE(describe(r.request));
        const FilterDesign d = designIirFilter(r.request);
        EXPECT_LT(rootSetDistance(d.zeros, r.zeros), 1e-9);
        EXPECT_LT(rootSetDistance(d.poles, r.poles), 1e-9);
        EXPECT_NEAR(d.gain / r.gain, 1.0, 1e-8);
        for (const auto& [f, m] : r.magnitudes)
            EXPECT_NEAR(magnitudeAt(d, f, r.request.sampleRate), m, 1e-8 * std::max(1.0, m)) << "at " << f << " Hz";
    }
}

TEST(IirDesigner, ComplexRootsComeAsExactConjugatePairs) {
    for (int response = 0; response < 4; ++response)
        for (int kind = 0; kind < 3; ++kind) {
            // Order 6 for responses 0 and 1 and order 3 for responses 2 and 3 are both expected to
            // give six zeros and six poles.
            FilterDesignRequest q{response, kind, 300, 7000, 0.1, 24000, response < 2 ? 6 : 3};
            const FilterDesign d = designIirFilter(q);
            for (const auto* roots : {&d.zeros, &d.poles}) {
                ASSERT_EQ(roots->size(), 6u);
                for (std::size_t i = 0; i < roots->size(); ++i) {
                    const Complex r = (*roots)[i];
                    if (r.imag() == 0) continue;
                    // Real roots are skipped. A complex root must have a positive imaginary part
                    // and be followed directly by its exact conjugate, which the loop then steps
                    // over.
                    ASSERT_GT(r.imag(), 0) << describe(q);
                    ASSERT_LT(i + 1, roots->size());
                    EXPECT_EQ((*roots)[i + 1], std::conj(r)) << describe(q);
                    ++i;
                }
            }
        }
}

// Cases cover each normalisation. A corner at Nyquist is pulled to 23999. A reversed band is
// swapped. An empty 50/50 band is widened to 50/51. An upper edge of 30000 is cut to 23999. Zero
// ripple becomes 0.01, and a zero corner becomes 1. A NaN corner becomes 1, infinite ripple
// becomes 0.1, and order 40 is cut to kMaxFilterOrder.
TEST(IirDesigner, OutOfDomainRequestsStillGiveStableFiniteDesigns) {
    struct Case {
        FilterDesignRequest in;
        double f1, f2, ripple;
        int order;
    } cases[] = {
        // A corner at Nyquist would put every pole on z = -1.
        {{0, 0, 24000, 0, 0.1, 48000, 6}, 23999, 0, 0.1, 6},
        {{2, 0, 7000, 300, 0.1, 48000, 3}, 300, 7000, 0.1, 3},  // reversed band
        {{3, 1, 50, 50, 0.1, 48000, 3}, 50, 51, 0.1, 3},        // empty band
        {{2, 0, 100, 30000, 0.1, 48000, 3}, 100, 23999, 0.1, 3},
        {{0, 1, 0, 0, 0.0, 48000, 6}, 1, 0, 0.01, 6},  // zero ripple, zero corner
        {{1, 1, NAN, 0, INFINITY, 48000, 40}, 1, 0, 0.1, kMaxFilterOrder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.in));
        const auto n = normalisedRequest(c.in);
        EXPECT_EQ(n.freq1, c.f1);
        // freq2 is compared only for responses 2 and above, the ones with a band.
        if (c.in.response >= 2) {
            EXPECT_EQ(n.freq2, c.f2);
        }
        EXPECT_EQ(n.rippleDb, c.ripple);
        EXPECT_EQ(n.order, c.order);
        const FilterDesign d = designIirFilter(c.in);
        EXPECT_TRUE(std::isfinite(d.gain));
        // Every pole must lie strictly inside the unit circle, which keeps each design stable even
        // for these inputs.
        for (const auto& p : d.poles) EXPECT_LT(std::abs(p), 1.0);
        for (const auto& z : d.zeros) EXPECT_TRUE(std::isfinite(z.real()) && std::isfinite(z.imag()));
    }
}

// A sine through the per-sample filter settles at the amplitude the design predicts.
TEST(IirFilter, SteadyStateAmplitudeFollowsTheDesign) {
    const FilterDesignRequest q{2, 0, 300, 7000, 0.1, 24000, 3};
    const FilterDesign d = designIirFilter(q);
    for (double f : {100.0, 300.0, 1500.0, 7000.0, 10000.0}) {
        IirFilter filter(d);
        // Amplitude by correlation over the second half second (whole periods).
        double sinSum = 0, cosSum = 0;
        // One second at 24 kHz is used, and the first half lets the transient settle. The second
        // half, 12000 samples, holds a whole number of periods at each test frequency: 50, 150,
        // 750, 3500 and 5000. The cross terms in the correlation sums therefore cancel.
        const int n = 24000;
        for (int i = 0; i < n; ++i) {
            const double phase = 2 * std::numbers::pi * f * i / 24000.0;
            const double y = filter.process(std::sin(phase));
            if (i >= n / 2) {
                sinSum += y * std::sin(phase);
                cosSum += y * std::cos(phase);
            }
        }
        // For y = A·sin(phase + φ) over N samples, sinSum is A·N/2·cos φ and cosSum is A·N/2·sin
        // φ. hypot times 2/N therefore gives A, with N = 12000.
        const double amplitude = std::hypot(sinSum, cosSum) * 2 / (n / 2);
        EXPECT_NEAR(amplitude, magnitudeAt(d, f, 24000), 1e-3) << f << " Hz";
    }
}

// Fed the same frames, the bank must match one IirFilter per channel to within a few ulps. frame
// serves as both input and output, so in-place processing is exercised. After reset both start
// from rest, so an input of 1 must give the same first output.
TEST(IirFilter, BankMatchesSingleFiltersChannelByChannel) {
    const FilterDesign d = designIirFilter({1, 1, 600, 0, 0.5, 48000, 6});
    constexpr std::size_t kChannels = 5;
    IirFilterBank bank(d, kChannels);
    std::vector<IirFilter> singles(kChannels, IirFilter(d));
    double frame[kChannels];
    for (int i = 0; i < 2000; ++i) {
        // Each channel gets a sine of a different frequency, so any mix-up of channel state shows
        // at once.
        for (std::size_t c = 0; c < kChannels; ++c) frame[c] = std::sin(0.01 * i * static_cast<double>(c + 1)) * 1000;
        double expected[kChannels];
        for (std::size_t c = 0; c < kChannels; ++c) expected[c] = singles[c].process(frame[c]);
        bank.process(frame, frame);
        for (std::size_t c = 0; c < kChannels; ++c) ASSERT_DOUBLE_EQ(frame[c], expected[c]);
    }
    bank.reset();
    singles[0].reset();
    frame[0] = 1;
    bank.process(frame, frame);
    EXPECT_DOUBLE_EQ(frame[0], singles[0].process(1));
}

}  // namespace
}  // namespace zorv
