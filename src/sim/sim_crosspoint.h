#pragma once
// The unit's crosspoint switches behind one byte port (48: the channels below 64 and the
// eight reference buses; 50: the buses of the upper 64 channels). What reaches the
// amplifier of channels 0..15 is decided here; the other channels have no switches and
// always see their own electrode.
//
// Two wirings exist, chosen by the preamplifier fitted:
// - limited referencing: a switch matrix. A command byte 0xD0 + chip closes, 0xC0 + chip
//   opens one switch of chips 0..3; the byte after it is column * 16 + line. On each chip
//   columns 4..7 carry four electrodes, column 1 the chip's (tetrode's) reference, column 0
//   ground; lines 0..7 are the positive and negative amplifier inputs of the chip's four
//   channels, lines 8..15 the eight reference buses that run past every chip.
// - free referencing: two input selectors per channel. 0xD0 and a channel code picks the
//   channel; then 0xC0 (positive side) or 0xC1 (negative side) and an input: 0..63 an
//   electrode, anything else nothing. The codes name 32 channels; only the first 16 have
//   selectors.
// The byte 0x10 where a command is expected opens every switch. Bytes that fit neither
// wiring (chips that are not fitted, a side before a channel) change nothing; they are
// counted, not refused, since the host sends some in the ordinary course (a bus that had
// no input before is still disconnected first).

#include "sim/sim_chain.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

namespace zorv::sim {

class Crosspoint {
public:
    enum class Wiring { Matrix, Selectors };
    static constexpr int kChips = 4;
    static constexpr int kRoutedChannels = 16;

    // As from power-on: every routed channel on its own electrode against ground, no
    // reference bus connected.
    explicit Crosspoint(Wiring wiring);
    Wiring wiring() const { return wiring_; }

    void write(std::uint8_t byte);

    bool closed(int chip, int column, int line) const;
    // Free referencing: the inputs on the two sides of a channel (-1: nothing).
    int positiveInput(int channel) const;
    int negativeInput(int channel) const;
    // Bytes that changed nothing, as received (a command and its operand are both kept).
    const std::vector<std::uint8_t>& ignored() const { return ignored_; }

    // Adds the amplifier inputs of the routed channels to `routing`, as weighted sums of
    // electrodes below `electrodes`. A side with several sources gets their mean.
    void route(InputRouting& routing, int electrodes) const;

private:
    void powerOn();
    void openAll();
    void command(std::uint8_t cmd, std::uint8_t operand);

    Wiring wiring_;
    // [chip][column]: the lines its switches connect.
    std::array<std::array<std::bitset<16>, 16>, kChips> switches_{};
    std::array<int, kRoutedChannels> positive_{}, negative_{};
    int selected_ = -1;
    std::uint8_t pending_ = 0;  // a command waiting for its operand
    std::vector<std::uint8_t> ignored_;
};

}  // namespace zorv::sim
