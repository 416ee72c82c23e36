#pragma once
// What the stimulation setup dialog does, without the window: the start delay, mono- or
// biphasic pulses and the event the scope triggers on, shown and taken back. A running
// pattern is not reloaded; the settings take effect at its next start. Main thread only.

#include "settings/setup_context.h"

#include <cstdint>
#include <string>

namespace zorv {

// The longest start delay whose microseconds the stimulator's 32-bit count can hold.
inline constexpr std::int64_t kMaxStartDelaySeconds = 2147;

struct StimSetupValues {
    std::string startDelay;  // StimStartDelay, seconds as typed
    bool biphasic = false;   // BiphasicStim (else MonophasicStim)
    int trigger = 1;         // PulseTrig 0, TrainTrig 1, BurstTrig 2; -1 none of them checked
    bool operator==(const StimSetupValues&) const = default;
};

// The delay as it is stored: the number the text starts with ("12s" is 12, "abc" 0, "$1F"
// 31), kept in 0..2147 s rather than cut to its low 16 bits, which turned 70000 into 4464.
std::uint16_t StartDelayOfText(const std::string& text);

class StimSetupModel {
public:
    explicit StimSetupModel(SetupContext& ctx) : ctx_(ctx) {}

    // FormShow. A trigger setting outside 0..2 shows as -1: the radio buttons stay as they were.
    StimSetupValues Show() const;
    // OkButtonClick: the values stored and saved.
    void Ok(const StimSetupValues& v);

private:
    SetupContext& ctx_;
};

}  // namespace zorv
