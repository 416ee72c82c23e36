// The Options dialog driven by its controls' names, offscreen.
#include "../setup_fixture.h"
#include "settings/ui/options.h"
#include "support/scripted_prompt.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace zorv::test {
namespace {

// Reports itself as initialised and records each audio mode sent to it, so a test can see live
// audio changes and their undoing.
struct RecordingUnit final : NoSetupHardware {
    std::vector<int> audio;
    bool Initialised() const override { return true; }
    void SendAudioMode(std::uint16_t m) override { audio.push_back(m); }
};

// Finds a control by its object name and throws when it is missing, so a renamed control fails the
// test by name.
template <class T>
T* child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(name);
    if (!c) throw std::runtime_error(std::string("no control ") + name);
    return c;
}

// Saves one PNG per tab of the dialog into outputDir, named in tab order from names.
TEST(OptionsDialog, ScreenshotsOfEveryPage) {
    SetupFixture f;
    ScriptedPrompt prompt;
    TOptionsDialog dlg(f.ctx(), prompt);
    dlg.show();
    auto* pages = child<QTabWidget>(dlg, "PageControl1");
    const char* names[] = {"data-folder", "audio", "128-channels", "preamp", "config"};
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        // The short wait lets the new page paint before it is grabbed.
        QTest::qWait(10);
        const auto file = outputDir() / (std::string("options-") + names[i] + ".png");
        ASSERT_TRUE(dlg.grab().save(QString::fromStdString(file.string())));
    }
}

// OK applies all four changes and writes last.set. Of these changes, only the referencing mode
// raises a message, a warning with kPreampChangedText.
TEST(OptionsDialog, OkAppliesSavesAndShowsOnlyThePreampMessage) {
    SetupFixture f;
    ScriptedPrompt prompt;
    TOptionsDialog dlg(f.ctx(), prompt);
    dlg.show();
    child<QSpinBox>(dlg, "NumUSBPackets")->setValue(50);
    child<QCheckBox>(dlg, "Enable128Channels")->setChecked(true);
    // ReferencingMode_2 gives preamptype 2.
    child<QAbstractButton>(dlg, "ReferencingMode_2")->click();
    child<QAbstractButton>(dlg, "AudioMode_1")->click();
    child<QAbstractButton>(dlg, "OkButton")->click();

    EXPECT_EQ(f.s().USBpackets, 50);
    EXPECT_EQ(f.s().mode128channels, 1);
    EXPECT_EQ(f.s().preamptype, 2);
    EXPECT_EQ(f.s().contaudio, 1);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].caption, "zorvUSB");
    EXPECT_EQ(prompt.shown[0].text, kPreampChangedText);
    EXPECT_EQ(prompt.shown[0].icon, MsgIcon::Warning);
    const std::string last = readFile(f.dir / "user" / "last.set");
    EXPECT_NE(last.find("\r\nUSBpackets 50\r\n"), std::string::npos);
    EXPECT_EQ(last.find("\r\ndataDir "), std::string::npos);  // the default folder is stored as empty
}

// A chosen folder is stored with a trailing slash, moves the raw data file into it and is saved to
// last.set, with no message.
TEST(OptionsDialog, ChoosingAnotherFolderMovesTheTemporaryFiles) {
    SetupFixture f;
    std::filesystem::create_directories(f.dir / "fast");
    ScriptedPrompt prompt;
    TOptionsDialog dlg(f.ctx(), prompt);
    dlg.show();
    dlg.selectFolder(QString::fromStdString((f.dir / "fast").string()));
    child<QAbstractButton>(dlg, "OkButton")->click();
    const std::string folder = (f.dir / "fast").string() + "/";
    EXPECT_EQ(f.s().dataDir, folder);
    EXPECT_EQ(f.session->locations.RawFileName, folder + "data.bin");
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_NE(readFile(f.dir / "user" / "last.set").find("\r\ndataDir " + folder + "\r\n"), std::string::npos);

    // The folder disappears: the next showing falls back to the default and saves it.
    std::filesystem::remove(f.dir / "fast");
    // When the stored folder no longer exists, showing the dialog resets dataDir to empty and the
    // dataset base to the user data folder.
    TOptionsDialog again(f.ctx(), prompt);
    again.show();
    EXPECT_EQ(f.s().dataDir, "");
    EXPECT_EQ(f.session->locations.DatasetBase, f.session->locations.UserDataFolder + "data");
}

// The audio mode reaches the unit as soon as it is clicked, so Cancel, Esc and closing the window
// must each send the old mode 0 back and leave contaudio at 0.
TEST(OptionsDialog, CancelEscAndClosingUndoTheLiveAudioMode) {
    enum class Leave { Cancel, Esc, Close };
    for (Leave how : {Leave::Cancel, Leave::Esc, Leave::Close}) {
        SetupFixture f;
        RecordingUnit unit;
        f.session->SetHardware(unit);
        ScriptedPrompt prompt;
        TOptionsDialog dlg(f.ctx(), prompt);
        dlg.show();
        child<QAbstractButton>(dlg, "AudioMode_1")->click();
        if (how == Leave::Cancel) child<QAbstractButton>(dlg, "CancelButton")->click();
        else if (how == Leave::Esc) QTest::keyClick(&dlg, Qt::Key_Escape);
        else dlg.close();
        // The unit sees the click's 1 and then the restoring 0, in that order.
        EXPECT_EQ(unit.audio, (std::vector<int>{1, 0})) << static_cast<int>(how);
        EXPECT_EQ(f.s().contaudio, 0);
    }
}

}  // namespace
}  // namespace zorv::test
