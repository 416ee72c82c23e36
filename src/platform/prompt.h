#pragma once
// Every question and message the program puts to the user goes through this interface,
// so the logic behind a command runs the same in a window, on the command line and in
// tests. Main thread only.

#include <optional>
#include <string>
#include <vector>

namespace zorv {

enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortIgnore };
enum class MsgResult { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

struct FileDialogSpec {
    std::string title;
    std::string filter;      // "Setup files (*.set)|*.SET" form
    std::string defaultExt;  // without the point
    std::string fileName;    // proposed name, may be empty
    std::string folder;      // start folder, may be empty
    int filterIndex = 0;     // in: the entry preselected (0-based); out: the entry chosen
};

class Prompt {
public:
    virtual ~Prompt();
    virtual MsgResult message(const std::string& caption, const std::string& text, MsgIcon icon,
                              MsgButtons buttons) = 0;
    // A chosen file path, or nothing when the user cancelled; spec.filterIndex tells
    // which filter entry was selected.
    virtual std::optional<std::string> openFile(FileDialogSpec& spec) = 0;
    virtual std::optional<std::string> saveFile(FileDialogSpec& spec) = 0;
    // An open dialog that allows several files; nothing when cancelled. Without its own
    // dialog a prompt asks for one file.
    virtual std::optional<std::vector<std::string>> openFiles(FileDialogSpec& spec);
    // A line of text the user types (an input box under `caption` with `label` above the
    // field and `initial` in it); nothing when cancelled. Without its own box a prompt
    // answers as a cancel.
    virtual std::optional<std::string> askText(const std::string& caption, const std::string& label,
                                               const std::string& initial);
    // Opens the help page of a topic (platform/help_topics.h). A prompt without help pages
    // (the command line) does nothing.
    virtual void showHelp(int topic);
};

}  // namespace zorv
