// The main window's menu, row by row, its refusals and placeholders, the help it opens, and
// the windows of the Tools and Help menus over the simulated unit.
#include "support/station_fixture.h"
#include "app/ui/Main.h"
#include "ep/ui/eprecmenu.h"
#include "app/ui/dio_interface.h"
#include "app/ui/program_dialogs.h"
#include "channels/ui/filter_setup.h"
#include "channels/ui/ref_select.h"
#include "recording/ui/startrecording.h"
#include "platform/help_topics.h"
#include "platform/ui/help.h"
#include "scope/ui/scope_window.h"
#include "station/stimulator_commands.h"
#include "script/ui/scripteditor.h"
#include "support/gui_helpers.h"
#include "support/scripted_prompt.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace zorv::test {
namespace {

// Builds the full path of a screenshot in the test output folder, returned as a QString so it can
// go straight to QPixmap::save.
QString shot(const char* name) { return QString::fromStdString((outputDir() / name).string()); }

using OpenedPages = OpenedHelpPages;

// Gives the help page name for a topic number as a QString, so it can be compared inside
// QStringList expectations.
QString page(int topic) { return QString::fromStdString(HelpPageFor(topic)); }

}  // namespace
}  // namespace zorv::test

// Failures print the page names, not their characters.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList& list, std::ostream* os) { *os << list.join(", ").toStdString(); }
QT_END_NAMESPACE

