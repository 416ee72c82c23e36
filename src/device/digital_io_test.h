#pragma once
// The digital I/O test without its window: the sixteen output lines as the test drives
// them and the sixteen input lines as last read, both over the bus digital I/O word
// (outputs written, inputs read, each in one transaction). Lines are numbered 1..16:
// line n is bit n - 1 of the word. Main thread only.

#include <cstdint>

namespace zorv {

class UnitRegisters;

class DigitalIoTest {
public:
    // outputs: the word the unit was last given (the setup's digout_state); the test starts
    // from it without writing, so opening the window changes no line.
    DigitalIoTest(UnitRegisters& regs, std::uint16_t outputs) : regs_(regs), outputs_(outputs) {}
    DigitalIoTest(const DigitalIoTest&) = delete;
    DigitalIoTest& operator=(const DigitalIoTest&) = delete;

    std::uint16_t Outputs() const { return outputs_; }
    std::uint16_t Inputs() const { return inputs_; }
    // Drives one line (1..16; others are ignored) or the whole word, and writes the word.
    void SetOutputLine(int line, bool on);
    void SetOutputs(std::uint16_t word);
    // Reads the input word from the unit; the lines as read.
    std::uint16_t ReadInputs();

    static bool Line(std::uint16_t word, int line) {
        return line >= 1 && line <= 16 && ((static_cast<unsigned>(word) >> static_cast<unsigned>(line - 1)) & 1u) != 0;
    }

private:
    UnitRegisters& regs_;
    std::uint16_t outputs_;
    std::uint16_t inputs_ = 0;
};

}  // namespace zorv
