/*
 * Serialises every stimulator register sequence behind sequence_, and runs posted work on one
 * worker thread. A sequence is a StimPlan: runLocked writes each register step, and for each
 * command step sendCommandLocked writes the code to register 0, polls for the acknowledgement, and
 * retries once. startLocked and stopLocked keep running_, lastPattern_ and lastOptions_, which
 * Finished and RestartRunning consult later. Posted lambdas take sequence_ themselves, so they
 * queue behind any sequence a calling thread is running. worker_ is the last member, so the thread
 * starts only after the queue members it uses exist.
 */
#include "stim/stim_controller.h"

#include "stim/stim_pattern.h"

namespace zorv {

namespace {
// The stimulator answers within a poll or two; a first wait of five polls, then the code
// again and a second wait that gives up after this many polls a millisecond apart, so a
// stimulator that never answers costs a caller well under a second.
constexpr int kFirstPolls = 5;
// The first wait is five polls with no pause. The second is 50 polls with a 1 ms sleep before
// every poll but the first, which is about 49 ms of sleeping.
constexpr int kSecondPolls = 50;
}  // namespace

StimulatorController::StimulatorController(StimulatorPort& port, Sleeper& sleeper)
    : port_(port), sleeper_(sleeper), worker_([this] { workerLoop(); }) {}

// quit_ is set under queueMutex_ so the worker's wait cannot miss it. The worker returns only once
// the queue is empty, so join waits for every posted item to run.
StimulatorController::~StimulatorController() {
    {
        std::lock_guard lock(queueMutex_);
        quit_ = true;
    }
    queueCv_.notify_all();
    worker_.join();
}

void StimulatorController::SetPresent(bool present) {
    present_ = present;
    // The flag is taken without sequence_, so a sequence already underway still finishes.
    if (!present) running_ = false;
}

// ---- the handshake ------------------------------------------------------------------

bool StimulatorController::acknowledgedLocked(int polls, bool pause) {
    for (int i = 0; i < polls; ++i) {
        // The pause comes before each poll except the first, so a prompt answer costs no sleep.
        if (pause && i > 0) sleeper_.sleepMs(1);
        // The status register's first read can still show the state before the command.
        (void)port_.Read(7);
        // An acknowledgement needs bit 0 of register 7 set and register 0 reading zero, both on
        // the same poll.
        if ((port_.Read(7) & 1u) != 0 && port_.Read(0) == 0) return true;
    }
    return false;
}

bool StimulatorController::sendCommandLocked(std::uint16_t code) {
    port_.Write(0, code);
    if (acknowledgedLocked(kFirstPolls, false)) return true;
    // The code is written again before the longer wait, so a command the stimulator missed gets a
    // second chance.
    port_.Write(0, code);
    return acknowledgedLocked(kSecondPolls, true);
}

StimResult StimulatorController::runLocked(const StimPlan& plan) {
    for (const StimStep& s : plan) {
        if (s.kind == StimStep::Kind::Write) {
            port_.Write(s.reg, s.value);
        } else if (!sendCommandLocked(s.value)) {
            ++abandoned_;
            return StimResult::NoAnswer;
        }
    }
    return StimResult::Done;
}

// ---- sequences ----------------------------------------------------------------------

bool StimulatorController::Startup(StimulatorImageView image) {
    std::lock_guard lock(sequence_);
    running_ = false;
    // Clearing lastPattern_ makes RestartRunning do nothing until a new start. The plan's own
    // result is ignored: presence is decided only by registers 4 and 5.
    lastPattern_.reset();
    runLocked(StartupPlan(image));
    const bool answered = port_.Read(4) == kPresenceA && port_.Read(5) == kPresenceB;
    present_ = answered;
    return answered;
}

StimResult StimulatorController::stopLocked() {
    if (!present_) return StimResult::Absent;
    if (!sendCommandLocked(stimcmd::Stop)) {
        ++abandoned_;
        return StimResult::NoAnswer;
    }
    // running_ is cleared only on an acknowledged stop; an unanswered stop leaves it as it was.
    running_ = false;
    return StimResult::Done;
}

StimResult StimulatorController::startLocked(const StimPattern& pattern, const StimOptions& options,
                                             std::int64_t delayUs) {
    if (!present_) return StimResult::Absent;
    if (ValidateStimPattern(pattern, options) != 0) return StimResult::Refused;
    // The load begins with a stop; when that is not answered nothing more is sent.
    if (const StimResult r = runLocked(PatternLoadPlan(pattern, options, delayUs)); r != StimResult::Done) return r;
    if (!sendCommandLocked(stimcmd::Start)) {
        ++abandoned_;
        return StimResult::NoAnswer;
    }
    // The pattern and options are recorded only after Start is acknowledged, so RestartRunning
    // only ever repeats a start that took.
    lastPattern_ = pattern;
    lastOptions_ = options;
    running_ = true;
    return StimResult::Done;
}

StimResult StimulatorController::StartPattern(const StimPattern& pattern, const StimOptions& options,
                                              std::int64_t delayUs) {
    std::lock_guard lock(sequence_);
    return startLocked(pattern, options, delayUs);
}

StimResult StimulatorController::FireSinglePulse(const StimOptions& options, std::int64_t delayUs) {
    std::lock_guard lock(sequence_);
    if (!present_) return StimResult::Absent;
    if (SinglePulseRefusal(options)) return StimResult::Refused;
    if (const StimResult r = runLocked(SinglePulsePlan(options, delayUs)); r != StimResult::Done) return r;
    if (!sendCommandLocked(stimcmd::Fire)) {
        ++abandoned_;
        return StimResult::NoAnswer;
    }
    // A single pulse leaves no pattern for RestartRunning to repeat, but it sets running_ so that
    // Finished polls register 5.
    lastPattern_.reset();
    running_ = true;
    return StimResult::Done;
}

StimResult StimulatorController::Stop() {
    std::lock_guard lock(sequence_);
    return stopLocked();
}

bool StimulatorController::Finished() {
    std::lock_guard lock(sequence_);
    if (!running_ || !present_) return true;
    const std::uint16_t state = port_.Read(5);
    // Register 5 reading 0 or 6 counts as idle; any other value keeps Running set.
    if (state != 0 && state != 6) return false;
    running_ = false;
    return true;
}

StimResult StimulatorController::RestartRunning(const StimOptions& options) {
    std::lock_guard lock(sequence_);
    // An unchanged trigger level costs no bus traffic and reports Done.
    if (!running_ || !lastPattern_ || options.scopeTrigger == lastOptions_.scopeTrigger) return StimResult::Done;
    const StimPattern again = *lastPattern_;
    StimOptions with = lastOptions_;
    with.scopeTrigger = options.scopeTrigger;
    return startLocked(again, with, 0);
}

// ---- the worker ---------------------------------------------------------------------

void StimulatorController::post(std::function<void()> work) {
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(work));
    }
    queueCv_.notify_all();
}