namespace zorv::test {
namespace {

// Looks an action up by object name. A missing one records a non-fatal failure that names it and
// still returns null, so the row table loop below can skip it and go on checking the rest.
QAction* action(QWidget& w, const char* name) {
    auto* a = w.findChild<QAction*>(name);
    EXPECT_NE(a, nullptr) << name;
    return a;
}

// Station fixture over a stepped simulated unit of the given variant, the full one unless a test
// asks for the reduced.
struct Rig : StationFixture {
    explicit Rig(sim::Variant variant = sim::Variant::Full) : StationFixture(steppedSim(variant), false) {}
    // The unit through its downloads and the hardware initialisation, as the second tick does.
    bool up(TMainForm& form) {
        // Pumping the station's pending work and then the unit's notices lets the downloads finish
        // before the connection flag is read. InitHardware runs only if the unit reports itself
        // connected, because && stops at the first false.
        station->PumpPending();
        unit().PumpNotices();
        return form.unit().HardwareConnected.load() && form.unit().InitHardware();
    }
};

TEST(MainMenu, EveryRowWithItsCaptionAndShortcut) {
    Rig r;
    TMainForm form(*r.station, &r.prompt);
    QStringList titles;
    // Collects the top-level menu captions in menu-bar order, so the comparison below checks order
    // as well as names.
    for (QAction* a : form.menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Oscilloscope", "&Record", "&Playback", "&Stimulator",
                                   "&Tracker", "&IMU", "Too&ls", "&Window", "&Help"}));
    struct Row {
        const char* name;
        const char* caption;
        const char* shortcut;
    };
    // Each row pairs an action's object name with its caption, ampersand included, and its
    // shortcut text. An empty string builds an empty QKeySequence, so those rows assert that no
    // shortcut is set.
    const Row rows[] = {
        {"Opensystemsetup", "&Open system setup...", ""},
        {"Savesystemsetup", "&Save system setup", ""},
        {"Savesystemsetupas", "Save system setup &as...", ""},
        {"FileNewItem", "&New control script", ""},
        {"FileOpenItem", "O&pen control script...", ""},
        {"FileSaveItem", "Sa&ve control script", ""},
        {"FileSaveAsItem", "Sav&e control script as...", ""},
        {"FilePrintItem", "&Print", ""},
        {"Savedatafilesas", "Save data &files as...", ""},
        {"Convertdatafileformat", "&Convert data file format...", ""},
        {"FilePrintSetupItem", "P&rint Setup...", ""},
        {"Exit1", "E&xit", "Alt+X"},
        {"EditUndoItem", "&Undo", ""},
        {"EditCutItem", "Cu&t", ""},
        {"EditCopyItem", "&Copy", ""},
        {"EditPasteItem", "&Paste", ""},
        {"Singleunits2", "&Single units", "F9"},
        {"Fieldpotentials1", "&Field potentials", "F4"},
        {"StartUnitRecording", "Start &recording", "F10"},
        {"SetupUnitRecording", "&Setup...", "Shift+F10"},
        {"StartRawRecording", "Start &recording", "F11"},
        {"SetupRawRecording", "&Setup...", "Shift+F11"},
        {"StartEPRecording", "Start &recording", "F7"},
        {"SetupEPRecording", "&Setup...", "Shift+F7"},
        {"PlaybackRawdata", "&Raw data", ""},
        {"PlaybackEvokedpotentials", "&Evoked potentials", ""},
        {"StartStimulator", "S&tart pattern", ""},
        {"StopStimulator", "St&op pattern", ""},
        {"Runprotocolduringrecording1", "St&art protocol when recording starts", ""},
        {"SetupStimulator", "&Setup...", ""},
        {"StimulatorPatterns", "&Patterns...", ""},
        {"StimulatorProtocols", "P&rotocols...", ""},
        {"IMUSetup", "&Setup...", ""},
        {"DigitalIOtest1", "&Digital I/O test...", ""},
        {"intFileSplitter1", "Mosk File Splitter", ""},
        {"Options1", "Options...", ""},
        {"WindowTileItem", "&Tile", ""},
        {"WindowCascadeItem", "&Cascade", ""},
        {"WindowArrangeItem", "&Arrange All", ""},
        {"HelpContentsItem", "&Contents", ""},
        {"Quickstartguide1", "Quick start guide", ""},
        {"HelpSearchItem", "&Search for Help On...", ""},
        {"HelpHowToUseItem", "&How to Use Help", ""},
        {"Programupdates", "Program updates...", ""},
        {"Undolastupdate", "Undo last update", ""},
        {"HelpAboutItem", "&About...", ""},
    };
    for (const Row& row : rows) {
        QAction* a = action(form, row.name);
        // A missing action has already failed inside action(); skipping it keeps the null from
        // being dereferenced.
        if (!a) continue;
        EXPECT_EQ(a->text(), row.caption) << row.name;
        EXPECT_EQ(a->shortcut(), QKeySequence(row.shortcut)) << row.name;
    }
    // The tracker's rows are its own menu's, found by caption.
    QStringList tracker;
    // Caption and shortcut are joined with a space, so a row with no shortcut ends in a trailing
    // space, as in "&Reset ".
    for (QAction* a : form.findChild<QMenu*>("Tracker1")->actions()) tracker << a->text() + " " + a->shortcut().toString();
    EXPECT_EQ(tracker, (QStringList{"&Display F8", "&Setup... Shift+F8", "&Thresholds... ", "&Reset "}));
    QStringList evoked;
    // The Record menu's own actions are the captions of its three submenus, one per recording
    // kind, in this order.
    for (QAction* a : form.findChild<QMenu*>("Record1")->actions()) evoked << a->text();
    EXPECT_EQ(evoked, (QStringList{"&Single units", "&Raw data", "&Evoked potentials"}));
    // The Edit commands have nothing to act on; no update has left a backup.
    for (const char* name : {"EditUndoItem", "EditCutItem", "EditCopyItem", "EditPasteItem", "Undolastupdate"})
        EXPECT_FALSE(action(form, name)->isEnabled()) << name;
}

TEST(MainMenu, UndoLastUpdateOnlyWithTheBackupBesideTheProgram) {
    Rig r;
    // The backup is written before the form is built, so whatever the form reads while it is being
    // constructed already finds the file.
    writeFile(r.prog(kUpdateBackupFile), "backup");
    TMainForm form(*r.station, &r.prompt);
    EXPECT_TRUE(action(form, "Undolastupdate")->isEnabled());
}

