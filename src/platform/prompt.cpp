/*
 * Fallbacks for prompts without dialogs of their own: several-file opening asks for one file, text
 * questions answer as a cancel, and help does nothing.
 */
#include "platform/prompt.h"

namespace zorv {

Prompt::~Prompt() = default;

std::optional<std::vector<std::string>> Prompt::openFiles(FileDialogSpec& spec) {
    auto one = openFile(spec);
    if (!one) return std::nullopt;
    return std::vector<std::string>{*one};
}

std::optional<std::string> Prompt::askText(const std::string&, const std::string&, const std::string&) {
    return std::nullopt;
}

void Prompt::showHelp(int) {}

}  // namespace zorv
