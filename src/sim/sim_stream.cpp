/*
 * Produces the simulated unit's 432-byte packets, the signal in them and a record of what was
 * generated. The constructor draws a Gaussian noise table, sizes the spike templates and noise
 * scale by running them through a fresh default chain, and places each tetrode's units. fillBlock
 * takes the block's settings, sets the per-channel converter scale and chain, then writes packets
 * one by one. Each packet first advances the digital inputs and the tracked field, then builds
 * three frames from makeSample, which sums noise, LFP, spikes and tone, applies the input routing,
 * runs the chain, adds any evoked response and places the words. Every truth entry is written
 * under truthMutex_.
 */
#include "sim/sim_stream.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zorv::sim {

namespace {

constexpr int kTetrodes = 32;
constexpr double kPi = std::numbers::pi;

// One step of the SplitMix64 generator on the state s. rng_ feeds uniform, expInterval and
// advanceField, so the order of draws fixes the whole stream for a seed.
std::uint64_t splitmix(std::uint64_t& s) {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Little-endian, as are put32 and every field of the packet.
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// A spike as an electrode outside the cell picks it up: a sharp negative trough and a
// slower, smaller positive hump as the membrane repolarises, 1.2 ms long, trough -1.
std::vector<float> electrodeSpike(double rate) {
    // About 1.2 ms of samples: at 48,000 Hz 57.6 rounds to 58, at 24,000 Hz 28.8 rounds to 29.
    const int n = static_cast<int>(std::lround(rate * 0.0012));
    std::vector<float> t(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double ms = 1000.0 * i / rate;
        // The trough is centred at 0.24 ms with width 0.1 ms, and the hump, scaled by 0.15, at
        // 0.54 ms with width 0.3 ms.
        const double a = (ms - 0.24) / 0.1, b = (ms - 0.54) / 0.3;
        t[static_cast<std::size_t>(i)] = static_cast<float>(-std::exp(-a * a) + 0.15 * std::exp(-b * b));
    }
    return t;
}

// A signal through one channel as a fresh unit processes it (the default band, the DSP's
// -4 and the DC block), for `length` samples.
std::vector<float> startProcessing(const std::vector<float>& x, double rate, std::size_t length) {
    // A one-channel chain with unity scale, the start filters, a 50 Hz notch and the -4 filter
    // scale. Input past the end of x is zero, so the filter's tail is kept.
    SignalChain chain;
    std::array<float, kMaxChannels> unity;
    unity.fill(1.0f);
    chain.configure(1, rate, StreamSettings::StartFilters(), unity, 50, -4.0f);
    std::vector<float> y(length);
    for (std::size_t i = 0; i < length; ++i) {
        const float in = i < x.size() ? x[i] : 0.0f;
        chain.process(&in, &y[i]);
    }
    return y;
}

struct Positions {
    std::array<std::uint16_t, 128> full{}, reduced{}, mode128{};
    Positions() {
        // For 64 channels, group g = c / 8 of even index goes to the upper 32 words. So c = 0
        // gives 32, c = 8 gives 0 and c = 16 gives 40. The reduced variant reorders k through
        // kReduced, so c = 0 gives 38.
        static constexpr int kReduced[8] = {6, 4, 7, 5, 2, 0, 3, 1};
        for (int c = 0; c < 64; ++c) {
            const int g = c / 8, k = c % 8, high = g % 2 == 0 ? 32 : 0;
            full[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(8 * (g / 2) + k + high);
            reduced[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(8 * (g / 2) + kReduced[k] + high);
        }
        // In 128-channel mode, odd groups of four go to the upper 64 words: c = 4 gives 64 and c =
        // 8 gives 4.
        for (int c = 0; c < 128; ++c) {
            const int t = c / 4, k = c % 4;
            mode128[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>((t % 2 ? 64 : 0) + 4 * (t / 2) + k);
        }
    }
};

}  // namespace

const std::array<std::uint16_t, 128>& WordPositions(bool mode128, bool reducedVariant) {
    // Built once on first use. In 128-channel mode reducedVariant plays no part.
    static const Positions positions;
    return mode128 ? positions.mode128 : reducedVariant ? positions.reduced : positions.full;
}

PacketGenerator::PacketGenerator(const SignalConfig& config)
    : cfg_(config), rng_(config.seed * 0x2545F4914F6CDD1Dull + 1), counter_(config.firstCounter) {
    // The four limits match the arrays of four: the active spike slots per tetrode and the light
    // coordinates.
    cfg_.unitsPerTetrode = std::clamp(cfg_.unitsPerTetrode, 0, 4);
    cfg_.lights = std::clamp(cfg_.lights, 0, 4);
    cfg_.fieldsPerSecond = std::clamp(cfg_.fieldsPerSecond, 1, 1000);
    noise_.resize(65536);
    // Box-Muller fills the table in pairs. u1 is floored so the log stays finite. With 65,536
    // entries, both the top 16 bits of noiseIdx_ and the 0xFFFF mask in advanceField stay in
    // range.
    for (std::size_t i = 0; i < noise_.size(); i += 2) {
        const double u1 = std::max(uniform(), 1e-12), u2 = uniform();
        const double r = std::sqrt(-2 * std::log(u1));
        noise_[i] = static_cast<float>(r * std::cos(2 * kPi * u2));
        noise_[i + 1] = static_cast<float>(r * std::sin(2 * kPi * u2));
    }
    // Electrode amplitudes are set so that the default processing shows spikes of their
    // truth's height and noise of the configured RMS.
    for (std::size_t k = 0; k < 2; ++k) {
        const double rate = k == 0 ? 48000 : 24000;
        templates_[k] = electrodeSpike(rate);
        const auto shown = startProcessing(templates_[k], rate, templates_[k].size() * 4);
        const float peak = *std::max_element(shown.begin(), shown.end());
        for (float& v : templates_[k]) v /= peak;
    }
    // The summed squares of the impulse response give the output variance for unit-variance white
    // input. Dividing noiseUv by their root gives noiseUv RMS after processing; this is worked out
    // at 48 kHz only.
    const auto impulse = startProcessing({1.0f}, 48000, 8192);
    double energy = 0;
    for (float v : impulse) energy += static_cast<double>(v) * v;
    noiseScale_ = static_cast<float>(cfg_.noiseUv / std::sqrt(energy));
    for (std::size_t c = 0; c < tone_.size(); ++c) {
        // An empty list puts the tone on every electrode.
        const bool listed = cfg_.toneElectrodes.empty() ||
                            std::find(cfg_.toneElectrodes.begin(), cfg_.toneElectrodes.end(), static_cast<int>(c)) !=
                                cfg_.toneElectrodes.end();
        tone_[c] = listed ? static_cast<float>(cfg_.toneUv) : 0.0f;
    }

    for (int t = 0; t < kTetrodes; ++t) {
        for (int u = 0; u < cfg_.unitsPerTetrode; ++u) {
            Unit unit;
            // Rates fall in 2..12 Hz and peaks in 60..140 uV.
            unit.rate = 2 + 10 * uniform();
            // Within the +-150 uV the default gain of 10,000 shows.
            const double peak = 60 + 80 * uniform();
            UnitTruth ut;
            ut.tetrode = t;
            ut.unit = u;
            ut.rateHz = unit.rate;
            // Each unit sits nearest one electrode of the four, so the four amplitudes differ.
            const int nearest = (u + t) % 4;
            for (int ch = 0; ch < 4; ++ch) {
                const double w = ch == nearest ? 1.0 : 0.35 + 0.4 * uniform();
                unit.amp[static_cast<std::size_t>(ch)] = static_cast<float>(peak * w);
                ut.peakUv[static_cast<std::size_t>(ch)] = peak * w;
            }
            // nextSample counts made samples; the first interval is scaled at 48 kHz whatever rate
            // the stream later runs.
            unit.nextSample = static_cast<std::uint64_t>(expInterval(unit.rate) * 48000);
            units_.push_back(unit);
            truth_.units.push_back(ut);
        }
    }
    // unit -1 marks a free slot.
    for (auto& tetrode : active_)
        for (auto& a : tetrode) a.unit = -1;

    for (int i = 0; i < 16; ++i)
        nextToggle_[static_cast<std::size_t>(i)] = static_cast<std::uint64_t>(expInterval(1.0 / (2 + i % 5)) * 16000);
    nextToggle_[16] = 8000;
    px_.fill(kLostCoordinate);
    py_.fill(kLostCoordinate);
}

// The top 53 bits scaled by 2^-53 give a value in [0, 1).
double PacketGenerator::uniform() { return static_cast<double>(splitmix(rng_) >> 11) * 0x1.0p-53; }

// An exponential gap with mean 1 / rate. The floor on uniform keeps the log finite.
double PacketGenerator::expInterval(double rate) { return -std::log(std::max(uniform(), 1e-12)) / rate; }

void PacketGenerator::skipCounter(std::uint32_t packets) {
    // Only the producer thread touches counter_, so only the lost count needs the lock.
    counter_ += packets;
    std::lock_guard lock(truthMutex_);
    truth_.lostPackets += packets;
}

Truth PacketGenerator::truth() const {
    std::lock_guard lock(truthMutex_);
    Truth t = truth_;
    t.evoked = cfg_.evoked;
    return t;
}

std::uint64_t PacketGenerator::packetsMade() const {
    std::lock_guard lock(truthMutex_);
    return truth_.packets;
}

void PacketGenerator::fillBlock(std::uint8_t* dst, int packets, const StreamSettings& s, SampleTap* tap) {
    const int channels = s.mode128 ? 128 : 64;
    const double uvToAdc = 32768.0 / (cfg_.fullScaleMv * 1000.0);
    std::array<float, kMaxChannels> scale{};
    // Negative gains count as 0. For example, gain 10,000, headstage 10 and div10 give 10,000 x
    // 32768 / 1,500,000, about 218 converter units per uV.
    for (int c = 0; c < channels; ++c) {
        double g = std::max(0, s.gain[static_cast<std::size_t>(c)]) * cfg_.headstageGain;
        if (s.div10) g /= 10;
        scale[static_cast<std::size_t>(c)] = static_cast<float>(g * uvToAdc);
    }
    inputScale_ = scale;
    // Each block reconfigures the chain from its own settings. tap_ is set only for the block's
    // duration.
    const double rate = s.mode128 || s.rate24k ? 24000 : 48000;
    chain_.configure(channels, rate, s.filter, scale, s.notchHz, static_cast<float>(cfg_.filterScale));
    input_ = s.input;
    routed_ = input_.any();
    tap_ = tap;
    for (int i = 0; i < packets; ++i) writePacket(dst + static_cast<std::size_t>(i) * kPacketBytes, s);
    tap_ = nullptr;
    chain_.recover();
    std::lock_guard lock(truthMutex_);
    // Published under the lock because packetsMade and truth may read it from other threads.
    truth_.packets = packetIndex_;
}

void PacketGenerator::writePacket(std::uint8_t* p, const StreamSettings& s) {
    // 8,000 packets a second only in 64-channel 24 kHz mode. 128-channel mode makes 1.5 samples a
    // packet, so 16,000 packets give 24 kHz.
    const double pps = s.rate24k && !s.mode128 ? 8000.0 : 16000.0;
    advanceInputs(pps);
    freshThisPacket_ = false;
    // At 50 fields a second and 16,000 packets, every 320th packet carries a fresh position and
    // adds 2 to the flags.
    fieldAcc_ += cfg_.fieldsPerSecond / pps;
    if (fieldAcc_ >= 1.0) {
        fieldAcc_ -= 1.0;
        advanceField(s.tracker);
        freshThisPacket_ = true;
    }

    // Bytes the host stores but does not read: a pattern derived from the counter.
    p[0] = static_cast<std::uint8_t>(counter_ * 7u);
    p[1] = static_cast<std::uint8_t>(counter_ * 13u);
    p[2] = 0xA5;
    // Three frames a packet make the frame parity alternate between packets in 128-channel mode.
    // Flag 0x04 marks a packet that begins on the upper half of a sample.
    const bool secondHalf = s.mode128 && (frameIndex_ & 1) != 0;
    std::uint8_t flags = s.mode128 ? 0x40 : 0x30;
    if (freshThisPacket_) flags = static_cast<std::uint8_t>(flags + 2);
    if (secondHalf) flags = static_cast<std::uint8_t>(flags | 0x04);
    p[3] = flags;
    put32(p + 4, counter_);
    // Only the low 17 bits carry the inputs; the bits above hold a pattern from packetIndex_.
    const std::uint32_t garbage = static_cast<std::uint32_t>((packetIndex_ * 2654435761ull) >> 8) << 17;
    put32(p + 8, (inputWord_ & 0x1FFFF) | garbage);
    put32(p + 12, frameStamp_);
    for (int k = 0; k < 4; ++k) {
        put16(p + 16 + 4 * k, py_[static_cast<std::size_t>(k)]);
        put16(p + 18 + 4 * k, px_[static_cast<std::size_t>(k)]);
    }
    // Each frame holds 64 words from byte 32 + 128j. In 128-channel mode an even frame makes a new
    // sample and sends words 0..63, and the odd frame sends words 64..127 of the same sample.
    for (int j = 0; j < 3; ++j) {
        std::uint8_t* frame = p + 32 + 128 * j;
        int base = 0;
        if (s.mode128) {
            if ((frameIndex_ & 1) == 0) makeSample(s, 128, 24000, j);
            else base = 64;
        } else {
            makeSample(s, 64, s.rate24k ? 24000 : 48000, j);
        }
        for (int w = 0; w < 64; ++w)
            put16(frame + 2 * w, static_cast<std::uint16_t>(sampleWords_[static_cast<std::size_t>(base + w)]));
        ++frameIndex_;
    }
    put16(p + 416, s.digitalOut);
    put16(p + 418, 0);
    // Byte k takes byte k % 4 of the counter, XORed with k.
    for (int k = 0; k < 10; ++k) p[420 + k] = static_cast<std::uint8_t>(counter_ >> (k % 4 * 8)) ^ static_cast<std::uint8_t>(k);
    put16(p + 430, 0);

    ++packetIndex_;
    ++counter_;
    time_ += 1.0 / pps;
}

void PacketGenerator::makeSample(const StreamSettings& s, int channels, double sampleRate, int frame) {
    const std::vector<float>& tmpl = templates_[sampleRate > 30000 ? 0 : 1];
    const int tlen = static_cast<int>(tmpl.size());
    // Two milliseconds: 96 samples at 48 kHz.
    const auto refractory = static_cast<std::uint64_t>(0.002 * sampleRate);
    const std::uint64_t now = sampleIndex_;
    const std::array<std::uint16_t, 128>& pos = WordPositions(s.mode128, s.reducedVariant);
    thetaPhase_ += 2 * kPi * 8.0 / sampleRate;
    if (thetaPhase_ > 2 * kPi) thetaPhase_ -= 2 * kPi;
    const auto lfp = static_cast<float>(cfg_.thetaUv * std::sin(thetaPhase_));
    const float noise = noiseScale_;
    const int upt = cfg_.unitsPerTetrode;

    // Only the streamed tetrodes advance: the first 16 in 64-channel mode. Units of the others
    // fall behind until the stale test below catches them.
    for (int t = 0; t < channels / 4; ++t) {
        auto& act = active_[static_cast<std::size_t>(t)];
        for (int u = 0; u < upt; ++u) {
            Unit& unit = units_[static_cast<std::size_t>(t * upt + u)];
            if (unit.nextSample > now) continue;
            // A unit that was silent while its tetrode was not streamed starts afresh.
            const bool stale = now - unit.nextSample > static_cast<std::uint64_t>(tlen);
            if (!stale) {
                for (auto& a : act) {
                    if (a.unit < 0) {
                        a.unit = u;
                        a.age = 0;
                        if (!cfg_.recordTruth) break;
                        std::lock_guard lock(truthMutex_);
                        truth_.spikes.push_back({t, u, packetIndex_, frame, time_ + frame / sampleRate});
                        break;
                    }
                }
            }
            // The next onset is at least the refractory period away.
            unit.nextSample = now + std::max(refractory, static_cast<std::uint64_t>(expInterval(unit.rate) * sampleRate));
        }
        float sp[4] = {0, 0, 0, 0};
        // Each active slot adds its template value scaled per channel. A slot frees itself once
        // the whole template has played.
        for (auto& a : act) {
            if (a.unit < 0) continue;
            const Unit& unit = units_[static_cast<std::size_t>(t * upt + a.unit)];
            const float v = tmpl[static_cast<std::size_t>(a.age)];
            for (int ch = 0; ch < 4; ++ch) sp[ch] += unit.amp[static_cast<std::size_t>(ch)] * v;
            if (++a.age >= tlen) a.unit = -1;
        }
        // Each tetrode sees a slightly different LFP: tetrode 10 gets 0.9 of it.
        const float lfpT = lfp * (0.8f + 0.01f * static_cast<float>(t));
        for (int ch = 0; ch < 4; ++ch) {
            const auto c = static_cast<std::size_t>(4 * t + ch);
            // A linear congruential step; its top 16 bits index the noise table.
            noiseIdx_ = noiseIdx_ * 1664525u + 1013904223u;
            electrode_[c] = noise_[noiseIdx_ >> 16] * noise + lfpT + sp[ch];
        }
    }
    if (cfg_.toneUv != 0) {
        const auto v = static_cast<float>(std::cos(tonePhase_));
        for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c) electrode_[c] += tone_[c] * v;
        tonePhase_ += 2 * kPi * cfg_.toneHz / sampleRate;
        if (tonePhase_ > 2 * kPi) tonePhase_ -= 2 * kPi;
    }

    const float* in = electrode_.data();
    if (routed_) {
        // A routed channel starts from zero and sums its weighted electrodes, while an unrouted
        // one keeps its own electrode. Terms naming an unstreamed electrode are skipped.
        amplifier_ = electrode_;
        for (std::size_t c = 0; c < amplifier_.size(); ++c)
            if (input_.routed[c]) amplifier_[c] = 0;
        for (const InputTerm& term : input_.terms)
            if (term.electrode < channels)
                amplifier_[static_cast<std::size_t>(term.channel)] += term.weight * electrode_[static_cast<std::size_t>(term.electrode)];
        in = amplifier_.data();
    }
    chain_.process(in, converted_.data());
    // The response is added after the chain, so it is not filtered, and converted at the channel's
    // scale. Outside 128-channel mode only. With noise off it replaces the channel's own signal.
    if (cfg_.evoked.channel >= 0 && cfg_.evoked.channel < channels && !s.mode128) {
        const auto c = static_cast<std::size_t>(cfg_.evoked.channel);
        if (!cfg_.evoked.noise) converted_[c] = 0;
        converted_[c] += static_cast<float>(evokedNow(sampleRate) * inputScale_[c]);
    }
    ToConverter(converted_.data(), static_cast<std::size_t>(channels));
    // Channel c's word goes to its packet position pos[c].
    for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c)
        sampleWords_[pos[c]] = static_cast<std::int16_t>(converted_[c]);
    // The tap gets the full 17-bit input word, the event input included.
    if (tap_) tap_->sample(sampleWords_.data(), inputWord_);
    ++sampleIndex_;
}

void PacketGenerator::advanceField(const TrackerStreamView& tracker) {
    // The animal wanders with a smooth, damped random velocity and stays in the arena.
    const double g1 = noise_[static_cast<std::size_t>(splitmix(rng_) & 0xFFFF)];
    const double g2 = noise_[static_cast<std::size_t>(splitmix(rng_) & 0xFFFF)];
    // Velocity decays by 0.92 a field plus a random kick. At a wall it reverses and the position
    // is clamped into 30..560 by 30..420.
    vx_ = 0.92 * vx_ + 1.2 * g1;
    vy_ = 0.92 * vy_ + 1.2 * g2;
    ax_ += vx_;
    ay_ += vy_;
    if (ax_ < 30 || ax_ > 560) vx_ = -vx_, ax_ = std::clamp(ax_, 30.0, 560.0);
    if (ay_ < 30 || ay_ > 420) vy_ = -vy_, ay_ = std::clamp(ay_, 30.0, 420.0);
    // Heading holds while the animal is nearly still.
    if (std::abs(vx_) + std::abs(vy_) > 0.5) heading_ = std::atan2(vy_, vx_);
    ++frameStamp_;
    PositionTruth pt;
    pt.packet = packetIndex_;
    pt.frameStamp = frameStamp_;
    for (int k = 0; k < 4; ++k) {
        const auto i = static_cast<std::size_t>(k);
        // Lights past cfg_.lights are always lost. A new lost stretch covers this field and 5..24
        // more.
        bool lost = k >= cfg_.lights;
        if (!lost) {
            if (lostFor_[i] > 0) {
                --lostFor_[i];
                lost = true;
            } else if (uniform() < cfg_.lightLossPerField) {
                lostFor_[i] = 5 + static_cast<int>(uniform() * 20);
                lost = true;
            }
        }
        if (lost) {
            px_[i] = py_[i] = kLostCoordinate;
        } else {
            // Lights sit 8 units from the position, a quarter turn apart, starting at the heading.
            const double a = heading_ + k * kPi / 2;
            px_[i] = static_cast<std::uint16_t>(std::lround(ax_ + 8 * std::cos(a)));
            py_[i] = static_cast<std::uint16_t>(std::lround(ay_ + 8 * std::sin(a)));
        }
        pt.x[i] = px_[i];
        pt.y[i] = py_[i];
    }
    if (tracker.fitted) {
        // The board's own find replaces the wandering lights (whose draws still happen, so
        // that the rest of the stream does not depend on whether a board is fitted).
        const std::array<std::uint16_t, 8> w = TrackerPacketWords(tracker, frameStamp_);
        for (std::size_t i = 0; i < 4; ++i) {
            pt.x[i] = px_[i] = w[2 * i];
            pt.y[i] = py_[i] = w[2 * i + 1];
        }
    }
    if (!cfg_.recordTruth) return;
    std::lock_guard lock(truthMutex_);
    truth_.positions.push_back(pt);
}

double EvokedResponseConfig::At(double t, double scale, double widthMs, bool biphasic) const {
    // With the defaults, t = 5 ms is on the plateau at 40 x 2 = 80 uV, and the spike's centre
    // takes 60 off, giving 20 before scaling.
    if (t < 0) return 0;
    double v = 0;
    if (t < widthMs) v += (biphasic && t >= widthMs / 2 ? -artefactUv : artefactUv);
    const double riseEnd = riseStartMs + riseMs;
    if (t >= riseStartMs) {
        const double peak = slopeUvPerMs * riseMs;
        if (t < riseEnd) v += slopeUvPerMs * (t - riseStartMs);
        else if (t < plateauEndMs) v += peak;
        else v += peak * std::exp(-(t - plateauEndMs) / std::max(0.01, decayMs));
    }
    const double d = (t - latencyMs) / std::max(0.001, spikeSigmaMs);
    // The spike is left out beyond eight widths.
    if (std::abs(d) < 8) v -= spikeDepthUv * std::exp(-0.5 * d * d);
    return v * scale;
}

void PacketGenerator::evokeAt(int packetOffset, int frame, std::optional<double> amplitudeUa, double widthUs,
                              bool biphasic) {
    // Without a response channel nothing is queued.
    if (cfg_.evoked.channel < 0) return;
    Evoked e;
    // Three samples a packet, as in the 64-channel modes where the response is used: offset 2,
    // frame 1 lands 7 samples ahead. A 50 uA pulse against the 100 uA reference scales by 0.5; a
    // pulse of unknown current by 1.
    e.sample = sampleIndex_ + 3 * static_cast<std::uint64_t>(std::max(0, packetOffset)) +
               static_cast<std::uint64_t>(std::clamp(frame, 0, 2));
    e.scale = amplitudeUa && cfg_.evoked.referenceUa > 0 ? *amplitudeUa / cfg_.evoked.referenceUa : 1.0;
    e.widthMs = widthUs / 1000.0;
    e.biphasic = biphasic;
    evoked_.push_back(e);
}

double PacketGenerator::evokedNow(double sampleRate) {
    double v = 0;
    const double msPerSample = 1000.0 / sampleRate;
    // A response lasts until its decay is gone; older ones are dropped.
    const double span = cfg_.evoked.plateauEndMs + 10 * cfg_.evoked.decayMs + cfg_.evoked.latencyMs;
    std::erase_if(evoked_, [&](const Evoked& e) {
        return sampleIndex_ > e.sample && static_cast<double>(sampleIndex_ - e.sample) * msPerSample > span;
    });
    for (const Evoked& e : evoked_)
        if (sampleIndex_ >= e.sample)
            v += cfg_.evoked.At(static_cast<double>(sampleIndex_ - e.sample) * msPerSample, e.scale, e.widthMs, e.biphasic);
    return v;
}

void PacketGenerator::advanceInputs(double packetsPerSecond) {
    // pulseLine 0 gives index -1, so no line is pulsed even when pulseHz is set.
    const int pulsed = cfg_.pulseHz > 0 ? cfg_.pulseLine - 1 : -1;
    for (int i = 0; i < 17; ++i) {
        const std::uint32_t bit = 1u << i;
        if (i == pulsed) {
            // Whole packets, so every period has the same length.
            const auto period = static_cast<std::uint64_t>(std::max(1.0, std::round(packetsPerSecond / cfg_.pulseHz)));
            const auto high = static_cast<std::uint64_t>(std::round(packetsPerSecond * cfg_.pulseMs / 1000));
            if ((packetIndex_ % period < high) == ((inputWord_ & bit) != 0)) continue;
            inputWord_ ^= bit;
            // Inputs advance before the packet's frames, so onset 0 is the next sample made.
            if ((inputWord_ & bit) && cfg_.evoked.onInputPulse) evokeAt(0, 0, std::nullopt, 0, false);
        } else {
            auto& next = nextToggle_[static_cast<std::size_t>(i)];
            if (next > packetIndex_) continue;
            inputWord_ ^= bit;
            if (i == 16) {
                // The event input: 10 ms pulses about once a second.
                next = packetIndex_ + ((inputWord_ & bit) ? 160 : 14000 + static_cast<std::uint64_t>(uniform() * 4000));
            } else {
                next = packetIndex_ + 1 + static_cast<std::uint64_t>(expInterval(1.0 / (2 + i % 5)) * 16000);
            }
        }
        // Only actual toggles reach here; unchanged lines skip via continue above.
        if (!cfg_.recordTruth) continue;
        std::lock_guard lock(truthMutex_);
        truth_.inputs.push_back({packetIndex_, i + 1, (inputWord_ & bit) != 0});
    }
    inputLines_.store(static_cast<std::uint16_t>(inputWord_ & 0xFFFF), std::memory_order_relaxed);
}

}  // namespace zorv::sim
