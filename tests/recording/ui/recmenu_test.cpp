// The recording setup dialog driven by its controls' names, offscreen.
#include "../../settings/setup_fixture.h"
#include "recording/ui/recmenu.h"
#include "support/scripted_prompt.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace zorv::test {
namespace {

// Finds a named descendant of type T and throws when none matches, so a renamed control fails the
// test with its name instead of crashing on a null pointer.
template <class T>
T* child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(name);
    if (!c) throw std::runtime_error(std::string("no control ") + name);
    return c;
}

TEST(RecordingSetupDialog, ScreenshotsOfEveryPageOfBothLayouts) {
    SetupFixture f;
    ScriptedPrompt prompt;
    Trecmenu dlg(f.ctx(), true, prompt);
    // For each layout: the expected window caption and how many tabs it shows, 10 for the unit
    // layout and 5 for raw.
    const struct {
        RecordingLayout layout;
        const char* name;
        const char* caption;
        int pages;
    } layouts[] = {{RecordingLayout::Unit, "unit", "Unit collect mode setup", 10},
                   {RecordingLayout::Raw, "raw", "Raw collect mode setup", 5}};
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.name);
        dlg.SetLayout(l.layout);
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), l.caption);
        auto* pages = child<QTabWidget>(dlg, "PageControl1");
        int shown = 0;
        for (int i = 0; i < pages->count(); ++i) {
            // Tabs hidden by the current layout are skipped and not counted.
            if (!pages->isTabVisible(i)) continue;
            ++shown;
            pages->setCurrentIndex(i);
            // A short wait lets the newly selected page lay out and paint before it is grabbed.
            QTest::qWait(10);
            // Turns the tab caption into a file name: mnemonic '&' removed, spaces to dashes,
            // lower case, so "Raw &Data" would become "raw-data".
            QString tab = pages->tabText(i).remove('&').replace(' ', '-').toLower();
            const auto file = outputDir() / ("recmenu-" + std::string(l.name) + "-" + tab.toStdString() + ".png");
            ASSERT_TRUE(dlg.grab().save(QString::fromStdString(file.string())));
        }
        EXPECT_EQ(shown, l.pages);
        // Closes the dialog before the next layout is applied to the same instance.
        dlg.reject();
    }
}

