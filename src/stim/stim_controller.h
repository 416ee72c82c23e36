#pragma once
// The one owner of the stimulator. Every sequence (a pattern's load and start, a single
// pulse, a stop, the protocol's phase changes) runs through it, one at a time, so
// sequences from the main thread, a script and a recording never interleave on the bus.
// The acquisition thread never runs a sequence itself: it posts the phase changes and
// the end of its protocol to the controller's worker and goes on with its blocks.
//
// Patterns are taken by value; the setup is never used as scratch. Nothing is sent while
// the stimulator is absent, and every acknowledgement wait is bounded.
//
// Threads: any thread for every method; sequences are serialised inside.

#include "hardware/sleeper.h"
#include "stim/stim_plan.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace zorv {

// The stimulator's registers over the unit's bus, and the front end's stimulation gate.
class StimulatorPort {
public:
    virtual ~StimulatorPort() = default;
    virtual void Write(int reg, std::uint16_t value) = 0;
    virtual std::uint16_t Read(int reg) = 0;
    // The gate decides whether the unit marks the stimulator's pulses in the stream.
    virtual void SetGate(bool on) = 0;
};

enum class StimResult {
    Done,
    Absent,     // no stimulator answered: nothing was sent
    Refused,    // the pattern or pulse is not one the stimulator may be given: nothing was sent
    NoAnswer,   // a command was not acknowledged after its retry: the rest was dropped
};

class StimulatorController {
public:
    StimulatorController(StimulatorPort& port, Sleeper& sleeper);
    // Runs what was posted, then stops the worker.
    ~StimulatorController();
    StimulatorController(const StimulatorController&) = delete;
    StimulatorController& operator=(const StimulatorController&) = delete;

    // ---- state ------------------------------------------------------------------------
    // Whether a stimulator answered at the last hardware set-up (and the unit is there).
    void SetPresent(bool present);
    bool Present() const { return present_.load(); }
    // A start or single pulse was acknowledged and no stop or finish since.
    bool Running() const { return running_.load(); }

    // ---- sequences, run on the calling thread --------------------------------------------
    // Loads the start-up image and runs the presence test; sets Present from its answer.
    bool Startup(StimulatorImageView image);
    // Stop, load, start after delayUs. The pattern must be valid (callers refuse invalid
    // ones with their reason; here an invalid one is refused without a word).
    StimResult StartPattern(const StimPattern& pattern, const StimOptions& options, std::int64_t delayUs);
    // Stop, load the single pulse, fire it after delayUs.
    StimResult FireSinglePulse(const StimOptions& options, std::int64_t delayUs);
    StimResult Stop();
    // True when nothing runs; reads the run state when a start was acknowledged and clears
    // Running once the stimulator reports it idle.
    bool Finished();
    // A new trigger level: the pattern started last is started again at once with it (the
    // other settings stay as they were loaded; they take effect at the next start). Nothing
    // happens when nothing runs or the level is the one loaded. A protocol's phase pattern
    // stays the one that runs: the active pattern is not put in its place.
    StimResult RestartRunning(const StimOptions& options);

    // ---- posted, for the acquisition thread (never waits) --------------------------------
    // A protocol phase: gate off, the pattern started after 20 ms, gate on; a pause (no
    // pattern) stops the stimulator.
    void PostPhase(std::optional<StimPattern> pattern, const StimOptions& options);
    // The end of a recording: gate off, and the stimulator stopped when `stop`.
    void PostEnd(bool stop);
    void PostGate(bool on);
    // Waits until everything posted so far has run.
    void Drain();

    // Sequences abandoned because a command went unanswered after its retry (tests, health).
    std::uint64_t Abandoned() const { return abandoned_.load(); }

    static constexpr std::int64_t kPhaseStartDelayUs = 20000;

private:
    StimResult runLocked(const StimPlan& plan);
    bool sendCommandLocked(std::uint16_t code);
    bool acknowledgedLocked(int polls, bool pause);
    StimResult stopLocked();
    StimResult startLocked(const StimPattern& pattern, const StimOptions& options, std::int64_t delayUs);
    void post(std::function<void()> work);
    void workerLoop();

    StimulatorPort& port_;
    Sleeper& sleeper_;
    std::mutex sequence_;  // held for the whole of one sequence
    std::atomic<bool> present_{false};
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> abandoned_{0};
    std::optional<StimPattern> lastPattern_;  // under sequence_: what the last start loaded
    StimOptions lastOptions_;

    std::mutex queueMutex_;
    std::condition_variable queueCv_;
    std::deque<std::function<void()>> queue_;
    bool busy_ = false;
    bool quit_ = false;
    std::thread worker_;
};

}  // namespace zorv
