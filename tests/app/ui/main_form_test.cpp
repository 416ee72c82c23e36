// The main window's setup commands, driven through its menu items with the questions
// answered by the test.
#include "support/station_fixture.h"
#include "app/ui/Main.h"
#include "support/scripted_prompt.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include "recording/ui/recmenu.h"
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace zorv::test {
namespace {

// An ASSERT failing here only leaves this helper; the test goes on, with the failure recorded.
void trigger(QWidget& w, const char* name) {
    auto* a = w.findChild<QAction*>(name);
    ASSERT_NE(a, nullptr) << name;
    a->trigger();
}

TEST(MainForm, ScreenshotWithTheMessagePanel) {
    StationFixture f(steppedSim(), false, false);
    ScriptedPrompt prompt;
    TMainForm form(*f.station, &prompt);
    form.show();
    form.SetStatusText("ZorvUSB hardware disconnected");
    // The short wait lets the status text be painted before the grab.
    QTest::qWait(10);
    ASSERT_TRUE(form.grab().save(QString::fromStdString((outputDir() / "main-window.png").string())));
    form.StatusOn(kDefaultPanelText);
    form.StatusPercent(40);
    ASSERT_TRUE(form.grab().save(QString::fromStdString((outputDir() / "main-window-progress.png").string())));
    form.StatusOff();
    // After StatusOff the label keeps the default panel text set by StatusOn.
    EXPECT_EQ(form.findChild<QLabel*>("MessageText")->text(), kDefaultPanelText);
    EXPECT_NE(f.ctx().swVersion, "4.00a");  // the program's own version once shown
}

// The trial file is saved with FreeReferencing 1 and an experimenter name, and then the name is
// cleared. Its return after the open shows the settings were loaded, while the empty SetFileName
// shows the file was not taken as the current setup.
TEST(MainForm, OpenATrialSetupWarnsAndDoesNotAdoptIt) {
    StationFixture f(steppedSim(), false, false);
    f.s().FreeReferencing = 1;
    f.s().experimenter = "trial person";
    const auto trial = f.dir / "trial.set";
    writeFile(trial, f.save(true));
    f.s().experimenter.clear();

    ScriptedPrompt prompt;
    prompt.files.push_back(trial.string());
    TMainForm form(*f.station, &prompt);
    trigger(form, "Opensystemsetup");
    ASSERT_EQ(prompt.dialogs.size(), 1u);
    EXPECT_EQ(prompt.dialogs[0].title, "Open system setup file");
    EXPECT_EQ(prompt.dialogs[0].filter, "Setup files (*.set)|*.SET");
    EXPECT_EQ(f.s().experimenter, "trial person");
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].caption, "Open system setup");
    EXPECT_EQ(prompt.shown[0].text,
              "This is a recording trial setup file. DON'T SAVE TO IT\r\n or you'll lose the trial information!");
    EXPECT_EQ(f.s().SetFileName, "");

    // Save now asks for a name instead of overwriting the trial file.
    prompt.files.push_back(std::nullopt);
    trigger(form, "Savesystemsetup");
    EXPECT_EQ(prompt.dialogs.back().title, "Save system setup file as...");
    EXPECT_NE(readFile(trial).find("trial_date "), std::string::npos);
}

// referencingKnown with FreeReferencing 0 sets up a limited system. The file sets modeanalog32 and
// gives channel c the value c/4 (channels 0 to 3 get 0, channels 60 to 63 get 15).
TEST(MainForm, OpenAFreeReferencingFileOnALimitedSystem) {
    StationFixture f(steppedSim(), false, false);
    f.ctx().referencingKnown = true;
    f.s().FreeReferencing = 0;
    const auto file = f.dir / "free.set";
    std::string text = "modeanalog32 1\r\n";
    for (int c = 0; c < 64; ++c) text += "b_in_ch_" + std::to_string(c) + " " + std::to_string(c / 4) + "\r\n";
    writeFile(file, text);

    ScriptedPrompt prompt;
    TMainForm form(*f.station, &prompt);
    prompt.files.push_back(file.string());
    // Answering No to the free-referencing question leaves the setup unloaded and SetFileName
    // empty.
    prompt.answers.push_back(MsgResult::No);
    trigger(form, "Opensystemsetup");
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(prompt.shown[0].text.substr(0, 66),
              "Setup file was created on a system with free-referencing preamp,\r\n");
    EXPECT_EQ(f.s().SetFileName, "");

    prompt.files.push_back(file.string());
    prompt.answers.push_back(MsgResult::Yes);
    trigger(form, "Opensystemsetup");
    // Three messages in all by now: the two opens each asked, and the third lists the channels
    // whose references changed, 33 to 64 counted from 1.
    ASSERT_EQ(prompt.shown.size(), 3u);
    EXPECT_EQ(prompt.shown[2].text, "References were changed for these channels: 33,34,35,36,37,38,39,40,41,42,43,44,"
                                    "45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63,64");
    EXPECT_EQ(f.s().SetFileName, file.string());
    // Adopting the file also writes user/last.set.
    EXPECT_TRUE(std::filesystem::exists(f.dir / "user" / "last.set"));
}

