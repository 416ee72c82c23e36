/*
 * Backs the editor's file commands: each command first asks whether unsaved text may be dropped,
 * then goes through the prompt's dialogs, and only a read or write that worked changes the
 * remembered file name. Open and SaveAs also store that name as the settings' script and save the
 * setup, while OpenFile and Save leave the settings alone. Save falls back to SaveAs while no name
 * is known, and CloseQuery relies on that.
 */
#include "script/script_document.h"

#include "platform/file_ops.h"
#include "script/control_script.h"
#include "settings/setup_file.h"

namespace zorv::script {

namespace {
constexpr const char* kAbandonText =
    "The script you are editing has not been saved!  If you want to abandon it, click Yes, otherwise click No and "
    "then click on the Save button.";
constexpr const char* kCloseText =
    "The script you are editing has not been saved!  If you want to abandon it, click Yes, otherwise click No to "
    "save the script.";
constexpr const char* kFilter = "DERARAVIR files (*.bas)|*.bas";
}  // namespace

// With file a.bas and unsaved edits the caption ends in " a.bas *"; a script with no file and no
// edits gets kCaption alone.
std::string ScriptDocument::Caption(bool modified) const {
    std::string caption = kCaption;
    if (!fileName_.empty()) caption += " " + fileName_;
    if (modified) caption += " *";
    return caption;
}

// Unmodified text is dropped without a question; otherwise only a Yes answer lets it go.
bool ScriptDocument::mayAbandon(bool modified) {
    return !modified ||
           prompt_.message(kAbandonCaption, kAbandonText, MsgIcon::Warning, MsgButtons::YesNo) == MsgResult::Yes;
}

// Only a file that was read becomes the document's: a failed open keeps the old name.
std::optional<std::string> ScriptDocument::read(const std::string& path) {
    std::string bytes;
    if (const FileResult r = ReadScriptFile(path, bytes); !r) {
        prompt_.message(kCaption, "Cannot open file \"" + path + "\". " + r.error, MsgIcon::Error, MsgButtons::Ok);
        return std::nullopt;
    }
    fileName_ = path;
    return bytes;
}

// Written whole or not at all: a full disk never leaves half a script behind.
bool ScriptDocument::write(const std::string& path, const std::vector<std::string>& lines) {
    std::string bytes;
    // Every line, the last included, ends in CR LF, so three editor lines give three terminated
    // lines on disk.
    for (const auto& line : lines) bytes += line + "\r\n";
    if (const FileResult r = AtomicWriteFile(path, bytes); !r) {
        prompt_.message(kCaption, "Cannot write file \"" + path + "\". " + r.error, MsgIcon::Error, MsgButtons::Ok);
        return false;
    }
    fileName_ = path;
    return true;
}

void ScriptDocument::makeTheScript() {
    ctx_.setup.script = fileName_;
    SaveLastSetup(ctx_);
}

bool ScriptDocument::New(bool modified) {
    if (!mayAbandon(modified)) return false;
    // With no name, the next Save goes through SaveAs.
    fileName_.clear();
    return true;
}

std::optional<std::string> ScriptDocument::Open(bool modified) {
    if (!mayAbandon(modified)) return std::nullopt;
    FileDialogSpec spec{"Open DERARAVIR control script", kFilter, "bas", {}, {}, 0};
    const auto path = prompt_.openFile(spec);
    // A cancelled dialog leaves the text, the name and the settings unchanged.
    if (!path) return std::nullopt;
    auto text = read(*path);
    if (text) makeTheScript();
    return text;
}

std::optional<std::string> ScriptDocument::OpenFile(const std::string& path, bool modified) {
    if (!mayAbandon(modified)) return std::nullopt;
    return read(path);
}

bool ScriptDocument::Save(const std::vector<std::string>& lines) {
    return fileName_.empty() ? SaveAs(lines) : write(fileName_, lines);
}

bool ScriptDocument::SaveAs(const std::vector<std::string>& lines) {
    FileDialogSpec spec{"Save As", "DERARAVIR file (*.bas)|*.bas", "bas", {}, {}, 0};
    const auto path = prompt_.saveFile(spec);
    if (!path || !write(*path, lines)) return false;
    makeTheScript();
    return true;
}

void ScriptDocument::CloseQuery(bool modified, const std::vector<std::string>& lines) {
    // Each No tries a Save; a cancelled Save As or a failed write leaves the text modified, so the
    // question comes again.
    while (modified) {
        const MsgResult answer = prompt_.message(kAbandonCaption, kCloseText, MsgIcon::Warning, MsgButtons::YesNo);
        // A box closed without an answer abandons too: the window closes whatever is said.
        if (answer != MsgResult::No) return;
        modified = !Save(lines);
    }
}

}  // namespace zorv::script
