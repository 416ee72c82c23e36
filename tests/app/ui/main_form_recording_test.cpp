// A raw trial from the main window's menu on the simulated unit: the start dialog, the
// raw recording window, the end, the save dialog; and closing is refused meanwhile.
#include "bpf/bpf_reader.h"
#include "recording/ui/recordstatus.h"
#include "recording/ui/unitrecording.h"
#include "app/ui/Main.h"
#include "recording/ui/startrecording.h"
#include "script/script_trial.h"
#include "script/ui/scripteditor.h"
#include "tracker/ui/tracker_display.h"
#include "settings/setup_file.h"
#include "support/station_fixture.h"

#include <QAction>
#include <Qsci/qsciscintilla.h>
#include <cstdlib>
#include <fstream>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace zorv::test {
namespace {

// scripts/soak runs this test for half an hour (ZORV_SOAK_SECONDS) in a real window.
int trialSeconds() {
    const char* env = std::getenv("ZORV_SOAK_SECONDS");
    const int v = env ? std::atoi(env) : 0;
    return v > 0 ? v : 1;
}

// The start dialog is modal: it is filled in and OK pressed once it is up (the hardware
// initialisation runs first). The title it showed is kept.
class StartDialogAnswer {
public:
    explicit StartDialogAnswer(int seconds) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this, seconds] {
            auto* dlg = qobject_cast<TStartRecordingForm*>(QApplication::activeModalWidget());
            if (!dlg) return;
            timer_.stop();
            title = dlg->windowTitle();
            dlg->findChild<QLineEdit*>("Edit1")->setText(QString::number(seconds));
            dlg->findChild<QPushButton*>("OkButton")->click();
        });
        timer_.start();
    }
    QString title;

private:
    QTimer timer_;
};

TEST(MainFormRecording, RawTrialFromTheMenuIsRecordedAndSaved) {
    const int seconds = trialSeconds();
    sim::SimConfig cfg;
    cfg.clock = sim::ClockMode::RealTime;
    cfg.signal.recordTruth = false;
    StationFixture f(cfg, false);
    f.s().endBeep = 0;
    const auto& dir = f.dir;
    ScriptedPrompt& prompt = f.prompt;
    prompt.files.push_back((dir / "trial-one").string());
    prompt.filterChoices.push_back(1);  // "Raw binary files"

    TMainForm form(*f.station, &prompt);
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.unit().HardwareConnected.load(); }));

    StartDialogAnswer answer(seconds);
    form.findChild<QAction*>("StartRawRecording")->trigger();
    ASSERT_TRUE(form.recording()) << form.recordingControl().LastStartError() << " / "
                                  << (prompt.shown.empty() ? std::string() : prompt.shown.back().text);
    auto* window = form.findChild<TRecordStatusForm*>("TRecordStatusForm");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Raw Recording");

    form.findChild<QAction*>("Exit1")->trigger();  // refused while recording
    EXPECT_TRUE(form.isVisible());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.recording(); }, 20000 + seconds * 1200));
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(prompt.dialogs.size(), 1u);
    EXPECT_EQ(prompt.dialogs[0].title, "Save recorded data as...");
    EXPECT_EQ(std::filesystem::file_size(dir / "trial-one.bin"), 16000u * kRawPacketBytes * static_cast<unsigned>(seconds));
    EXPECT_EQ(form.recordingControl().Status().lossEvents.load(), 0u);
    EXPECT_TRUE(prompt.shown.empty()) << prompt.shown.front().text;
    EXPECT_TRUE(IsTrialSetupFile((dir / "trial-one.set").string()));
    EXPECT_EQ(form.mode(), MainMode::Idle);
}

// With "showTracker 1" the tracked-positions window comes up with the trial and draws its
// path from the display feed on the window's own timer.
TEST(MainFormRecording, TheTrackedPositionsWindowDrawsTheTrialsPath) {
    sim::SimConfig cfg;
    cfg.clock = sim::ClockMode::RealTime;
    cfg.signal.recordTruth = false;
    StationFixture f(cfg, false);
    f.s().endBeep = 0;
    f.prompt.files.push_back((f.dir / "walk").string());
    f.prompt.filterChoices.push_back(1);
    TMainForm form(*f.station, &f.prompt);
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.unit().HardwareConnected.load(); }));
    ASSERT_TRUE(form.unit().InitHardware());  // it reloads the last setup: the option comes after
    f.s().showTracker = 1;
    StartDialogAnswer answer(1);
    form.findChild<QAction*>("StartRawRecording")->trigger();
    ASSERT_TRUE(form.recording());
    EXPECT_TRUE(form.liveTrack().isVisible());
    EXPECT_EQ(form.liveTrack().windowTitle(), "Tracked Positions");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.recording(); }, 25000));
    // About 50 fields in a second; a light now and then hidden.
    EXPECT_GT(form.liveTrack().model().dots().size(), 30u);
    EXPECT_TRUE(form.liveTrack().isVisible());
}