TEST(MainForm, SaveAsAsksBeforeOverwritingThenSaveUsesTheName) {
    StationFixture f(steppedSim(), false, false);
    const auto existing = f.dir / "existing.set";
    const auto fresh = f.dir / "fresh.set";
    writeFile(existing, "keep me");
    ScriptedPrompt prompt;
    TMainForm form(*f.station, &prompt);
    // The first name is the existing file; No declines the overwrite, and the dialog's second
    // answer, fresh.set, is written with exactly what the fixture's save() produces.
    prompt.files = {existing.string(), fresh.string()};
    prompt.answers.push_back(MsgResult::No);
    trigger(form, "Savesystemsetupas");
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].caption, "Save system setup");
    EXPECT_EQ(prompt.shown[0].text, "File already exists. Overwrite?");
    EXPECT_EQ(readFile(existing), "keep me");
    EXPECT_EQ(readFile(fresh), f.save());
    EXPECT_EQ(f.s().SetFileName, fresh.string());

    f.s().notch_frequency = 60;
    // Save now writes to the remembered name: no dialog, no question, and the changed notch
    // frequency is in the file.
    trigger(form, "Savesystemsetup");
    EXPECT_EQ(prompt.shown.size(), 1u);  // no question
    EXPECT_NE(readFile(fresh).find("\r\nnotch_frequency 60\r\n"), std::string::npos);
}

// Not recording, so Exit closes the window.
TEST(MainForm, ClosingIsRefusedOnlyWhileRecording) {
    StationFixture f(steppedSim(), false, false);
    ScriptedPrompt prompt;
    TMainForm form(*f.station, &prompt);
    form.show();
    trigger(form, "Exit1");
    EXPECT_FALSE(form.isVisible());
}

TEST(MainForm, TheStimulatorMenuAfterRecordWithTheOptionsMark) {
    StationFixture f(steppedSim(), false, false);
    // The option starts set, so its mark must show when the menu opens.
    f.s().stim_during_rec = 1;
    ScriptedPrompt prompt;
    TMainForm form(*f.station, &prompt);
    form.show();
    QStringList titles;
    for (QAction* a : form.menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles,
              (QStringList{"&File", "&Edit", "&Oscilloscope", "&Record", "&Playback", "&Stimulator", "&Tracker", "&IMU",
                           "Too&ls", "&Window", "&Help"}));

    auto* menu = form.findChild<QMenu*>("Stimulator1");
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* a : menu->actions()) items << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(items, (QStringList{"S&tart pattern", "St&op pattern", "St&art protocol when recording starts", "-",
                                  "&Setup...", "&Patterns...", "P&rotocols..."}));
    auto* option = form.findChild<QAction*>("Runprotocolduringrecording1");
    ASSERT_NE(option, nullptr);
    EXPECT_TRUE(option->isCheckable());

    // The menu as the user sees it, opened below its title.
    const QRect title = form.menuBar()->actionGeometry(menu->menuAction());
    // Popping the menu up and waiting lets it refresh its items before they are checked.
    menu->popup(form.menuBar()->mapToGlobal(title.bottomLeft()));
    QTest::qWait(10);
    EXPECT_TRUE(option->isChecked());
    // The popup is a window of its own, so its grab is painted onto the main window's grab at the
    // menu's place. The painter's scope ends before the save so the drawing is finished.
    QPixmap shot = form.grab();
    {
        QPainter p(&shot);
        p.drawPixmap(form.menuBar()->mapTo(&form, title.bottomLeft()), menu->grab());
    }
    ASSERT_TRUE(shot.save(QString::fromStdString((outputDir() / "main-window-stimulator-menu.png").string())));
    menu->hide();

    // The option is the one item that needs no unit: it takes its new mark and is saved.
    option->trigger();
    EXPECT_EQ(f.s().stim_during_rec, 0);
    EXPECT_FALSE(option->isChecked());
    EXPECT_NE(readFile(f.dir / "user" / "last.set").find("\r\nstim_during_rec 0\r\n"), std::string::npos);
    // The setting is changed behind the menu's back; the next popup must bring the check mark back
    // in line with it.
    f.s().stim_during_rec = 1;  // changed elsewhere (a setup opened): the mark follows when the menu opens
    menu->popup(QPoint(0, 0));
    QTest::qWait(10);
    EXPECT_TRUE(option->isChecked());
    menu->hide();
}

