// The script editor offscreen: a highlighted script, a check that marks the error's line,
// saving and loading through the window, finding and replacing, printing, and its help.
#include "platform/help_topics.h"
#include "script/text_search.h"
#include "script/ui/find_dialog.h"
#include "script/ui/scripteditor.h"
#include "support/gui_helpers.h"
#include "support/station_fixture.h"

#include <Qsci/qsciprinter.h>
#include <Qsci/qsciscintilla.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>

namespace zorv::test {
namespace {

const char* kScript =
    "' Wait for the rat, then stimulate\r\n"
    "SUB MAIN\r\n"
    "  STARTUNITRECORDING\r\n"
    "  while TrialTime < 60000\r\n"
    "    ReadTracker\r\n"
    "    if RedX > 200 then SignalOut 1, on\r\n"
    "    PRINT \"at \", RedX, RedY\r\n"
    "    Sleep 100\r\n"
    "  wend\r\n"
    "  PRINT x; y\r\n"
    "END SUB\r\n";

TEST(ScriptEditor, ChecksAndShowsTheErrorLine) {
    StationFixture f(steppedSim(), true, false);
    const std::string path = f.user("rat.bas");
    std::ofstream(path, std::ios::binary) << kScript;
    TScriptEditorForm w(*f.station);
    f.s().useScript = 0;
    ASSERT_TRUE(w.OpenSpecifiedFile(QString::fromStdString(path)));
    w.show();
    EXPECT_EQ(f.s().useScript, 1);  // showing the editor switches scripts on
    EXPECT_TRUE(w.findChild<QCheckBox*>("RunScript")->isChecked());
    EXPECT_EQ(w.windowTitle().toStdString(), "ZorvUSB control script " + path);

    EXPECT_FALSE(w.CheckScript());
    auto* memo = w.findChild<QsciScintilla*>("AdvMemo1");
    int line = -1, col = -1;
    memo->getCursorPosition(&line, &col);
    EXPECT_EQ(line, 9);  // editor line 10, 0-based
    EXPECT_EQ(w.findChild<QLabel*>("CheckResult")->text().left(9), "Line 10: ");
    const QImage shot = w.grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromStdString((outputDir() / "script_editor.png").string())));

    // The recording runs the text held in the editor, not the file on disk.
    f.s().script = path;
    memo->setText(QString(kScript).replace("  PRINT x; y\r\n", ""));
    EXPECT_TRUE(w.CheckScript());
    EXPECT_TRUE(w.Modified());
    ASSERT_TRUE(w.spbSaveClick());
    EXPECT_FALSE(w.Modified());
    EXPECT_EQ(readFile(path).find("PRINT x; y"), std::string::npos);
    EXPECT_EQ(w.Lines().size(), 10u);
}

long selStart(QsciScintilla* m) { return m->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART); }
long selEnd(QsciScintilla* m) { return m->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND); }

void setSearch(TFindDialog& d, const QString& find, script::SearchOptions o, const QString& replacement = {}) {
    d.findChild<QLineEdit*>("FindText")->setText(find);
    if (auto* r = d.findChild<QLineEdit*>("ReplaceText")) r->setText(replacement);
    d.findChild<QCheckBox*>("MatchCase")->setChecked(o.matchCase);
    d.findChild<QCheckBox*>("WholeWord")->setChecked(o.wholeWord);
    d.findChild<QCheckBox*>("Backwards")->setChecked(o.backwards);
}

// The message box a search without result shows; empty when none came.
QString searchMessage(const std::function<void()>& act) {
    QString text;
    withNextModal(act, [&](QWidget& w) {
        auto* box = qobject_cast<QMessageBox*>(&w);
        ASSERT_NE(box, nullptr);
        text = box->text();
    });
    return text;
}

TEST(ScriptEditor, ToolBarHasItsCommandsInOrder) {
    StationFixture f(steppedSim(), true, false);
    TScriptEditorForm w(*f.station);
    QStringList captions;
    for (QAction* a : w.findChild<QToolBar*>("ToolBar")->actions())
        if (!a->isSeparator()) captions << a->text();
    EXPECT_EQ(captions, (QStringList{"New", "Open", "Save", "Cut", "Copy", "Paste", "Undo", "Redo", "Find",
                                     "Find and replace", "Print"}));
    // Nothing of it is hidden behind the overflow arrow at the window's first size.
    w.show();
    for (QAction* a : w.findChild<QToolBar*>("ToolBar")->actions())
        EXPECT_TRUE(w.findChild<QToolBar*>("ToolBar")->widgetForAction(a)->isVisible()) << a->text().toStdString();
    EXPECT_EQ(w.findChild<QCheckBox*>("RunScript")->text(), "Run script during recording");
    EXPECT_EQ(w.findChild<QPushButton*>("StartUnitRecording")->text(), "Start unit recording");
}

