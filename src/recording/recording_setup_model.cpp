/*
 * Maps the stored SystemSetup to the recording setup dialog's values and back, and builds the
 * captions, millisecond labels and page layout the dialog shows. Show reads every field from the
 * context's setup, clamping each number into its control's range and turning stored 1 flags into
 * booleans. Ok checks the edited values in three passes: ranges, then recorded EEGs without a
 * channel, then the cal. adjust factor. Only if all pass does it write every field back, apply the
 * video rules and save the last setup. A refused Ok returns its message and leaves the setup
 * untouched.
 */
#include "recording/recording_setup_model.h"

#include "platform/help_topics.h"
#include "settings/setup_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace zorv {

namespace {

// Turns a non-negative int index into the size_t that std::array subscripts take.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

template <class T>
int clampTo(T v, int lo, int hi) {
    // Widening to 64 bits before clamping keeps large unsigned or out-of-int setup values from
    // wrapping before the compare; for example clampTo(50000, 1, 43200) gives 43200.
    return static_cast<int>(std::clamp<std::int64_t>(static_cast<std::int64_t>(v), lo, hi));
}

// Clamps before narrowing so a negative value stores 0 instead of wrapping to 65535; after Ok's
// range checks the clamp normally changes nothing.
std::uint16_t u16(int v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 65535)); }
// Stored flags are 1 or 0; Show reads them back with == 1, so any other stored value shows as off.
std::uint8_t bit(bool b) { return b ? 1 : 0; }

std::string millisecondsLabel(double ms) {
    char buf[48];
    // Two decimals: 10 samples at 48 kHz give 10 / 48 = 0.2083, shown as "(= 0.21 ms)".
    std::snprintf(buf, sizeof buf, "(= %.2f ms)", ms);
    return buf;
}

// The value is held as 64 bits so any int field compares against its int bounds without conversion
// surprises.
struct RangeCheck {
    std::string what;
    std::int64_t value;
    int lo, hi;
};

}  // namespace

RecordingLayoutView LayoutOf(RecordingLayout layout) {
    RecordingLayoutView v;
    const bool raw = layout == RecordingLayout::Raw;
    v.caption = raw ? "Raw collect mode setup" : "Unit collect mode setup";
    v.helpContext = raw ? help::kRawRecordingSetup : help::kUnitRecordingSetup;
    // Every page starts visible; the loop then hides the six unit-only pages in the raw layout,
    // and only the Raw page depends on raw being set, so General, Tracker, Video and
    // PostProcessing show in both.
    v.pageVisible.fill(true);
    for (RecordingPage p : {RecordingPage::Electrodes, RecordingPage::Eeg, RecordingPage::Inputs,
                            RecordingPage::Artefacts, RecordingPage::Mosk, RecordingPage::Bpf})
        v.pageVisible[at(static_cast<int>(p))] = !raw;
    v.pageVisible[at(static_cast<int>(RecordingPage::Raw))] = raw;
    return v;
}

std::string PretriggerLabel(int samples, bool spike2ms) {
    // Divides by samples per millisecond: 24 with 2 ms spikes, else 48; 12 samples with spike2ms
    // give 0.5, "(= 0.50 ms)".
    return millisecondsLabel(samples / (spike2ms ? 24.0 : 48.0));
}

std::string LockoutLabel(int samples) { return millisecondsLabel(samples / 48.0); }

std::string EegRowCaption(int eeg) { return "Record EEG " + std::to_string(eeg) + ", channel:"; }

std::string BpfEegRowCaption(int eeg) { return "Store Zorv EEG " + std::to_string(eeg) + " to BPF channel:"; }

// Rows are 0-based, captions 1-based: row 0 is "Record tetrode 1".
std::string TetrodeRowCaption(int row) { return "Record tetrode " + std::to_string(row + 1); }

std::string StereotrodeRowCaption(int row) {
    // Each row covers two stereotrodes: row 1 gives "3/4".
    return "Split into stereotrode " + std::to_string(2 * row + 1) + "/" + std::to_string(2 * row + 2);
}

