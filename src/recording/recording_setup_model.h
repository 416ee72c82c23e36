#pragma once
// What the recording setup dialog (Trecmenu) does, without the window: every control's
// value from and back to the setup, the labels that follow other controls, which rows
// and controls are enabled, the two layouts, and what OK stores. Cancel needs nothing
// here: the dialog edits a copy of the values and the setup is only touched by Ok.
// Main thread only.

#include "settings/setup_context.h"

#include <array>
#include <optional>
#include <string>

namespace zorv {

inline constexpr int kElectrodeRows = 16;
inline constexpr int kEegCount = 64;  // EEG 1..64; EEG 1 has its own controls, 2..64 are list rows

// numTrials is kept in 16 bits: a larger count would be stored as its low half (100000 as 34464).
inline constexpr int kMaxTrials = 65535;
// The unit records EEG from its 64 channels; any other number would address no channel.
// 0 is how the setup marks an EEG that has none yet (the default of EEG 2..64).
inline constexpr int kNoEegChannel = 0;
inline constexpr int kMinEegChannel = 1;
inline constexpr int kMaxEegChannel = 64;
// BPF channel numbers are labels in the file; the defaults for EEG 2..64 reach past 63.
inline constexpr int kMaxBpfChannel = 65535;

// The sync rate list, in tenths of a hertz, and the item shown for any other stored rate.
inline constexpr std::array<int, 15> kSyncRateTenths = {1,   2,   5,   10,  20,  50,  100, 150,
                                                        200, 250, 300, 400, 500, 1000, 2000};
inline constexpr int kDefaultSyncRateItem = 3;  // "1"

enum class RecordingLayout { Unit, Raw };

// Page order in the dialog; the unit pages are hidden in the raw layout and the raw page in the unit one.
enum class RecordingPage {
    General, Electrodes, Eeg, Tracker, Video, Inputs, Artefacts, PostProcessing, Mosk, Bpf, Raw
};
inline constexpr int kRecordingPageCount = 11;

struct RecordingLayoutView {
    std::string caption;
    int helpContext = 0;
    std::array<bool, kRecordingPageCount> pageVisible{};
};
RecordingLayoutView LayoutOf(RecordingLayout layout);

struct RecordingSetupValues {
    // General
    std::string experimenter, comment;
    bool automaticTrial = false;  // AutomaticTrial, else SingleTrial
    int duration = 120;           // TimeText and TimeText2, seconds
    int numberTrials = 10;
    std::string filenamePrefix;
    bool autoTrialPrompt = false;
    bool remote = false;
    int remoteChan = 16;
    bool remoteStop = false;
    int remoteStopChan = 14;
    bool endBeep = true;
    bool useScript = false;
    std::string scriptName;

    // Electrodes: row r (0-based) is tetrode r+1, stereotrodes 2r+1/2r+2, electrodes 4r+1..4r+4.
    std::array<bool, kElectrodeRows> tetrode{}, stereotrode{}, monotrode{};

    // EEG: index n-1 is EEG n; index 0 is Save1/EEG1, the rest are EEGList rows.
    std::array<bool, kEegCount> saveEeg{};
    std::array<int, kEegCount> eegChannel{};
    bool nullEeg = false;
    bool saveEgf = false;
    int eegDisplayChannel = 1;  // as shown, 1..16

    // Tracker
    bool recordTracker = true;
    int bigBearing = 0, smallBearing = 0;
    bool trackerSerial = false;
    int serialColour = 0;  // R, G, B, W
    bool showTracker = false;
    bool posFromZorvTrack = false;

    // Video
    bool recordVideo = false;
    bool generateSync = false;
    int syncRateItem = kDefaultSyncRateItem;

    // Inputs
    bool extRecord = false, stimSerial = false, recSerial = false;

    // Artefact rejection
    bool reject = true;
    int rejectStart = 30, rejectThreshTail = 43, rejectThreshUpper = 100, rejectThreshLower = -100;
    bool saveReject = false;

    // Post-processing
    bool postProc = false;
    std::string postProcName, postProcParams;

    // Mosk mode
    bool spike2ms = false;
    int dioTimebase = 0;  // 0 = 1 kHz, 1 = 16 kHz
    int moskLockout = 50;
    int pretrigger = 10;

    // BPF mode: bpfChannel[n-1] is the BPF channel of EEG n (index 0 is BPFEEG1).
    bool bpfRecord = false;
    int bpfSpikeLength = 2;
    int bpfLockout = 96;
    std::array<int, kEegCount> bpfChannel{};
    std::array<bool, 3> bpfRecIn{};
    std::array<int, 3> bpfInputBit{}, bpfInputEeg{};
    bool bpfRecInput1Sync = true;
    int bpfInputSync1 = 31;
    bool bpfInsight = false;
    double bpfCalAdjust = 1.0;
    int bpfCalAdjustMode = 0;  // 0 = Mul, 1 = Div

    // Raw mode
    int rawSampleRate = 0;  // 0 = 48 ks/s, 1 = 24 ks/s
    bool rawRename = true, rawScope = true;
    int rawScopeMode = 0;

    bool operator==(const RecordingSetupValues&) const = default;
};

// "(= 0.50 ms)": pre-trigger samples at 24 kHz with 2 ms spikes, else at 48 kHz.
std::string PretriggerLabel(int samples, bool spike2ms);
// Lockout samples are always counted at 48 kHz.
std::string LockoutLabel(int samples);
// The list rows' captions (EEG n, n = 2..64); the channel follows each as its own number.
std::string EegRowCaption(int eeg);
std::string BpfEegRowCaption(int eeg);
std::string TetrodeRowCaption(int row);      // row 0-based
std::string StereotrodeRowCaption(int row);
std::string MonotrodeRowCaption(int row);
// The list item a stored rate shows; any rate not on the list shows "1".
int SyncRateItemOf(double rate);
double SyncRateOfItem(int item);
// Stereotrode and electrode rows follow the tetrode of their row; their checks are kept.
inline bool SplitRowEnabled(const RecordingSetupValues& v, int row) {
    return row >= 0 && row < kElectrodeRows && v.tetrode[static_cast<std::size_t>(row)];
}
inline bool RateWarningVisible(int rawSampleRateItem) { return rawSampleRateItem != 0; }

class RecordingSetupModel {
public:
    // zorvTrackInstalled: the companion tracking program is present, which alone makes
    // video recording and its positions possible.
    RecordingSetupModel(SetupContext& ctx, bool zorvTrackInstalled) : ctx_(ctx), zorvTrack_(zorvTrackInstalled) {}
    RecordingSetupModel(const RecordingSetupModel&) = delete;
    RecordingSetupModel& operator=(const RecordingSetupModel&) = delete;

    // FormShow: every control from the setup. Values a setup file may hold outside a
    // control's range show clamped into it, so OK cannot store what no control offers.
    RecordingSetupValues Show() const;
    // OkButtonClick: checks the values (a recorded EEG needs a channel), stores every control and saves the last setup.
    // A value no control may hold is refused with the text to show, and nothing is stored.
    std::optional<std::string> Ok(const RecordingSetupValues& v);

    bool ZorvTrackInstalled() const { return zorvTrack_; }
    bool RawSampleRateEnabled() const { return ctx_.setup.mode128channels != 1; }

private:
    SetupContext& ctx_;
    bool zorvTrack_;
};

}  // namespace zorv
