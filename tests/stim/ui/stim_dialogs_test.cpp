// The stimulator's dialogs offscreen, driven by their controls' names, with a screenshot of
// each page for a person to look at.
#include "settings/setup_fixture.h"
#include "settings/stim_settings.h"
#include "stim/stim_pattern.h"
#include "stim/ui/stim_description_dialog.h"
#include "stim/ui/stim_pattern_dialog.h"
#include "stim/ui/stim_protocol_dialog.h"
#include "stim/ui/stim_setup_dialog.h"
#include "support/scripted_prompt.h"
#include "support/scripted_stimulator.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>


namespace zorv::test {
namespace {

template <class T>
T* child(QWidget& w, const char* name) {
    // Finds a control by its object name and throws when none exists, so a renamed control fails
    // the test with its name instead of a null dereference.
    T* c = w.findChild<T*>(name);
    if (!c) throw std::runtime_error(std::string("no control ") + name);
    return c;
}

void screenshot(QWidget& w, const std::string& name) {
    // Waits briefly so pending paint events run, then saves the grab as name.png under
    // outputDir(). A failed save fails the test.
    QTest::qWait(10);
    ASSERT_TRUE(w.grab().save(QString::fromStdString((outputDir() / (name + ".png")).string())));
}

void type(QWidget& w, const char* name, const QString& text) {
    auto* e = child<QLineEdit>(w, name);
    // Selects everything first so the keystrokes replace the field's text instead of adding to it.
    e->selectAll();
    QTest::keyClicks(e, text);
}

// Trains of 4 pulses, in bursts of 10 trains, exactly 3 bursts.
StimPattern threeLevels() {
    // The same pattern as Example in the plan tests: 100 us pulses every 10 ms, trains every 200
    // ms, bursts every 10 s.
    StimPattern p;
    p.pwidth = 100;
    p.pperiod = 10000;
    p.prepeat = 1;
    p.tnumber = 4;
    p.tperiod = 200000;
    p.trepeat = 1;
    p.bnumber = 10;
    p.bperiod = 10000000;
    p.brepeat = 1;
    p.gnumber = 3;
    return p;
}

TEST(StimPatternDialog, ScreenshotsOfBothPages) {
    SetupFixture f;
    // Both entries come after the default one, so row 1 is the first entry added.
    f.s().patterns.push_back({"Theta bursts", threeLevels()});
    f.s().patterns.push_back({"Ten pulses at 200 Hz every 2 s", StimPattern{}});
    ScriptedPrompt prompt;
    ScriptedStimulatorFront confirm;
    TStimPatternDialog dlg(f.ctx(), prompt, confirm);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Stimulator Patterns Setup");
    // Without the current DAC, the amplitude control is hidden.
    EXPECT_FALSE(child<QWidget>(dlg, "Amplitude")->isVisibleTo(&dlg));
    screenshot(dlg, "stim-pattern-active-default");

    auto* pages = child<QTabWidget>(dlg, "PageControl1");
    EXPECT_EQ(pages->tabText(0), "&Active Pattern");
    EXPECT_EQ(pages->tabText(1), "&Library");
    pages->setCurrentIndex(1);
    child<QListWidget>(dlg, "PatternLibrary")->setCurrentRow(1);
    screenshot(dlg, "stim-pattern-library");

    // Every level in use, with the programmed current shown.
    f.s().stim = threeLevels();
    f.s().use_dacstim = 1;
    f.s().stim.pamp = 250;
    // The changed settings show only after the dialog is shown again.
    dlg.hide();
    dlg.show();
    EXPECT_TRUE(child<QWidget>(dlg, "Amplitude")->isVisibleTo(&dlg));
    EXPECT_EQ(child<QLineEdit>(dlg, "Amplitude")->text(), "250");
    screenshot(dlg, "stim-pattern-active-three-levels");
}

TEST(StimPatternDialog, ControlsFollowTheChoicesAndThePeriodDrivesTheFrequencies) {
    SetupFixture f;
    ScriptedPrompt prompt;
    ScriptedStimulatorFront confirm;
    TStimPatternDialog dlg(f.ctx(), prompt, confirm);
    dlg.show();
    // The default period of 30 s is shown in ms, and its frequency as 0.03 Hz.
    EXPECT_EQ(child<QLineEdit>(dlg, "Pulseper")->text(), "30000");
    EXPECT_EQ(child<QLineEdit>(dlg, "pulsefreq2")->text(), "0.03");
    auto* width = child<QLineEdit>(dlg, "Pulsewidth");
    EXPECT_EQ(dlg.focusWidget(), width);
    EXPECT_FALSE(width->hasSelectedText());
    // Focus starts in the width field, with the cursor after its three characters and nothing
    // selected.
    EXPECT_EQ(width->cursorPosition(), 3);

    // Checks every edit and both choice buttons against the model's Enabling(), so the test
    // follows the model instead of spelling out each state.
    auto enabledAsTheModelSays = [&] {
        const PatternEnabling en = dlg.model().Enabling();
        for (std::size_t i = 0; i < kPatternEditCount; ++i)
            EXPECT_EQ(dlg.edit(static_cast<PatternEdit>(i))->isEnabled(), en.edit[i]) << i;
        EXPECT_EQ(child<QAbstractButton>(dlg, "Traincontnot")->isEnabled(), en.trainChoice);
        EXPECT_EQ(child<QAbstractButton>(dlg, "burstcontnot")->isEnabled(), en.burstChoice);
    };
    enabledAsTheModelSays();
    EXPECT_FALSE(child<QLineEdit>(dlg, "Traincount")->isEnabled());
    // Switching pulses and then trains to their other choice enables the burst period and disables
    // the pulse period.
    child<QAbstractButton>(dlg, "pulsecontnot")->click();
    child<QAbstractButton>(dlg, "Traincontnot")->click();
    enabledAsTheModelSays();
    EXPECT_TRUE(child<QLineEdit>(dlg, "Burstper")->isEnabled());
    EXPECT_FALSE(child<QLineEdit>(dlg, "Pulseper")->isEnabled());

    // The mirror field pulseper2 copies into Pulseper and drives the frequency: 4 ms gives 250.00
    // Hz.
    type(dlg, "pulseper2", "4");
    EXPECT_EQ(child<QLineEdit>(dlg, "Pulseper")->text(), "4");
    EXPECT_EQ(child<QLineEdit>(dlg, "Pulsefreq")->text(), "250.00");
    type(dlg, "trainper2", "100");
    EXPECT_EQ(child<QLineEdit>(dlg, "Trainper")->text(), "100");
}

TEST(StimPatternDialog, OkStaysOpenOnAFaultAndClosesOnAConfirmedPattern) {
    SetupFixture f;
    ScriptedPrompt prompt;
    ScriptedStimulatorFront confirm;
    TStimPatternDialog dlg(f.ctx(), prompt, confirm);
    dlg.show();
    // 30 us is under the 40 us minimum, so OK shows error 1 and leaves the dialog open with the
    // typed text kept.
    type(dlg, "Pulsewidth", "30");
    child<QAbstractButton>(dlg, "OkButton")->click();
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, StimPatternErrorText(1));
    EXPECT_EQ(child<QLineEdit>(dlg, "Pulsewidth")->text(), "30");

