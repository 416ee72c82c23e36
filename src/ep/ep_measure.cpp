/*
 * Turns one evoked-potential sweep of offset-binary bytes into the measured columns of a parameter
 * record, and moves cursor settings between the setup's keys and a record's cursor columns in both
 * directions. LoadCursors writes the cursor columns that MeasureSweep then reads, so callers load
 * cursors first and measure second; CursorsOfRecord inverts LoadCursors against a base set.
 * MeasureSweep works in sample indices through At, checks every window against the sweep's length,
 * fills the record in place and returns drawing hints. EpFullScaleUv supplies the scale that
 * MeasureSweep uses to turn byte steps into millivolts.
 */
#include "ep/ep_measure.h"

#include "settings/system_setup.h"

#include <algorithm>
#include <cmath>

namespace zorv {

const std::array<const char*, kEpParamColumns>& EpColumnNames() {
    // Built once on first call and returned by reference; the order matches the EpColumn enum, so
    // a column index picks its name.
    static const std::array<const char*, kEpParamColumns> names = {
        "Slope V/s", "EPLat ms",  "Spike mV",  "SpLat ms", "Max mV", "Min mV", "Max - Min", "Sp Area", "Stim Artf",
        "Slope Lev", "Slope Lat", "Slope End", "Sp Start", "Sp End", "Resp End", "Time ms", "X Pos",  "Y Pos"};
    return names;
}

int EpSweepSamples(int waveformPeriodMs) {
    // Negative periods give 0 samples. The product is taken in long long so that no int overflow
    // happens before the clamp. For example, 32 ms gives 1536 samples and 100 ms gives 4800, which
    // is cut to kEpMaxSamples.
    return static_cast<int>(std::min<long long>(std::max(0, waveformPeriodMs) * 48LL, kEpMaxSamples));
}

double EpFullScaleUv(int adcFullscaleMv, int gain, bool reducedVariant) {
    const double g = std::max(1, gain);
    // A gain below 1 counts as 1. A converter range that is unset or 1500 uses a fixed figure
    // chosen by reducedVariant, divided by the gain. For example, gain 1000 gives 1500000 / 1000 =
    // 1500.
    if (adcFullscaleMv <= 0 || adcFullscaleMv == 1500) return (reducedVariant ? 3240.0 : 1500.0) * 1000.0 / g;
    // Other converter ranges take the gain as the unit quantises it.
    double q = std::round(g / 64000.0 * 255.0) * 64000.0 / 255.0;
    // Gains under about 126 round to zero steps; without this guard the division below would be by
    // zero.
    if (q <= 0) q = 1;
    return adcFullscaleMv * 1000.0 / q;
}

// Each flag is true only for a stored 1. StoreIn writes back 1 or 0, so a round trip turns any
// other stored value into 0.
EpCursorSet EpCursorSet::FromSetup(const SystemSetup& s) {
    EpCursorSet c;
    c.artefactFixed = s.sa_manauto == 1;
    c.artefactMs = s.sa_time;
    c.latencySlope = s.sl_levlat == 1;
    c.levelMv = s.sl_levstart;
    c.levelEndMs = s.sl_levend;
    c.latStartMs = s.sl_latstart;
    c.latEndMs = s.sl_latend;
    c.autoSpike = s.sp_manauto == 1;
    c.spikeStartMs = s.sp_startt;
    c.spikeEndMs = s.sp_endt;
    c.responseEndMs = s.resp_endt;
    return c;
}

void EpCursorSet::StoreIn(SystemSetup& s) const {
    s.sa_manauto = artefactFixed ? 1 : 0;
    s.sa_time = artefactMs;
    s.sl_levlat = latencySlope ? 1 : 0;
    s.sl_levstart = levelMv;
    s.sl_levend = levelEndMs;
    s.sl_latstart = latStartMs;
    s.sl_latend = latEndMs;
    s.sp_manauto = autoSpike ? 1 : 0;
    s.sp_startt = spikeStartMs;
    s.sp_endt = spikeEndMs;
    s.resp_endt = responseEndMs;
}

void LoadCursors(const EpCursorSet& c, double pretrigMs, EpRecord& r) {
    r[kColStimArtf] = c.artefactFixed ? c.artefactMs : pretrigMs;
    // Level mode stores -1 in Slope Lat. That sentinel is how MeasureSweep, CursorsOfRecord and
    // AverageRecord tell the two slope modes apart, so a real latency cursor must never be -1.
    if (c.latencySlope) {
        r[kColSlopeLev] = 0;
        r[kColSlopeLat] = c.latStartMs;
        r[kColSlopeEnd] = c.latEndMs;
    } else {
        r[kColSlopeLev] = c.levelMv;
        r[kColSlopeLat] = -1;
        r[kColSlopeEnd] = c.levelEndMs;
    }
    // With automatic spike, the spike window runs from the latency end to the response end.
    // MeasureSweep detects this pairing by comparing these columns, and then leaves the spike
    // columns unmeasured.
    r[kColSpStart] = c.autoSpike ? c.latEndMs : c.spikeStartMs;
    r[kColSpEnd] = c.autoSpike ? c.responseEndMs : c.spikeEndMs;
    r[kColRespEnd] = c.responseEndMs;
}

EpCursorSet CursorsOfRecord(const EpRecord& r, double pretrigMs, const EpCursorSet& base) {
    EpCursorSet c = base;
    // A record cannot show whether its artefact was fixed. Example with pretrigMs 4: a record
    // value of 4 keeps base's mode, while 3 becomes fixed at 3. Loading the result gives 3 or 4
    // again either way.
    if (c.artefactFixed || r[kColStimArtf] != pretrigMs) {
        c.artefactFixed = true;
        c.artefactMs = r[kColStimArtf];
    }
    // Only the cursors of the record's slope mode are read back; the other mode's values stay as
    // they are in base.
    c.latencySlope = r[kColSlopeLat] != -1;
    if (c.latencySlope) {
        c.latStartMs = r[kColSlopeLat];
        c.latEndMs = r[kColSlopeEnd];
    } else {
        c.levelMv = r[kColSlopeLev];
        c.levelEndMs = r[kColSlopeEnd];
    }
    c.responseEndMs = r[kColRespEnd];
    // Automatic spike survives only when base had it and the record's spike columns equal what
    // automatic mode would load; otherwise the record's window becomes a manual one.
    if (!c.autoSpike || r[kColSpStart] != c.latEndMs || r[kColSpEnd] != c.responseEndMs) {
        c.autoSpike = false;
        c.spikeStartMs = r[kColSpStart];
        c.spikeEndMs = r[kColSpEnd];
    }
    return c;
}

namespace {

// Sample position of a time in ms; far-out values (from a damaged file) stay far out.
int At(double ms) {
    // NaN fails the first test and maps to the low extreme. Clamping to ±1e9 keeps the int cast
    // from overflowing and makes such windows fail the bounds checks below.
    const double v = std::round(ms * kEpSamplesPerMs);
    if (!(v > -1e9)) return -1000000000;
    if (v > 1e9) return 1000000000;
    return static_cast<int>(v);
}

}  // namespace

EpMeasureLines MeasureSweep(std::span<const std::uint8_t> x, EpRecord& r, double fs, int deadzoneUs) {
    EpMeasureLines lines;
    const int n = static_cast<int>(x.size());
    const double S = kEpSamplesPerMs;
    // Millivolts per byte step: a byte is the upper 8 bits of the converter's 16.
    const double mvPerByte = fs / 128.0 / 1000.0;
    // Every cursor column is in ms after the artefact, so each window is At(sa + cursor).
    const double sa = r[kColStimArtf];
    const double dz = deadzoneUs / 1000.0;
    const auto v = [&](int k) { return static_cast<double>(x[static_cast<std::size_t>(k)]); };

    // 1. The slope window [i, e].
    int i = 0, e = 0;
    if (r[kColSlopeLat] == -1) {
        // The level is converted from mV to bytes around 127. For example, level 0 gives a
        // threshold of 127.
        const double t = 127.0 + std::round(r[kColSlopeLev] * 1000.0 / fs * 128.0);
        r[kColEpLat] = 0;
        // The search starts after the artefact plus dead zone, at k ≥ 1 so that k-1 exists, and
        // stops at n-3 so that k+2 exists. A crossing needs one sample below the threshold and
        // three at or above it. If there is no crossing, EPLat stays 0 and i = e = 0, so step 2 is
        // skipped.
        for (int k = std::max(1, At(sa + dz)); k <= n - 3; ++k) {
            if (v(k - 1) < t && v(k) >= t && v(k + 1) >= t && v(k + 2) >= t) {
                r[kColEpLat] = (k - At(sa)) / S;
                i = k;
                e = At(r[kColSlopeEnd] + k / S);
                break;
            }
        }
    } else {
        i = At(r[kColSlopeLat] + sa);
        e = At(r[kColSlopeEnd] + sa);
    }
    // 2. The least-squares slope over samples i..e (an end at N means the last sample).
    r[kColSlope] = 0;
    // A window that ends at or before sample 0, starts outside the sweep, or ends past sample n
    // gives slope 0 and no line.
    if (e > 0 && i >= 0 && i < n && e <= n) {
        const int last = std::min(e, n - 1);
        const int count = last - i + 1;
        if (count >= 2) {
            // x is counted from i to keep the sums small. b is in bytes per sample; multiplying by
            // samples per ms and mV per byte gives mV/ms, which equals V/s.
            double sx = 0, sy = 0, sxx = 0, sxy = 0;
            for (int j = i; j <= last; ++j) {
                const double dj = j - i;
                sx += dj;
                sy += v(j);
                sxx += dj * dj;
                sxy += dj * v(j);
            }
            const double den = count * sxx - sx * sx;
            const double b = den != 0 ? (count * sxy - sx * sy) / den : 0.0;
            r[kColSlope] = b * S * mvPerByte;
            lines.slope = true;
            lines.slopeFrom = i;
            lines.slopeTo = last;
            lines.slopeB = b;
            // The intercept is shifted from the window's origin back to absolute sample 0, so the
            // line is a + b * sample as EpMeasureLines states.
            lines.slopeA = (sy - b * sx) / count - b * i;
        }
    }

    // 3. The spike window [s, t] and its deepest local minimum.
    const int s = At(r[kColSpStart] + sa);
    int t = At(r[kColSpEnd] + sa);
    int m = -1;
    // A local minimum is a sample below its predecessor whose next sample is not lower (or that is
    // the window end). The strict < keeps the earliest of equal minima. The k == t test
    // short-circuits, so k+1 never passes t ≤ n-1.
    if (s < n && t <= n && s >= 0) {
        t = std::min(t, n - 1);
        double best = 255;
        for (int k = std::max(s + 2, 1); k <= t; ++k) {
            const bool fell = v(k) < v(k - 1);
            const bool stops = k == t || v(k + 1) >= v(k);
            if (fell && stops && v(k) < best) {
                best = v(k);
                m = k;
            }
        }
        // A minimum at the window's end may keep falling beyond it, so it is not taken as the
        // spike.
        if (m == t) m = -1;
    }
    const bool autoSpike = r[kColSpStart] == r[kColSlopeEnd] && r[kColSpEnd] == r[kColRespEnd];
    // 4. The spike below the line joining the maxima on either side.
    if (!autoSpike) {
        r[kColSpArea] = 0;
        if (m < 0) {
            r[kColSpLat] = 0;
            r[kColSpike] = 0;
        } else {
            r[kColSpLat] = m / S - sa;
            // p1 is the highest sample in [s, m] and p2 the highest in [m, t]; the earliest one
            // wins ties.
            int p1 = s, p2 = m;
            double y1 = 0, y2 = 0;
            for (int k = s; k <= m; ++k)
                if (v(k) > y1) y1 = v(k), p1 = k;
            for (int k = m; k <= t; ++k)
                if (v(k) > y2) y2 = v(k), p2 = k;
            // Example: y1 = 140 at p1 = 100, y2 = 130 at p2 = 120, and byte 100 at m = 110 give g
            // = -0.5 and a line height of 135 at m, so a = 35 bytes.
            const double g = p2 != p1 ? (y2 - y1) / (p2 - p1) : 0.0;
            const double a = std::round((m - p1) * g + y1 - v(m));
            r[kColSpike] = a * mvPerByte;
            // The area is computed only for spikes at least one byte deep. It sums the positive
            // gaps under the line in byte·samples, then converts them to mV·ms.
            if (a >= 1) {
                double area = 0;
                for (int k = p1; k <= p2; ++k) area += std::max(0.0, (k - p1) * g + y1 - v(k));
                r[kColSpArea] = area * mvPerByte / S;
            }
            lines.spike = true;
            lines.p1 = p1;
            lines.p2 = p2;
            lines.minimum = m;
            lines.y1 = y1;
            lines.y2 = y2;
        }
    } else {
        // The automatic spike search does not measure: the spike keeps its values, the
        // area has no joining line.
        r[kColSpArea] = 0;
    }

    // 5. Extremes in the response window.
    const int a0 = At(sa + dz);
    const int b0 = At(r[kColRespEnd] + sa);
    if (a0 >= 0 && a0 < n && b0 <= n && a0 <= b0) {
        const auto first = x.begin() + a0, end = x.begin() + std::min(b0, n - 1) + 1;
        const auto [lo, hi] = std::minmax_element(first, end);
        // Example: byte 200 gives c = 200 + 100 - 128 = 172, so Max = (172 - 63) / 192 * fs /
        // 1000.
        const auto c = [](int val) { return std::max(0, val + val / 2 - 128); };
        r[kColMax] = (c(*hi) - 63) / 3.0 / 64.0 * fs / 1000.0;
        r[kColMin] = (c(*lo) - 63) / 3.0 / 64.0 * fs / 1000.0;
    } else {
        r[kColMax] = r[kColMin] = 0;
    }
    // Always recomputed, so it is 0 whenever the response window was rejected.
    r[kColMaxMin] = r[kColMax] - r[kColMin];
    return lines;
}

}  // namespace zorv