std::string MonotrodeRowCaption(int row) {
    std::string s = "Split into electrode ";
    // Four electrodes per row with a slash only between numbers: row 2 gives "9/10/11/12".
    for (int i = 1; i <= 4; ++i) s += std::to_string(4 * row + i) + (i < 4 ? "/" : "");
    return s;
}

int SyncRateItemOf(double rate) {
    // Non-finite or very large rates are turned away before lround, whose result would otherwise
    // not fit an int.
    if (!std::isfinite(rate) || std::fabs(rate) > 1e6) return kDefaultSyncRateItem;
    // Comparing in rounded tenths absorbs floating error in the stored double: 0.1 becomes 1 and
    // matches item 0, 25.0 becomes 250 and matches item 9, while 0.3 becomes 3, which is not
    // listed and falls to the default item.
    const auto tenths = static_cast<int>(std::lround(rate * 10.0));
    for (std::size_t i = 0; i < kSyncRateTenths.size(); ++i)
        if (kSyncRateTenths[i] == tenths) return static_cast<int>(i);
    return kDefaultSyncRateItem;
}

double SyncRateOfItem(int item) {
    // An out-of-range item is replaced by the default, so the result is always a listed rate: item
    // 13 gives 1000 / 10 = 100.0 Hz.
    if (item < 0 || item >= static_cast<int>(kSyncRateTenths.size())) item = kDefaultSyncRateItem;
    return kSyncRateTenths[at(item)] / 10.0;
}