// Find Next steps through the same matches the search rules list, in either direction and
// round the end; Find opens with the selection to look for.
TEST(ScriptEditor, FindStepsThroughEveryMatchAndSaysWhenThereIsNone) {
    StationFixture f(steppedSim(), true, false);
    TScriptEditorForm w(*f.station);
    w.show();
    auto* memo = w.findChild<QsciScintilla*>("AdvMemo1");
    memo->setText(kScript);
    memo->setModified(false);
    const QByteArray bytes = memo->text().toLatin1();
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));

    struct Case {
        const char* find;
        script::SearchOptions options;
    };
    const Case cases[] = {
        {"redx", {}},                                  // case ignored
        {"print", {.matchCase = true}},                // "PRINT" only in capitals: none
        {"PRINT", {.matchCase = true}},
        {"x", {.wholeWord = true}},                    // the lone x, not the x of RedX
        {"wend", {.backwards = true}},
        {"redx", {.backwards = true}},
    };
    for (const Case& c : cases) {
        std::vector<long> expected;
        for (const script::TextMatch& m : script::FindAllMatches(text, c.find, c.options))
            expected.push_back(static_cast<long>(m.start));
        if (expected.empty()) continue;  // the not-found case is below
        if (c.options.backwards) std::reverse(expected.begin(), expected.end());
        expected.push_back(expected.front());  // and round again
        TFindDialog& d = w.spbFindClick();
        setSearch(d, c.find, c.options);
        memo->setCursorPosition(c.options.backwards ? memo->lines() - 1 : 0, 0);
        std::vector<long> found;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_TRUE(d.FindNextClick()) << c.find;
            EXPECT_EQ(selEnd(memo) - selStart(memo), static_cast<long>(std::strlen(c.find)));
            found.push_back(selStart(memo));
        }
        EXPECT_EQ(found, expected) << c.find << " backwards " << c.options.backwards;
    }

    // Nothing to find: the find dialog's box and the replace dialog's box, each in its words.
    TFindDialog& find = w.spbFindClick();
    setSearch(find, "print", {.matchCase = true});
    EXPECT_EQ(searchMessage([&] { EXPECT_FALSE(find.FindNextClick()); }), "Text Not Found");
    TFindDialog& replace = w.spbReplaceClick();
    setSearch(replace, "nowhere", {}, "x");
    EXPECT_EQ(searchMessage([&] { EXPECT_FALSE(replace.FindNextClick()); }), "Text Not Found!");
    EXPECT_EQ(searchMessage([&] { EXPECT_EQ(replace.ReplaceAllClick(), 0u); }), "Text Not Found!");
    EXPECT_FALSE(w.Modified());

    // A one-line selection is what the dialog opens with; the same dialog comes back.
    memo->setSelection(3, 8, 3, 17);  // "TrialTime"
    EXPECT_EQ(&w.spbFindClick(), &find);
    EXPECT_EQ(find.findChild<QLineEdit*>("FindText")->text(), "TrialTime");
}

TEST(ScriptEditor, ReplaceOverwritesOnlyAMatchAndReplaceAllIsOneUndoStep) {
    StationFixture f(steppedSim(), true, false);
    TScriptEditorForm w(*f.station);
    w.show();
    auto* memo = w.findChild<QsciScintilla*>("AdvMemo1");
    memo->setText(kScript);
    memo->setModified(false);
    TFindDialog& d = w.spbReplaceClick();

    // Replace with no match selected only finds; the next Replace overwrites what it found.
    setSearch(d, "redx", {.wholeWord = true}, "GreenX");
    memo->setCursorPosition(0, 0);
    ASSERT_TRUE(d.ReplaceClick());
    EXPECT_EQ(memo->text(), QString(kScript));
    EXPECT_EQ(memo->selectedText(), "RedX");
    ASSERT_TRUE(d.ReplaceClick());
    EXPECT_EQ(memo->text().count("GreenX"), 1);
    EXPECT_EQ(memo->selectedText(), "RedX");  // the next one, ready for the next click
    // A selection that is not a match is left alone.
    memo->setSelection(1, 0, 1, 3);
    ASSERT_TRUE(d.ReplaceClick());
    EXPECT_EQ(memo->text().count("GreenX"), 1);
    memo->undo();
    EXPECT_EQ(memo->text(), QString(kScript));

    // Replace all: every match at once, a replacement holding the pattern is not searched
    // again, and one Undo takes all of it back.
    struct Case {
        const char* find;
        const char* replacement;
        script::SearchOptions options;
        std::size_t count;
    };
    const Case cases[] = {
        {"redx", "RedXRedX", {}, 2},
        {"print", "Print", {.matchCase = false, .wholeWord = true}, 2},
        {"  ", "", {}, 12},
        {"\"", "'", {}, 2},
    };
    for (const Case& c : cases) {
        setSearch(d, c.find, c.options, c.replacement);
        EXPECT_EQ(d.ReplaceAllClick(), c.count) << c.find;
        const QByteArray before = QByteArray(kScript);
        EXPECT_EQ(memo->text().toLatin1().size(),
                  before.size() + static_cast<qsizetype>(c.count) *
                                      (static_cast<qsizetype>(std::strlen(c.replacement)) -
                                       static_cast<qsizetype>(std::strlen(c.find))))
            << c.find;
        EXPECT_EQ(d.findChild<QLabel*>("SearchResult")->text(), QString("%1 replaced").arg(c.count));
        memo->undo();
        EXPECT_EQ(memo->text(), QString(kScript)) << c.find;
        memo->redo();
        EXPECT_NE(memo->text(), QString(kScript)) << c.find;
        memo->undo();
    }
}