TEST(MainMenu, TheReducedUnitRefusesTheStimulatorAndTrackerRows) {
    Rig r(sim::Variant::Reduced);
    TMainForm form(*r.station, &r.prompt);
    // Bringing the unit up and asserting its reduced flag makes sure the unit the menu sees is the
    // reduced one before any row is triggered.
    ASSERT_TRUE(r.up(form));
    ASSERT_TRUE(form.unit().ReducedModel.load());
    const char* refused[] = {"SetupStimulator", "StartStimulator", "StopStimulator", "StimulatorPatterns",
                             "StimulatorProtocols"};
    for (const char* name : refused) {
        // The list of shown messages is cleared for each row, so each row must produce exactly one
        // message of its own.
        r.prompt.shown.clear();
        action(form, name)->trigger();
        ASSERT_EQ(r.prompt.shown.size(), 1u) << name;
        EXPECT_EQ(r.prompt.shown[0].caption, "zorvUSB");
        EXPECT_EQ(r.prompt.shown[0].text, "This function is only available with the full Quarn recording system.");
        EXPECT_EQ(r.prompt.shown[0].icon, MsgIcon::Error);
    }
    // Every row of the tracker menu, whatever its caption, must answer with the shared
    // reduced-model text.
    for (QAction* a : form.findChild<QMenu*>("Tracker1")->actions()) {
        r.prompt.shown.clear();
        a->trigger();
        ASSERT_EQ(r.prompt.shown.size(), 1u) << a->text().toStdString();
        EXPECT_EQ(r.prompt.shown[0].text, kReducedModelText);
    }
    EXPECT_TRUE(r.device.trackerBytesReceived().empty() ||
                r.device.trackerBytesReceived().back() != 153);  // "&Reset" sent nothing
}

// Print sits among the control-script rows: it brings up the script editor and its printer
// set-up dialog, starting from the paper Print Setup chose.
TEST(MainMenu, PrintPrintsTheControlScript) {
    Rig r;
    TMainForm form(*r.station, &r.prompt);
    ASSERT_TRUE(r.up(form));
    // withNextModal runs the trigger and hands the next modal dialog to the callback. The
    // landscape orientation chosen on Print Setup's printer must be what the Print dialog starts
    // from.
    withNextModal([&] { action(form, "FilePrintSetupItem")->trigger(); },
                  [](QWidget& w) {
                      auto* setup = qobject_cast<QPageSetupDialog*>(&w);
                      ASSERT_NE(setup, nullptr);
                      setup->printer()->setPageOrientation(QPageLayout::Landscape);
                  });
    withNextModal([&] { action(form, "FilePrintItem")->trigger(); },
                  [](QWidget& w) {
                      auto* print = qobject_cast<QPrintDialog*>(&w);
                      ASSERT_NE(print, nullptr);
                      EXPECT_EQ(print->printer()->pageLayout().orientation(), QPageLayout::Landscape);
                  });
    // Neither command showed a message, so printing went to the editor's dialog without any
    // refusal.
    EXPECT_TRUE(r.prompt.shown.empty());
    // The script editor is found as a child of the main form and must still be visible after
    // printing.
    auto* editor = form.findChild<TScriptEditorForm*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
}

TEST(MainMenu, IMUIsUnderConstructionAndEvokedPotentialRowsWork) {
    Rig r;
    TMainForm form(*r.station, &r.prompt);
    ASSERT_TRUE(r.up(form));
    // Messages shown while the unit came up are dropped, so the IMU row's under-construction
    // notice is the only one left.
    r.prompt.shown.clear();
    action(form, "IMUSetup")->trigger();
    ASSERT_EQ(r.prompt.shown.size(), 1u);
    EXPECT_EQ(r.prompt.shown[0].caption, "IMU interface");
    EXPECT_EQ(r.prompt.shown[0].text, "Under construction.");

    // Print Setup is the platform's page set-up dialog.
    withNextModal([&] { action(form, "FilePrintSetupItem")->trigger(); },
                  [](QWidget& w) { EXPECT_NE(qobject_cast<QPageSetupDialog*>(&w), nullptr); });

    // The evoked-potential rows reach their window and dialogs.
    withNextModal([&] { action(form, "SetupEPRecording")->trigger(); },
                  [](QWidget& w) { EXPECT_NE(qobject_cast<Teprecmenu*>(&w), nullptr); });
    // Evoked-potential playback asks for a file through the scripted prompt, which records the
    // dialog's title. This test queues no file for it.
    r.prompt.dialogs.clear();
    action(form, "PlaybackEvokedpotentials")->trigger();
    ASSERT_EQ(r.prompt.dialogs.size(), 1u);
    EXPECT_EQ(r.prompt.dialogs[0].title, "Open evoked potential file");
    // Starting from the menu must put the station's recording into the evoked kind and the running
    // state.
    action(form, "StartEPRecording")->trigger();
    EXPECT_EQ(r.station->recording().Kind(), RecordingKind::Evoked);
    EXPECT_TRUE(r.station->recording().Recording());
    // The recording is aborted so the test does not finish with a recording still running.
    r.station->recording().AbortRecording();
}

