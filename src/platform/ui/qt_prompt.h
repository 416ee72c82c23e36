#pragma once
// The Prompt of the desktop program: message boxes and file dialogs owned by a window.
// Main thread only.

#include "platform/prompt.h"

#include <QString>

class QWidget;

namespace zorv {

class QtPrompt final : public Prompt {
public:
    explicit QtPrompt(QWidget* owner) : owner_(owner) {}
    MsgResult message(const std::string& caption, const std::string& text, MsgIcon icon, MsgButtons buttons) override;
    std::optional<std::string> openFile(FileDialogSpec& spec) override;
    std::optional<std::string> saveFile(FileDialogSpec& spec) override;
    std::optional<std::vector<std::string>> openFiles(FileDialogSpec& spec) override;
    std::optional<std::string> askText(const std::string& caption, const std::string& label,
                                       const std::string& initial) override;
    void showHelp(int topic) override;

    void setOwner(QWidget* owner) { owner_ = owner; }

private:
    QWidget* owner_;
};

// "Setup files (*.set)|*.SET" -> "Setup files (*.set *.SET)": Linux file names keep their case.
QString ToQtFilter(const std::string& filter);
// Program texts are Windows-1252 bytes; file paths are the file system's own bytes.
QString FromProgramText(const std::string& text);
std::string ToProgramText(const QString& text);
// A program text for a label: its line breaks (CR LF, or a lone CR as the descriptions and
// boxes break their lines) as the line feeds Qt breaks on.
QString ShownLines(const std::string& text);

}  // namespace zorv