TEST(RecordingSetupDialog, UncheckedTetrodeDisablesItsSplitRowsAndKeepsTheirChecks) {
    SetupFixture f;
    // Tetrode 3 is collected and split both ways; its index is 3 in the masks but it sits in row 2
    // of each list, as the row texts for stereotrodes 5/6 and electrodes 9 to 12 show.
    f.s().collectMask[3] = 1;
    f.s().stereoMask[3] = 1;
    f.s().monoMask[3] = 1;
    ScriptedPrompt prompt;
    Trecmenu dlg(f.ctx(), false, prompt);
    dlg.show();
    auto* tetrodes = child<QListWidget>(dlg, "TetrodeList");
    auto* stereo = child<QListWidget>(dlg, "StereotrodeList");
    auto* mono = child<QListWidget>(dlg, "MonotrodeList");
    EXPECT_EQ(stereo->item(2)->text(), "Split into stereotrode 5/6");
    EXPECT_EQ(mono->item(2)->text(), "Split into electrode 9/10/11/12");
    EXPECT_TRUE(stereo->item(2)->flags() & Qt::ItemIsEnabled);
    // Unchecking the tetrode only disables its split rows; their check marks stay, so checking it
    // again restores them unchanged.
    tetrodes->item(2)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(stereo->item(2)->flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(mono->item(2)->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(stereo->item(2)->checkState(), Qt::Checked);
    EXPECT_EQ(mono->item(2)->checkState(), Qt::Checked);
    tetrodes->item(2)->setCheckState(Qt::Checked);
    EXPECT_TRUE(mono->item(2)->flags() & Qt::ItemIsEnabled);
}

TEST(RecordingSetupDialog, ElectrodeListsScrollTogether) {
    SetupFixture f;
    ScriptedPrompt prompt;
    Trecmenu dlg(f.ctx(), false, prompt);
    dlg.show();
    child<QTabWidget>(dlg, "PageControl1")->setCurrentIndex(static_cast<int>(RecordingPage::Electrodes));
    // Short enough that the 16 rows need scrolling.
    for (const char* name : {"TetrodeList", "StereotrodeList", "MonotrodeList"})
        child<QListWidget>(dlg, name)->setFixedHeight(80);
    QTest::qWait(20);
    auto* stereo = child<QListWidget>(dlg, "StereotrodeList");
    // Guards the test: without a scroll range the synchronisation below would prove nothing.
    ASSERT_GT(stereo->verticalScrollBar()->maximum(), 0);
    // Moving one list to its bottom must drag the other two lists to the same scroll value.
    stereo->verticalScrollBar()->setValue(stereo->verticalScrollBar()->maximum());
    for (const char* other : {"TetrodeList", "MonotrodeList"})
        EXPECT_EQ(child<QListWidget>(dlg, other)->verticalScrollBar()->value(),
                  stereo->verticalScrollBar()->value())
            << other;
}

TEST(RecordingSetupDialog, LabelsFollowTheirControls) {
    SetupFixture f;
    ScriptedPrompt prompt;
    Trecmenu dlg(f.ctx(), false, prompt);
    dlg.show();
    child<QSpinBox>(dlg, "PretriggerSamps")->setValue(12);
    child<QCheckBox>(dlg, "Spike2ms")->setChecked(true);
    // With Spike2ms checked, 12 samples read as 0.50 ms, i.e. 24 samples per millisecond.
    EXPECT_EQ(child<QLabel>(dlg, "PretriggerSampsLabel")->text(), "(= 0.50 ms)");
    child<QSpinBox>(dlg, "BPFSpikeLockoutSamps")->setValue(480);
    // 480 samples read as 10.00 ms, i.e. 48 samples per millisecond for the lockout.
    EXPECT_EQ(child<QLabel>(dlg, "BPFLockoutLabel")->text(), "(= 10.00 ms)");
    // TimeText2 and TimeText are kept equal: setting one to 300 must show 300 in the other.
    child<QSpinBox>(dlg, "TimeText2")->setValue(300);
    EXPECT_EQ(child<QSpinBox>(dlg, "TimeText")->value(), 300);

    dlg.SetLayout(RecordingLayout::Raw);
    auto* rate = child<QComboBox>(dlg, "RawSampleRate");
    auto* warning = child<QLabel>(dlg, "RateWarning");
    child<QTabWidget>(dlg, "PageControl1")->setCurrentIndex(static_cast<int>(RecordingPage::Raw));
    // Raw rate index 1 shows the warning and index 0 hides it; the Raw page is made current first
    // so that visibility can be checked.
    rate->setCurrentIndex(1);
    EXPECT_TRUE(warning->isVisible());
    rate->setCurrentIndex(0);
    EXPECT_FALSE(warning->isVisible());
}

TEST(RecordingSetupDialog, OkStoresAndCancelChangesNothingAndBothRestoreTheUnitLayout) {
    // Each pass uses a fresh fixture and dialog, so the OK pass's saved changes cannot leak into
    // the Cancel pass.
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        SetupFixture f;
        ScriptedPrompt prompt;
        Trecmenu dlg(f.ctx(), false, prompt);
        dlg.SetLayout(RecordingLayout::Raw);
        dlg.show();
        // Help context 4010 belongs to the raw layout; after closing, it must be back to 4000 for
        // the unit layout.
        EXPECT_EQ(dlg.HelpContext(), 4010);
        // Snapshot of the saved setup, compared after Cancel to prove nothing was written.
        const std::string before = f.save();
        child<QSpinBox>(dlg, "NumberTrials")->setValue(65535);
        child<QComboBox>(dlg, "RawSampleRate")->setCurrentIndex(1);
        child<QAbstractButton>(dlg, ok ? "OkButton" : "CancelButton")->click();
        EXPECT_FALSE(dlg.isVisible());
        if (ok) {
            EXPECT_EQ(f.s().numTrials, 65535);
            EXPECT_EQ(f.s().rawRate, 1);
            // OK also writes the last-setup file, which Cancel never creates.
            EXPECT_TRUE(std::filesystem::exists(f.ctx().locations.LastSetupPath()));
        } else {
            EXPECT_EQ(f.save(), before);
            EXPECT_FALSE(std::filesystem::exists(f.ctx().locations.LastSetupPath()));
        }
        // Whichever button closes the dialog, it returns to the unit layout: unit caption, Bpf tab
        // visible, Raw tab hidden.
        EXPECT_EQ(dlg.windowTitle(), "Unit collect mode setup");
        EXPECT_EQ(dlg.HelpContext(), 4000);
        auto* pages = child<QTabWidget>(dlg, "PageControl1");
        EXPECT_TRUE(pages->isTabVisible(static_cast<int>(RecordingPage::Bpf)));
        EXPECT_FALSE(pages->isTabVisible(static_cast<int>(RecordingPage::Raw)));
    }
}

TEST(RecordingSetupDialog, RecordedEegWithoutChannelIsRefusedAndTheDialogStaysOpen) {
    SetupFixture f;
    ScriptedPrompt prompt;
    Trecmenu dlg(f.ctx(), false, prompt);
    dlg.show();
    const std::string before = f.save();
    auto* list = child<QTableWidget>(dlg, "EEGList");
    // Row 3 holds EEG 5, as the refusal message confirms; it is marked for recording while its
    // channel is still unset.
    list->item(3, 0)->setCheckState(Qt::Checked);  // EEG 5, channel still "none"
    child<QAbstractButton>(dlg, "OkButton")->click();
    ASSERT_EQ(prompt.shown.size(), 1u);
    // The refusal shows exactly one prompt, keeps the dialog open and leaves the stored setup
    // unchanged.
    EXPECT_EQ(prompt.shown[0].text, "EEG 5 is recorded but has no channel: choose one from 1 to 64.");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(f.save(), before);
    // Choosing channel 33 in EEG 5's spin box lets the second OK through, storing saveEEG_ch[5] =
    // 1 and EEG_ch[5] = 33.
    child<QSpinBox>(dlg, "EEGList_5")->setValue(33);
    child<QAbstractButton>(dlg, "OkButton")->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(f.s().saveEEG_ch[5], 1);
    EXPECT_EQ(f.s().EEG_ch[5], 33);
}

}  // namespace
}  // namespace zorv::test
