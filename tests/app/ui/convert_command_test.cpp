// File > Convert data file format: the dialogs, the progress panel and the conversions,
// which run off the main thread while the window stays responsive.
#include "bpf/bpf_reader.h"
#include "support/station_fixture.h"
#include "app/ui/Main.h"
#include "support/scripted_prompt.h"
#include "units/engine_fixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace zorv::test {
namespace {

namespace fs = std::filesystem;

// Writes name.bin from a 3200-packet run and name.set from the current settings formatted as a
// trial setup. Any extra text goes before that setup, as the refusal test does with "rawRate
// 24000".
void writeRecording(StationFixture& f, const std::string& name, const std::string& extra = {}) {
    PacketRun run(3200);
    run.level(0, 600, 3, -3000);
    writeFile(f.dir / (name + ".bin"), std::string(run.bytes.begin(), run.bytes.end()));
    writeFile(f.dir / (name + ".set"), extra + FormatSystemSetup(f.s(), true, "1.0"));
}

// An ASSERT failing here only returns from this helper; the calling test then goes on, with the
// failure already recorded.
void convert(TMainForm& form) {
    auto* a = form.findChild<QAction*>("Convertdatafileformat");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->text(), "&Convert data file format...");
    a->trigger();
}

// Polls for up to 3000 × 10 ms = 30 s and returns true only if the conversion has finished by
// then.
bool waitUntilDone(TMainForm& form) {
    for (int i = 0; i < 3000 && form.converting(); ++i) QTest::qWait(10);
    return !form.converting();
}

TEST(ConvertCommand, OneRawRecordingToADatasetWithTheProgressPanel) {
    StationFixture f(steppedSim(), false, false);
    // These settings are changed before writeRecording, so trial.set carries them into the
    // conversion.
    f.s().collectMask[1] = 1;
    f.s().threshold = 1500;
    writeRecording(f, "trial");
    ScriptedPrompt prompt;
    // The answers are used in order: the first picks the recording in the open dialog, the second
    // is the name in the save dialog.
    prompt.files = {(f.dir / "trial.set").string(), (f.dir / "out").string()};
    TMainForm form(*f.station, &prompt);
    form.show();
    convert(form);
    ASSERT_EQ(prompt.dialogs.size(), 2u);
    EXPECT_EQ(prompt.dialogs[0].title, "Select previously recorded dataset");
    EXPECT_EQ(prompt.dialogs[0].filter, "Data files (*.set)|*.SET");
    // The save dialog's title names the chosen recording without its ".set".
    EXPECT_EQ(prompt.dialogs[1].title, "Save dataset \"" + (f.dir / "trial").string() + "\" as...");
    EXPECT_EQ(prompt.dialogs[1].defaultExt, "set");
    // The panel is up while the worker runs; the window keeps handling events.
    EXPECT_EQ(form.findChild<QLabel*>("MessageText")->text(), "Saving dataset \"out.set\"...");
    EXPECT_TRUE(form.findChild<QWidget*>("MessagePanel")->isVisible());
    ASSERT_TRUE(form.grab().save(QString::fromStdString((outputDir() / "main-window-converting.png").string())));
    ASSERT_TRUE(form.converting());  // its end is reported through the event loop
    form.close();
    // close() during a conversion leaves the window up.
    EXPECT_TRUE(form.isVisible());  // closing waits for the conversion

    ASSERT_TRUE(waitUntilDone(form));
    EXPECT_FALSE(form.findChild<QWidget*>("MessagePanel")->isVisible());
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_TRUE(fs::exists(f.dir / "out.set"));
    // A dataset is written as out.set plus out.1.
    EXPECT_TRUE(fs::exists(f.dir / "out.1"));
}

