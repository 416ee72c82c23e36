/*
 * Builds the control-script editor: a QScintilla widget styled with the BASIC lexer and the script
 * keywords, two tool bars and a menu bar whose actions call the click handlers, and a status label
 * for the result of Check. Files are read and written through document_ (a ScriptDocument). The
 * form only turns the bytes it returns into editor text, and it clears the modified flag when a
 * load or save succeeds. While the form exists, the station's script trial pulls its lines through
 * a source set in the constructor and removed in the destructor. The find dialogs and the printer
 * are made on first use and kept.
 */
#include "script/ui/scripteditor.h"

#include "platform/help_topics.h"
#include "platform/ui/help.h"
#include "script/control_script.h"
#include "script/ui/find_dialog.h"
#include "settings/setup_file.h"
#include "station/station.h"

#include <Qsci/qsciprinter.h>
#include <Qsci/qsciscintilla.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>

namespace zorv {

namespace {


// The words shown as keywords: the language's and the control-script library's.
constexpr const char* kKeywords =
    "alias all and as attach auto autox bluex bluey call case cfunction chr$ clear clearscreen close dcomplex dec "
    "declare default delayms dim do double each else elseif end endif error exit explicit export external false "
    "finally finalsignalout fmclickmode fmnoisemode fmplaytone fmstoptone fmtonemode for funcaddr function giant "
    "goaddr gosub goto gotoxy greenx greeny halt if iff ift ifz import in inc input internal is keypressed largefont "
    "lastkeytime librarys loop main mod module new next not nothing off on open option or pi print program "
    "protected public quit randomize read readkey readtracker readtrackerfield redim redx redy return rnd sbyte "
    "scomplex select sfunction shared sign signalin signalout single sleep slong smallfont sound sshort "
    "startunitrecording static step stimpatternoff stimpatternon stimsinglepulse stop stopunitrecording string sub "
    "subaddr swap then to trackermaxx trackermaxy trackerminx trackerminy trialduration trialtime true try type "
    "typeof ubyte ulong union until ushort version void wend when while whitex whitey write xlong xor";

// Scintilla's BASIC lexer styles.
enum : int { kDefault = 0, kComment = 1, kNumber = 2, kKeyword = 3, kString = 4, kOperator = 6, kStringEol = 9 };

// Packs a colour in the order the style messages below take it, red in the low byte: rgb(0, 128,
// 0) is 128 << 8 = 32768.
long rgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }

// Made on first use and kept, so its text and options stay between searches.
TFindDialog& showFindDialog(TFindDialog*& dialog, TFindDialog::Kind kind, QsciScintilla& memo, QWidget* parent) {
    // The pointer is taken by reference so the caller's field keeps the dialog; with the form as
    // its parent, Qt deletes it together with the form.
    if (!dialog) dialog = new TFindDialog(kind, memo, parent);
    // A selection within one line is what the user wants to look for.
    if (const QString selected = memo.selectedText(); !selected.isEmpty() && !selected.contains('\n'))
        dialog->SetFindText(selected);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return *dialog;
}

}  // namespace

