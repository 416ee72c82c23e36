#pragma once
// The stimulator as the unit reaches it: its eight registers behind the peripheral bus
// (stimulator register N is bus address N), and the front end's stimulation gate. Each
// operation is one transaction, so any thread may use it.

#include "hardware/readslot.h"
#include "hardware/unit_requests.h"
#include "stim/stim_controller.h"

namespace zorv {

class UnitStimulatorPort final : public StimulatorPort {
public:
    explicit UnitStimulatorPort(UnitRegisters& regs) : regs_(regs) {}
    void Write(int reg, std::uint16_t value) override { regs_.BusAddressWrite(reg, value); }
    std::uint16_t Read(int reg) override { return regs_.BusAddressRead(reg); }
    void SetGate(bool on) override { regs_.SetRegister(kTargetMaster, reg::StimGate, on ? 1u : 0u); }

private:
    UnitRegisters& regs_;
};

}  // namespace zorv
