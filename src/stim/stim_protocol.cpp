/*
 * Turns a protocol of five phases into a timetable and runs it. PrepareProtocol converts phase
 * seconds to packet counts and resolves each phase's pattern once; ProtocolRunner::Step compares
 * the packets counted so far with that timetable to decide when to switch. ProtocolPhaseProblems
 * reports the phases that would run as pauses.
 */
#include "stim/stim_protocol.h"

#include "stim/stim_library.h"
#include "stim/stim_pattern.h"

namespace zorv {

StimProtocol NormalizeLeftOutPhases(StimProtocol p) {
    for (auto& ph : p.phases) {
        if (!PhaseIncluded(ph)) ph = {0, 0, kPauseName};
    }
    return p;
}

namespace {

// The library pattern a phase names; nothing for the pause and for a name not found. The
// pause name pauses even when a library entry carries it.
const LibraryPattern* namedPattern(const ProtocolPhase& ph, const std::vector<LibraryPattern>& library) {
    // Checked before the lookup, so a library entry carrying the pause name is never used.
    if (ph.patternName == kPauseName) return nullptr;
    const int index = FindLibraryPattern(library, ph.patternName);
    return index == 0 ? nullptr : &library[static_cast<std::size_t>(index - 1)];
}

}  // namespace

ProtocolSchedule PrepareProtocol(const StimProtocol& active, const std::vector<LibraryPattern>& library,
                                 const StimOptions& options, std::int64_t packetsPerSecond) {
    ProtocolSchedule s;
    std::int64_t seconds = 0;
    for (std::size_t k = 1; k <= 5; ++k) {
        const ProtocolPhase& ph = active.phases[k - 1];
        // A left-out phase adds no time and so shares the next phase's start: phases of 10, 0
        // (left out) and 5 s at 100 packets per second start at 0, 1000, 1000, and start[4] is
        // 1500.
        s.start[k] = seconds * packetsPerSecond;
        if (!PhaseIncluded(ph)) continue;
        seconds += ph.time;
        const LibraryPattern* entry = namedPattern(ph, library);
        // A missing or invalid pattern leaves the phase without one, so entering it stops the
        // stimulator.
        if (entry && ValidateStimPattern(entry->pattern, options) == 0) s.pattern[k] = entry->pattern;
    }
    s.start[6] = seconds * packetsPerSecond;
    return s;
}

std::vector<std::string> ProtocolPhaseProblems(const StimProtocol& p, const std::vector<LibraryPattern>& library,
                                               const StimOptions& options) {
    std::vector<std::string> out;
    for (std::size_t k = 1; k <= 5; ++k) {
        const ProtocolPhase& ph = p.phases[k - 1];
        if (!PhaseIncluded(ph) || ph.patternName == kPauseName) continue;
        const std::string which = "phase " + std::to_string(k) + ": pattern \"" + ph.patternName + "\"";
        const LibraryPattern* entry = namedPattern(ph, library);
        if (!entry) {
            out.push_back(which + " is not in the library (runs as a pause)");
        } else if (const int code = ValidateStimPattern(entry->pattern, options); code != 0) {
            out.push_back(which + " breaks a rule (runs as a pause): " + StimPatternReason(code));
        }
    }
    return out;
}

ProtocolAction ProtocolRunner::Step(std::int64_t packetsCounted) {
    const int inForce = phase_.load(std::memory_order_relaxed);
    ProtocolAction a;
    a.phase = inForce;
    a.ended = inForce == 6;
    if (a.ended) return a;
    int k = 6;
    while (k >= 1 && packetsCounted < schedule_.start[static_cast<std::size_t>(k)]) --k;
    if (k == 0 || k == inForce) return a;

    phase_.store(k, std::memory_order_release);
    a.phase = k;
    a.ended = k == 6;
    // Reaching slot 6, the end, always stops.
    if (k < 6 && schedule_.pattern[static_cast<std::size_t>(k)]) {
        a.kind = ProtocolAction::Kind::Run;
        a.pattern = *schedule_.pattern[static_cast<std::size_t>(k)];
    } else {
        a.kind = ProtocolAction::Kind::Stop;
    }
    return a;
}

}  // namespace zorv
