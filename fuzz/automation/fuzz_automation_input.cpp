// What a bus client sends as text: key strings, file prefixes, and the bus address the
// program is started with. Each answer must hold the rules it promises.
#include "automation/automation_input.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorv;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto codes = KeyCodes(text)) {
        if (codes->size() > kMaxKeyChars || codes->size() > text.size()) std::abort();
    }
    if (!PrefixRefusal(text)) {
        if (text.empty() || text.find('/') != std::string_view::npos || text.find("..") != std::string_view::npos ||
            text.find('*') != std::string_view::npos)
            std::abort();
    }
    if (BusAddressIsLocal(text) && text.find("tcp:") != std::string_view::npos &&
        text.find("unix:") == std::string_view::npos)
        std::abort();
    return 0;
}
