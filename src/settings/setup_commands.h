#pragma once
// The File menu's setup commands: open, save and save as, with their dialogs and
// messages put through a Prompt. Main thread only.

#include "platform/prompt.h"
#include "settings/setup_context.h"

namespace zorv {

struct OpenSetupResult {
    bool loaded = false;
    std::string path;         // the file loaded
    std::string palettePath;  // the loaded palette, for the oscilloscope to reload
};

// "&Open system setup...". A trial setup file is loaded with a warning but does not become
// SetFileName, so a later plain Save cannot overwrite its trial header.
OpenSetupResult OpenSystemSetupCommand(SetupContext& ctx, Prompt& prompt);
// "&Save system setup": to SetFileName, else as Save as. True when a file was written.
bool SaveSystemSetupCommand(SetupContext& ctx, Prompt& prompt);
// "Save system setup &as...".
bool SaveSystemSetupAsCommand(SetupContext& ctx, Prompt& prompt);

inline constexpr const char* kSetupFilter = "Setup files (*.set)|*.SET";

}  // namespace zorv
