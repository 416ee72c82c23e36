/*
 * Carries out the automation calls on the station. Each public call first passes busy(), which
 * refuses it while a modal dialog is open, another call is being served or the post-processor
 * runs. It then checks its arguments, keeps the reason for any refusal in lastError_, and acts on
 * the station's locations, setup or recording control. Start answers the unit's questions through
 * a silent prompt. The watcher learns of state changes through CheckState, which is posted after
 * trials start or end and is also called by the host.
 */
#include "automation/automation_controller.h"

#include "platform/locations.h"
#include "settings/setup_file.h"

#include <filesystem>
#include <unistd.h>

namespace zorv {
namespace fs = std::filesystem;

AutomationHost::~AutomationHost() = default;

int StationModeHost::Mode() const {
    RecordingControl& control = station_.recording();
    if (!control.Recording()) return 1;
    // Not recording gives 1 (idle); Units gives 4, Evoked gives 8, and any other kind gives 6
    // (raw).
    return control.Kind() == RecordingKind::Units ? 4 : control.Kind() == RecordingKind::Evoked ? 8 : 6;
}

namespace {

bool hasControlCharacter(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

// While a trial runs its names are in use: moving them would split the trial's files.
bool isRecordingMode(int mode) { return mode == 4 || mode == 5 || mode == 6 || mode == 8; }

// Answers as nobody would (OK, else Cancel or No) and keeps what it was told first.
class QuietPrompt final : public Prompt {
public:
    MsgResult message(const std::string&, const std::string& text, MsgIcon, MsgButtons buttons) override {
        // Only the first message is kept, cut at its first carriage return; later messages are
        // answered but not stored.
        if (first.empty()) first = text.substr(0, text.find('\r'));
        switch (buttons) {
        case MsgButtons::Ok: return MsgResult::Ok;
        case MsgButtons::YesNo: return MsgResult::No;
        default: return MsgResult::Cancel;
        }
    }
    std::optional<std::string> openFile(FileDialogSpec&) override { return std::nullopt; }
    std::optional<std::string> saveFile(FileDialogSpec&) override { return std::nullopt; }
    std::string first;
};

}  // namespace

AutomationController::AutomationController(Station& station, AutomationHost& host, std::string version)
    : station_(station), host_(host), version_(std::move(version)) {
    // The window's mode changes in the same events; asking after they are all delivered
    // reads the mode they left.
    auto later = [this, alive = std::weak_ptr<bool>(alive_)] {
        station_.commands().Post([this, alive] {
            if (alive.lock()) CheckState();
        });
    };
    subscriptions_.push_back(station_.events().Subscribe<RecordingStarted>([later](const RecordingStarted&) { later(); }));
    subscriptions_.push_back(station_.events().Subscribe<RecordingEnded>([later](const RecordingEnded&) { later(); }));
}

AutomationController::~AutomationController() { *alive_ = false; }

bool AutomationController::recordingMode() const {
    // Either source counts, so a trial that recording control already runs is seen even before the
    // host's mode has followed it.
    return isRecordingMode(host_.Mode()) || station_.recording().Recording();
}

AutomationReply AutomationController::refuse(AutomationReply::Kind kind, const std::string& why) {
    lastError_ = why;
    return AutomationReply::Fail(kind, why);
}

// Busy refusals also set lastError_, through refuse().
std::optional<AutomationReply> AutomationController::busy() {
    // A call served while the post-processor runs would start a trial in the middle of the
    // last one's end.
    if (serving_ || host_.Busy() || station_.recording().PostProcessing()) return refuse(AutomationReply::Kind::Busy, kProgramBusy);
    return std::nullopt;
}

// Marks a call as being served for its whole length, so that one arriving from a loop run
// inside it is told the program is busy.
struct ServingGuard {
    // Copying is deleted because a copy's destructor would clear the flag while the first guard
    // still serves the call.
    explicit ServingGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~ServingGuard() { flag_ = false; }
    ServingGuard(const ServingGuard&) = delete;
    ServingGuard& operator=(const ServingGuard&) = delete;
    bool& flag_;
};

// ---- properties --------------------------------------------------------------------------------

std::string AutomationController::StoredDataDir() const {
    const fs::path base(station_.settings().locations.DatasetBase);
    // For example, a DatasetBase of "/srv/a/data" gives "/srv/a/", and StoredDataFilePrefix gives
    // "data".
    return WithTrailingSeparator(base.parent_path().string());
}

std::string AutomationController::StoredDataFilePrefix() const {
    return fs::path(station_.settings().locations.DatasetBase).filename().string();
}

int AutomationController::RecordWithScript() const { return station_.setup().useScript; }

std::string AutomationController::ControlScriptName() const { return station_.setup().script; }

AutomationReply AutomationController::SetStoredDataDir(const std::string& folder) {
    if (auto b = busy()) return *b;
    using K = AutomationReply::Kind;
    // The existing prefix is replaced by "data" below, so the folder's checks run before anything
    // is changed.
    if (recordingMode()) return refuse(K::InvalidArgs, "The data folder cannot change while a recording runs");
    if (folder.empty() || folder.size() > kMaxSettingText || hasControlCharacter(folder) || folder.front() != '/')
        return refuse(K::InvalidArgs, "The data folder must be an absolute path");
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return refuse(K::InvalidArgs, "The data folder does not exist: " + folder);
    // Write permission lets the trial create its files in the folder, and search permission lets
    // it reach them.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return refuse(K::InvalidArgs, "The data folder cannot be written to: " + folder);
    // Unlike the script settings, these locations are not passed to SaveLastSetup here.
    Locations& loc = station_.settings().locations;
    loc.DatasetBase = WithTrailingSeparator(folder) + "data";
    loc.RawFileName = loc.DatasetBase + ".bin";
    return {};
}

AutomationReply AutomationController::SetStoredDataFilePrefix(const std::string& prefix) {
    if (auto b = busy()) return *b;
    using K = AutomationReply::Kind;
    if (recordingMode()) return refuse(K::InvalidArgs, "The file prefix cannot change while a recording runs");
    if (auto why = PrefixRefusal(prefix)) return refuse(K::InvalidArgs, *why);
    Locations& loc = station_.settings().locations;
    // The folder part is kept and only the name changes: "/srv/a/data" with prefix "m1" becomes
    // "/srv/a/m1", with raw file "/srv/a/m1.bin".
    loc.DatasetBase = StoredDataDir() + prefix;
    loc.RawFileName = loc.DatasetBase + ".bin";
    return {};
}

AutomationReply AutomationController::SetRecordWithScript(std::int32_t value) {
    if (auto b = busy()) return *b;
    if (value != 0 && value != 1) return refuse(AutomationReply::Kind::InvalidArgs, "RecordWithScript must be 0 or 1");
    station_.setup().useScript = static_cast<std::uint16_t>(value);
    SaveLastSetup(station_.ctx());
    return {};
}

AutomationReply AutomationController::SetControlScriptName(const std::string& path) {
    if (auto b = busy()) return *b;
    if (path.size() > kMaxSettingText || hasControlCharacter(path))
        return refuse(AutomationReply::Kind::InvalidArgs, "Invalid control script name");
    station_.setup().script = path;
    SaveLastSetup(station_.ctx());
    return {};
}

// ---- methods -----------------------------------------------------------------------------------

AutomationReply AutomationController::start(RecordingKind kind, std::int64_t seconds) {
    if (auto b = busy()) return *b;
    // The guard is set only after busy() has passed, so the check does not see its own call as
    // busy.
    ServingGuard serving(serving_);
    AutomationReply reply;
    // The packet count of a trial is 32 bits wide: a longer (or negative) time would wrap
    // into a trial of some other length.
    if (seconds < 1 || seconds > kMaxRecordSeconds) {
        lastError_ = kInvalidRecordingTime;
        return reply;
    }
    if (recordingMode()) {
        lastError_ = "A recording is already running";
        return reply;
    }
    RecordingControl& control = station_.recording();
    // The unit's own questions on the way (no unit, no preamplifier) must not open a box
    // for nobody to see: the first one becomes the reason instead.
    QuietPrompt quiet;
    Prompt* previous = station_.AttachedPrompt();
    station_.AttachPrompt(&quiet);
    reply.started = control.StartSilently(kind, static_cast<int>(seconds));
    // The previous prompt is put back even when the start fails, so the window's own dialogs
    // return afterwards.
    station_.AttachPrompt(previous);
    if (!reply.started) {
        // The unit's own error text comes first, then the first silenced question, then a general
        // reason.
        lastError_ = !control.LastStartError().empty() ? control.LastStartError()
                     : !quiet.first.empty()            ? quiet.first
                                                       : "The recording did not start";
    }
    return reply;
}

AutomationReply AutomationController::stop(bool units) {
    if (auto b = busy()) return *b;
    ServingGuard serving(serving_);
    const int mode = host_.Mode();
    // Unit stops match modes 4 and 5, and raw stops match mode 6; an evoked trial (mode 8) is
    // stopped by neither.
    const bool running = units ? (mode == 4 || mode == 5) : mode == 6;
    if (running) station_.recording().AbortRecording();
    return {};
}

AutomationReply AutomationController::StopUnitRecording() { return stop(true); }
AutomationReply AutomationController::StopRawRecording() { return stop(false); }

AutomationReply AutomationController::Quit() {
    if (auto b = busy()) return *b;
    // When a trial runs, Quit still replies Ok and does nothing.
    if (host_.Mode() == 1 && !station_.recording().Recording()) host_.RequestClose();
    return {};
}

AutomationReply AutomationController::RecordKeyPress(const std::string& key) {
    if (auto b = busy()) return *b;
    ServingGuard serving(serving_);
    const auto codes = KeyCodes(key);
    if (!codes)
        return refuse(AutomationReply::Kind::InvalidArgs,
                      "Keys must be at most " + std::to_string(kMaxKeyChars) + " characters of Latin-1");
    const int mode = host_.Mode();
    // Keys are dropped silently outside unit and raw trials, including evoked recording in mode 8.
    if (mode != 4 && mode != 5 && mode != 6) return {};
    RecordingControl& control = station_.recording();
    for (char c : *codes) {
        // Esc ends the trial; what follows it has no trial to go to.
        if (!control.Recording()) break;
        control.KeyPressed(static_cast<unsigned char>(c));
    }
    return {};
}

AutomationReply AutomationController::CheckCaller(std::uint32_t callerUid, std::uint32_t ownUid) {
    if (callerUid == ownUid) return {};
    return AutomationReply::Fail(AutomationReply::Kind::AccessDenied, "Only the user running zorvUSB may control it");
}

void AutomationController::WatchState(std::function<void(int)> changed) {
    stateChanged_ = std::move(changed);
    // The current state counts as already told, so the first CheckState reports only a later
    // change.
    toldState_ = State();
}

void AutomationController::CheckState() {
    const int now = State();
    // Repeated checks with an unchanged state stay silent.
    if (now == toldState_) return;
    toldState_ = now;
    if (stateChanged_) stateChanged_(now);
}

}  // namespace zorv
