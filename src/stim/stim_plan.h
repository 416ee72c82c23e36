#pragma once
// What the stimulator is told, as a plan of register writes and commands, built before
// anything is sent: a pattern's load, a single pulse, the start-up image. Plans are pure
// data so they can be compared word for word and run by one controller that owns the
// acknowledgement handshake. Any thread.

#include "settings/stim_types.h"

#include <cstdint>
#include <span>
#include <vector>

namespace zorv {

// Stimulator command codes.
namespace stimcmd {
inline constexpr std::uint16_t Width = 1, Gap = 2, Trains = 3, Bursts = 4, BurstCount = 5, Mode = 6, Delay = 7,
                               Current = 8, Start = 128, Stop = 132, Fire = 133;
}

// One step: a parameter register write, or a command (code to register 0 and its
// acknowledgement). Parameter writes are listed as sent, so a twice-written value is
// two steps.
struct StimStep {
    enum class Kind : std::uint8_t { Write, Command };
    Kind kind = Kind::Write;
    std::uint8_t reg = 0;      // Write: stimulator register 0..7
    std::uint16_t value = 0;   // Write: the value; Command: the code
    bool operator==(const StimStep&) const = default;
};
using StimPlan = std::vector<StimStep>;

// The trigger level the stimulator gets for the pattern: the chosen level, lowered to
// the highest level the pattern has (no trains: every pulse; trains but no bursts: trains).
int StimTriggerLevel(const StimPattern& p, int scopeTrigger);

// The stimulator's current code: round(uA x 6.5536), ties to even, kept in 0..6553
// (6553 is 999.9 uA; 65536 codes would be 10 mA).
std::uint16_t AmplitudeCode(std::int64_t microamps);

// A start delay in microseconds as the stimulator counts it (5 us ticks). Delays are kept
// in 0..2,147 s so the count fits its 32-bit register.
inline constexpr std::int64_t kMaxStartDelayUs = 2147LL * 1000000;
std::uint32_t DelayTicks(std::int64_t delayUs);

// Stop, then commands 1..8 and 7 for the pattern (without the start). The pattern must be
// valid: the caller refuses an invalid one before asking for its plan.
StimPlan PatternLoadPlan(const StimPattern& p, const StimOptions& o, std::int64_t delayUs);
// Stop, then width, mode (one pulse), current and delay of the single pulse.
StimPlan SinglePulsePlan(const StimOptions& o, std::int64_t delayUs);
// Why the single pulse cannot be fired (width outside 40..30,000 us, or too short for two
// phases), empty when it can. Values may come from a setup file or a script.
const char* SinglePulseRefusal(const StimOptions& o);

// ---- start-up --------------------------------------------------------------------------

// The stimulator's start-up image: 4-byte records (b0 b1 b2, then the block count B in
// record 0 and 0xFF in the rest), 8 x (B + 1) words.
struct StimulatorImageView {
    std::span<const std::uint8_t> bytes;
    int blocks() const { return bytes.size() >= 4 ? bytes[3] : 0; }
    std::size_t words() const { return bytes.size() / 4; }
};
// The image the program carries.
StimulatorImageView StimulatorImage();
// True when the bytes have the layout above and the length their block count says.
bool ImageWellFormed(std::span<const std::uint8_t> bytes);

// Load mode (register 7 <- 192), the block count, every word from the last to the first
// as registers 0, 2, 1, then the presence pattern 170 and 85 in registers 4 and 5. Each
// write once.
StimPlan StartupPlan(StimulatorImageView image);
inline constexpr std::uint16_t kPresenceA = 170, kPresenceB = 85;

}  // namespace zorv
