#pragma once
// A protocol run: the schedule made from the active protocol when a recording starts, and
// the runner the acquisition thread steps with its packet count. The schedule holds its
// patterns by value, so a library edited during the recording cannot change what runs.

#include "settings/stim_types.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorv {

// A phase counts as included only when its mask is 1, as its check box shows it.
inline bool PhaseIncluded(const ProtocolPhase& ph) { return ph.mask == 1; }

// What the protocol dialog's OK stores: a left-out phase as mask 0, time 0 and the pause.
StimProtocol NormalizeLeftOutPhases(StimProtocol p);

struct ProtocolSchedule {
    // start[k], k = 1..6: the packet count at which phase k begins; start[6] is the end.
    // A phase that is left out has no length. 64 bits: five phases of 65535 s pass 2^32.
    std::array<std::int64_t, 7> start{};
    // pattern[k], k = 1..5: what phase k runs; nothing is a pause.
    std::array<std::optional<StimPattern>, 6> pattern;
};

// packetsPerSecond: the rate the recording's packets really arrive at (16000, or 8000 when
// the stream runs at 24 kHz), so phases last the seconds they say; it must be positive.
// A phase pauses when its name is the pause, is not in the library, or names a pattern
// that breaks a rule (an invalid stored pattern is never programmed).
ProtocolSchedule PrepareProtocol(const StimProtocol& active, const std::vector<LibraryPattern>& library,
                                 const StimOptions& options, std::int64_t packetsPerSecond);

// For each included phase that will pause although it names a pattern, one line saying
// why: "phase K: pattern "X" is not in the library (runs as a pause)" or "... breaks a
// rule (...)". Empty when every phase runs what it names.
std::vector<std::string> ProtocolPhaseProblems(const StimProtocol& p, const std::vector<LibraryPattern>& library,
                                               const StimOptions& options);

struct ProtocolAction {
    enum class Kind { None, Run, Stop };
    Kind kind = Kind::None;
    int phase = 0;        // the phase in force after this step: 0 before the first, 1..6
    StimPattern pattern;  // what to start, for Run
    bool ended = false;   // phase 6 is in force: the protocol is over for this recording
};

// Steps through a schedule. Step is called by one thread (the acquisition thread, once
// per block); Phase and Ended may be read from any thread. Step never allocates.
class ProtocolRunner {
public:
    explicit ProtocolRunner(const ProtocolSchedule& schedule) : schedule_(schedule) {}
    ProtocolRunner(const ProtocolRunner&) = delete;
    ProtocolRunner& operator=(const ProtocolRunner&) = delete;

    // packetsCounted: packets since the recording started counting. Acts only when the
    // phase in force changes; a block that crosses several boundaries acts once, for the
    // last. After the end no step acts again.
    ProtocolAction Step(std::int64_t packetsCounted);

    int Phase() const { return phase_.load(std::memory_order_acquire); }
    bool Ended() const { return Phase() == 6; }

private:
    ProtocolSchedule schedule_;
    std::atomic<int> phase_{0};
};

// Starting a recording that runs the protocol while a pattern started by hand still runs.
inline constexpr const char* kProtocolStartCaption = "Start Recording";
inline constexpr const char* kProtocolPatternRunningText =
    "You have specified that the stimulation \"protocol\" should run during recording, but the stimulation "
    "\"pattern\" is already running.  Either stop the simulation pattern and restart recording, or uncheck "
    "\"Start protocol when recording starts\".";
// The same refusal in a start without dialogs.
inline constexpr const char* kProtocolPatternRunningError =
    "Couldn't start stimulation protocol as pattern already running";

}  // namespace zorv