RecordingSetupValues RecordingSetupModel::Show() const {
    const SystemSetup& s = ctx_.setup;
    RecordingSetupValues v;
    v.experimenter = s.experimenter;
    v.comment = s.trial_comment;
    v.automaticTrial = s.autoTrial == 1;
    v.duration = clampTo(s.defaultTime, 1, 43200);
    v.numberTrials = clampTo(s.numTrials, 1, kMaxTrials);
    v.filenamePrefix = s.trialPrefix;
    v.autoTrialPrompt = s.autoPrompt == 1;
    v.remote = s.remoteStart == 1;
    v.remoteChan = clampTo(s.remoteChan, 1, 16);
    v.remoteStop = s.remoteStop == 1;
    v.remoteStopChan = clampTo(s.remoteStopChan, 1, 16);
    v.endBeep = s.endBeep == 1;
    v.useScript = s.useScript == 1;
    v.scriptName = s.script;

    for (int r = 0; r < kElectrodeRows; ++r) {
        // The setup's per-row and per-EEG arrays are read from index 1, so row r uses r + 1 and
        // EEG n uses n.
        v.tetrode[at(r)] = s.collectMask[at(r + 1)] == 1;
        v.stereotrode[at(r)] = s.stereoMask[at(r + 1)] == 1;
        v.monotrode[at(r)] = s.monoMask[at(r + 1)] == 1;
    }

    for (int n = 1; n <= kEegCount; ++n) {
        v.saveEeg[at(n - 1)] = s.saveEEG_ch[at(n)] == 1;
        v.eegChannel[at(n - 1)] = clampTo(s.EEG_ch[at(n)], kNoEegChannel, kMaxEegChannel);
        // EEG 1's BPF channel is limited to 63, while EEG 2..64 may carry labels up to 65535
        // because their defaults go past 63.
        v.bpfChannel[at(n - 1)] = clampTo(s.BPFEEG_ch[at(n)], 0, n == 1 ? 63 : kMaxBpfChannel);
    }
    v.nullEeg = s.nullEEG == 1;
    v.saveEgf = s.saveEGF == 1;
    // EEGdisplay is stored 0-based and shown 1-based; the clamp comes after adding 1, so a stored
    // 0 shows as 1.
    v.eegDisplayChannel = clampTo(s.EEGdisplay + 1, 1, 16);

    v.recordTracker = s.recordTracker == 1;
    // Bearings sit at indices 1 and 2 of lightBearing; index 0 is not read here.
    v.bigBearing = clampTo(s.lightBearing[1], 0, 360);
    v.smallBearing = clampTo(s.lightBearing[2], 0, 360);
    v.trackerSerial = s.trackerSerial == 1;
    v.serialColour = clampTo(s.serialColour, 0, 3);
    v.showTracker = s.showTracker == 1;
    v.posFromZorvTrack = s.zorvtrackPos == 1;

    v.recordVideo = s.recordVideo == 1;
    v.generateSync = s.sync_out == 1;
    v.syncRateItem = SyncRateItemOf(s.syncRate);

    v.extRecord = s.recordExtin == 1;
    v.stimSerial = s.stimSerial == 1;
    v.recSerial = s.recordSerial == 1;

    v.reject = s.artefactReject == 1;
    v.rejectStart = clampTo(s.rejstart, 1, 50);
    v.rejectThreshTail = clampTo(s.rejthreshtail, -128, 127);
    v.rejectThreshUpper = clampTo(s.rejthreshupper, -128, 127);
    v.rejectThreshLower = clampTo(s.rejthreshlower, -128, 127);
    v.saveReject = s.artefactRejectSave == 1;

    v.postProc = s.postProcess == 1;
    v.postProcName = s.postProcessor;
    v.postProcParams = s.postProcessorParams;

    v.spike2ms = s.Spike2msMode == 1;
    v.dioTimebase = clampTo(s.DIOTimeBase, 0, 1);
    v.moskLockout = clampTo(s.spikeLockout, 4, 480);
    v.pretrigger = clampTo(s.pretrigSamps, 2, 46);

    v.bpfRecord = s.BPFunitrecord == 1;
    v.bpfSpikeLength = clampTo(s.BPFspikelen, 1, 10);
    v.bpfLockout = clampTo(s.BPFspikeLockout, 4, 480);
    for (int i = 0; i < 3; ++i) {
        v.bpfRecIn[at(i)] = s.BPFrecord[at(i + 1)] == 1;
        v.bpfInputBit[at(i)] = clampTo(s.BPFbit[at(i + 1)], 0, 31);
        v.bpfInputEeg[at(i)] = clampTo(s.BPFEEGin[at(i + 1)], 0, 63);
    }
    v.bpfRecInput1Sync = s.BPFrecordSyncin1 == 1;
    v.bpfInputSync1 = clampTo(s.BPFsyncin1, 0, 63);
    v.bpfInsight = s.BPFinsightmode == 1;
    v.bpfCalAdjust = s.BPFcaladjust;
    v.bpfCalAdjustMode = clampTo(s.BPFcaladjustmode, 0, 1);

    v.rawSampleRate = clampTo(s.rawRate, 0, 1);
    v.rawRename = s.RawRename == 1;
    v.rawScope = s.RawScope == 1;
    v.rawScopeMode = clampTo(s.RawScopeMode, 0, 1);
    return v;
}