    type(dlg, "Pulsewidth", "200");
    // 1.005 ms is stored as 1005 us.
    type(dlg, "Pulseper", "1.005");
    child<QAbstractButton>(dlg, "OkButton")->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(f.s().stim.pwidth, 200);
    EXPECT_EQ(f.s().stim.pperiod, 1005);
}

TEST(StimPatternDialog, TheLibraryButtonsFollowTheSelectionAndLoadShowsTheEntry) {
    SetupFixture f;
    f.s().patterns.push_back({"Theta bursts", threeLevels()});
    ScriptedPrompt prompt;
    ScriptedStimulatorFront confirm;
    TStimPatternDialog dlg(f.ctx(), prompt, confirm);
    dlg.show();
    auto* list = child<QListWidget>(dlg, "PatternLibrary");
    // Row 0 is the default pattern and row 1 the entry added.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), kDefaultPatternName);
    auto enabled = [&](const char* name) { return child<QAbstractButton>(dlg, name)->isEnabled(); };
    EXPECT_FALSE(enabled("OverwritePattern") || enabled("LoadPattern") || enabled("DeletePattern"));
    list->setCurrentRow(0);
    EXPECT_TRUE(enabled("LoadPattern"));
    // The default entry can be loaded but can be neither overwritten nor deleted.
    EXPECT_FALSE(enabled("OverwritePattern") || enabled("DeletePattern"));
    list->setCurrentRow(1);
    EXPECT_TRUE(enabled("OverwritePattern") && enabled("LoadPattern") && enabled("DeletePattern"));

    child<QAbstractButton>(dlg, "LoadPattern")->click();
    EXPECT_EQ(child<QTabWidget>(dlg, "PageControl1")->currentIndex(), 0);
    // The loaded 10 s burst period shows as 10.
    EXPECT_EQ(child<QLineEdit>(dlg, "Burstper")->text(), "10");
    EXPECT_TRUE(child<QAbstractButton>(dlg, "burstcontnot")->isChecked());
    EXPECT_TRUE(child<QLineEdit>(dlg, "Clustcount")->isEnabled());

    // Delete asks first; the scripted Yes lets it go ahead.
    prompt.answers = {MsgResult::Yes};
    child<QAbstractButton>(dlg, "DeletePattern")->click();
    EXPECT_EQ(list->count(), 1);
    // With the selection gone, all three buttons are disabled again.
    EXPECT_FALSE(enabled("OverwritePattern") || enabled("LoadPattern") || enabled("DeletePattern"));
}

TEST(StimPattDescripDialog, ScreenshotWithTheLinesBroken) {
    TStimPattDescripDialog dlg;
    dlg.SetDescription(DescribeStimPattern(threeLevels(), StimOptions{}));
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Stimulation Pattern");
    // The description's line breaks are kept in the label.
    EXPECT_EQ(child<QLabel>(dlg, "Description")->text(),
              "Trains of 4 x 100 us pulses (100.00 Hz),\nin bursts of 10 trains, (one train per 200.000 ms),\n"
              "exactly 3 bursts, (one burst every 10.000 s).");
    screenshot(dlg, "stim-description");
}

TEST(StimProtocolDialog, ScreenshotsAndThePhasesAsTheUserSetsThem) {
    SetupFixture f;
    f.s().patterns.push_back({"Theta bursts", threeLevels()});
    StimProtocol p = ActiveProtocol(f.s());
    // Phases 2 and 3 are set in the active protocol, and the same protocol, named, is then added
    // to the library.
    p.phases[1] = {1, 300, "Theta bursts"};
    p.phases[2] = {1, 60, kPauseName};
    SetActiveProtocol(f.s(), p);
    p.name = "Baseline, theta, rest";
    f.s().protocols.push_back(p);
    ScriptedPrompt prompt;
    TStimProtocolDialog dlg(f.ctx(), prompt);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Stimulator Protocol Setup");
    // Controls are numbered by phase, so ComboBox2 shows phase 2, which comes from phases[1].
    EXPECT_EQ(child<QComboBox>(dlg, "ComboBox2")->currentText(), "Theta bursts");
    EXPECT_EQ(child<QComboBox>(dlg, "ComboBox4")->count(), 3);
    // Phase 4 is left out, so its seconds field stays disabled until its check box is ticked.
    EXPECT_FALSE(child<QLineEdit>(dlg, "Edit4")->isEnabled());
    screenshot(dlg, "stim-protocol-active");

    child<QCheckBox>(dlg, "CheckBox4")->click();
    EXPECT_TRUE(child<QLineEdit>(dlg, "Edit4")->isEnabled());
    // Index 2 of phase 4's list is Theta bursts, as the saved phase shows.
    child<QComboBox>(dlg, "ComboBox4")->setCurrentIndex(2);
    type(dlg, "Edit4", "70000");
    child<QAbstractButton>(dlg, "OkButton")->click();
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(prompt.shown.size(), 1u);
    // Seconds above 65,535 are refused with this message, and the dialog stays open.
    EXPECT_EQ(prompt.shown[0].text, "\"70000\" is not a whole number from 0 to 65535.");
    type(dlg, "Edit4", "65535");
    child<QAbstractButton>(dlg, "OkButton")->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(ActiveProtocol(f.s()).phases[3], (ProtocolPhase{1, 65535, "Theta bursts"}));

    dlg.show();
    child<QTabWidget>(dlg, "PageControl1")->setCurrentIndex(1);
    // Row 1 is the protocol added to the library, which can be deleted.
    child<QListWidget>(dlg, "ProtocolLibrary")->setCurrentRow(1);
    EXPECT_TRUE(child<QAbstractButton>(dlg, "DeleteProtocol")->isEnabled());
    screenshot(dlg, "stim-protocol-library");
}

TEST(StimSetupDialog, ScreenshotAndTheDelayReadAsTheUserMeantIt) {
    SetupFixture f;
    TStimsetup dlg(f.ctx());
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Stimulation setup");
    EXPECT_EQ(child<QLineEdit>(dlg, "StimStartDelay")->text(), "1");
    EXPECT_TRUE(child<QAbstractButton>(dlg, "MonophasicStim")->isChecked());
    EXPECT_TRUE(child<QAbstractButton>(dlg, "TrainTrig")->isChecked());
    screenshot(dlg, "stim-setup");

    // "12s" is read as 12; the trailing unit is dropped.
    type(dlg, "StimStartDelay", "12s");
    child<QAbstractButton>(dlg, "BiphasicStim")->click();
    child<QAbstractButton>(dlg, "BurstTrig")->click();
    child<QAbstractButton>(dlg, "OkButton")->click();
    EXPECT_EQ(f.s().stim_start_delay, 12);
    EXPECT_EQ(f.s().biphasic, 1);
    EXPECT_EQ(f.s().scopestimtrig, 2);
    // OK also writes last.set, with CRLF line ends.
    EXPECT_NE(readFile(f.dir / "user" / "last.set").find("\r\nstim_start_delay 12\r\n"), std::string::npos);

    // Cancel changes nothing.
    dlg.show();
    type(dlg, "StimStartDelay", "99");
    child<QAbstractButton>(dlg, "CancelButton")->click();
    EXPECT_EQ(f.s().stim_start_delay, 12);
}

}  // namespace
}  // namespace zorv::test
