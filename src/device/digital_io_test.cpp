/*
 * Keeps the last output and input words and moves them through UnitRegisters, one write or read
 * each.
 */
#include "device/digital_io_test.h"

#include "hardware/readslot.h"

namespace zorv {

void DigitalIoTest::SetOutputLine(int line, bool on) {
    if (line < 1 || line > 16) return;
    const auto bit = static_cast<std::uint16_t>(1u << (line - 1));
    SetOutputs(static_cast<std::uint16_t>(on ? outputs_ | bit : outputs_ & ~bit));
}

void DigitalIoTest::SetOutputs(std::uint16_t word) {
    outputs_ = word;
    regs_.WriteDigitalOutputs(word);
}

std::uint16_t DigitalIoTest::ReadInputs() {
    inputs_ = regs_.ReadDigitalInputs();
    return inputs_;
}

}  // namespace zorv
