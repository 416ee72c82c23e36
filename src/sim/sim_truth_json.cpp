/*
 * Serialises the simulated ground truth to JSON text by hand, in a fixed order: stream settings,
 * units, spikes, positions, input edges, stimulus pulses, the evoked response or null, then
 * protocol errors. Events in packets at or past `stream.packets` are dropped, so the truth matches
 * the packets kept. Numbers are formatted with `snprintf`, and non-finite values become 0, keeping
 * the output valid JSON.
 */
#include "sim/sim_truth_json.h"

#include <cmath>
#include <cstdio>

namespace zorv::sim {

namespace {

// Nine significant digits, e.g. 0.1 gives "0.1" and 1e10 gives "1e+10", both valid JSON numbers.
std::string number(double v) {
    if (!std::isfinite(v)) return "0";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// Seconds to the microsecond: the stimulator's 5 us clock stays exact over hours.
std::string microseconds(double seconds) {
    // Always six decimals, e.g. 12.5 gives "12.500000".
    if (!std::isfinite(seconds)) return "0";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", seconds);
    return buf;
}

// Comma-separated array; `f` turns each element into its JSON text.
template <class T, std::size_t N, class F>
std::string list(const std::array<T, N>& a, F f) {
    std::string out = "[";
    for (std::size_t i = 0; i < N; ++i) out += (i ? "," : "") + f(a[i]);
    return out + "]";
}

}  // namespace

std::string TruthJson(const Truth& truth, const TruthStream& stream, const std::vector<std::string>& protocolErrors) {
    std::string out;
    // The size is only an estimate for capacity; a longer output still grows.
    out.reserve(256 + truth.spikes.size() * 80 + truth.positions.size() * 100);
    out += "{\n  \"schema\": \"zorv-sim-truth/1\",\n";
    out += "  \"stream\": {\"channels\": " + std::to_string(stream.channels) +
           ", \"packetsPerSecond\": " + std::to_string(stream.packetsPerSecond) +
           ", \"sampleRate\": " + std::to_string(stream.sampleRate) + ", \"seed\": " + std::to_string(stream.seed) +
           ", \"packets\": " + std::to_string(stream.packets) +
           ", \"lostPackets\": " + std::to_string(truth.lostPackets) + "},\n";
    out += "  \"units\": [";
    for (std::size_t i = 0; i < truth.units.size(); ++i) {
        const UnitTruth& u = truth.units[i];
        // Only the first entry lacks a leading comma.
        out += std::string(i ? ",\n    " : "\n    ") + "{\"tetrode\": " + std::to_string(u.tetrode) +
               ", \"unit\": " + std::to_string(u.unit) + ", \"rateHz\": " + number(u.rateHz) +
               ", \"peakUv\": " + list(u.peakUv, [](double v) { return number(v); }) + "}";
    }
    out += "\n  ],\n  \"spikes\": [";
    bool first = true;
    for (const SpikeTruth& s : truth.spikes) {
        // `first` changes only when an entry is written, so skipped leading events leave no stray
        // comma.
        if (s.packet >= stream.packets) continue;
        out += std::string(first ? "\n    " : ",\n    ") + "{\"tetrode\": " + std::to_string(s.tetrode) +
               ", \"unit\": " + std::to_string(s.unit) + ", \"packet\": " + std::to_string(s.packet) +
               ", \"frame\": " + std::to_string(s.frame) + ", \"time\": " + number(s.time) + "}";
        first = false;
    }
    out += "\n  ],\n  \"positions\": [";
    first = true;
    for (const PositionTruth& p : truth.positions) {
        if (p.packet >= stream.packets) continue;
        // Coordinates are written as plain integers, the lost marker included.
        auto coord = [](std::uint16_t v) { return std::to_string(v); };
        out += std::string(first ? "\n    " : ",\n    ") + "{\"packet\": " + std::to_string(p.packet) +
               ", \"frameStamp\": " + std::to_string(p.frameStamp) + ", \"x\": " + list(p.x, coord) +
               ", \"y\": " + list(p.y, coord) + "}";
        first = false;
    }
    out += "\n  ],\n  \"inputs\": [";
    first = true;
    for (const InputEdgeTruth& e : truth.inputs) {
        if (e.packet >= stream.packets) continue;
        out += std::string(first ? "\n    " : ",\n    ") + "{\"packet\": " + std::to_string(e.packet) +
               ", \"line\": " + std::to_string(e.line) + ", \"rising\": " + (e.rising ? "true" : "false") + "}";
        first = false;
    }
    out += "\n  ],\n  \"stimPulses\": [";
    first = true;
    for (const StimPulseTruth& p : truth.stimPulses) {
        if (p.packet >= stream.packets) continue;
        // Pulse times use `microseconds`, not `number`, so long recordings keep microsecond
        // resolution.
        out += std::string(first ? "\n    " : ",\n    ") + "{\"packet\": " + std::to_string(p.packet) +
               ", \"frame\": " + std::to_string(p.frame) + ", \"time\": " + microseconds(p.time) +
               ", \"unitTime\": " + microseconds(p.unitTime) + ", \"streamed\": " + (p.streamed ? "true" : "false") +
               ", \"marker\": " + (p.marker ? "true" : "false") +
               ", \"amplitudeUa\": " + (p.amplitudeUa ? number(*p.amplitudeUa) : "null") +
               ", \"widthUs\": " + number(p.widthUs) + ", \"biphasic\": " + (p.biphasic ? "true" : "false") + "}";
        first = false;
    }
    out += "\n  ],\n  \"evokedResponse\": ";
    // A negative channel means no evoked response and gives null.
    if (truth.evoked.channel < 0) {
        out += "null";
    } else {
        const EvokedResponseConfig& e = truth.evoked;
        out += "{\"channel\": " + std::to_string(e.channel) + ", \"latencyMs\": " + number(e.latencyMs) +
               ", \"spikeDepthUv\": " + number(e.spikeDepthUv) + ", \"slopeUvPerMs\": " + number(e.slopeUvPerMs) +
               ", \"riseStartMs\": " + number(e.riseStartMs) + ", \"riseMs\": " + number(e.riseMs) +
               ", \"plateauEndMs\": " + number(e.plateauEndMs) + ", \"decayMs\": " + number(e.decayMs) +
               ", \"spikeSigmaMs\": " + number(e.spikeSigmaMs) + ", \"artefactUv\": " + number(e.artefactUv) +
               ", \"referenceUa\": " + number(e.referenceUa) + ", \"noise\": " + (e.noise ? "true" : "false") +
               ", \"onInputPulse\": " + (e.onInputPulse ? "true" : "false") + "}";
    }
    out += ",\n  \"protocolErrors\": [";
    for (std::size_t i = 0; i < protocolErrors.size(); ++i) {
        std::string text;
        for (char ch : protocolErrors[i]) {
            // Quotes and backslashes are escaped; control characters are dropped, not escaped;
            // bytes 0x80 and above pass through.
            if (ch == '"' || ch == '\\') text += '\\';
            if (static_cast<unsigned char>(ch) >= 0x20) text += ch;
        }
        out += std::string(i ? ",\n    " : "\n    ") + "\"" + text + "\"";
    }
    // An empty list closes on the same line as `[`.
    out += protocolErrors.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

}  // namespace zorv::sim