TScriptEditorForm::TScriptEditorForm(Station& station, QWidget* parent)
    : QMainWindow(parent), station_(station), memo_(new QsciScintilla(this)), document_(station.ctx(), station.prompt()) {
    setObjectName("ScriptEditorForm");
    memo_->setObjectName("AdvMemo1");
    setCentralWidget(memo_);
    resize(680, 489);  // wide enough for the whole tool bar

    QFont font("Courier New");
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(13);
    memo_->setFont(font);
    memo_->SendScintilla(QsciScintillaBase::SCI_SETLEXER, QsciScintillaBase::SCLEX_VB);
    // Keyword set 0 is the list that the BASIC lexer paints with style 3 (kKeyword).
    memo_->SendScintilla(QsciScintillaBase::SCI_SETKEYWORDS, 0ul, kKeywords);
    // The lexer's styles, the default (32: the 80-column edge is measured in its characters,
    // and a pixel-sized font leaves it without a point size) and the line numbers' (33).
    for (int style : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 32, 33}) {
        memo_->SendScintilla(QsciScintillaBase::SCI_STYLESETFONT, static_cast<unsigned long>(style), "Courier New");
        memo_->SendScintilla(QsciScintillaBase::SCI_STYLESETSIZE, static_cast<unsigned long>(style), 10l);
        memo_->SendScintilla(QsciScintillaBase::SCI_STYLESETBACK, static_cast<unsigned long>(style), rgb(255, 255, 255));
    }
    // Sets the colour and, unless asked otherwise, turns bold and italic off for style s; the font
    // and size come from the loop above.
    auto style = [this](int s, long colour, bool bold = false, bool italic = false) {
        const auto u = static_cast<unsigned long>(s);
        memo_->SendScintilla(QsciScintillaBase::SCI_STYLESETFORE, u, colour);
        memo_->SendScintilla(QsciScintillaBase::SCI_STYLESETBOLD, u, static_cast<long>(bold));
        memo_->SendScintilla(QsciScintillaBase::SCI_STYLESETITALIC, u, static_cast<long>(italic));
    };
    style(kKeyword, rgb(0, 128, 0));
    style(kComment, rgb(0, 0, 128), false, true);
    style(kNumber, rgb(255, 0, 255), true);
    style(kString, rgb(0, 0, 255));
    style(kStringEol, rgb(0, 0, 255));
    style(kOperator, rgb(0, 128, 128));
    style(kDefault, rgb(0, 0, 0));
    memo_->setMarginType(0, QsciScintilla::NumberMargin);
    // The margin is made as wide as this sample string, so line numbers up to five digits fit.
    memo_->setMarginWidth(0, "00000");
    memo_->setMarginLineNumbers(0, true);
    memo_->setTabWidth(4);
    memo_->setWrapMode(QsciScintilla::WrapNone);
    memo_->setEdgeMode(QsciScintilla::EdgeLine);
    memo_->setEdgeColumn(80);
    memo_->setCaretLineVisible(false);
    // The editor holds 8-bit characters, matching the Latin-1 bytes that Lines() hands to a
    // recording.
    memo_->setUtf8(false);
    // The marker number Scintilla hands out, which CheckScript adds and setText and CheckScript
    // clear.
    errorMarker_ = memo_->markerDefine(QsciScintilla::RightArrow);
    memo_->setMarkerBackgroundColor(QColor(220, 0, 0), errorMarker_);

    auto* bar = addToolBar("Tools");
    bar->setObjectName("ToolBar");
    // `bar` is captured by reference, so each action goes on whichever tool bar `bar` points to at
    // the time of the call; after the reassignment below, Check goes on the Recording bar.
    auto add = [&](const char* caption, const char* name, auto slot) {
        QAction* a = bar->addAction(caption);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    add("New", "spbNew", [this] { spbNewClick(); });
    add("Open", "spbOpen", [this] { spbOpenClick(); });
    add("Save", "spbSave", [this] { spbSaveClick(); });
    bar->addSeparator();
    add("Cut", "spbCut", [this] { memo_->cut(); });
    add("Copy", "spbCopy", [this] { memo_->copy(); });
    add("Paste", "spbPaste", [this] { memo_->paste(); });
    add("Undo", "spbUndo", [this] { memo_->undo(); });
    add("Redo", "spbRedo", [this] { memo_->redo(); });
    bar->addSeparator();
    add("Find", "spbFind", [this] { spbFindClick(); })->setShortcut(QKeySequence::Find);
    add("Find and replace", "spbReplace", [this] { spbReplaceClick(); })->setShortcut(QKeySequence::Replace);
    add("Print", "spbPrint", [this] { spbPrintClick(); })->setShortcut(QKeySequence::Print);
    addToolBarBreak();
    bar = addToolBar("Recording");
    bar->setObjectName("RecordingBar");
    add("Check", "spbCheck", [this] { CheckScript(); });
    bar->addSeparator();
    runScript_ = new QCheckBox("Run script during recording", this);
    runScript_->setObjectName("RunScript");
    bar->addWidget(runScript_);
    // clicked fires only on the user's click, not on the setChecked in showEvent, so only a click
    // writes useScript.
    connect(runScript_, &QCheckBox::clicked, this, [this] { RunScriptClick(); });
    auto* start = new QPushButton("Start unit recording", this);
    start->setObjectName("StartUnitRecording");
    bar->addWidget(start);
    connect(start, &QPushButton::clicked, this, [this] { StartUnitRecordingClick(); });

    QMenu* file = menuBar()->addMenu("File");
    file->addAction("New", this, [this] { spbNewClick(); });
    file->addAction("Open...", this, [this] { spbOpenClick(); });
    file->addAction("Save", this, [this] { spbSaveClick(); });
    file->addAction("Save As...", this, [this] { spbSaveAsClick(); });
    QMenu* edit = menuBar()->addMenu("Edit");
    edit->addAction("Cut", memo_, &QsciScintilla::cut);
    edit->addAction("Copy", memo_, &QsciScintilla::copy);
    edit->addAction("Paste", memo_, &QsciScintilla::paste);
    edit->addSeparator();
    edit->addAction("Undo", memo_, &QsciScintilla::undo);
    edit->addAction("Redo", memo_, &QsciScintilla::redo);
    edit->addSeparator();
    edit->addAction("Find...", this, [this] { spbFindClick(); });
    edit->addAction("Find and replace...", this, [this] { spbReplaceClick(); });
    file->addSeparator();
    file->addAction("Print...", this, [this] { spbPrintClick(); });
    QMenu* helpMenu = menuBar()->addMenu("Help");
    helpMenu->addAction("Control scripts", this, [] { ShowHelp(help::kControlScripts); });
    AddHelpKey(this, help::kControlScripts);

    status_ = new QLabel(this);
    status_->setObjectName("CheckResult");
    statusBar()->addWidget(status_, 1);
    // Keeps the title's modified mark in step with the editor's flag.
    connect(memo_, &QsciScintilla::modificationChanged, this, [this] { updateCaption(); });
    updateCaption();

    // A recording runs the text held here when it holds the script the settings name.
    station_.scriptTrial().SetLinesSource([this]() -> std::optional<std::vector<std::string>> {
        // Unsaved edits count here: a recording gets the current text even if the file differs. An
        // unnamed new text, or a file other than setup().script, gives nullopt.
        if (document_.FileName().empty() || document_.FileName() != station_.setup().script) return std::nullopt;
        return Lines();
    });
}