TEST(MainMenu, TheHelpMenuAndF1OpenTheirPages) {
    Rig r;
    // The page recorder is set up before the form, so every page the form opens lands in its list.
    OpenedPages opened;
    TMainForm form(*r.station, &r.prompt);
    // The form is shown so it can become the active window and take the F1 key press below.
    form.show();
    for (const char* name : {"HelpContentsItem", "Quickstartguide1", "HelpSearchItem", "HelpHowToUseItem"})
        action(form, name)->trigger();
    // Contents and search go to fixed pages, while quick start and how-to-use go through their
    // topic numbers, in the order the rows were triggered.
    EXPECT_EQ(opened.pages,
              (QStringList{kHelpContentsPage, page(help::kQuickStart), kHelpIndexPage, page(help::kHowToUseHelp)}));

    // F1 in the window: its own page; on a highlighted menu item: the item's.
    opened.pages.clear();
    // F1 sent to the active form opens the main window's own page.
    QApplication::setActiveWindow(&form);
    QTest::keyClick(&form, Qt::Key_F1);
    auto* tools = form.findChild<QMenu*>("Tools1");
    // The Tools menu is popped up and given a moment to appear. Digital I/O test is then
    // highlighted, so F1 in the menu opens that item's page instead of the window's.
    tools->popup(QPoint(0, 0));
    QTest::qWait(10);
    tools->setActiveAction(action(form, "DigitalIOtest1"));
    QTest::keyClick(tools, Qt::Key_F1);
    EXPECT_EQ(opened.pages, (QStringList{page(help::kMainWindow), page(help::kDigitalIoTest)}));
}

TEST(MainMenu, EveryHelpButtonTheMenuReachesOpensItsTopic) {
    Rig r;
    OpenedPages opened;
    TMainForm form(*r.station, &r.prompt);
    ASSERT_TRUE(r.up(form));
    struct Case {
        const char* item;
        int topic;
    };
    // Each menu row opens a modal dialog whose Help button carries the topic listed beside it.
    const Case cases[] = {
        {"Options1", help::kOptions},
        {"SetupUnitRecording", help::kUnitRecordingSetup},
        {"SetupRawRecording", help::kRawRecordingSetup},
        {"SetupStimulator", help::kStimSetup},
        {"StimulatorPatterns", help::kStimPatterns},
        {"StimulatorProtocols", help::kStimProtocols},
        {"Programupdates", help::kProgramUpdates},
        {"DigitalIOtest1", help::kDigitalIoTest},
    };
    for (const Case& c : cases) {
        opened.pages.clear();
        // Clicking Help and then pressing F1 in the same dialog must each open the topic, so the
        // list holds it twice.
        withNextModal([&] { action(form, c.item)->trigger(); },
                      [&](QWidget& w) {
                          auto* helpButton = w.findChild<QPushButton*>("HelpButton");
                          ASSERT_NE(helpButton, nullptr) << c.item;
                          EXPECT_TRUE(helpButton->isEnabled()) << c.item;
                          helpButton->click();
                          QApplication::setActiveWindow(&w);
                          QTest::keyClick(&w, Qt::Key_F1);
                      });
        EXPECT_EQ(opened.pages, (QStringList{page(c.topic), page(c.topic)})) << c.item;
    }
    // The tracker's dialog opens the topic of the page it was opened on.
    for (const Case& c : {Case{"Setup", help::kTrackerSetup}, Case{"Thresholds", help::kTrackerThresholds}}) {
        // Tracker rows are matched by caption with the ampersand removed. If more than one row
        // starts with the text, the last one wins.
        QAction* item = nullptr;
        for (QAction* a : form.findChild<QMenu*>("Tracker1")->actions())
            if (a->text().remove('&').startsWith(c.item)) item = a;
        ASSERT_NE(item, nullptr);
        opened.pages.clear();
        withNextModal([&] { item->trigger(); },
                      [&](QWidget& w) { w.findChild<QPushButton*>("HelpButton")->click(); });
        EXPECT_EQ(opened.pages, QStringList{page(c.topic)}) << c.item;
    }
}

