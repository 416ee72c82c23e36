#include "sim/sim_wiring.h"

#include "sim/sim_stream.h"

namespace zorv::sim {

namespace {

// The preamplifier channel on line `line` of a DSP's bank (dsp 0: slots 1..8, 1: slots
// 9..16). The connector alternates blocks between the two DSPs; the reduced variants' lead
// swaps neighbouring blocks of four and crosses the wires inside each block.
int connectorChannel(bool mode128, bool reduced, int dsp, int line) {
    const int base = 16 * (line / 8);
    if (mode128) return base + 8 * ((line % 8) / 4) + line % 4 + 4 * dsp;
    const int first = dsp == 0 ? 8 : 0;
    if (!reduced) return base + first + line % 8;
    static constexpr int kCrossed[4] = {1, 3, 0, 2};
    return base + first + 4 * (((line % 8) / 4) ^ 1) + kCrossed[line % 4];
}

// The frame place wired to the converters' start line on each DSP. Older boards have it at
// the seventh place of the first DSP; the 128-channel programs run only on newer boards.
int startPlace(int dsp, bool mode128, int boardRevision) {
    if (dsp == 1) return 7;
    return mode128 || boardRevision >= 2 ? 1 : 6;
}

}  // namespace

std::array<int, kMaxChannels> SlotSources(const SlotRoutingRegisters& words, const FrameLayout& layout, bool mode128,
                                          bool reducedVariant, int boardRevision) {
    std::array<int, kMaxChannels> sources;
    sources.fill(-1);
    const int lines = mode128 ? 64 : 32;
    const int locals = mode128 ? 8 : 4;
    for (int dsp = 0; dsp < 2; ++dsp) {
        int marks = 0;
        bool markInPlace = false;
        for (int s = 8 * dsp + 1; s <= 8 * dsp + 8; ++s) {
            const std::uint16_t r6 = words[static_cast<std::size_t>(s)][2];
            if ((r6 & 2) == 0) continue;
            ++marks;
            markInPlace = ((r6 >> 10) & 7) == startPlace(dsp, mode128, boardRevision);
        }
        if (marks != 1 || !markInPlace) continue;
        for (int s = 8 * dsp + 1; s <= 8 * dsp + 8; ++s) {
            const auto& w = words[static_cast<std::size_t>(s)];
            std::uint64_t mask = std::uint64_t{w[0]} | std::uint64_t{w[1]} << 16;
            if (mode128) mask |= std::uint64_t{w[3]} << 32 | std::uint64_t{w[4]} << 48;
            const auto& place = layout[static_cast<std::size_t>(8 * dsp + ((w[2] >> 10) & 7) + 1)];
            int local = 0;
            for (int line = 0; line < lines && local < locals; ++line) {
                if (((mask >> line) & 1) == 0) continue;
                const int c = place[static_cast<std::size_t>(local++)];
                if (c >= 0 && c < kMaxChannels)
                    sources[static_cast<std::size_t>(c)] = connectorChannel(mode128, reducedVariant, dsp, line);
            }
        }
    }
    return sources;
}

InputRouting ThroughSlots(const InputRouting& preamplifier, const std::array<int, kMaxChannels>& sources, int channels) {
    InputRouting out;
    for (int c = 0; c < channels && c < kMaxChannels; ++c) {
        const int q = sources[static_cast<std::size_t>(c)];
        const auto ci = static_cast<std::size_t>(c);
        if (q < 0) {
            out.routed[ci] = true;  // nothing on the converter's input
            continue;
        }
        const auto qi = static_cast<std::size_t>(q);
        if (!preamplifier.routed[qi]) {
            if (q == c) continue;
            out.routed[ci] = true;
            out.terms.push_back({c, q, 1.0f});
            continue;
        }
        out.routed[ci] = true;
        for (const InputTerm& t : preamplifier.terms)
            if (t.channel == q) out.terms.push_back({c, t.electrode, t.weight});
    }
    return out;
}

int ChannelAtPosition(bool mode128, bool reducedVariant, int position) {
    const auto& positions = WordPositions(mode128, reducedVariant);
    for (int c = 0; c < (mode128 ? 128 : 64); ++c)
        if (positions[static_cast<std::size_t>(c)] == position) return c;
    return -1;
}

}  // namespace zorv::sim
