#pragma once
// TFindDialog: the script editor's "Find" and "Find and replace" dialogs. They step through
// the editor's text with its own find calls; what counts as a match, and what Replace all
// touches, comes from script/text_search.h. A search without a result says so in a message
// box ("Text Not Found" for Find, "Text Not Found!" for Find and replace). Modeless: the
// text can be edited while the dialog stays open.
//
// Threads: main thread only.

#include "script/text_search.h"

#include <QDialog>

#include <cstddef>

class QsciScintilla;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zorv {

class TFindDialog final : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Find, Replace };
    TFindDialog(Kind kind, QsciScintilla& editor, QWidget* parent);

    Kind kind() const { return kind_; }
    // Puts the text to look for in the find field (the editor's selection, when it opens).
    void SetFindText(const QString& text);
    script::SearchOptions Options() const;

    // The dialog's commands, as its buttons run them. FindNextClick selects the next match
    // and is false (after the message box) when there is none. ReplaceClick overwrites the
    // selection when it is a match, then selects the next one. ReplaceAllClick is one undo
    // step and returns how many it replaced.
    bool FindNextClick();
    bool ReplaceClick();
    std::size_t ReplaceAllClick();

private:
    void notFound();
    void updateButtons();

    Kind kind_;
    QsciScintilla& editor_;
    QLineEdit* find_ = nullptr;
    QLineEdit* replacement_ = nullptr;  // Find and replace only
    QCheckBox* matchCase_ = nullptr;
    QCheckBox* wholeWord_ = nullptr;
    QCheckBox* backwards_ = nullptr;
    QPushButton* findNext_ = nullptr;
    QPushButton* replace_ = nullptr;
    QPushButton* replaceAll_ = nullptr;
    QLabel* result_ = nullptr;
};

}  // namespace zorv
