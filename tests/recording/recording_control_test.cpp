// Whole raw trials on the simulated unit, started from recording control the way the
// menu does, with every question answered by the test.
#include "bpf/bpf_reader.h"
#include "packets/raw_file.h"
#include "support/station_fixture.h"
#include "export/plexon.h"
#include "settings/setup_file.h"
#include "units/conversion.h"

#include <map>

namespace zorv::test {
namespace {

// Counts whole packets in a raw file: its size divided by the packet size, with any partial packet
// at the end dropped.
std::uint64_t packetsIn(const std::string& bin) {
    return std::filesystem::file_size(bin) / kRawPacketBytes;
}

TEST(RecordingControl, RawTrialIsRecordedAndSavedUnderTheChosenName) {
    RecordingRig r;
    r.setup().defaultTime = 2;
    r.setup().experimenter = "Ann";
    // The save dialog at the end of the trial takes "rat1" with filter item 1 chosen, so the trial
    // is saved as rat1.bin with its companions.
    r.front.scripted.files.push_back(r.user("rat1"));
    r.front.scripted.filterChoices.push_back(1);  // "Raw binary files"

    r.control->StartRawRecordingClick();
    ASSERT_TRUE(r.control->Recording());
    EXPECT_EQ(r.front.dialogs.at(0).caption, "Start raw recording");
    EXPECT_FALSE(r.front.dialogs.at(0).sampleRateWarning);
    EXPECT_EQ(r.front.windows.at(0), "Raw Recording");
    r.runUntilIdle();

    ASSERT_EQ(r.front.scripted.dialogs.size(), 1u);
    EXPECT_EQ(r.front.scripted.dialogs[0].title, "Save recorded data as...");
    EXPECT_EQ(r.front.scripted.dialogs[0].filter,
              "Mosk files (*.set)|*.SET|Raw binary files (*.bin)|*.BIN|BPF files (*.bpf)|*.BPF|Plexon files (*.plx)|*.PLX");
    // 2 s at 16000 packets a second.
    EXPECT_EQ(packetsIn(r.user("rat1.bin")), 2u * 16000u);
    const std::string set = readFile(r.user("rat1.set"));
    EXPECT_EQ(set.find("trial_date "), 0u);
    // The duration line must sit directly before the software version line, in the setup file's
    // key order.
    EXPECT_NE(set.find("\r\nduration 2\r\nsw_version "), std::string::npos);
    EXPECT_NE(set.find("\r\nexperimenter Ann\r\n"), std::string::npos);
    EXPECT_FALSE(r.control->UnsavedData());
    // The extension chosen in the save dialog is remembered in the setup.
    EXPECT_EQ(r.setup().lastfileext, "bin");

    RawFileSummary sum;
    // Reads the whole raw file back and counts the places where packets are missing; a clean trial
    // has none.
    ASSERT_TRUE(summariseRawFile(r.user("rat1.bin"), StreamFormat{}, 100, sum));
    EXPECT_EQ(sum.lossEvents, 0u);
    // No messages but the save dialog: no loss warning, no failure.
    EXPECT_TRUE(r.front.scripted.shown.empty());
}

TEST(RecordingControl, RawTrialsRecordTheRatesPacketsAndWarnAboutTheReducedRate) {
    // rawRate 0 gives 16000 packets a second; rawRate 1 gives 8000 packets a second and a warning
    // in the start dialog.
    struct Case {
        int rawRate;
        std::uint64_t packetsPerSecond;
        bool warning;
    } cases[] = {{0, 16000, false}, {1, 8000, true}};
    for (const auto& c : cases) {
        RecordingRig r;
        r.setup().defaultTime = 2;
        r.setup().rawRate = static_cast<std::uint16_t>(c.rawRate);
        r.control->StartRawRecordingClick();
        r.runUntilIdle();
        EXPECT_EQ(r.front.dialogs.at(0).sampleRateWarning, c.warning) << c.rawRate;
        // No file is scripted, so the save dialog is cancelled and the trial stays under its
        // temporary name, data.*, in the user folder.
        EXPECT_EQ(packetsIn(r.user("data.bin")), 2 * c.packetsPerSecond) << c.rawRate;
        EXPECT_EQ(ReadSetupValue(readFile(r.user("data.set")), "duration"), "2") << c.rawRate;
    }
}

TEST(RecordingControl, RawTrialSavedAsDatasetOrPlexonFile) {
    RecordingRig r;
    r.setup().defaultTime = 1;
    // One scripted name is used per save: the dialog at the end of the trial takes the .set, and
    // each later SaveFiles call takes the next name.
    r.front.scripted.files = {r.user("as-dataset.set"), r.user("as-plexon.plx"), r.user("as-bpf.bpf")};
    r.control->StartRawRecording(false);
    r.runUntilIdle();
    EXPECT_EQ(r.front.scripted.dialogs.at(0).filter,
              "Mosk files (*.set)|*.SET|Raw binary files (*.bin)|*.BIN|BPF files (*.bpf)|*.BPF|Plexon files (*.plx)|*.PLX");
    // Saving as a .set makes a dataset, including a position file beside it.
    EXPECT_TRUE(std::filesystem::exists(r.user("as-dataset.set")));
    EXPECT_TRUE(std::filesystem::exists(r.user("as-dataset.pos")));
    EXPECT_FALSE(r.control->UnsavedData());
    // The same trial once more, as a Plexon file.
    EXPECT_TRUE(r.control->SaveFiles(r.settings->locations.DatasetBase));
    EXPECT_GT(std::filesystem::file_size(r.user("as-plexon.plx")), 7504u);
    // And as a BPF file: one second holds two EEG blocks.
    EXPECT_TRUE(r.control->SaveFiles(r.settings->locations.DatasetBase));
    const BpfFileContents bpf = ReadBpfFile(r.user("as-bpf.bpf"));
    EXPECT_TRUE(bpf.ok()) << bpf.error;
    EXPECT_EQ(bpf.counts.at('E'), 2u);
}

TEST(RecordingControl, PacketLossIsReportedAfterTheTrial) {
    RecordingRig r;
    r.setup().defaultTime = 1;
    // Two block losses and one packet loss are injected; each counts as one loss event, three in
    // all.
    r.device.injectBlockLoss(20, 1);
    r.device.injectBlockLoss(40, 1);
    r.device.injectPacketLoss(60, 5, 2);
    r.control->StartRawRecordingClick();
    r.runUntilIdle();
    ASSERT_EQ(r.front.scripted.shown.size(), 1u);
    EXPECT_EQ(r.front.scripted.shown[0].caption, "zorvUSB");
    EXPECT_EQ(r.front.scripted.shown[0].text, "Warning: 3 packet loss events");
    EXPECT_TRUE(r.control->UnsavedData());  // the save dialog was cancelled
}

TEST(RecordingControl, SeriesContinuesFromTheHighestTrialNumber) {
    RecordingRig r;
    r.setup().autoTrial = 1;
    r.setup().numTrials = 3;
    r.setup().defaultTime = 1;
    // trialx has no number and is ignored; of 1 and 7 the highest is taken, so the series goes on
    // from 8.
    writeFile(r.user("trial1.set"), "x");
    writeFile(r.user("trial7.set"), "x");
    writeFile(r.user("trialx.set"), "x");
    EXPECT_EQ(r.control->GetFirstAutoFileNumber(), 7);

    r.control->StartRawRecordingClick();
    EXPECT_EQ(r.front.scripted.shown.at(0).text,
              "Start automatic recording of 3 raw trials, each of duration 1 seconds?");
    EXPECT_TRUE(r.front.dialogs.empty());  // series trials start without the dialog
    r.runUntilIdle();
    // Three trials of 1 s each, numbered on from 7.
    for (const char* name : {"trial8", "trial9", "trial10"}) {
        EXPECT_EQ(packetsIn(r.user(std::string(name) + ".bin")), 16000u) << name;
        EXPECT_TRUE(IsTrialSetupFile(r.user(std::string(name) + ".set"))) << name;
    }
    // windows gets one caption per trial; index 1 belongs to the second trial.
    EXPECT_EQ(r.front.windows.at(1), "Raw Recording  AUTOMATIC RECORDING: TRIAL 2 OF 3");
    EXPECT_EQ(r.front.scripted.shown.back().text, "All automatic trials completed.");
    // After the series the temporary base is data again, and nothing is left unsaved.
    EXPECT_EQ(r.settings->locations.DatasetBase, r.user("data"));
    EXPECT_FALSE(r.control->UnsavedData());
}

TEST(RecordingControl, EscInASeriesAsksWhetherToGoOn) {
    RecordingRig r;
    r.setup().autoTrial = 1;
    r.setup().numTrials = 3;
    r.setup().defaultTime = 5;
    r.control->StartRawRecordingClick();  // answered Yes by default
    // Trial 1 runs to its end and trial 2 starts.
    r.runWhile([&] { return r.settings->locations.DatasetBase != r.user("trial2"); });
    ASSERT_TRUE(r.control->SeriesRunning());
    ASSERT_TRUE(r.control->Recording());
    r.front.scripted.answers.push_back(MsgResult::No);  // do not cancel the rest
    // Esc (code 27) during a series asks whether to cancel the rest. With No, only the running
    // trial ends: trial2.bin is short, while trial 3 runs its full 5 s.
    r.control->KeyPressed(27);
    EXPECT_EQ(r.front.scripted.shown.back().text, "Cancel all further automatic trials?");
    ASSERT_TRUE(r.control->Recording());  // trial 3 runs
    r.runUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(r.user("trial3.bin")));
    EXPECT_LT(packetsIn(r.user("trial2.bin")), 5u * 16000u);
    EXPECT_EQ(packetsIn(r.user("trial3.bin")), 5u * 16000u);
}

TEST(RecordingControl, RefusedStartsSayWhy) {
    // Each case sets up one cause of refusal; the same start is then tried with messages shown and
    // tried silently.
    struct Case {
        const char* name;
        std::function<void(RecordingRig&)> arrange;
        const char* text;
        const char* silentText;
    } cases[] = {
        {"missing script", [](RecordingRig& r) {
             r.setup().useScript = 1;
             r.setup().script = r.user("none.bas");
         },
         "Can't open specified script file.", "Couldn't open specified script file"},
        {"a duty that forbids the start", [](RecordingRig& r) {
             // A registered start check that refuses every kind; its three strings are the
             // caption, the box text and the silent text.
             r.control->AddStartCheck([](RecordingKind) {
                 return RecordingControl::StartRefusal{"Start Recording", "Not now.", "Couldn't start now"};
             });
         },
         "Not now.", "Couldn't start now"},
        {"unwritable temporary folder", [](RecordingRig& r) {
             // The temporary names point into a folder that does not exist, so the temporary data
             // file cannot be created.
             r.settings->locations.RebuildTemporaryNames(r.user("gone/"));
         },
         "The temporary data file cannot be written to. Please select a writeable LOCAL disk folder (NOT a network "
         "folder) in \"Tools|Options...|Data folder\".",
         "The temporary data file cannot be written to. Please select a writeable LOCAL disk folder (NOT a network "
         "folder) in \"Tools|Options...|Data folder\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRig r;
        c.arrange(r);
        // Not silent: exactly one message box, with the expected caption and text.
        EXPECT_FALSE(r.control->StartRawRecording(false));
        ASSERT_EQ(r.front.scripted.shown.size(), 1u);
        EXPECT_EQ(r.front.scripted.shown[0].caption, "Start Recording");
        EXPECT_EQ(r.front.scripted.shown[0].text, c.text);
        // Silent: no further box is shown, but the reason is kept in LastStartError.
        EXPECT_FALSE(r.control->StartRawRecording(true));
        EXPECT_EQ(r.front.scripted.shown.size(), 1u);  // silent: no box
        EXPECT_EQ(r.control->LastStartError(), c.silentText);
        EXPECT_FALSE(r.control->Recording());
    }
}

TEST(RecordingControl, AnInteractiveTrialAfterASeriesAsksItsQuestionsAgain) {
    RecordingRig r;
    r.setup().autoTrial = 1;
    r.setup().numTrials = 1;
    r.setup().defaultTime = 1;
    r.control->StartRawRecordingClick();
    r.runUntilIdle();
    // Series mode is switched off and the earlier dialogs are cleared, so the count below sees
    // only the interactive trial.
    r.setup().autoTrial = 0;
    r.front.scripted.dialogs.clear();
    r.control->StartRawRecordingClick();
    r.runUntilIdle();
    ASSERT_EQ(r.front.scripted.dialogs.size(), 1u);  // the save dialog of the interactive trial
    EXPECT_EQ(r.front.scripted.dialogs[0].title, "Save recorded data as...");
}

TEST(RecordingControl, ARefusedConversionAfterATrialSaysWhyAndKeepsTheTrial) {
    RecordingRig r;
    r.setup().defaultTime = 1;
    r.setup().rawRate = 1;  // 24 kHz: no dataset can be made of it
    r.front.scripted.files.push_back(r.user("rat.set"));
    r.control->StartRawRecording(false);
    r.runUntilIdle();
    ASSERT_FALSE(r.front.scripted.shown.empty());
    EXPECT_EQ(r.front.scripted.shown.back().caption, "zorvUSB");
    // The conversion to a dataset is refused with the shared rate message, and the raw trial stays
    // unsaved.
    EXPECT_EQ(r.front.scripted.shown.back().text, kRateRefusal);
    EXPECT_TRUE(r.control->UnsavedData());
}

TEST(RecordingControl, SavingAUnitTrialOntoItsOwnTemporaryNameKeepsEveryFile) {
    RecordingRig r;
    r.setup().defaultTime = 1;
    r.setup().EEG_ch[1] = 3;
    r.front.scripted.answers.push_back(MsgResult::No);  // "Save data?" at the end
    r.control->StartUnitRecording(false);
    r.runUntilIdle();
    const std::string base = r.settings->locations.DatasetBase;
    std::map<std::string, std::uintmax_t> before;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(base).parent_path()))
        before[e.path().string()] = e.file_size();
    r.front.scripted.files.push_back(base + ".set");  // "Overwrite?" is answered Yes
    // Every file in the folder must keep its size after the trial is saved onto its own temporary
    // .set, so copying onto itself neither deletes nor truncates any file.
    EXPECT_TRUE(r.control->SaveFiles(base));
    for (const auto& [path, size] : before) EXPECT_EQ(std::filesystem::file_size(path), size) << path;
    // Keeps the size check from passing on a folder with almost nothing in it.
    EXPECT_GT(before.size(), 2u);
}

