#pragma once
// TScriptEditorForm: the window in which the control script is written, opened, saved
// and checked. The text it holds is what a recording with `useScript` runs when it holds
// the file that `script` names; the check marks the line of a compile error.
//
// Threads: main thread only.

#include "script/script_document.h"

#include <QMainWindow>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QsciPrinter;
class QsciScintilla;
class QCheckBox;
class QLabel;
class QPrinter;

namespace zorv {
class Station;
class TFindDialog;

class TScriptEditorForm final : public QMainWindow {
    Q_OBJECT
public:
    explicit TScriptEditorForm(Station& station, QWidget* parent = nullptr);
    ~TScriptEditorForm() override;

    // Loads a file without asking for a name and without changing `script`; false when the
    // text was kept (unsaved changes not abandoned, or the file cannot be read).
    bool OpenSpecifiedFile(const QString& name);
    // The editor's lines, as a recording runs them.
    std::vector<std::string> Lines() const;
    QString FileName() const { return QString::fromStdString(document_.FileName()); }
    bool Modified() const;
    // Compiles the text as a control script; marks and shows the line of an error.
    bool CheckScript();

    void spbNewClick();
    void spbOpenClick();
    bool spbSaveClick();
    bool spbSaveAsClick();
    void RunScriptClick();
    void StartUnitRecordingClick();
    // The find dialogs, opened (or brought up) with the editor's selection to look for.
    TFindDialog& spbFindClick();
    TFindDialog& spbReplaceClick();
    // The printer set-up dialog; OK prints the text (PrintTo).
    void spbPrintClick();
    // Prints the whole text with no margins, page numbers or line numbers; false when the
    // printer could not be started (nothing was printed).
    bool PrintTo(QsciPrinter& printer);
    // The page settings (paper, orientation) printing starts from: the main window's Print
    // Setup. Not owned; must outlive the editor's printing, or be reset to null.
    void SetPageSetup(const QPrinter* pageSetup) { pageSetup_ = pageSetup; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // Shows what the document read (nothing: the text stays).
    void setText(const std::optional<std::string>& bytes);
    void saved(bool ok);
    void updateCaption();

    Station& station_;
    QsciScintilla* memo_;
    QCheckBox* runScript_;
    QLabel* status_;
    script::ScriptDocument document_;
    int errorMarker_ = 0;
    TFindDialog* find_ = nullptr;
    TFindDialog* replace_ = nullptr;
    std::unique_ptr<QsciPrinter> printer_;  // made when first printing
    const QPrinter* pageSetup_ = nullptr;
};

}  // namespace zorv