TEST(MainMenu, TheHelpOfTheWindowsOtherWindowsOpen) {
    Rig r;
    OpenedPages opened;
    // These windows are built on their own, with no main form, and their Help buttons are clicked
    // in order. The start-recording dialog opens the unit recording setup topic.
    TRefSelectForm references(ReferenceHalf::Low);
    TFilterSetupForm filter(r.prompt);
    TStartRecordingForm start(StartDialogSpec{"Start raw recording"}, [] { return false; });
    for (QWidget* w : std::initializer_list<QWidget*>{&references, &filter, &start})
        w->findChild<QPushButton*>("HelpButton")->click();
    EXPECT_EQ(opened.pages, (QStringList{page(help::kReferenceSelect), page(help::kFilterSetup),
                                         page(help::kUnitRecordingSetup)}));

    // The oscilloscope's F1: the page of the scope it shows.
    TMainForm form(*r.station, &r.prompt);
    ASSERT_TRUE(r.up(form));
    // Any pages opened while the unit came up are cleared. Field potentials shows the scope in its
    // field mode, and F1 there must open that scope's page.
    opened.pages.clear();
    action(form, "Fieldpotentials1")->trigger();
    QApplication::setActiveWindow(&form.scope());
    QTest::keyClick(&form.scope(), Qt::Key_F1);
    EXPECT_EQ(opened.pages, QStringList{page(help::kFieldScope)});
}

TEST(MainMenu, APatternErrorsHelpAnswerOpensItsPage) {
    Rig r;
    TMainForm form(*r.station, &r.prompt);
    ASSERT_TRUE(r.up(form));
    r.s().stim.pwidth = 0;  // too short: the pattern is refused with its reason
    // One Yes is queued as the answer to the pattern error message. The help topic that answer
    // opens is recorded by the prompt.
    r.prompt.answers = {MsgResult::Yes};
    action(form, "StartStimulator")->trigger();
    // Only the first message is checked; it must be the pattern error.
    ASSERT_FALSE(r.prompt.shown.empty());
    EXPECT_EQ(r.prompt.shown[0].caption, "Stimulation pattern");
    EXPECT_EQ(r.prompt.helpTopics, std::vector<int>{help::kStimPatternErrors});
}

TEST(DigitalIoTest, TheWindowDrivesAndReadsTheSimulatedBusWord) {
    Rig r;
    TMainForm form(*r.station, &r.prompt);
    ASSERT_TRUE(r.up(form));
    r.s().digout_state = 0x0102;
    r.station->Apply(SettingGroup::DigitalOutputs);
    ASSERT_EQ(r.device.digitalOutputs(), 0x0102);  // the setup's outputs, as the unit was given them
    r.device.holdInputLines(0xFFFF, 0xA5C3);

    // The dialog is given the unit's registers and the setup's output word, and is parented to the
    // form.
    TDIOInterfaceDialog dlg(form.unit().registers(), r.s().digout_state, &form);
    dlg.show();
    // A short wait lets the shown dialog settle before its lamps and buttons are read.
    QTest::qWait(10);
    // Opening changes no line; the window starts from the setup's outputs.
    EXPECT_EQ(r.device.digitalOutputs(), 0x0102);
    EXPECT_TRUE(dlg.findChild<QPushButton*>("Output2")->isChecked());
    EXPECT_TRUE(dlg.findChild<QPushButton*>("Output9")->isChecked());
    EXPECT_FALSE(dlg.findChild<QPushButton*>("Output1")->isChecked());

    // Every lamp is its line of the word the unit reads.
    for (int line = 1; line <= 16; ++line)
        EXPECT_EQ(dlg.findChild<QLabel*>(QString("Input%1").arg(line))->property("lit").toBool(),
                  ((0xA5C3 >> (line - 1)) & 1) != 0)
            << line;
    // The word is shown in hex with upper-case digits and a 0x prefix.
    EXPECT_EQ(dlg.findChild<QLabel*>("InputWord")->text(), "0xA5C3");

    // Lines 1 and 16 on, line 2 off: the unit gets the whole word each time.
    QTest::mouseClick(dlg.findChild<QPushButton*>("Output1"), Qt::LeftButton);
    QTest::mouseClick(dlg.findChild<QPushButton*>("Output16"), Qt::LeftButton);
    QTest::mouseClick(dlg.findChild<QPushButton*>("Output2"), Qt::LeftButton);
    EXPECT_EQ(r.device.digitalOutputs(), 0x8101);
    EXPECT_EQ(dlg.findChild<QLabel*>("OutputWord")->text(), "0x8101");
    EXPECT_EQ(r.s().digout_state, 0x0102);  // a test, not a setting

    // An input that changes shows within the window's polling.
    r.device.holdInputLines(0xFFFF, 0x0001);
    // qWaitFor polls until both lamps follow the new word or its default timeout runs out. The
    // window's own polling must therefore pick up the change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.findChild<QLabel*>("Input1")->property("lit").toBool() &&
                !dlg.findChild<QLabel*>("Input16")->property("lit").toBool(); }));
    r.device.holdInputLines(0xFFFF, 0xA5C3);
    // The pattern is put back and read at once, so the screenshot shows it without waiting for a
    // poll.
    dlg.ReadInputs();
    ASSERT_TRUE(dlg.grab().save(shot("digital-io-test.png")));

    // All on and all off drive every line at once, giving 0xFFFF and then 0x0000.
    QTest::mouseClick(dlg.findChild<QPushButton*>("AllOnButton"), Qt::LeftButton);
    EXPECT_EQ(r.device.digitalOutputs(), 0xFFFF);
    QTest::mouseClick(dlg.findChild<QPushButton*>("AllOffButton"), Qt::LeftButton);
    EXPECT_EQ(r.device.digitalOutputs(), 0x0000);
}