TEST(RecordingControl, UnsavedDataIsOfferedForSavingBeforeTheNextStart) {
    RecordingRig r;
    r.setup().defaultTime = 1;
    r.control->StartRawRecording(false);
    r.runUntilIdle();  // save dialog cancelled
    ASSERT_TRUE(r.control->UnsavedData());
    // Cancel = save first (into keep.bin), then the question is not asked again.
    r.front.scripted.answers.push_back(MsgResult::Cancel);
    r.front.scripted.files.push_back(r.user("keep.bin"));
    r.front.dialogAnswers.push_back(std::nullopt);  // and then cancel the start dialog
    // The start fails because the start dialog is cancelled, after the unsaved trial has been
    // saved.
    EXPECT_FALSE(r.control->StartRawRecording(false));
    EXPECT_EQ(r.front.scripted.shown.at(0).text,
              "Unsaved data from previous trial!\r\nClick on OK to lose it forever, or click on Cancel to save it.");
    // The kept trial is the whole 1 s, 16000 packets.
    EXPECT_EQ(packetsIn(r.user("keep.bin")), 16000u);
    EXPECT_FALSE(r.control->UnsavedData());
}

TEST(RecordingControl, ANameEndingInACompanionsExtensionKeepsTheRecording) {
    RecordingRig r;
    r.setup().defaultTime = 1;
    r.setup().RawRename = 1;
    r.control->StartRawRecording(false);
    // Paces the fast clock so elapsed time moves on while the test waits for 200 ms into the
    // trial, which makes the key press land inside it.
    r.device.paceFastClock(&r.control->Status().blocksTaken, 64);
    while (r.control->Status().elapsedMs.load() < 200) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    r.control->KeyPressed('k');  // makes a ".key" companion
    // The chosen name ends in .key, a companion's extension; the recording must still end up in
    // odd.bin.
    r.front.scripted.files.push_back(r.user("odd.key"));
    r.runUntilIdle();
    // Kept as raw files under the name's base: the recording in odd.bin, its key log in odd.key.
    EXPECT_EQ(packetsIn(r.user("odd.bin")), 16000u);
    // The key log holds the key's decimal code on a line of its own: 107 for 'k'.
    EXPECT_NE(readFile(r.user("odd.key")).find("\r\n107\r\n"), std::string::npos);
    EXPECT_FALSE(r.control->UnsavedData());
}

TEST(RecordingControl, KeysAreMarkedInTheRawFileAndLogged) {
    RecordingRig r;
    r.setup().defaultTime = 2;
    r.control->StartRawRecording(false);
    r.device.paceFastClock(&r.control->Status().blocksTaken, 64);
    while (r.control->Status().elapsedMs.load() < 500) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    r.control->KeyPressed('a');
    r.runUntilIdle();
    const std::string log = readFile(r.user("data.key"));
    // 97 is the code of 'a'.
    EXPECT_NE(log.find("\r\n97\r\n"), std::string::npos);
    const std::string bin = readFile(r.user("data.bin"));
    int marked = 0;
    // Steps through the file packet by packet and counts the packets whose byte at offset 430
    // equals 'a'; exactly one packet must be marked.
    for (std::size_t i = 0; i + kRawPacketBytes <= bin.size(); i += kRawPacketBytes)
        marked += static_cast<unsigned char>(bin[i + 430]) == 'a';
    EXPECT_EQ(marked, 1);
}

}  // namespace
}  // namespace zorv::test