int pdfPages(const std::string& path) {
    const std::string pdf = readFile(path);
    int pages = 0;
    for (std::size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
        if (pdf.compare(at, 12, "/Type /Pages") != 0) ++pages;
    return pages;
}

// Printing goes to a PDF here: the printer set-up dialog cannot be clicked offscreen.
TEST(ScriptEditor, PrintsTheWholeTextAndKeepsTheLineNumbersOnScreen) {
    StationFixture f(steppedSim(), true, false);
    TScriptEditorForm w(*f.station);
    auto* memo = w.findChild<QsciScintilla*>("AdvMemo1");
    const int numbers = memo->marginWidth(0);
    ASSERT_GT(numbers, 0);
    std::map<int, int> pagesOf;
    // A4 is 842 points high; a 10-point line takes 10 to 16 of them.
    for (int lines : {1, 400, 800}) {
        QString text;
        for (int i = 1; i <= lines; ++i) text += QString("  PRINT \"line %1\", RedX, RedY\r\n").arg(i);
        memo->setText(text);
        QsciPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        const std::string pdf = f.user("script-" + std::to_string(lines) + ".pdf");
        printer.setOutputFileName(QString::fromStdString(pdf));
        ASSERT_TRUE(w.PrintTo(printer)) << lines;
        EXPECT_EQ(memo->marginWidth(0), numbers);
        EXPECT_EQ(printer.pageLayout().margins(QPageLayout::Millimeter), QMarginsF(0, 0, 0, 0));
        ASSERT_GT(std::filesystem::file_size(pdf), 0u);
        const int pages = pdfPages(pdf);
        pagesOf[lines] = pages;
        EXPECT_GE(pages, (lines * 10 + 841) / 842) << lines;
        EXPECT_LE(pages, (lines * 16 + 841) / 842) << lines;
    }
    EXPECT_EQ(pagesOf[1], 1);
    EXPECT_NEAR(pagesOf[800], 2 * pagesOf[400], 1);

    // A printer that cannot start prints nothing and says so; the screen is as it was.
    QsciPrinter broken;
    broken.setOutputFormat(QPrinter::PdfFormat);
    broken.setOutputFileName(QString::fromStdString(f.user("no-such-folder/script.pdf")));
    EXPECT_FALSE(w.PrintTo(broken));
    EXPECT_EQ(memo->marginWidth(0), numbers);

    // The tool bar's Print is the printer set-up dialog.
    withNextModal([&] { w.findChild<QAction*>("spbPrint")->trigger(); },
                  [](QWidget& d) { EXPECT_NE(qobject_cast<QPrintDialog*>(&d), nullptr); });
}

TEST(ScriptEditor, F1AndTheHelpMenuOpenTheControlScriptPage) {
    StationFixture f(steppedSim(), true, false);
    OpenedHelpPages opened;
    TScriptEditorForm w(*f.station);
    w.show();
    QApplication::setActiveWindow(&w);
    QTest::keyClick(w.findChild<QsciScintilla*>("AdvMemo1"), Qt::Key_F1);
    for (QAction* a : w.menuBar()->actions())
        if (a->text() == "Help") a->menu()->actions().front()->trigger();
    const QString page = QString::fromStdString(HelpPageFor(help::kControlScripts));
    EXPECT_EQ(opened.pages, (QStringList{page, page}));
}

// What the user sees: the highlighted script with the find dialog over it, a match selected.
TEST(ScriptEditor, ScreenshotWithTheFindDialogOpen) {
    StationFixture f(steppedSim(), true, false);
    TScriptEditorForm w(*f.station);
    w.show();
    auto* memo = w.findChild<QsciScintilla*>("AdvMemo1");
    memo->setText(kScript);
    memo->setCursorPosition(0, 0);
    TFindDialog& d = w.spbFindClick();
    setSearch(d, "RedX", {.wholeWord = true});
    ASSERT_TRUE(d.FindNextClick());
    d.move(w.mapToGlobal(QPoint(250, 200)));
    QTest::qWait(20);
    QImage shot = w.grab().toImage();
    const QImage dialog = d.grab().toImage();
    // Offscreen each window is drawn alone; the dialog is put where it stands over the editor.
    const QPoint at = d.mapToGlobal(QPoint(0, 0)) - w.mapToGlobal(QPoint(0, 0));
    QPainter p(&shot);
    p.drawImage(at, dialog);
    p.setPen(Qt::darkGray);
    p.drawRect(QRect(at, dialog.size()).adjusted(-1, -1, 0, 0));
    p.end();
    EXPECT_EQ(memo->selectedText(), "RedX");
    ASSERT_TRUE(shot.save(QString::fromStdString((outputDir() / "script_editor_find.png").string())));
}

}  // namespace
}  // namespace zorv::test