std::optional<std::string> RecordingSetupModel::Ok(const RecordingSetupValues& v) {
    // Each check is tested before anything is stored, so a refusal leaves the setup unchanged;
    // only the first failing check is reported, such as "Trial duration must be between 1 and
    // 43200." for a duration of 0.
    std::vector<RangeCheck> checks = {
        {"Trial duration", v.duration, 1, 43200},
        {"Number of trials", v.numberTrials, 1, kMaxTrials},
        {"Remote start input", v.remoteChan, 1, 16},
        {"Remote stop input", v.remoteStopChan, 1, 16},
        {"EEG display", v.eegDisplayChannel, 1, 16},
        {"\"Big\" bearing", v.bigBearing, 0, 360},
        {"\"Small\" bearing", v.smallBearing, 0, 360},
        {"Serial colour", v.serialColour, 0, 3},
        {"Sync rate", v.syncRateItem, 0, static_cast<int>(kSyncRateTenths.size()) - 1},
        {"Artefact rejection start sample", v.rejectStart, 1, 50},
        {"Artefact tail threshold", v.rejectThreshTail, -128, 127},
        {"Artefact upper threshold", v.rejectThreshUpper, -128, 127},
        {"Artefact lower threshold", v.rejectThreshLower, -128, 127},
        {"Digital I/O timebase", v.dioTimebase, 0, 1},
        {"Mosk inter-spike lockout", v.moskLockout, 4, 480},
        {"Pretrigger period", v.pretrigger, 2, 46},
        {"BPF spike length", v.bpfSpikeLength, 1, 10},
        {"BPF inter-spike lockout", v.bpfLockout, 4, 480},
        {"BPF sync channel", v.bpfInputSync1, 0, 63},
        {"Cal. adjust mode", v.bpfCalAdjustMode, 0, 1},
        {"Raw sampling rate", v.rawSampleRate, 0, 1},
        {"Raw display mode", v.rawScopeMode, 0, 1},
    };
    // The per-EEG and per-input checks are appended after the fixed table, so a fixed-field error
    // is reported before them.
    for (int n = 1; n <= kEegCount; ++n) {
        checks.push_back({"EEG " + std::to_string(n) + " channel", v.eegChannel[at(n - 1)], kNoEegChannel,
                          kMaxEegChannel});
        checks.push_back({"BPF channel of EEG " + std::to_string(n), v.bpfChannel[at(n - 1)], 0,
                          n == 1 ? 63 : kMaxBpfChannel});
    }
    for (int i = 0; i < 3; ++i) {
        checks.push_back({"BPF input bit " + std::to_string(i + 1), v.bpfInputBit[at(i)], 0, 31});
        checks.push_back({"BPF input EEG channel " + std::to_string(i + 1), v.bpfInputEeg[at(i)], 0, 63});
    }
    for (const RangeCheck& c : checks) {
        if (c.value < c.lo || c.value > c.hi)
            return c.what + " must be between " + std::to_string(c.lo) + " and " + std::to_string(c.hi) + ".";
    }
    // Unrecorded EEGs keep "no channel" (the setup's default), but a recorded one needs a
    // real channel: the recorders would otherwise read the channel before the first.
    for (int n = 1; n <= kEegCount; ++n) {
        // Runs only after every channel is known to be in range, so the only failing value left
        // here is kNoEegChannel on a saved EEG.
        if (v.saveEeg[at(n - 1)] && v.eegChannel[at(n - 1)] == kNoEegChannel)
            return "EEG " + std::to_string(n) + " is recorded but has no channel: choose one from " +
                   std::to_string(kMinEegChannel) + " to " + std::to_string(kMaxEegChannel) + ".";
    }
    // The factor multiplies or divides every stored sample: zero, negative or no number
    // would silently ruin the BPF data.
    if (!std::isfinite(v.bpfCalAdjust) || v.bpfCalAdjust <= 0.0 || v.bpfCalAdjust > 1e6)
        return std::string("Cal. adjust must be a number above 0 and at most 1000000.");

    SystemSetup& s = ctx_.setup;
    s.experimenter = v.experimenter;
    s.trial_comment = v.comment;
    s.autoTrial = bit(v.automaticTrial);
    s.defaultTime = v.duration;
    // Fields kept in 16 bits go through u16; the earlier checks keep every value within 0..65535
    // except the signed thresholds, which are stored unchanged.
    s.numTrials = u16(v.numberTrials);
    s.trialPrefix = v.filenamePrefix;
    s.autoPrompt = bit(v.autoTrialPrompt);
    s.remoteStart = bit(v.remote);
    s.remoteChan = u16(v.remoteChan);
    s.remoteStop = bit(v.remoteStop);
    s.remoteStopChan = u16(v.remoteStopChan);
    s.endBeep = bit(v.endBeep);
    s.useScript = bit(v.useScript);
    s.script = v.scriptName;

    for (int r = 0; r < kElectrodeRows; ++r) {
        s.collectMask[at(r + 1)] = bit(v.tetrode[at(r)]);
        s.stereoMask[at(r + 1)] = bit(v.stereotrode[at(r)]);
        s.monoMask[at(r + 1)] = bit(v.monotrode[at(r)]);
    }
    for (int n = 1; n <= kEegCount; ++n) {
        s.saveEEG_ch[at(n)] = bit(v.saveEeg[at(n - 1)]);
        s.EEG_ch[at(n)] = u16(v.eegChannel[at(n - 1)]);
        s.BPFEEG_ch[at(n)] = u16(v.bpfChannel[at(n - 1)]);
    }
    s.nullEEG = bit(v.nullEeg);
    s.saveEGF = bit(v.saveEgf);
    // Back to the stored 0-based form: shown channel 1 stores 0.
    s.EEGdisplay = u16(v.eegDisplayChannel - 1);

    s.recordTracker = bit(v.recordTracker);
    s.lightBearing[1] = u16(v.bigBearing);
    s.lightBearing[2] = u16(v.smallBearing);
    s.trackerSerial = bit(v.trackerSerial);
    s.serialColour = u16(v.serialColour);
    s.showTracker = bit(v.showTracker);
    s.zorvtrackPos = bit(v.posFromZorvTrack);

    s.recordVideo = bit(v.recordVideo);
    s.sync_out = bit(v.generateSync);
    // The stored rate comes from the list, so a rate that showed as the default item is saved as 1
    // Hz.
    s.syncRate = SyncRateOfItem(v.syncRateItem);

    s.recordExtin = bit(v.extRecord);
    s.stimSerial = bit(v.stimSerial);
    s.recordSerial = bit(v.recSerial);

    s.artefactReject = bit(v.reject);
    s.rejstart = u16(v.rejectStart);
    s.rejthreshtail = v.rejectThreshTail;
    s.rejthreshupper = v.rejectThreshUpper;
    s.rejthreshlower = v.rejectThreshLower;
    s.artefactRejectSave = bit(v.saveReject);

    s.postProcess = bit(v.postProc);
    s.postProcessor = v.postProcName;
    s.postProcessorParams = v.postProcParams;

    s.Spike2msMode = bit(v.spike2ms);
    s.DIOTimeBase = u16(v.dioTimebase);
    s.spikeLockout = u16(v.moskLockout);
    s.pretrigSamps = u16(v.pretrigger);

    s.BPFunitrecord = bit(v.bpfRecord);
    s.BPFspikelen = u16(v.bpfSpikeLength);
    s.BPFspikeLockout = u16(v.bpfLockout);
    for (int i = 0; i < 3; ++i) {
        s.BPFrecord[at(i + 1)] = bit(v.bpfRecIn[at(i)]);
        s.BPFbit[at(i + 1)] = u16(v.bpfInputBit[at(i)]);
        s.BPFEEGin[at(i + 1)] = u16(v.bpfInputEeg[at(i)]);
    }
    s.BPFrecordSyncin1 = bit(v.bpfRecInput1Sync);
    s.BPFsyncin1 = u16(v.bpfInputSync1);
    s.BPFinsightmode = bit(v.bpfInsight);
    s.BPFcaladjust = v.bpfCalAdjust;
    s.BPFcaladjustmode = u16(v.bpfCalAdjustMode);

    s.rawRate = u16(v.rawSampleRate);
    s.RawRename = bit(v.rawRename);
    s.RawScope = bit(v.rawScope);
    s.RawScopeMode = u16(v.rawScopeMode);

    // Video needs the input timestamps to line frames up with the recording, and the
    // companion's positions exist only while it records video.
    if (v.recordVideo && zorvTrack_) s.recordExtin = 1;
    // These two lines run after the plain stores and so override what the Inputs and Tracker pages
    // set: external input recording is forced on only when video is chosen and the tracking
    // program is installed, while positions are cleared whenever video is off.
    if (!v.recordVideo) s.zorvtrackPos = 0;

    // Reached only after every check passed, so the last setup is saved just once per successful
    // OK, after all fields are written.
    SaveLastSetup(ctx_);
    return std::nullopt;
}

}  // namespace zorv
