#pragma once
// What other programs may ask of the running station over the automation service: read
// the state, set where the next trial is stored, start and stop raw and single-unit trials
// without any dialog, log keys into a running trial, and close the program. Every rule
// lives here; the bus adaptor only turns messages into these calls and replies back.
//
// Threads: every method runs on the main thread (the station's).

#include "automation/automation_input.h"
#include "platform/event_bus.h"
#include "station/station.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

// What the controller needs from the program around it: the desktop window, or the loop of
// a program without one.
class AutomationHost {
public:
    virtual ~AutomationHost();
    // The main window's mode: 1 idle, 2/3 oscilloscope, 4/5 single-unit recording, 6 raw
    // recording, 7 tracker display, 8 evoked-potential recording.
    virtual int Mode() const = 0;
    // A modal dialog is open: a call served now would run inside its loop, in the middle of
    // whatever asked the question (typically a trial's end path).
    virtual bool Busy() const = 0;
    // Closes the program soon (after the reply to the client has gone).
    virtual void RequestClose() = 0;
};

// A host without windows: the mode follows recording control, and nothing is ever modal.
class StationModeHost : public AutomationHost {
public:
    explicit StationModeHost(Station& station) : station_(station) {}
    int Mode() const override;
    bool Busy() const override { return false; }

protected:
    Station& station_;
};

// How one call ended. Ok replies normally (with `started` for the start methods); the others
// are errors on the bus.
struct AutomationReply {
    enum class Kind { Ok, Busy, InvalidArgs, AccessDenied };
    Kind kind = Kind::Ok;
    std::string message;  // for errors
    bool started = false; // the start methods: the trial runs

    bool ok() const { return kind == Kind::Ok; }
    static AutomationReply Fail(Kind k, std::string text) { return {k, std::move(text), false}; }
};

inline constexpr std::int64_t kMaxRecordSeconds = 268'000;  // packets of a trial must fit 32 bits
inline constexpr std::size_t kMaxSettingText = 4096;
inline constexpr const char* kInvalidRecordingTime = "Invalid recording time";
inline constexpr const char* kProgramBusy = "Program busy";

class AutomationController {
public:
    // `version`: the program's version text, as the Version property shows it.
    AutomationController(Station& station, AutomationHost& host, std::string version);
    ~AutomationController();
    AutomationController(const AutomationController&) = delete;
    AutomationController& operator=(const AutomationController&) = delete;

    // ---- read-only properties ----------------------------------------------------------
    int State() const { return host_.Mode(); }
    int HardwareAvailable() const { return station_.unit().HardwareConnected.load() ? 1 : 0; }
    int HardwareInitialised() const { return station_.unit().Initialised() ? 1 : 0; }
    const std::string& Version() const { return version_; }
    // The reason of the last refused call; kept after later successes (the start methods'
    // result says whether this one started).
    const std::string& LastError() const { return lastError_; }

    // ---- read/write properties ---------------------------------------------------------
    // The folder of the next trial's files, ending in "/".
    std::string StoredDataDir() const;
    std::string StoredDataFilePrefix() const;
    int RecordWithScript() const;
    std::string ControlScriptName() const;
    // An existing, writable, absolute folder; the prefix becomes "data" (as a new data folder
    // always starts). Refused while a trial runs.
    AutomationReply SetStoredDataDir(const std::string& folder);
    // A plain file name: no "/", no "..", no wildcard, not empty. Refused while a trial runs.
    AutomationReply SetStoredDataFilePrefix(const std::string& prefix);
    // 0 or 1; saved with the last setup.
    AutomationReply SetRecordWithScript(std::int32_t value);
    AutomationReply SetControlScriptName(const std::string& path);

    // ---- methods ------------------------------------------------------------------------
    // One silent trial of `seconds` (1 .. kMaxRecordSeconds); started = false with the reason
    // in LastError when refused.
    AutomationReply StartUnitRecording(std::int64_t seconds) { return start(RecordingKind::Units, seconds); }
    AutomationReply StartRawRecording(std::int64_t seconds) { return start(RecordingKind::Raw, seconds); }
    // Ends the trial as its window's Abort does, when one of that kind runs; else nothing.
    AutomationReply StopUnitRecording();
    AutomationReply StopRawRecording();
    // Closes the program when it is idle; else nothing (the client stops the trial first).
    AutomationReply Quit();
    // Each character (UTF-8, code points up to 255, at most kMaxKeyChars) to the running
    // trial's key handler: Esc ends it, others are logged. Ignored when no trial runs.
    AutomationReply RecordKeyPress(const std::string& key);

    // Calls from any other user are refused before they reach a rule.
    static AutomationReply CheckCaller(std::uint32_t callerUid, std::uint32_t ownUid);

    // ---- state watch ----------------------------------------------------------------------
    // Told the new State whenever it differs from the last one told. Trials starting and
    // ending are noticed here; the host calls CheckState after other mode changes.
    void WatchState(std::function<void(int)> changed);
    void CheckState();

private:
    AutomationReply start(RecordingKind kind, std::int64_t seconds);
    AutomationReply stop(bool units);
    // Busy when the host has a modal dialog open or a call is already being served (a
    // start that asks the unit something may run the loop).
    std::optional<AutomationReply> busy();
    AutomationReply refuse(AutomationReply::Kind kind, const std::string& why);
    bool recordingMode() const;

    Station& station_;
    AutomationHost& host_;
    std::string version_;
    std::string lastError_;
    bool serving_ = false;
    int toldState_ = 0;
    std::function<void(int)> stateChanged_;
    std::vector<EventBus::Subscription> subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zorv