// Single units in BPF format from the menu: the unit window opens in that mode, and the
// trial is saved as one BPF file.
TEST(MainFormRecording, BpfTrialFromTheMenuIsRecordedAndSaved) {
    StationFixture f(fastSim(), false);
    f.s().endBeep = 0;
    f.s().BPFunitrecord = 1;
    f.s().threshold = 8700;
    ScriptedPrompt& prompt = f.prompt;
    prompt.answers.push_back(MsgResult::Yes);  // "Save data?"
    prompt.files.push_back((f.dir / "bpf-one").string());

    TMainForm form(*f.station, &prompt);
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.unit().HardwareConnected.load(); }));
    StartDialogAnswer answer(1);
    form.findChild<QAction*>("StartUnitRecording")->trigger();
    EXPECT_EQ(answer.title, "Start single unit recording (BPF mode)");
    ASSERT_TRUE(form.recording()) << form.recordingControl().LastStartError();
    EXPECT_EQ(form.mode(), MainMode::UnitRecording2);
    auto* window = form.findChild<TUnitRecordingForm*>("TUnitRecordingForm");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Unit Recording (BPF mode)");

    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.recording(); }, 30000));
    ASSERT_EQ(prompt.dialogs.size(), 1u);
    EXPECT_EQ(prompt.dialogs[0].filter, "BPF files (*.bpf)|*.BPF");
    const BpfFileContents saved = ReadBpfFile((f.dir / "bpf-one.bpf").string());
    EXPECT_TRUE(saved.ok()) << saved.error;
    EXPECT_EQ(saved.counts.at('Y'), 2u);
    EXPECT_EQ(form.mode(), MainMode::Idle);
}

// A script written in the editor runs with a raw trial started from the menu: what it
// prints shows in the raw window, what it switches reaches the unit, and the trial ends
// on time with the script still waiting.
TEST(MainFormRecording, AScriptFromTheEditorRunsWithTheTrial) {
    sim::SimConfig cfg;
    cfg.clock = sim::ClockMode::RealTime;
    cfg.signal.recordTruth = false;
    StationFixture f(cfg, false);
    f.s().endBeep = 0;
    f.prompt.files.push_back((f.dir / "scripted").string());
    f.prompt.filterChoices.push_back(1);
    TMainForm form(*f.station, &f.prompt);
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.unit().HardwareConnected.load(); }));
    ASSERT_TRUE(form.unit().InitHardware());  // it reloads the last setup: the editor comes after

    // The file on disk is an older draft: the trial runs what the editor holds.
    const std::string path = (f.dir / "rat.bas").string();
    std::ofstream(path) << "SUB MAIN\r\n  PRINT \"old draft\"\r\nEND SUB\r\n";
    f.s().script = path;
    TScriptEditorForm* editor = &form.scriptEditor();  // it opens on the script the settings name
    EXPECT_EQ(editor->windowTitle().toStdString(), "ZorvUSB control script " + path);
    editor->findChild<QsciScintilla*>("AdvMemo1")
        ->setText("SUB MAIN\r\n  PRINT \"Rat in the box\"\r\n  SignalOut 3, on\r\n  Sleep 600000\r\nEND SUB\r\n");
    ASSERT_TRUE(editor->CheckScript());
    EXPECT_EQ(f.s().useScript, 1);

    StartDialogAnswer answer(2);
    form.findChild<QAction*>("StartRawRecording")->trigger();
    ASSERT_TRUE(form.recording()) << form.recordingControl().LastStartError() << " / "
                                  << (f.prompt.shown.empty() ? std::string() : f.prompt.shown.back().text);
    auto* pane = form.findChild<TRecordStatusForm*>("TRecordStatusForm")->findChild<QWidget*>("ScriptWindow");
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QImage shown = pane->grab().toImage();
        int white = 0;
        for (int x = 1; x < 200; ++x)
            for (int y = 1; y < 14; ++y) white += shown.pixelColor(x, y) == Qt::white;
        return white > 20 && (f.device.digitalOutputs() & 4u) != 0;
    }));
    EXPECT_TRUE(form.station().scriptTrial().ScriptRunning());
    // The editor stays up with its edits, behind the trial's window, which keeps the keys.
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->Modified());
    EXPECT_EQ(QApplication::activeWindow(), form.findChild<TRecordStatusForm*>("TRecordStatusForm"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.recording(); }, 25000));
    EXPECT_FALSE(form.station().scriptTrial().ScriptRunning());
    EXPECT_EQ(std::filesystem::file_size(f.dir / "scripted.bin"), 2u * 16000u * kRawPacketBytes);
    EXPECT_TRUE(f.prompt.shown.empty()) << f.prompt.shown.front().text;
}

// A trial that runs the script file shows it in the editor, placed up and left of the
// trial's window, and the window stays the one that takes the keys.
TEST(MainFormRecording, ATrialUnderAScriptShowsTheScriptItRuns) {
    StationFixture f(fastSim(), false);
    f.s().endBeep = 0;
    f.prompt.answers.push_back(MsgResult::No);  // "Save data?"
    TMainForm form(*f.station, &f.prompt);
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.unit().HardwareConnected.load(); }));
    ASSERT_TRUE(form.unit().InitHardware());
    const std::string path = (f.dir / "wait.bas").string();
    std::ofstream(path) << "SUB MAIN\r\n  Sleep 600000\r\nEND SUB\r\n";
    f.s().useScript = 1;
    f.s().script = path;
    f.s().RawScope = 0;
    EXPECT_EQ(form.findChild<TScriptEditorForm*>(), nullptr);

    auto* window = form.findChild<TUnitRecordingForm*>("TUnitRecordingForm");
    window->move(300, 200);
    StartDialogAnswer answer(1);
    form.findChild<QAction*>("StartUnitRecording")->trigger();
    ASSERT_TRUE(form.recording()) << form.recordingControl().LastStartError();
    auto* editor = form.findChild<TScriptEditorForm*>();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->FileName().toStdString(), path);
    EXPECT_EQ(editor->pos(), QPoint(220, 120));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }))
        << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.recording(); }, 30000));
}

}  // namespace
}  // namespace zorv::test

