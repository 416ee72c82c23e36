#pragma once
// A Recorder is one kind of recording (raw, single units; BPF and evoked potentials
// next): what the kind needs from the settings, the listener with its block consumers
// that it builds for a trial, and what it leaves behind when the trial ends. Recording
// control drives every kind the same way through this interface and has no branch of
// its own per kind.
//
// Threads: every method on the main thread; what a recorder runs on the acquisition
// thread is its consumers.

#include "acquisition/stream_listener.h"
#include "packets/raw_file.h"
#include "platform/prompt.h"
#include "recording/recording_events.h"
#include "recording/recording_unit.h"
#include "settings/configuration.h"
#include "settings/setting_groups.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace zorv {

// The listener settings every recording takes from the setup (packets per transfer,
// tracking window, positions); the recorder and recording control fill in the rest.
ListenerConfig ListenerConfigFrom(const SystemSetup& setup);

// What a recorder works with, for the life of the program.
struct RecorderServices {
    SettingsSession& settings;
    RecordingUnit& unit;
    MessageSink& sink;
    SettingsApplier& apply;
};

// What recording control decided for one trial.
struct TrialPlan {
    ListenerConfig config;      // format, packets and state already set
    std::string base;           // the trial's base name (DatasetBase)
    std::string rawFile;        // RawFileName
    std::int64_t startTime = 0; // local seconds
    int seconds = 0;            // the requested duration
    BlockConsumers extra;       // attached after the recorder's own (display feed, ...)
};

// What a trial left when its thread stopped.
struct TrialEnd {
    std::uint32_t count = 0;  // what the end question reports (spikes, or packet-loss events)
    std::string problem;      // the first thing that went wrong, empty when nothing did
    bool keptNothing = false; // nothing was recorded (an evoked-potential session without a recording)
};

struct RecorderTexts {
    std::string startDialog;  // caption of the start dialog
    std::string window;       // caption of the recording window
    std::string seriesWhat;   // " raw trials, each of duration " in the series question
};

class Recorder {
public:
    virtual ~Recorder();

    virtual RecordingKind Kind() const = 0;
    // Whether this recorder records its kind with these settings (single units go to a
    // dataset or, with "BPFunitrecord", to a BPF file); the first that accepts records.
    virtual bool Accepts(const SystemSetup&) const { return true; }
    // What the acquisition thread records (the listener's state).
    virtual RecordingState State() const = 0;
    virtual RecorderTexts Texts() const = 0;
    // Why this kind cannot record in the unit's channel mode (checked before a series and
    // at every start, caption "Start recording"); empty when it can.
    virtual std::string ModeRefusal(const SystemSetup&) const { return {}; }
    // Why it cannot record with these settings (checked after the unit is up); empty when it can.
    virtual std::string SettingsRefusal(const SystemSetup&) const { return {}; }
    // The stream it records from, and whether the start dialog warns about the rate.
    virtual StreamFormat Format(const SystemSetup& setup) const = 0;
    virtual bool RateWarning(const SystemSetup&) const { return false; }
    virtual std::uint64_t PacketLimit() const { return std::numeric_limits<std::uint64_t>::max(); }
    // Whether a trial lasts the time asked in the start dialog; a kind that runs until the
    // user ends it (evoked potentials) shows no start dialog and has no end by count.
    virtual bool Timed() const { return true; }

    // Builds the trial's listener and consumers and starts it; false, with nothing left
    // running, when the start failed (the reason in `status`).
    virtual bool Start(const TrialPlan& plan, AcquisitionStatus& status) = 0;
    // True once this trial's thread posted its end notice.
    virtual bool EndNoticePosted() const = 0;
    // Stops the thread and finishes the trial's files, with the keys pressed during it.
    virtual TrialEnd Stop(const std::vector<KeyPress>& keys) = 0;
    // After the end path: what this kind asks or says before the save dialog; true to
    // offer the save dialog.
    virtual bool OfferSave(Prompt& prompt, const TrialEnd& end) = 0;
};

}  // namespace zorv
