// The channel settings windows driven by their controls' names, offscreen: the filter
// setup dialog, both reference selection dialogs, the three channel menus and the
// one-line change prompt. Each leaves a screenshot in the test output folder.
#include "channels/ui/change_prompt.h"
#include "channels/ui/channel_popups.h"
#include "channels/ui/filter_setup.h"
#include "channels/ui/ref_select.h"
#include "support/scripted_prompt.h"
#include "channels/filter_fields.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace zorv::test {
namespace {

// Drives the real channel windows offscreen and reaches every control through child by its object
// name. Modal windows are exercised by queuing the scripted steps with WhileModal before calling
// Run or Ask; those calls block in the window's own loop, and the queued steps run inside it and
// must end by closing the window. Messages raised by the filter dialog go to a ScriptedPrompt,
// whose shown list the tests inspect afterwards. The popup menus report choices through the
// callback given to Open, which the tests collect in a vector. Screenshot saves an image of each
// state into outputDir.
template <class T>
T* child(QObject& w, const QString& name) {
    // findChild searches all descendants by default, so controls nested in layouts or group boxes
    // are still found.
    T* c = w.findChild<T*>(name);
    // A missing name throws instead of returning null, so a renamed control is reported by name
    // rather than dereferenced.
    if (!c) throw std::runtime_error("no control " + name.toStdString());
    return c;
}

void Screenshot(QWidget& w, const std::string& name) {
    const auto file = outputDir() / (name + ".png");
    // grab renders the widget into a pixmap. ASSERT here ends only this helper, so a failed save
    // is reported but the calling test carries on.
    ASSERT_TRUE(w.grab().save(QString::fromStdString(file.string()))) << file;
}

// Runs `inside` once the modal loop of the window under test is running.
void WhileModal(std::function<void()> inside) { QTimer::singleShot(0, std::move(inside)); }

// Shows the dialog without Run so its controls can be checked directly after each change. It then
// walks through response and kind combinations to see which fields are enabled.
TEST(FilterSetupForm, FieldsInUseFollowResponseAndKind) {
    ScriptedPrompt prompt;
    TFilterSetupForm dlg(prompt);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Filter Setup");
    // These are the texts the dialog starts with before any Run has supplied fields.
    EXPECT_EQ(child<QLineEdit>(dlg, "Frequency1")->text(), "300");
    EXPECT_EQ(child<QLineEdit>(dlg, "Frequency2")->text(), "7000");
    EXPECT_EQ(child<QLineEdit>(dlg, "Ripple")->text(), "0.1");
    EXPECT_EQ(child<QCheckBox>(dlg, "DCBlock")->text(), "DC blocking filter");
    auto* response = child<QComboBox>(dlg, "Response");
    auto* kind = child<QComboBox>(dlg, "Kind");
    ASSERT_EQ(response->count(), 4);
    EXPECT_EQ(response->itemText(3), "Bandstop");
    ASSERT_EQ(kind->count(), 3);
    EXPECT_EQ(kind->itemText(1), "Chebyshev");

    struct State {
        const char* name;
        int response, kind;
        bool frequency2, ripple;
    };
    // Response indexes run lowpass, highpass, bandpass, bandstop and kind indexes Butterworth,
    // Chebyshev, Bessel, as the item names show. The second frequency is in use only for bandpass
    // and bandstop, and ripple only for Chebyshev.
    const State states[] = {
        {"lowpass-butterworth", 0, 0, false, false},
        {"bandpass-butterworth", 2, 0, true, false},
        {"highpass-chebyshev", 1, 1, false, true},
        {"bandstop-chebyshev", 3, 1, true, true},
        {"lowpass-bessel", 0, 2, false, false},
    };
    for (const State& s : states) {
        response->setCurrentIndex(s.response);
        // The checks follow straight after setCurrentIndex, so the dialog must update enablement
        // synchronously when either index changes.
        kind->setCurrentIndex(s.kind);
        EXPECT_EQ(child<QLineEdit>(dlg, "Frequency2")->isEnabled(), s.frequency2) << s.name;
        // Each label must follow its field's enabled state.
        EXPECT_EQ(child<QLabel>(dlg, "Frequency2Label")->isEnabled(), s.frequency2) << s.name;
        EXPECT_EQ(child<QLineEdit>(dlg, "Ripple")->isEnabled(), s.ripple) << s.name;
        EXPECT_EQ(child<QLabel>(dlg, "RippleLabel")->isEnabled(), s.ripple) << s.name;
        // The first frequency is used by every combination.
        EXPECT_TRUE(child<QLineEdit>(dlg, "Frequency1")->isEnabled()) << s.name;
        Screenshot(dlg, std::string("filter-setup-") + s.name);
    }
}

// Presses OK three times inside one Run. The first press fails on the 12000 frequency and must
// leave the dialog visible. The second fails on a 0.05 ripple once Chebyshev is chosen. The third
// succeeds and closes the dialog, making Run return the fields as edited.
TEST(FilterSetupForm, OkChecksAtTheGivenClockAndStaysOpenUntilTheFieldsAreRight) {
    ScriptedPrompt prompt;
    TFilterSetupForm dlg(prompt);
    bool stayedOpen = false;
    WhileModal([&] {
        child<QPushButton>(dlg, "OkButton")->click();
        // Read straight after the first click, while still inside the modal loop, to prove a
        // rejected OK does not close the window.
        stayedOpen = dlg.isVisible();
        child<QLineEdit>(dlg, "Frequency1")->setText("500");
        child<QComboBox>(dlg, "Kind")->setCurrentIndex(1);
        child<QLineEdit>(dlg, "Ripple")->setText("0.05");
        child<QPushButton>(dlg, "OkButton")->click();
        child<QLineEdit>(dlg, "Ripple")->setText("0.5");
        child<QCheckBox>(dlg, "DCBlock")->setChecked(true);
        child<QPushButton>(dlg, "OkButton")->click();
    });
    // The caption becomes the window title, and 24000 is the clock. The message's upper bound of
    // 11999 lies just below half of it.
    const auto result = dlg.Run(kCustomFilterCaption, Fields(0, 0, "12000", "0", "0.1"), 24000);

    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(dlg.windowTitle(), "Set custom filter characteristics");
    // One message per rejected OK and none for the accepted one. The Frequency2 text of "0" draws
    // no complaint while the response is lowpass.
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[0].caption, "Define filter");
    EXPECT_EQ(prompt.shown[0].text, "Frequency 1 must be a number between 1 and 11999.");
    EXPECT_EQ(prompt.shown[0].icon, MsgIcon::Error);
    // Validation messages are error boxes with only an OK button.
    EXPECT_EQ(prompt.shown[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(prompt.shown[1].text, "Ripple must be between 0.1 and 100.");
    // The result carries the edited frequency, kind and ripple, and DC blocking is set through the
    // checkbox.
    FilterSetupFields want = Fields(0, 1, "500", "0", "0.5");
    want.dcBlock = true;
    EXPECT_EQ(result, want);
}

// Reuses one dialog object for two callers. A cancelled Run returns nullopt, and each Run retitles
// the window from its caption.
TEST(FilterSetupForm, OneFormServesEveryCallerAndCancelReturnsNothing) {
    ScriptedPrompt prompt;
    TFilterSetupForm dlg(prompt);
    WhileModal([&] { child<QPushButton>(dlg, "CancelButton")->click(); });
    // Cancel closes the dialog without validating the bandstop fields it was given.
    EXPECT_EQ(dlg.Run(kDefaultHighpassCaption, Fields(3, 1, "45", "55", "0.25"), 48000), std::nullopt);
    EXPECT_EQ(dlg.windowTitle(), "Set default highpass filter characteristics");

    // These start as true so that, if the queued steps never ran, the EXPECT_FALSE checks below
    // would fail.
    bool rippleOn = true, frequency2On = true;
    WhileModal([&] {
        rippleOn = child<QLineEdit>(dlg, "Ripple")->isEnabled();
        frequency2On = child<QLineEdit>(dlg, "Frequency2")->isEnabled();
        Screenshot(dlg, "filter-setup-default-lowpass");
        child<QPushButton>(dlg, "OkButton")->click();
    });
    const FilterSetupFields lowpass = Fields(0, 0, "500", "0", "0.1");
    // Run must apply the given response and kind to the controls, since the lowpass fields leave
    // Ripple and Frequency2 disabled at open. An unedited OK returns the same fields.
    EXPECT_EQ(dlg.Run(kDefaultLowpassCaption, lowpass, 48000), lowpass);
    EXPECT_EQ(dlg.windowTitle(), "Set default lowpass filter characteristics");
    EXPECT_FALSE(rippleOn);
    EXPECT_FALSE(frequency2On);
    // Neither the cancelled run nor the valid lowpass run raised a message.
    EXPECT_TRUE(prompt.shown.empty());
}

// Shared stored references. Low buses 0 to 7 hold inputs 0, 5, none, 63 and 8 to 11. High buses
// hold relative inputs 0 to 7.
SystemSetup References() {
    SystemSetup s;
    s.ref = {0, 5, -1, 63, 8, 9, 10, 11};
    s.ref128 = {0, 1, 2, 3, 4, 5, 6, 7};
    return s;
}

// The low-half dialog in 128-channel mode. It shows the stored inputs plus one, reports only
// edited buses, then is reused: an unedited OK gives an empty list, and Cancel gives nullopt.
TEST(RefSelectForm, ShowsTheStoredInputsAndReturnsOnlyTheBusesChanged) {
    SystemSetup s = References();
    s.mode128channels = 1;
    TRefSelectForm dlg(ReferenceHalf::Low);
    EXPECT_EQ(dlg.objectName(), "TRefSelectForm");
    std::array<int, 8> shown{};
    WhileModal([&] {
        // ComboBox1 to ComboBox8 are the boxes for buses 0 to 7 in order. They are read before any
        // edit, so shown holds what the dialog loaded from the setup.
        for (int b = 0; b < 8; ++b) shown[static_cast<std::size_t>(b)] = child<QComboBox>(dlg, QString("ComboBox%1").arg(b + 1))->currentIndex();
        EXPECT_EQ(dlg.size(), QSize(504, 233));
        // Label9 and ProgressBar1 exist in the dialog but are never shown.
        EXPECT_FALSE(child<QLabel>(dlg, "Label9")->isVisible());
        EXPECT_FALSE(child<QProgressBar>(dlg, "ProgressBar1")->isVisible());
        EXPECT_EQ(child<QLabel>(dlg, "Label1")->text(), "Reference 1:");
        EXPECT_EQ(child<QLabel>(dlg, "Label8")->text(), "Reference 8:");
        auto* box1 = child<QComboBox>(dlg, "ComboBox1");
        // The boxes hold the same 65 items as RefSelectItems for the low half.
        EXPECT_EQ(box1->count(), 65);
        EXPECT_EQ(box1->itemText(0), "<not connected>");
        EXPECT_EQ(box1->itemText(64), "16d  (input 64)");
        // Buses 1..4 down the left column, 5..8 down the right one.
        for (int b = 1; b <= 4; ++b) {
            auto* left = child<QComboBox>(dlg, QString("ComboBox%1").arg(b));
            auto* right = child<QComboBox>(dlg, QString("ComboBox%1").arg(b + 4));
            // Each left box must end before its partner on the right begins, and both must sit at
            // the same height.
            EXPECT_LT(left->geometry().right(), right->geometry().left()) << b;
            EXPECT_EQ(left->geometry().top(), right->geometry().top()) << b;
        }
        Screenshot(dlg, "ref-select-1-64");
        // Box 2 set to 0 disconnects bus 1, giving {1, -1}. Box 3 set to 17 selects input 16 for
        // bus 2, giving {2, 16}.
        child<QComboBox>(dlg, "ComboBox2")->setCurrentIndex(0);
        child<QComboBox>(dlg, "ComboBox3")->setCurrentIndex(17);
        child<QPushButton>(dlg, "OkButton")->click();
    });
    // Run returns only after the queued OK has closed the dialog.
    const auto changes = dlg.Run(s);
    EXPECT_EQ(dlg.windowTitle(), "Select Reference Channels (for channels 1 to 64 only)");
    // The stored values 0, 5, -1, 63, 8, 9, 10, 11, each plus one.
    EXPECT_EQ(shown, (std::array<int, 8>{1, 6, 0, 64, 9, 10, 11, 12}));
    EXPECT_EQ(changes, (std::vector<BusChange>{{1, -1}, {2, 16}}));

    // Shown again in 64-channel mode: the plain caption, and OK alone changes nothing.
    s.mode128channels = 0;
    WhileModal([&] { child<QPushButton>(dlg, "OkButton")->click(); });
    // The previous run left boxes 2 and 3 edited while the setup stayed unchanged. An empty result
    // therefore shows that Run reloads every box from the setup it is given.
    EXPECT_EQ(dlg.Run(s), std::vector<BusChange>{});
    // With mode128channels at 0, the low dialog drops the channel range from its title.
    EXPECT_EQ(dlg.windowTitle(), "Select Reference Channels");

    WhileModal([&] {
        child<QComboBox>(dlg, "ComboBox8")->setCurrentIndex(0);
        child<QPushButton>(dlg, "CancelButton")->click();
    });
    // Cancel discards the edit to box 8 and returns nullopt rather than an empty list.
    EXPECT_EQ(dlg.Run(s), std::nullopt);
}

// The high-half dialog uses the other object name, labels references 9 to 16, and fills the items
// from input 65. Box 8 shows stored relative 7 as input 72.
TEST(RefSelectForm, TheSecondFormServesChannels65To128) {
    const SystemSetup s = References();
    TRefSelectForm dlg(ReferenceHalf::High);
    EXPECT_EQ(dlg.objectName(), "TRefSelectForm128");
    WhileModal([&] {
        EXPECT_EQ(child<QLabel>(dlg, "Label1")->text(), "Reference 9:");
        EXPECT_EQ(child<QLabel>(dlg, "Label8")->text(), "Reference 16:");
        EXPECT_EQ(child<QComboBox>(dlg, "ComboBox1")->itemText(1), "17a  (input 65)");
        EXPECT_EQ(child<QComboBox>(dlg, "ComboBox8")->currentText(), "18d  (input 72)");
        Screenshot(dlg, "ref-select-65-128");
        // Index 64 selects the half's last input, which is stored as relative 63 for bus 7.
        child<QComboBox>(dlg, "ComboBox8")->setCurrentIndex(64);
        child<QPushButton>(dlg, "OkButton")->click();
    });
    EXPECT_EQ(dlg.Run(s), (std::vector<BusChange>{{7, 63}}));
    // This title carries the range even though the setup leaves mode128channels unset.
    EXPECT_EQ(dlg.windowTitle(), "Select Reference Channels (for channels 65 to 128 only)");
}

// Collects the visible item texts in menu order. Separators are skipped, so the counts and mid
// offsets in the tests ignore them. A submenu's entry is counted by its own text.
QStringList ItemTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* a : menu.actions()) {
        if (!a->isSeparator()) texts << a->text();
    }
    return texts;
}