TEST(MainMenu, ProgramUpdatesKeepsItsSettingAndSavesTheLastSetup) {
    Rig r;
    // Update checks start on, so the dialog's box must come up checked.
    r.s().checkUpdates = 1;
    TMainForm form(*r.station, &r.prompt);
    withNextModal([&] { action(form, "Programupdates")->trigger(); },
                  [&](QWidget& w) {
                      ASSERT_TRUE(w.grab().save(shot("program-updates.png")));
                      auto* check = w.findChild<QCheckBox*>("checkUpdates");
                      ASSERT_NE(check, nullptr);
                      EXPECT_TRUE(check->isChecked());
                      check->setChecked(false);
                      // OK must store the unchecked box in the setting and write the last setup
                      // under the user folder, where the line appears with CRLF ends.
                      w.findChild<QPushButton*>("OkButton")->click();
                  });
    EXPECT_EQ(r.s().checkUpdates, 0);
    EXPECT_NE(readFile(r.dir / "user" / "last.set").find("\r\ncheckUpdates 0\r\n"), std::string::npos);

    // The About box is recognised by its object name and must carry a version label that begins
    // with "Version ".
    withNextModal([&] { action(form, "HelpAboutItem")->trigger(); },
                  [&](QWidget& w) {
                      EXPECT_EQ(w.objectName(), "TAboutBox");
                      EXPECT_TRUE(w.findChild<QLabel*>("Version")->text().startsWith("Version "));
                      ASSERT_TRUE(w.grab().save(shot("about-box.png")));
                  });
}

TEST(MainMenu, DisplayChangeTextAndOpeningASetupHidesTheScope) {
    Rig r;
    TMainForm form(*r.station, &r.prompt);
    ASSERT_TRUE(r.up(form));
    // The status text is built from the primary screen's colour depth and size, so the expectation
    // computes it the same way.
    form.DisplayChanged();
    const QScreen* screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(form.findChild<QLabel*>("StatusLine")->text(),
              QString("Display settings changed to %1 bits/pixel, resolution %2x%3")
                  .arg(screen->depth())
                  .arg(screen->geometry().width())
                  .arg(screen->geometry().height()));

    const auto file = r.dir / "other.set";
    // A copy of the current setup is saved to a second file, to be opened below.
    writeFile(file, r.save());
    // Single units shows the scope, so the open that follows has something to hide.
    action(form, "Singleunits2")->trigger();
    ASSERT_TRUE(form.scope().isVisible());
    // The file queued on the scripted prompt answers Open system setup's file dialog. Opening it
    // must hide the scope and return the form to idle.
    r.prompt.files.push_back(file.string());
    action(form, "Opensystemsetup")->trigger();
    EXPECT_FALSE(form.scope().isVisible());
    EXPECT_EQ(form.mode(), MainMode::Idle);
}

}  // namespace
}  // namespace zorv::test
