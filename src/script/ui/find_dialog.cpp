/*
 * Builds a non-modal Find or Find-and-replace dialog over one QsciScintilla editor. Find Next
 * leaves the search to the editor's own findFirst, starting from the current selection. Replace
 * overwrites the selection only when MatchesAt says it is a match, then finds the next one.
 * Replace all collects the matches with FindAllMatches and replaces them through Scintilla's
 * target calls in one undo step. The replace field and buttons are created only for the Replace
 * kind; updateButtons and the replace handlers test them for null.
 */
#include "script/ui/find_dialog.h"

#include <Qsci/qsciscintilla.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <string_view>

namespace zorv {

namespace {

long selectionStart(const QsciScintilla& e) { return e.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART); }
long selectionEnd(const QsciScintilla& e) { return e.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND); }

// The editor holds 8-bit text; its positions are offsets into these bytes.
QByteArray editorBytes(const QsciScintilla& e) { return e.text().toLatin1(); }

std::string_view view(const QByteArray& bytes) {
    // The view borrows the array's bytes; the temporaries passed to it below live until the end of
    // their full call, which is long enough for MatchesAt and FindAllMatches.
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

}  // namespace

TFindDialog::TFindDialog(Kind kind, QsciScintilla& editor, QWidget* parent)
    : QDialog(parent), kind_(kind), editor_(editor) {
    const bool replacing = kind == Kind::Replace;
    setObjectName(replacing ? "ReplaceDialog" : "FindDialog");
    setWindowTitle(replacing ? "Find and replace" : "Find");
    setModal(false);

    auto* fields = new QGridLayout;
    find_ = new QLineEdit(this);
    find_->setObjectName("FindText");
    fields->addWidget(new QLabel("Find what:", this), 0, 0);
    fields->addWidget(find_, 0, 1);
    if (replacing) {
        replacement_ = new QLineEdit(this);
        replacement_->setObjectName("ReplaceText");
        fields->addWidget(new QLabel("Replace with:", this), 1, 0);
        fields->addWidget(replacement_, 1, 1);
    }
    matchCase_ = new QCheckBox("Match case", this);
    matchCase_->setObjectName("MatchCase");
    wholeWord_ = new QCheckBox("Whole word", this);
    wholeWord_->setObjectName("WholeWord");
    backwards_ = new QCheckBox("Search backwards", this);
    backwards_->setObjectName("Backwards");
    auto* options = new QVBoxLayout;
    for (QCheckBox* box : {matchCase_, wholeWord_, backwards_}) options->addWidget(box);
    result_ = new QLabel(this);
    result_->setObjectName("SearchResult");
    options->addWidget(result_);
    options->addStretch(1);

    auto* buttons = new QVBoxLayout;
    findNext_ = new QPushButton("Find Next", this);
    findNext_->setObjectName("FindNextButton");
    // Find Next is the default button and the others are not auto-default, so Enter in the fields
    // always searches.
    findNext_->setDefault(true);
    buttons->addWidget(findNext_);
    connect(findNext_, &QPushButton::clicked, this, [this] { FindNextClick(); });
    if (replacing) {
        replace_ = new QPushButton("Replace", this);
        replace_->setObjectName("ReplaceButton");
        replace_->setAutoDefault(false);
        replaceAll_ = new QPushButton("Replace all", this);
        replaceAll_->setObjectName("ReplaceAllButton");
        replaceAll_->setAutoDefault(false);
        buttons->addWidget(replace_);
        buttons->addWidget(replaceAll_);
        connect(replace_, &QPushButton::clicked, this, [this] { ReplaceClick(); });
        connect(replaceAll_, &QPushButton::clicked, this, [this] { ReplaceAllClick(); });
    }
    auto* close = new QPushButton("Close", this);
    close->setObjectName("CloseButton");
    close->setAutoDefault(false);
    buttons->addWidget(close);
    buttons->addStretch(1);
    // Close only hides the dialog, through reject.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* left = new QVBoxLayout;
    left->addLayout(fields);
    left->addLayout(options);
    auto* lay = new QHBoxLayout(this);
    lay->addLayout(left, 1);
    lay->addLayout(buttons);
    // Editing the pattern clears the last count and leaves the buttons enabled only while the
    // pattern is not empty.
    connect(find_, &QLineEdit::textChanged, this, [this] {
        result_->clear();
        updateButtons();
    });
    updateButtons();
}

