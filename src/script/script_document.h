#pragma once
// The control script as a document: the file it came from, and what New, Open, Save,
// Save As and closing ask and read and write. Questions, file dialogs and file errors go
// through the prompt, so the editor window only holds the text and shows the caption.
// The text crosses as bytes (8-bit, one line per editor line, CR LF on disk).
//
// Threads: main thread only.

#include "platform/prompt.h"
#include "settings/setup_context.h"

#include <optional>
#include <string>
#include <vector>

namespace zorv::script {

class ScriptDocument {
public:
    static constexpr const char* kCaption = "ZorvUSB control script";
    static constexpr const char* kAbandonCaption = "Abandon current script?";

    ScriptDocument(SetupContext& ctx, Prompt& prompt) : ctx_(ctx), prompt_(prompt) {}
    ScriptDocument(const ScriptDocument&) = delete;
    ScriptDocument& operator=(const ScriptDocument&) = delete;

    // The file the text was last read from or written to; empty for a new script.
    const std::string& FileName() const { return fileName_; }
    // The window's caption: with the file's name, and " *" while the text is not saved.
    std::string Caption(bool modified) const;

    // Each answers whether the editor's text changes, and with what. `modified`: the text
    // has edits that are not saved (they are abandoned only when the user says so).
    // New: true when the editor empties its text.
    bool New(bool modified);
    // The open dialog; the file read becomes `script` in the settings.
    std::optional<std::string> Open(bool modified);
    // A named file, as a recording start loads it; the settings are left alone.
    std::optional<std::string> OpenFile(const std::string& path, bool modified);

    // True when the text was written (the editor then clears its modified mark).
    bool Save(const std::vector<std::string>& lines);
    // The save dialog; the file written becomes `script` in the settings.
    bool SaveAs(const std::vector<std::string>& lines);

    // Closing with unsaved text asks until the text is saved or the user abandons it.
    void CloseQuery(bool modified, const std::vector<std::string>& lines);

private:
    bool mayAbandon(bool modified);
    std::optional<std::string> read(const std::string& path);
    bool write(const std::string& path, const std::vector<std::string>& lines);
    void makeTheScript();

    SetupContext& ctx_;
    Prompt& prompt_;
    std::string fileName_;
};

}  // namespace zorv::script
