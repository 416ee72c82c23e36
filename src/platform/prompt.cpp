#include "platform/prompt.h"

namespace zorv {

Prompt::~Prompt() = default;

std::optional<std::vector<std::string>> Prompt::openFiles(FileDialogSpec& spec) {
    auto one = openFile(spec);
    if (!one) return std::nullopt;
    return std::vector<std::string>{*one};
}

}  // namespace zorv