// Removed first, so the trial never calls the lambda after the form it captures is gone.
TScriptEditorForm::~TScriptEditorForm() { station_.scriptTrial().SetLinesSource({}); }

std::vector<std::string> TScriptEditorForm::Lines() const {
    // The whole text becomes Latin-1 bytes, which SplitScriptLines cuts into the lines a recording
    // and the check use.
    const QByteArray bytes = memo_->text().toLatin1();
    return script::SplitScriptLines(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

bool TScriptEditorForm::Modified() const { return memo_->isModified(); }

void TScriptEditorForm::updateCaption() {
    setWindowTitle(QString::fromStdString(document_.Caption(memo_->isModified())));
}

// Scripts are 8-bit text; a file that is valid UTF-8 is read as such.
void TScriptEditorForm::setText(const std::optional<std::string>& bytes) {
    // nullopt means the document kept the text (cancelled or unreadable), so nothing here changes.
    if (!bytes) return;
    const QByteArray raw = QByteArray::fromStdString(*bytes);
    const QString text = QString::fromUtf8(raw);
    // Decoding as UTF-8 and encoding again reproduces the bytes only for valid UTF-8. The pair C3
    // A9 gives é that way, while a lone E9 fails and becomes é through Latin-1.
    memo_->setText(text.toUtf8() == raw ? text : QString::fromLatin1(raw));
    // Freshly loaded text starts unmodified, so New, Open and close do not ask about it.
    memo_->setModified(false);
    // Markers from an earlier check belong to the old text.
    memo_->markerDeleteAll(errorMarker_);
    updateCaption();
}

void TScriptEditorForm::saved(bool ok) {
    // After a failed save the flag stays set, so later New, Open and close still see unsaved
    // changes.
    if (!ok) return;
    memo_->setModified(false);
    updateCaption();
}

bool TScriptEditorForm::OpenSpecifiedFile(const QString& name) {
    // The modified flag lets the document decide whether to ask about unsaved changes before
    // loading.
    const auto bytes = document_.OpenFile(name.toStdString(), memo_->isModified());
    setText(bytes);
    return bytes.has_value();
}

void TScriptEditorForm::spbNewClick() {
    if (!document_.New(memo_->isModified())) return;
    // An empty byte string becomes an empty, unmodified text.
    setText(std::string());
}

void TScriptEditorForm::spbOpenClick() { setText(document_.Open(memo_->isModified())); }

bool TScriptEditorForm::spbSaveClick() {
    const bool ok = document_.Save(Lines());
    saved(ok);
    return ok;
}

bool TScriptEditorForm::spbSaveAsClick() {
    const bool ok = document_.SaveAs(Lines());
    saved(ok);
    return ok;
}

bool TScriptEditorForm::CheckScript() {
    // Only the latest check's error stays marked.
    memo_->markerDeleteAll(errorMarker_);
    const script::CheckResult r = script::CheckControlScript(Lines());
    if (r.ok) {
        status_->setText("No errors");
        return true;
    }
    QString text = QString::fromStdString(r.error.message);
    if (r.error.line > 0) {
        text = QString("Line %1: %2").arg(r.error.line).arg(text);
        memo_->markerAdd(r.error.line - 1, errorMarker_);
        memo_->setCursorPosition(r.error.line - 1, std::max(0, r.error.column - 1));
        memo_->ensureLineVisible(r.error.line - 1);
    }
    status_->setText(text);
    return false;
}

void TScriptEditorForm::RunScriptClick() {
    // The setting is written to the setup file at once, not when the editor closes.
    station_.setup().useScript = runScript_->isChecked() ? 1 : 0;
    SaveLastSetup(station_.ctx());
}

void TScriptEditorForm::StartUnitRecordingClick() { station_.recording().StartUnitRecordingClick(); }

// Find and Find and replace are separate dialogs, each kept with its own text and options.
TFindDialog& TScriptEditorForm::spbFindClick() { return showFindDialog(find_, TFindDialog::Kind::Find, *memo_, this); }

TFindDialog& TScriptEditorForm::spbReplaceClick() {
    return showFindDialog(replace_, TFindDialog::Kind::Replace, *memo_, this);
}

void TScriptEditorForm::spbPrintClick() {
    // Kept between prints, so the printer chosen in the dialog stays chosen.
    if (!printer_) printer_ = std::make_unique<QsciPrinter>();
    // Paper and orientation come from Print Setup; the dialog may still change them for this print.
    if (pageSetup_) printer_->setPageLayout(pageSetup_->pageLayout());
    QPrintDialog dlg(printer_.get(), this);
    dlg.setObjectName("PrintDialog1");
    if (dlg.exec() != QDialog::Accepted) return;
    if (!PrintTo(*printer_))
        station_.prompt().message(script::ScriptDocument::kCaption,
                                  "The script could not be printed: the printer did not start.", MsgIcon::Error,
                                  MsgButtons::Ok);
}

bool TScriptEditorForm::PrintTo(QsciPrinter& printer) {
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    // Magnification 0 prints at the editor's own font sizes.
    printer.setMagnification(0);
    // The page shows the text alone: the line-number margin is taken away while printing and
    // put back afterwards, also when printing fails.
    const int numbersWidth = memo_->marginWidth(0);
    memo_->setMarginWidth(0, 0);
    // printRange with no range prints the whole document; a zero result counts as not printed.
    const bool printed = printer.printRange(memo_) != 0;
    // Restored before returning, whether or not printing worked.
    memo_->setMarginWidth(0, numbersWidth);
    return printed;
}

void TScriptEditorForm::showEvent(QShowEvent* e) {
    // Showing the editor switches scripts on; the check box switches them off.
    if (station_.setup().useScript != 1) {
        station_.setup().useScript = 1;
        SaveLastSetup(station_.ctx());
    }
    // setChecked emits no clicked, so RunScriptClick does not run a second time here.
    runScript_->setChecked(true);
    QMainWindow::showEvent(e);
}

void TScriptEditorForm::closeEvent(QCloseEvent* e) {
    // CloseQuery gets the modified flag and the lines. The close is accepted whatever happens
    // there, and the flag is cleared, so the form shows unmodified when it is shown again.
    document_.CloseQuery(memo_->isModified(), Lines());
    memo_->setModified(false);
    updateCaption();
    e->accept();
}

}  // namespace zorv