// Opens the mode popup and chooses by keyboard, by triggering the cancel item, and by pressing
// Escape. Only the first two choices may reach the callback.
TEST(ChannelPopups, ModeMenuReportsTheModeChosenWithMouseOrKeys) {
    QWidget scope;
    PopupMenu* menu = MakeModePopup(&scope);
    EXPECT_EQ(menu->objectName(), "ModePopup");
    std::vector<int> chosen;
    menu->Open(QPoint(40, 40), [&chosen](int id) { chosen.push_back(id); });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    Screenshot(*menu, "mode-popup");
    EXPECT_EQ(ItemTexts(*menu), (QStringList{"SIGNAL", "REF", "-SIGNAL", "-REF", "SIG-REF", "REF-SIG", "GROUNDED",
                                             "CANCEL (NO CHANGES)"}));
    // Three Downs followed by Return must report id 2, the third item. So ids follow item order
    // from 0, and the first Down lands on SIGNAL.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_EQ(chosen, std::vector<int>{2});
    // The menu closes itself once a choice is made.
    EXPECT_FALSE(menu->isVisible());

    menu->Open(QPoint(40, 40), [&chosen](int id) { chosen.push_back(id); });
    // Triggering the cancel item reports kMenuCancel through the callback like any other choice.
    menu->Item(kMenuCancel)->trigger();
    menu->Open(QPoint(40, 40), [&chosen](int id) { chosen.push_back(id); });
    QTest::keyClick(menu, Qt::Key_Escape);  // left without a choice
    // Escape reported nothing, so only the keyboard choice and the cancel item are recorded.
    EXPECT_EQ(chosen, (std::vector<int>{2, kMenuCancel}));
}