TEST(ConvertCommand, BatchOfRawRecordingsToDatasets) {
    StationFixture f(steppedSim(), false, false);
    writeRecording(f, "a");
    writeRecording(f, "b");
    ScriptedPrompt prompt;
    prompt.fileLists.push_back({(f.dir / "a.set").string(), (f.dir / "b.set").string()});
    TMainForm form(*f.station, &prompt);
    form.show();
    QString caption;
    // trigger() blocks inside the batch dialog's modal loop, so a zero-delay timer is used to
    // reach the dialog once it is up. Pressing DatasetButton chooses .set output for the whole
    // list.
    QTimer::singleShot(0, [&] {
        QWidget* dlg = QApplication::activeModalWidget();
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->objectName(), "TBatchRawDialog");
        caption = dlg->windowTitle();
        dlg->grab().save(QString::fromStdString((outputDir() / "batch-raw-dialog.png").string()));
        dlg->findChild<QPushButton*>("DatasetButton")->click();
    });
    convert(form);
    ASSERT_TRUE(waitUntilDone(form));
    EXPECT_EQ(caption, "Convert data file format");
    EXPECT_TRUE(fs::exists(f.dir / "a_CONV.set"));
    EXPECT_TRUE(fs::exists(f.dir / "b_CONV.set"));
    // One information box explains the _CONV suffix; nothing else is shown.
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].caption, "Batch convert from .bin to Mosk .set");
    EXPECT_EQ(prompt.shown[0].text, "Suffix \"_CONV\" added to file names to avoid .set name conflicts.");
    EXPECT_EQ(prompt.shown[0].icon, MsgIcon::Information);
}

TEST(ConvertCommand, BatchOfRawRecordingsToBpfFiles) {
    StationFixture f(steppedSim(), false, false);
    // The recordings' spike goes down to -3000: the current slope and threshold catch it.
    f.s().threshold = -1500;
    f.s().trig_slope = -1;
    writeRecording(f, "a");
    writeRecording(f, "b");
    ScriptedPrompt prompt;
    prompt.fileLists.push_back({(f.dir / "a.set").string(), (f.dir / "b.set").string()});
    TMainForm form(*f.station, &prompt);
    form.show();
    // BpfButton picks BPF output for both recordings.
    QTimer::singleShot(0, [&] { QApplication::activeModalWidget()->findChild<QPushButton*>("BpfButton")->click(); });
    convert(form);
    ASSERT_TRUE(waitUntilDone(form));
    for (const char* name : {"a.bpf", "b.bpf"}) {
        const BpfFileContents c = ReadBpfFile((f.dir / name).string());
        EXPECT_TRUE(c.ok()) << name << ": " << c.error;
        // A file with no 'T' records counts as 0, so a missing key fails the check without at()
        // throwing.
        EXPECT_EQ(c.counts.count('T') ? c.counts.at('T') : 0u, 1u) << name;  // the one spike of each recording
    }
    // The streamed message is only evaluated when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(prompt.shown.empty()) << prompt.shown.front().text;
}

TEST(ConvertCommand, RefusalIsShownAndOverwriteIsAsked) {
    StationFixture f(steppedSim(), false, false);
    // The extra line marks the recording's raw rate as 24000, which the conversion must refuse.
    writeRecording(f, "slow", "rawRate 24000\r\n");
    writeFile(f.dir / "taken.set", "x");
    ScriptedPrompt prompt;
    // Three names: the recording, taken.set (declined by the No answer), then fresh.set. The
    // refusal comes only after the output name is settled.
    prompt.files = {(f.dir / "slow.set").string(), (f.dir / "taken.set").string(), (f.dir / "fresh.set").string()};
    prompt.answers = {MsgResult::No};
    TMainForm form(*f.station, &prompt);
    convert(form);
    ASSERT_TRUE(waitUntilDone(form));
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[0].caption, "Save recorded data");
    EXPECT_EQ(prompt.shown[0].text, "File already exists. Overwrite?");
    EXPECT_EQ(prompt.shown[1].caption, "zorvUSB");
    EXPECT_EQ(prompt.shown[1].text, "Raw data not recorded at 48 ks/s, so can't be converted to Mosk format.");
    EXPECT_EQ(prompt.shown[1].icon, MsgIcon::Error);
    EXPECT_FALSE(fs::exists(f.dir / "fresh.set"));
    // Declining the overwrite leaves the existing file as it was.
    EXPECT_EQ(readFile(f.dir / "taken.set"), "x");
}

}  // namespace
}  // namespace zorv::test
