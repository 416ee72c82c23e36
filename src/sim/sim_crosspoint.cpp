/*
 * Simulates the input switch matrix that the unit's byte stream drives, in one of two wirings. In
 * Matrix wiring, each chip holds one bitset of closed lines per column, set by two-byte commands.
 * In Selectors wiring, a connect command picks a channel and later commands set that channel's
 * positive and negative input electrodes. route turns either state into InputRouting terms for
 * every channel not sitting on its own electrode alone. Bytes that match no rule are kept in
 * ignored_ in arrival order.
 */
#include "sim/sim_crosspoint.h"

#include <algorithm>

namespace zorv::sim {

namespace {

// The wiring of channels 0..15 (by channel): the chip, the column its electrode comes in
// on, and the chip lines of its amplifier's positive and negative input.
constexpr std::array<int, 16> kChip = {2, 2, 2, 2, 0, 0, 0, 0, 3, 3, 3, 3, 1, 1, 1, 1};
constexpr std::array<int, 16> kColumn = {5, 4, 7, 6, 6, 7, 4, 5, 5, 4, 7, 6, 6, 7, 4, 5};
constexpr std::array<int, 16> kPositive = {5, 1, 6, 2, 5, 1, 6, 2, 5, 1, 6, 2, 5, 1, 6, 2};
constexpr std::array<int, 16> kNegative = {4, 0, 7, 3, 4, 0, 7, 3, 4, 0, 7, 3, 4, 0, 7, 3};
constexpr int kGroundColumn = 0, kReferenceColumn = 1, kFirstBusLine = 8;

// Free referencing: the code that picks each channel's selectors.
constexpr std::array<int, 32> kSelectorCode = {4,  5,  12, 13, 0,  1,  8,  9,  6,  7,  14, 15, 2,  3,  10, 11,
                                               20, 21, 28, 29, 16, 17, 24, 25, 22, 23, 30, 31, 18, 19, 26, 27};
constexpr std::uint8_t kOpenAll = 0x10;

// The electrode on a chip's column, -1 when the column carries none.
int electrodeAt(int chip, int column) {
    // Each chip uses each of columns 4..7 for exactly one channel, so the first match is the only
    // one; every other column yields -1.
    for (int x = 0; x < 16; ++x)
        if (kChip[static_cast<std::size_t>(x)] == chip && kColumn[static_cast<std::size_t>(x)] == column) return x;
    return -1;
}

using Weights = std::array<float, 16>;  // over electrodes 0..15

// No sources gives all-zero weights, that is 0 V, instead of a division by zero.
Weights mean(const Weights& sum, int sources) {
    Weights w{};
    if (sources > 0)
        for (std::size_t i = 0; i < w.size(); ++i) w[i] = sum[i] / static_cast<float>(sources);
    return w;
}

}  // namespace

Crosspoint::Crosspoint(Wiring wiring) : wiring_(wiring) { powerOn(); }

// pending_ is left alone here; only powerOn and a completed command clear it.
void Crosspoint::openAll() {
    for (auto& chip : switches_)
        for (auto& column : chip) column.reset();
    positive_.fill(-1);
    negative_.fill(-1);
    selected_ = -1;
}

void Crosspoint::powerOn() {
    openAll();
    pending_ = 0;
    for (std::size_t c = 0; c < kRoutedChannels; ++c) {
        auto& chip = switches_[static_cast<std::size_t>(kChip[c])];
        chip[static_cast<std::size_t>(kColumn[c])].set(static_cast<std::size_t>(kPositive[c]));
        chip[kGroundColumn].set(static_cast<std::size_t>(kNegative[c]));
    }
    for (std::size_t c = 0; c < positive_.size(); ++c) positive_[c] = static_cast<int>(c);
}

void Crosspoint::write(std::uint8_t byte) {
    // The byte after a 0xC0..0xDF byte is always taken as its operand, even 0x10.
    if (pending_ != 0) {
        const std::uint8_t cmd = pending_;
        pending_ = 0;
        command(cmd, byte);
        return;
    }
    if (byte == kOpenAll) {
        openAll();
    } else if ((byte & 0xE0) == 0xC0) {  // 0xC0..0xDF take one operand
        pending_ = byte;
    } else {
        ignored_.push_back(byte);
    }
}

// Low nibble picks the chip or selector, 0xD_ connects and 0xC_ disconnects. In Matrix wiring the
// operand's high nibble is the column and its low nibble the line, so 0xD2 then 0x58 closes chip 2
// column 5 onto bus 0.
void Crosspoint::command(std::uint8_t cmd, std::uint8_t operand) {
    const int unit = cmd & 0x0F;
    const bool connect = (cmd & 0xF0) == 0xD0;
    bool used = false;
    if (wiring_ == Wiring::Matrix) {
        if (unit < kChips) {
            auto& lines = switches_[static_cast<std::size_t>(unit)][operand >> 4];
            lines.set(operand & 0x0F, connect);
            used = true;
        }
    } else if (connect && unit == 0) {
        // The operand's position in the table is the channel, so 4 selects channel 0. A missing
        // operand gives index 32, and selected_ becomes -1 unless the index is below
        // kRoutedChannels.
        const auto* it = std::find(kSelectorCode.begin(), kSelectorCode.end(), operand);
        const auto channel = static_cast<int>(it - kSelectorCode.begin());
        selected_ = channel < kRoutedChannels ? channel : -1;
        used = selected_ >= 0;
    } else if (!connect && unit <= 1 && selected_ >= 0) {
        // Operands of 64 and above leave that side with no input.
        const int input = operand < 64 ? operand : -1;
        (unit == 0 ? positive_ : negative_)[static_cast<std::size_t>(selected_)] = input;
        used = true;
    }
    if (!used) {
        ignored_.push_back(cmd);
        ignored_.push_back(operand);
    }
}

// Coordinates out of range read as open.
bool Crosspoint::closed(int chip, int column, int line) const {
    if (chip < 0 || chip >= kChips || column < 0 || column > 15 || line < 0 || line > 15) return false;
    return switches_[static_cast<std::size_t>(chip)][static_cast<std::size_t>(column)].test(static_cast<std::size_t>(line));
}

int Crosspoint::positiveInput(int channel) const {
    return channel >= 0 && channel < kRoutedChannels ? positive_[static_cast<std::size_t>(channel)] : -1;
}

int Crosspoint::negativeInput(int channel) const {
    return channel >= 0 && channel < kRoutedChannels ? negative_[static_cast<std::size_t>(channel)] : -1;
}

void Crosspoint::route(InputRouting& routing, int electrodes) const {
    auto add = [&](int channel, const Weights& w) {
        // A channel on its own electrode alone needs no routing.
        bool own = true;
        // An exact compare works here because a lone electrode's mean is exactly 1.
        for (std::size_t x = 0; x < w.size(); ++x)
            own = own && w[x] == (static_cast<int>(x) == channel ? 1.0f : 0.0f);
        if (own) return;
        routing.routed[static_cast<std::size_t>(channel)] = true;
        for (std::size_t x = 0; x < w.size(); ++x)
            if (w[x] != 0 && static_cast<int>(x) < electrodes) routing.terms.push_back({channel, static_cast<int>(x), w[x]});
    };

    if (wiring_ == Wiring::Selectors) {
        for (int c = 0; c < kRoutedChannels; ++c) {
            const int p = positive_[static_cast<std::size_t>(c)], n = negative_[static_cast<std::size_t>(c)];
            // Only the power-on state, own electrode with no negative input, is left unrouted.
            if (p == c && n < 0) continue;
            routing.routed[static_cast<std::size_t>(c)] = true;
            if (p >= 0 && p < electrodes) routing.terms.push_back({c, p, 1.0f});
            if (n >= 0 && n < electrodes) routing.terms.push_back({c, n, -1.0f});
        }
        return;
    }

    // A reference bus carries the mean of the electrodes switched onto it on any chip.
    std::array<Weights, 8> bus{};
    // With electrodes 0 and 4 switched onto bus 0, that bus carries 0.5 of each.
    for (int b = 0; b < 8; ++b) {
        Weights sum{};
        int sources = 0;
        for (int chip = 0; chip < kChips; ++chip) {
            for (int column = 0; column < 16; ++column) {
                const int x = electrodeAt(chip, column);
                if (x < 0 || !closed(chip, column, kFirstBusLine + b)) continue;
                sum[static_cast<std::size_t>(x)] += 1;
                ++sources;
            }
        }
        bus[static_cast<std::size_t>(b)] = mean(sum, sources);
    }
    // A chip's reference column takes the buses switched onto it.
    std::array<Weights, kChips> reference{};
    for (int chip = 0; chip < kChips; ++chip) {
        Weights sum{};
        int sources = 0;
        for (int b = 0; b < 8; ++b) {
            if (!closed(chip, kReferenceColumn, kFirstBusLine + b)) continue;
            for (std::size_t x = 0; x < sum.size(); ++x) sum[x] += bus[static_cast<std::size_t>(b)][x];
            ++sources;
        }
        reference[static_cast<std::size_t>(chip)] = mean(sum, sources);
    }
    // An amplifier input takes the columns switched onto its line: ground, the reference or
    // an electrode; columns that carry nothing add nothing.
    auto side = [&](int chip, int line) {
        Weights sum{};
        int sources = 0;
        for (int column = 0; column < 16; ++column) {
            if (!closed(chip, column, line)) continue;
            // Ground counts as a source with no weight, so an electrode and ground on one line
            // give 0.5 of the electrode.
            if (column == kGroundColumn) {
                ++sources;
            } else if (column == kReferenceColumn) {
                const Weights& r = reference[static_cast<std::size_t>(chip)];
                for (std::size_t x = 0; x < sum.size(); ++x) sum[x] += r[x];
                ++sources;
            } else if (const int x = electrodeAt(chip, column); x >= 0) {
                sum[static_cast<std::size_t>(x)] += 1;
                ++sources;
            }
        }
        return mean(sum, sources);
    };
    for (int c = 0; c < kRoutedChannels; ++c) {
        const auto i = static_cast<std::size_t>(c);
        // The weights are the positive side minus the negative side; at power-on that is the
        // channel's own electrode at 1, which add skips.
        const Weights p = side(kChip[i], kPositive[i]), n = side(kChip[i], kNegative[i]);
        Weights w{};
        for (std::size_t x = 0; x < w.size(); ++x) w[x] = p[x] - n[x];
        add(c, w);
    }
}

}  // namespace zorv::sim
