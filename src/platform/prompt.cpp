#include "platform/prompt.h"

namespace zorv {
Prompt::~Prompt() = default;
}  // namespace zorv
