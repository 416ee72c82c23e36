/*
 * Runs the File menu's open, save and save-as flows for the system setup, asking the user through
 * Prompt. Open reads the file once, asks about a referencing mismatch, loads the file, and asks
 * before accepting a newly named post-processor. It then records the path and saves the last
 * setup. Save falls back to save-as when no file name is set. Save-as reopens the file dialog
 * until the user cancels or a write is attempted, and stores the path only after a successful
 * write.
 */
#include "settings/setup_commands.h"

#include "settings/setup_file.h"

#include <filesystem>

namespace zorv {

namespace {
// Caption shared by every message the open command shows.
constexpr const char* kOpenCaption = "Open system setup";
}

OpenSetupResult OpenSystemSetupCommand(SetupContext& ctx, Prompt& prompt) {
    OpenSetupResult result;
    FileDialogSpec spec{"Open system setup file", kSetupFilter, "set", "", ""};
    auto path = prompt.openFile(spec);
    // A cancelled dialog returns with loaded still false.
    if (!path) return result;

    // limited means this system has limited referencing (FreeReferencing 0); the read-failure
    // message and the mismatch question are shown only then.
    const bool limited = ctx.setup.FreeReferencing == 0;
    std::uint16_t fileFree = 0;
    // The file is read once: the checks and the load see the same text.
    const auto text = ReadSetupText(*path);
    if (!text) {
        if (limited) prompt.message(kOpenCaption, "Couldn't open setup file.", MsgIcon::Error, MsgButtons::Ok);
        return result;
    }
    if (limited) {
        // fileFree stays 0 when the file has no modeanalog32 line, so such a file opens without
        // the question.
        ReadSetupWord(*text, "modeanalog32", fileFree);
        if (fileFree != 0 &&
            prompt.message(kOpenCaption,
                           "Setup file was created on a system with free-referencing preamp,\r\n"
                           "but this system has limited referencing so some of the reference\r\n"
                           "settings in the file may be ignored.  Do you want to open it anyway?",
                           MsgIcon::Warning, MsgButtons::YesNo) != MsgResult::Yes) {
            return result;
        }
    }
    // A setup file may come from anyone, and its post-processor runs after every trial:
    // a program the user did not choose runs only when they say so.
    const std::uint16_t postBefore = ctx.setup.postProcess;
    const std::string programBefore = ctx.setup.postProcessor, paramsBefore = ctx.setup.postProcessorParams;
    // The load always runs; if the user refuses the post-processor, its fields are put back
    // afterwards.
    LoadSystemSetupText(ctx, *text, true, &result.palettePath);
    SystemSetup& s = ctx.setup;
    // The program counts as new when post-processing is on with a non-empty program, and it was
    // off before or the program or its parameters differ. For example, the same program with new
    // parameters asks again.
    const bool newProgram = s.postProcess == 1 && !s.postProcessor.empty() &&
                            (postBefore != 1 || programBefore != s.postProcessor || paramsBefore != s.postProcessorParams);
    if (newProgram && prompt.message(kOpenCaption,
                                     "This setup file runs the program\r\n\"" + s.postProcessor + "\" " +
                                         s.postProcessorParams + "\r\nafter every recording. Do you want to run it?",
                                     MsgIcon::Warning, MsgButtons::YesNo) != MsgResult::Yes) {
        // Refusing restores the three post-processor fields only; the rest of the file stays
        // loaded.
        s.postProcess = postBefore;
        s.postProcessor = programBefore;
        s.postProcessorParams = paramsBefore;
    }
    result.loaded = true;
    result.path = *path;

    const bool trial = IsTrialSetupText(*text);
    // A trial file leaves SetFileName empty, so a later Save goes through Save as.
    ctx.setup.SetFileName = trial ? std::string() : *path;
    SaveLastSetup(ctx);
    // At most one message follows the load, and the reference report takes precedence over the
    // trial warning.
    if (limited && fileFree != 0 && !ctx.setup.ChangedReferenceChannels.empty()) {
        prompt.message(kOpenCaption,
                       "References were changed for these channels: " + ctx.setup.ChangedReferenceChannels,
                       MsgIcon::Warning, MsgButtons::Ok);
    } else if (trial) {
        prompt.message(kOpenCaption,
                       "This is a recording trial setup file. DON'T SAVE TO IT\r\n or you'll lose the trial "
                       "information!",
                       MsgIcon::Warning, MsgButtons::Ok);
    }
    return result;
}

bool SaveSystemSetupCommand(SetupContext& ctx, Prompt& prompt) {
    // With no current file name, Save behaves exactly like Save as.
    if (ctx.setup.SetFileName.empty()) return SaveSystemSetupAsCommand(ctx, prompt);
    if (SaveSystemSetup(ctx, ctx.setup.SetFileName, false)) return true;
    prompt.message("Save system setup", "Couldn't save setup file \"" + ctx.setup.SetFileName + "\".",
                   MsgIcon::Error, MsgButtons::Ok);
    return false;
}

bool SaveSystemSetupAsCommand(SetupContext& ctx, Prompt& prompt) {
    FileDialogSpec spec{"Save system setup file as...", kSetupFilter, "set", "", ""};
    for (;;) {
        auto path = prompt.saveFile(spec);
        if (!path) return false;
        std::error_code ec;
        // If the existence check itself fails, the file counts as absent and no overwrite question
        // is asked.
        if (std::filesystem::exists(*path, ec) &&
            prompt.message("Save system setup", "File already exists. Overwrite?", MsgIcon::Warning,
                           MsgButtons::YesNo) != MsgResult::Yes) {
            // Answering No to overwrite reopens the dialog rather than cancelling the command.
            continue;
        }
        if (!SaveSystemSetup(ctx, *path, false)) {
            prompt.message("Save system setup", "Couldn't save setup file \"" + *path + "\".", MsgIcon::Error,
                           MsgButtons::Ok);
            return false;
        }
        // SetFileName changes only after a successful write.
        ctx.setup.SetFileName = *path;
        return true;
    }
}

}  // namespace zorv