void TFindDialog::SetFindText(const QString& text) {
    find_->setText(text);
    // Selecting the text lets the user type over it.
    find_->selectAll();
}

script::SearchOptions TFindDialog::Options() const {
    return {.matchCase = matchCase_->isChecked(),
            .wholeWord = wholeWord_->isChecked(),
            .backwards = backwards_->isChecked()};
}

void TFindDialog::updateButtons() {
    const bool any = !find_->text().isEmpty();
    // The replace buttons are null in a Find dialog and are skipped here.
    for (QPushButton* b : {findNext_, replace_, replaceAll_})
        if (b) b->setEnabled(any);
}

void TFindDialog::notFound() {
    QMessageBox::information(this, windowTitle(), kind_ == Kind::Find ? "Text Not Found" : "Text Not Found!");
}

bool TFindDialog::FindNextClick() {
    if (find_->text().isEmpty()) return false;
    const script::SearchOptions o = Options();
    // Forwards from the selection's end, backwards from its start: the match selected now is
    // never found again while another one is there.
    int line = 0, index = 0;
    editor_.lineIndexFromPosition(static_cast<int>(o.backwards ? selectionStart(editor_) : selectionEnd(editor_)),
                                  &line, &index);
    result_->clear();
    // findFirst runs with regular expressions off and wrapping on, so a search that reaches one
    // end of the text goes on from the other.
    if (editor_.findFirst(find_->text(), false, o.matchCase, o.wholeWord, true, !o.backwards, line, index)) return true;
    notFound();
    return false;
}

bool TFindDialog::ReplaceClick() {
    if (!replacement_ || find_->text().isEmpty()) return false;
    const QByteArray pattern = find_->text().toLatin1();
    const long start = selectionStart(editor_);
    const long end = selectionEnd(editor_);
    // Only a selection that is itself a match is overwritten; otherwise Replace finds first,
    // so the user sees what the next click will change.
    if (end - start == pattern.size() &&
        script::MatchesAt(view(editorBytes(editor_)), static_cast<std::size_t>(start), view(pattern), Options())) {
        // The length test comes first, so MatchesAt only checks a selection as long as the
        // pattern; with Match case off, a selected "Cat" is replaced for the pattern "cat".
        editor_.replaceSelectedText(replacement_->text());
        // A backwards search goes on before the replacement, never into it.
        if (Options().backwards) editor_.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(start));
    }
    // Whether or not anything was replaced, the next match is then selected; going forwards, the
    // search starts from the replacement's end.
    return FindNextClick();
}

std::size_t TFindDialog::ReplaceAllClick() {
    if (!replacement_ || find_->text().isEmpty()) return 0;
    const QByteArray pattern = find_->text().toLatin1();
    const QByteArray replacement = replacement_->text().toLatin1();
    const std::vector<script::TextMatch> matches =
        script::FindAllMatches(view(editorBytes(editor_)), view(pattern), Options());
    // The backwards box makes no difference here: every match in the text is replaced.
    if (matches.empty()) {
        result_->clear();
        notFound();
        return 0;
    }
    // Last to first, so the positions still ahead stay where they were found; one undo step.
    editor_.beginUndoAction();
    // Take matches at 2 and 10, each of length 3, and a 5-byte replacement: replacing at 10 first
    // leaves offset 2 valid, while going forwards would have pushed the second match to 12.
    for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
        editor_.SendScintilla(QsciScintillaBase::SCI_SETTARGETSTART, static_cast<unsigned long>(m->start));
        editor_.SendScintilla(QsciScintillaBase::SCI_SETTARGETEND, static_cast<unsigned long>(m->start + m->length));
        // The replacement's length is passed explicitly, so Scintilla takes exactly its Latin-1
        // bytes.
        editor_.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, static_cast<unsigned long>(replacement.size()),
                              replacement.constData());
    }
    editor_.endUndoAction();
    // The count stays shown until the next search or an edit of the pattern.
    result_->setText(QString("%1 replaced").arg(matches.size()));
    return matches.size();
}

}  // namespace zorv
