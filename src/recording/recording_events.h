#pragma once
// What recording control announces on the event bus. Main thread only.

#include <cstdint>
#include <string>

namespace zorv {

enum class RecordingKind { Raw, Units, Evoked };

// A start was asked for: displays that stream from the unit make way before the checks.
struct RecordingStarting {
    RecordingKind kind;
};

// The trial runs: its window opens with this caption.
struct RecordingStarted {
    RecordingKind kind;
    std::string caption;
    std::uint64_t packets = 0;  // packets the trial will record
    bool silent = false;        // started without dialogs (series trials, automation)
};

// The trial has ended (completed, aborted, stopped from outside, failed, or the program
// closing) and its thread is gone; published once per trial, before any question about it.
struct RecordingEnded {
    RecordingKind kind;
    std::string problem;  // what went wrong, empty when nothing did
};

// The trial's files were saved under a new name.
struct TrialSaved {
    std::string source;       // the base they came from
    std::string destination;  // the name chosen
};

}  // namespace zorv