void StimulatorController::PostPhase(std::optional<StimPattern> pattern, const StimOptions& options) {
    // The pattern and options are captured by value, so the posted work does not depend on the
    // caller's objects. The result of startLocked is not reported, and the gate is switched on
    // after it whatever it returned.
    post([this, pattern, options] {
        std::lock_guard lock(sequence_);
        if (!pattern) {
            stopLocked();
            return;
        }
        port_.SetGate(false);
        startLocked(*pattern, options, kPhaseStartDelayUs);
        port_.SetGate(true);
    });
}

void StimulatorController::PostEnd(bool stop) {
    // The gate goes off before any stop, so pulses from the stopping sequence are no longer
    // marked.
    post([this, stop] {
        std::lock_guard lock(sequence_);
        port_.SetGate(false);
        if (stop) stopLocked();
    });
}

void StimulatorController::PostGate(bool on) {
    post([this, on] {
        std::lock_guard lock(sequence_);
        port_.SetGate(on);
    });
}

void StimulatorController::Drain() {
    std::unique_lock lock(queueMutex_);
    // busy_ covers an item already popped but still running, so Drain returns only after that item
    // ends too.
    queueCv_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void StimulatorController::workerLoop() {
    std::unique_lock lock(queueMutex_);
    for (;;) {
        // The queue lock is held except while work runs. This lets post enqueue meanwhile, and
        // lets work take sequence_ without holding queueMutex_.
        queueCv_.wait(lock, [this] { return quit_ || !queue_.empty(); });
        if (queue_.empty()) return;  // quitting with nothing left
        auto work = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        work();
        lock.lock();
        busy_ = false;
        // Wakes Drain, which waits on the same condition variable.
        queueCv_.notify_all();
    }
}

}  // namespace zorv