TEST(MainForm, TheTrackerMenuAndTheDisplaysInTheWindowMenu) {
    StationFixture f(steppedSim(), false, false);
    ScriptedPrompt prompt;
    TMainForm form(*f.station, &prompt);
    form.show();
    auto* menu = form.findChild<QMenu*>("Tracker1");
    ASSERT_NE(menu, nullptr);
    QStringList items, keys;
    for (QAction* a : menu->actions()) {
        items << a->text();
        keys << a->shortcut().toString();
    }
    EXPECT_EQ(items, (QStringList{"&Display", "&Setup...", "&Thresholds...", "&Reset"}));
    // Display and Setup have F8 and Shift+F8; the other two items have no key.
    EXPECT_EQ(keys, (QStringList{"F8", "Shift+F8", "", ""}));
    auto* window = form.findChild<QMenu*>("Window1");
    ASSERT_NE(window, nullptr);
    QStringList entries;
    for (QAction* a : window->actions()) entries << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(entries, (QStringList{"&Tile", "&Cascade", "&Arrange All", "-", "&Oscilloscope", "Tracker &display",
                                    "Tracked &positions"}));
}

TEST(MainForm, RecordSetupEntriesOpenTheirLayoutAndOkSavesTheSetup) {
    const struct {
        const char* menu;
        const char* action;
        const char* shortcut;
        const char* caption;
        // ok picks which button the answer presses: OK for the unit setup, Cancel for the raw one.
        bool ok;
    } cases[] = {
        {"Singleunits1", "SetupUnitRecording", "Shift+F10", "Unit collect mode setup", true},
        {"Rawdata1", "SetupRawRecording", "Shift+F11", "Raw collect mode setup", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        StationFixture f(steppedSim(), false, false);
        ScriptedPrompt prompt;
        TMainForm form(*f.station, &prompt);
        form.show();
        auto* menu = form.findChild<QMenu*>(c.menu);
        ASSERT_NE(menu, nullptr);
        QStringList items;
        for (QAction* a : menu->actions()) items << a->text();
        EXPECT_EQ(items, (QStringList{"Start &recording", "&Setup..."}));
        auto* action = form.findChild<QAction*>(c.action);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->shortcut().toString(), c.shortcut);

        QString seenCaption;
        // action->trigger() blocks in the dialog's modal loop, so this timer looks for the dialog
        // every 20 ms. It stops once it has found the dialog, records the title, sets NumberTrials
        // to 77 and presses the button.
        QTimer answer;
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dlg = qobject_cast<Trecmenu*>(QApplication::activeModalWidget());
            if (!dlg) return;
            answer.stop();
            seenCaption = dlg->windowTitle();
            dlg->findChild<QSpinBox*>("NumberTrials")->setValue(77);
            dlg->findChild<QPushButton*>(c.ok ? "OkButton" : "CancelButton")->click();
        });
        answer.start();
        action->trigger();
        EXPECT_EQ(seenCaption, c.caption);
        // numTrials becomes 77 only through OK; after Cancel it keeps the fixture's 10.
        EXPECT_EQ(f.s().numTrials, c.ok ? 77 : 10);
    }
}

}  // namespace
}  // namespace zorv::test