TEST(ChannelPopups, FilterMenuWithItsNotchChoice) {
    QWidget scope;
    // The 60 passed here is why the 60 Hz notch starts checked.
    PopupMenu* menu = MakeFilterPopup(60, &scope);
    EXPECT_EQ(menu->objectName(), "FilterPopup");
    std::vector<int> chosen;
    menu->Open(QPoint(40, 40), [&chosen](int id) { chosen.push_back(id); });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    Screenshot(*menu, "filter-popup");
    EXPECT_EQ(ItemTexts(*menu).size(), 10);
    // actions() includes separators, unlike ItemTexts, so 7 is a position among all actions.
    QAction* notchItem = menu->actions().at(7);
    ASSERT_NE(notchItem->menu(), nullptr);
    EXPECT_EQ(notchItem->text(), "SET NOTCH FREQUENCY");
    QMenu* notch = notchItem->menu();
    menu->setActiveAction(notchItem);
    // No mouse hovers offscreen, so the submenu is highlighted and popped up by hand beside its
    // item to take its screenshot.
    notch->popup(menu->mapToGlobal(menu->actionGeometry(notchItem).topRight()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(notch));
    Screenshot(*notch, "filter-popup-notch");
    EXPECT_EQ(ItemTexts(*notch), (QStringList{"50 Hz Notch", "60 Hz Notch"}));
    // Item finds the notch actions by id even though they live in the submenu.
    QAction* at50 = menu->Item(static_cast<int>(FilterChoice::Notch50));
    QAction* at60 = menu->Item(static_cast<int>(FilterChoice::Notch60));
    EXPECT_FALSE(at50->isChecked());
    EXPECT_TRUE(at60->isChecked());
    at50->trigger();
    EXPECT_TRUE(at50->isChecked());
    EXPECT_FALSE(at60->isChecked());  // one notch at a time
    menu->Item(static_cast<int>(FilterChoice::Custom))->trigger();
    // The submenu's notch choice is reported through the top menu's callback, ahead of the later
    // Custom choice.
    EXPECT_EQ(chosen, (std::vector<int>{static_cast<int>(FilterChoice::Notch50), static_cast<int>(FilterChoice::Custom)}));
}

// The reference popup for the low half lists each bus with its stored input, checks the bus given
// as the third argument, and reports a chosen bus by zero-based index.
TEST(ChannelPopups, ReferenceMenuMarksTheChannelsBus) {
    SystemSetup s = References();
    QWidget scope;
    PopupMenu* menu = MakeRefPopup(s, ReferenceHalf::Low, 1, &scope);
    EXPECT_EQ(menu->objectName(), "RefPopup");
    std::vector<int> chosen;
    menu->Open(QPoint(40, 40), [&chosen](int id) { chosen.push_back(id); });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    Screenshot(*menu, "ref-popup");
    EXPECT_EQ(child<QAction>(*menu, "ref1")->text(), "1a  (input 1)");
    EXPECT_EQ(child<QAction>(*menu, "ref3")->text(), "<not connected>");
    // Passing bus 1 makes ref2 the only checked item.
    for (int b = 1; b <= 8; ++b) EXPECT_EQ(child<QAction>(*menu, QString("ref%1").arg(b))->isChecked(), b == 2) << b;
    // The eight bus items come first, followed by the two commands.
    EXPECT_EQ(ItemTexts(*menu).mid(8), (QStringList{"SET REFERENCES", "CANCEL (NO CHANGES)"}));
    child<QAction>(*menu, "ref5")->trigger();
    menu->Item(kSetReferences)->trigger();
    // ref5 is bus index 4.
    EXPECT_EQ(chosen, (std::vector<int>{4, kSetReferences}));
}

// The change prompt is frameless, opens at scope position (600, 600) in global coordinates, and
// returns the typed answer as text for the Parse functions.
TEST(ChangePrompt, AsksBelowRightOfTheScopeAndReturnsTheAnswer) {
    QWidget scope;
    scope.setGeometry(30, 20, 1024, 768);
    scope.show();
    ChangePrompt prompt(&scope);
    EXPECT_EQ(prompt.windowTitle(), "Change setting");
    EXPECT_TRUE(prompt.windowFlags() & Qt::FramelessWindowHint);

    QPoint placed;
    QString instruction;
    WhileModal([&] {
        placed = prompt.pos();
        instruction = child<QLabel>(prompt, "Instruction")->text();
        QTest::keyClicks(child<QLineEdit>(prompt, "Answer"), "12345");
        Screenshot(prompt, "change-prompt");
        QTest::keyClick(child<QLineEdit>(prompt, "Answer"), Qt::Key_Return);
    });
    // Ask blocks until the queued Return accepts the answer.
    const auto answer = prompt.Ask(GainPromptText(), scope);
    EXPECT_EQ(placed, scope.mapToGlobal(QPoint(600, 600)));
    EXPECT_EQ(instruction, "Set new gain for this channel (range 100..100000): ");
    ASSERT_EQ(answer, "12345");
    // ParseGain does not return the typed number unchanged: 12345 comes back as 12300.
    EXPECT_EQ(ParseGain(*answer), 12300u);

    // The answer comes back as program text, so a name keeps four characters.
    WhileModal([&] {
        // The answer typed in the previous Ask must be gone when the prompt is asked again.
        EXPECT_TRUE(child<QLineEdit>(prompt, "Answer")->text().isEmpty());
        child<QLineEdit>(prompt, "Answer")->setText(QString::fromUtf8("Kämme"));
        child<QPushButton>(prompt, "OkButton")->click();
    });
    const auto name = prompt.Ask(NamePromptText(), scope);
    ASSERT_TRUE(name);
    // ä comes back as the single byte 0xE4, its Latin-1 code, and the fifth character is cut.
    EXPECT_EQ(ParseName(*name), std::string("K\xE4mm"));
}

// One prompt object is asked three times. Cancel and Escape must discard a typed 5000, and OK with
// nothing typed must also return nullopt.
TEST(ChangePrompt, CancelEscAndAnEmptyAnswerReturnNothing) {
    QWidget scope;
    scope.show();
    ChangePrompt prompt(&scope);
    enum class Leave { Cancel, Esc, Empty };
    for (Leave how : {Leave::Cancel, Leave::Esc, Leave::Empty}) {
        WhileModal([&] {
            auto* answer = child<QLineEdit>(prompt, "Answer");
            // The Empty case types nothing and relies on each Ask starting with an empty answer
            // field.
            if (how != Leave::Empty) QTest::keyClicks(answer, "5000");
            if (how == Leave::Cancel) child<QPushButton>(prompt, "CancelButton")->click();
            else if (how == Leave::Esc) QTest::keyClick(answer, Qt::Key_Escape);
            else child<QPushButton>(prompt, "OkButton")->click();
        });
        EXPECT_EQ(prompt.Ask(GainPromptText(), scope), std::nullopt) << static_cast<int>(how);
    }
}

}  // namespace
}  // namespace zorv::test
