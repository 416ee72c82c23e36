// The recording setup dialog's model: controls to setup keys and back, the values it
// refuses, the rules between controls, and what the saved last setup holds.
#include "../settings/setup_fixture.h"
#include "recording/recording_setup_model.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <gtest/gtest.h>

namespace zorv::test {
namespace {

// Splits on line feeds and drops a trailing carriage return, so CRLF text compares by content;
// getline adds no entry for the empty text after a final line feed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

// The lines of `after` that differ from `before` (the setup file keeps its key order).
std::vector<std::string> changedLines(const std::string& before, const std::string& after) {
    // Compares line by line at the same position, so one inserted line marks every later line as
    // changed. Lines past the old length count as changed; lines dropped from the end are not
    // reported. For example, "a\nb" against "a\nc\nd" gives {"c", "d"}.
    const auto a = lines(before), b = lines(after);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (i >= a.size() || a[i] != b[i]) out.push_back(b[i]);
    return out;
}

// Reads the whole file as bytes; a file that does not exist gives an empty string.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One control of the dialog: the change made to its value, and the setup line or lines that
// change, as they appear once saved.
struct ControlRow {
    const char* control;
    std::function<void(RecordingSetupValues&)> set;
    std::string line;  // the line of the setup file it changes, as saved
    std::string line2 = {};  // and a second one, for a row whose check needs its channel
};

// Each control given a value other than the default: exactly its own key changes.
const std::vector<ControlRow>& controlRows() {
    using V = RecordingSetupValues;
    // Built once and shared by the tests. Most values are stored as given, but some pass through a
    // mapping: display channel 16 is saved as 15, sync rate item 14 as 200.00000, and raw rate
    // item 1 as 24000. A toggled row shows the default by its result: saveEeg[0] becomes 0, and
    // the mask rows become 1.
    static const std::vector<ControlRow> rows = {
        {"Experimenter", [](V& v) { v.experimenter = "ann"; }, "experimenter ann"},
        {"Comment", [](V& v) { v.comment = "rat 3 day 2"; }, "trial_comment rat 3 day 2"},
        {"AutomaticTrial", [](V& v) { v.automaticTrial = true; }, "autoTrial 1"},
        {"TimeText", [](V& v) { v.duration = 43200; }, "defaultTime 43200"},
        {"NumberTrials", [](V& v) { v.numberTrials = 65535; }, "numTrials 65535"},
        {"FilenamePrefix", [](V& v) { v.filenamePrefix = "rat"; }, "trialPrefix rat"},
        {"AutoTrialPrompt", [](V& v) { v.autoTrialPrompt = true; }, "autoPrompt 1"},
        {"Remote", [](V& v) { v.remote = true; }, "remoteStart 1"},
        {"RemoteChan", [](V& v) { v.remoteChan = 3; }, "remoteChan 3"},
        {"RemoteStop", [](V& v) { v.remoteStop = true; }, "remoteStop 1"},
        {"RemoteStopChan", [](V& v) { v.remoteStopChan = 2; }, "remoteStopChan 2"},
        {"EndBeep", [](V& v) { v.endBeep = false; }, "endBeep 0"},
        {"UseScript", [](V& v) { v.useScript = true; }, "useScript 1"},
        {"ScriptName", [](V& v) { v.scriptName = "/home/a/run.bas"; }, "script /home/a/run.bas"},
        {"TetrodeList row 16", [](V& v) { v.tetrode[15] = !v.tetrode[15]; }, "collectMask_16 1"},
        {"StereotrodeList row 5", [](V& v) { v.stereotrode[4] = !v.stereotrode[4]; }, "stereoMask_5 1"},
        {"MonotrodeList row 10", [](V& v) { v.monotrode[9] = !v.monotrode[9]; }, "monoMask_10 1"},
        {"Save1", [](V& v) { v.saveEeg[0] = !v.saveEeg[0]; }, "saveEEG_ch_1 0"},
        {"EEG1", [](V& v) { v.eegChannel[0] = 5; }, "EEG_ch_1 5"},
        {"EEGList row EEG 41",
         [](V& v) {
             // EEG 41 needs both the save flag and a channel, because a recorded EEG with channel
             // 0 is refused.
             v.saveEeg[40] = true;
             v.eegChannel[40] = 20;
         },
         "saveEEG_ch_41 1", "EEG_ch_41 20"},
        {"EEGList channel of EEG 64", [](V& v) { v.eegChannel[63] = 2; }, "EEG_ch_64 2"},
        {"Null1", [](V& v) { v.nullEeg = true; }, "nullEEG 1"},
        {"SaveEGF", [](V& v) { v.saveEgf = true; }, "saveEGF 1"},
        {"EEGDisplayChannel", [](V& v) { v.eegDisplayChannel = 16; }, "EEGdisplay 15"},
        {"RecordTracker", [](V& v) { v.recordTracker = false; }, "recordTracker 0"},
        {"Lights0", [](V& v) { v.bigBearing = 90; }, "lightBearing_1 90"},
        {"Lights1", [](V& v) { v.smallBearing = 360; }, "lightBearing_2 360"},
        {"TrackerSer", [](V& v) { v.trackerSerial = true; }, "trackerSerial 1"},
        {"SerialColW", [](V& v) { v.serialColour = 3; }, "serialColour 3"},
        {"ShowTracker", [](V& v) { v.showTracker = true; }, "showTracker 1"},
        {"GenerateSync", [](V& v) { v.generateSync = true; }, "sync_out 1"},
        {"ImageRate", [](V& v) { v.syncRateItem = 14; }, "syncRate 200.00000"},
        {"ExtRecord", [](V& v) { v.extRecord = true; }, "recordExtin 1"},
        {"StimSer", [](V& v) { v.stimSerial = true; }, "stimSerial 1"},
        {"RecSer", [](V& v) { v.recSerial = true; }, "recordSerial 1"},
        {"Reject", [](V& v) { v.reject = false; }, "artefactReject 0"},
        {"RejectStart", [](V& v) { v.rejectStart = 50; }, "rejstart 50"},
        {"RejectThreshTail", [](V& v) { v.rejectThreshTail = -128; }, "rejthreshtail -128"},
        {"RejectThreshUpper", [](V& v) { v.rejectThreshUpper = 127; }, "rejthreshupper 127"},
        {"RejectThreshLower", [](V& v) { v.rejectThreshLower = -5; }, "rejthreshlower -5"},
        {"SaveReject", [](V& v) { v.saveReject = true; }, "artefactRejectSave 1"},
        {"PostProc", [](V& v) { v.postProc = true; }, "postProcess 1"},
        {"PostProcName", [](V& v) { v.postProcName = "/usr/bin/sorter"; }, "postProcessor /usr/bin/sorter"},
        {"PostProcParams", [](V& v) { v.postProcParams = "-q 3"; }, "postProcessorParams -q 3"},
        {"Spike2ms", [](V& v) { v.spike2ms = true; }, "Spike2msMode 1"},
        {"DigitalIOtimebase", [](V& v) { v.dioTimebase = 1; }, "DIOTimeBase 1"},
        {"MoskSpikeLockoutSamps", [](V& v) { v.moskLockout = 480; }, "spikeLockout 480"},
        {"PretriggerSamps", [](V& v) { v.pretrigger = 46; }, "pretrigSamps 46"},
        {"BPFrecord", [](V& v) { v.bpfRecord = true; }, "BPFunitrecord 1"},
        {"BPFSpikeLength", [](V& v) { v.bpfSpikeLength = 10; }, "BPFspikelen 10"},
        {"BPFSpikeLockoutSamps", [](V& v) { v.bpfLockout = 4; }, "BPFspikeLockout 4"},
        {"BPFEEG1", [](V& v) { v.bpfChannel[0] = 63; }, "BPFEEG_ch_1 63"},
        {"BPFEEGList row EEG 64", [](V& v) { v.bpfChannel[63] = 65535; }, "BPFEEG_ch_64 65535"},
        {"BPFRecIn3", [](V& v) { v.bpfRecIn[2] = true; }, "BPFrecord3 1"},
        {"BPFInputBit2", [](V& v) { v.bpfInputBit[1] = 31; }, "BPFbit2 31"},
        {"BPFInputEEG1", [](V& v) { v.bpfInputEeg[0] = 63; }, "BPFEEGin1 63"},
        {"BPFRecInput1Sync", [](V& v) { v.bpfRecInput1Sync = false; }, "BPFrecordSyncin1 0"},
        {"BPFInputSync1", [](V& v) { v.bpfInputSync1 = 5; }, "BPFsyncin1 5"},
        {"BPFInsightCompat", [](V& v) { v.bpfInsight = true; }, "BPFinsightmode 1"},
        {"BPFInsightCalAdjust", [](V& v) { v.bpfCalAdjust = 0.12345678; }, "BPFcaladjust 0.12345678"},
        {"BPFInsightCalAdjustMode", [](V& v) { v.bpfCalAdjustMode = 1; }, "BPFcaladjustmode 1"},
        {"RawSampleRate", [](V& v) { v.rawSampleRate = 1; }, "rawRate 24000"},
        {"RawRename", [](V& v) { v.rawRename = false; }, "RawRename 0"},
        {"RawScopeDisplay", [](V& v) { v.rawScope = false; }, "RawScope 0"},
        {"RawScopeDisplayMode", [](V& v) { v.rawScopeMode = 1; }, "RawScopeMode 1"},
    };
    return rows;
}

TEST(RecordingSetupModel, EachControlStoresItsOwnKeyAndNothingElse) {
    // Each row starts from a fresh fixture, so an earlier row cannot leak into the expected
    // difference.
    for (const ControlRow& row : controlRows()) {
        SCOPED_TRACE(row.control);
        SetupFixture f;
        RecordingSetupModel model(f.ctx(), false);
        const std::string before = f.save();
        RecordingSetupValues v = model.Show();
        row.set(v);
        // Ok returns nothing when it accepts and stores the values, and the refusal text when it
        // does not.
        ASSERT_EQ(model.Ok(v), std::nullopt);
        std::vector<std::string> expected{row.line};
        if (!row.line2.empty()) expected.push_back(row.line2);
        auto changed = changedLines(before, f.save());
        // Both lists are sorted, so a two-line row need not give its lines in file order.
        std::sort(changed.begin(), changed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(changed, expected);
        // Shown again, the control holds what was stored.
        EXPECT_EQ(model.Show(), v);
    }
}

TEST(RecordingSetupModel, ShowThenOkLeavesTheSetupAsItWasAndSavesTheLastSetup) {
    SetupFixture f;
    // A setup far from the defaults: every control changed at once.
    {
        RecordingSetupModel model(f.ctx(), false);
        RecordingSetupValues v = model.Show();
        for (const ControlRow& row : controlRows()) row.set(v);
        ASSERT_EQ(model.Ok(v), std::nullopt);
    }
    const std::string before = f.save();
    RecordingSetupModel model(f.ctx(), false);
    // A model that is shown and confirmed with nothing changed must save exactly the same setup;
    // any control whose Show and Ok disagree would show up here.
    ASSERT_EQ(model.Ok(model.Show()), std::nullopt);
    EXPECT_EQ(f.save(), before);
    // Ok also writes the last setup file, and it keeps the extreme values.
    const std::string saved = readFile(f.ctx().locations.LastSetupPath());
    EXPECT_NE(saved.find("numTrials 65535"), std::string::npos);
    EXPECT_NE(saved.find("BPFEEG_ch_64 65535"), std::string::npos);
}

TEST(RecordingSetupModel, RefusesWhatNoControlMayHoldAndStoresNothing) {
    using V = RecordingSetupValues;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        std::function<void(V&)> set;
        const char* message;
    } cases[] = {
        {"trials 0", [](V& v) { v.numberTrials = 0; }, "Number of trials must be between 1 and 65535."},
        // 16 bits would have kept 34464 of it.
        {"trials 100000", [](V& v) { v.numberTrials = 100000; }, "Number of trials must be between 1 and 65535."},
        {"trials 65536", [](V& v) { v.numberTrials = 65536; }, "Number of trials must be between 1 and 65535."},
        {"duration 0", [](V& v) { v.duration = 0; }, "Trial duration must be between 1 and 43200."},
        {"EEG 1 recorded without channel", [](V& v) { v.eegChannel[0] = 0; },
         "EEG 1 is recorded but has no channel: choose one from 1 to 64."},
        {"EEG 9 recorded without channel",
         [](V& v) {
             v.saveEeg[8] = true;
             v.eegChannel[8] = 0;
         },
         "EEG 9 is recorded but has no channel: choose one from 1 to 64."},
        {"EEG 6 channel 65", [](V& v) { v.eegChannel[5] = 65; }, "EEG 6 channel must be between 0 and 64."},
        {"EEG 64 channel -1", [](V& v) { v.eegChannel[63] = -1; }, "EEG 64 channel must be between 0 and 64."},
        {"BPF EEG 1 channel 64", [](V& v) { v.bpfChannel[0] = 64; },
         "BPF channel of EEG 1 must be between 0 and 63."},
        {"BPF EEG 2 channel 65536", [](V& v) { v.bpfChannel[1] = 65536; },
         "BPF channel of EEG 2 must be between 0 and 65535."},
        {"BPF input bit 32", [](V& v) { v.bpfInputBit[2] = 32; }, "BPF input bit 3 must be between 0 and 31."},
        {"sync rate item 15", [](V& v) { v.syncRateItem = 15; }, "Sync rate must be between 0 and 14."},
        {"pretrigger 47", [](V& v) { v.pretrigger = 47; }, "Pretrigger period must be between 2 and 46."},
        {"threshold 128", [](V& v) { v.rejectThreshUpper = 128; },
         "Artefact upper threshold must be between -128 and 127."},
        {"cal adjust 0", [](V& v) { v.bpfCalAdjust = 0; }, "Cal. adjust must be a number above 0 and at most 1000000."},
        {"cal adjust -1", [](V& v) { v.bpfCalAdjust = -1; }, "Cal. adjust must be a number above 0 and at most 1000000."},
        {"cal adjust NaN", [nan](V& v) { v.bpfCalAdjust = nan; },
         "Cal. adjust must be a number above 0 and at most 1000000."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetupFixture f;
        RecordingSetupModel model(f.ctx(), true);
        const std::string before = f.save();
        RecordingSetupValues v = model.Show();
        v.experimenter = "changed";  // must not be stored either
        c.set(v);
        // Each case breaks exactly one rule, and Ok must return that rule's exact message.
        EXPECT_EQ(model.Ok(v), std::optional<std::string>(c.message));
        // Nothing is stored, not even the valid experimenter change, and no last setup file is
        // written.
        EXPECT_EQ(f.save(), before);
        EXPECT_FALSE(std::filesystem::exists(f.ctx().locations.LastSetupPath()));
    }
}

TEST(RecordingSetupModel, SetupFileValuesOutsideAControlsRangeShowInsideIt) {
    SetupFixture f;
    // Loads values outside the controls' ranges: channels -3 and 100, display 40, tail threshold
    // 300.
    f.load("EEG_ch_2 -3\r\nEEG_ch_3 100\r\nEEGdisplay 40\r\nrejthreshtail 300\r\n");
    f.s().spikeLockout = 2;  // as a script may leave it
    RecordingSetupModel model(f.ctx(), false);
    const RecordingSetupValues v = model.Show();
    // Show clamps each value into its control's range: -3 to 0, 100 to 64, display 40 to 16,
    // lockout 2 to 4, tail 300 to 127.
    EXPECT_EQ(v.eegChannel[1], 0);
    EXPECT_EQ(v.eegChannel[2], 64);
    EXPECT_EQ(v.eegDisplayChannel, 16);
    EXPECT_EQ(v.moskLockout, 4);
    EXPECT_EQ(v.rejectThreshTail, 127);
    // So OK accepts the shown values as they are.
    EXPECT_EQ(model.Ok(v), std::nullopt);
    // The setup array is indexed by the key's number, so EEG_ch_3 is EEG_ch[3], while the model's
    // eegChannel is zero-based; Ok stores the clamped 64.
    EXPECT_EQ(f.s().EEG_ch[3], 64);
}

TEST(RecordingSetupModel, SyncRateShowsItsListItemAndAnUnlistedRateStoresOne) {
    const struct {
        double stored;
        int item;
        double storedAfterOk;
    } cases[] = {
        {0.1, 0, 0.1},   {0.2, 1, 0.2},    {0.5, 2, 0.5},    {1, 3, 1},       {2, 4, 2},
        {5, 5, 5},       {10, 6, 10},      {15, 7, 15},      {20, 8, 20},     {25, 9, 25},
        {30, 10, 30},    {40, 11, 40},     {50, 12, 50},     {100, 13, 100},  {200, 14, 200},
        {7, 3, 1},       {0.14, 0, 0.1},   {0.16, 1, 0.2},   {1e9, 3, 1},     {-5, 3, 1},
        {std::numeric_limits<double>::quiet_NaN(), 3, 1},
    };
    // Each listed rate shows as its own item and is stored back unchanged. 0.14 and 0.16 show as
    // the nearest items, 0.1 and 0.2, and store those rates. 7, 1e9, −5 and NaN show item 3 and
    // store 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        SetupFixture f;
        f.s().syncRate = c.stored;
        RecordingSetupModel model(f.ctx(), false);
        const RecordingSetupValues v = model.Show();
        EXPECT_EQ(v.syncRateItem, c.item);
        ASSERT_EQ(model.Ok(v), std::nullopt);
        EXPECT_DOUBLE_EQ(f.s().syncRate, c.storedAfterOk);
    }
}

TEST(RecordingSetupModel, VideoSetsInputTimestampsOnlyWithTheCompanionAndItsPositionsOnlyWithVideo) {
    const struct {
        bool installed, video, extRecord, positions;
        int recordExtin, zorvtrackPos;
    } cases[] = {
        {true, true, false, true, 1, 1},
        {true, true, false, false, 1, 0},
        {false, true, false, true, 0, 1},
        {false, true, true, true, 1, 1},
        {true, false, false, true, 0, 0},
        {true, false, true, true, 1, 0},
        {false, false, false, true, 0, 0},
    };
    // Across the table, recordExtin ends 1 when extRecord is set, or when video is recorded with
    // the companion installed. zorvtrackPos is 1 only when video and positions are both set. For
    // example, installed with video, no extRecord and no positions gives 1 and 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.installed << c.video << c.extRecord << c.positions);
        SetupFixture f;
        RecordingSetupModel model(f.ctx(), c.installed);
        RecordingSetupValues v = model.Show();
        v.recordVideo = c.video;
        v.extRecord = c.extRecord;
        v.posFromZorvTrack = c.positions;
        ASSERT_EQ(model.Ok(v), std::nullopt);
        EXPECT_EQ(f.s().recordVideo, c.video ? 1 : 0);
        EXPECT_EQ(f.s().recordExtin, c.recordExtin);
        EXPECT_EQ(f.s().zorvtrackPos, c.zorvtrackPos);
    }
}

TEST(RecordingSetupModel, DerivedLabels) {
    const struct {
        std::string label, expected;
    } cases[] = {
        {PretriggerLabel(12, true), "(= 0.50 ms)"},
        {PretriggerLabel(12, false), "(= 0.25 ms)"},
        {PretriggerLabel(46, false), "(= 0.96 ms)"},
        {PretriggerLabel(2, true), "(= 0.08 ms)"},
        {LockoutLabel(50), "(= 1.04 ms)"},
        {LockoutLabel(480), "(= 10.00 ms)"},
        {LockoutLabel(4), "(= 0.08 ms)"},
        {EegRowCaption(2), "Record EEG 2, channel:"},
        {EegRowCaption(64), "Record EEG 64, channel:"},
        {BpfEegRowCaption(2), "Store Zorv EEG 2 to BPF channel:"},
        {BpfEegRowCaption(64), "Store Zorv EEG 64 to BPF channel:"},
        {TetrodeRowCaption(0), "Record tetrode 1"},
        {TetrodeRowCaption(15), "Record tetrode 16"},
        {StereotrodeRowCaption(2), "Split into stereotrode 5/6"},
        {StereotrodeRowCaption(15), "Split into stereotrode 31/32"},
        {MonotrodeRowCaption(2), "Split into electrode 9/10/11/12"},
        {MonotrodeRowCaption(15), "Split into electrode 61/62/63/64"},
    };
    // The pretrigger label counts 24 samples per ms when the flag is true and 48 when it is false:
    // 12 gives 0.50 or 0.25 ms, and 46 gives 0.958, shown as 0.96. The lockout label counts 48 per
    // ms: 50 gives 1.0417, shown as 1.04. Captions number from 1; stereotrode index 2 gives 5/6,
    // and monotrode index 2 gives 9 to 12.
    for (const auto& c : cases) EXPECT_EQ(c.label, c.expected);
}

TEST(RecordingSetupModel, LayoutsShowTheirPages) {
    using P = RecordingPage;
    const auto unit = LayoutOf(RecordingLayout::Unit);
    const auto raw = LayoutOf(RecordingLayout::Raw);
    EXPECT_EQ(unit.caption, "Unit collect mode setup");
    EXPECT_EQ(unit.helpContext, 4000);
    EXPECT_EQ(raw.caption, "Raw collect mode setup");
    EXPECT_EQ(raw.helpContext, 4010);
    const struct {
        P page;
        bool inUnit, inRaw;
    } pages[] = {
        {P::General, true, true},   {P::Electrodes, true, false},    {P::Eeg, true, false},
        {P::Tracker, true, true},   {P::Video, true, true},          {P::Inputs, true, false},
        {P::Artefacts, true, false}, {P::PostProcessing, true, true}, {P::Mosk, true, false},
        {P::Bpf, true, false},      {P::Raw, false, true},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(static_cast<int>(p.page));
        // Pages are indexed by the enum's value. The unit layout shows every page but Raw; the raw
        // layout shows only General, Tracker, Video, PostProcessing and Raw.
        EXPECT_EQ(unit.pageVisible[static_cast<std::size_t>(p.page)], p.inUnit);
        EXPECT_EQ(raw.pageVisible[static_cast<std::size_t>(p.page)], p.inRaw);
    }
}

}  // namespace
}  // namespace zorv::test
