#include "acquisition/health.h"

#include <cstdlib>
#include <string>

// A trial's health file is read back by `zorv info` from wherever the user points it:
// every key is lower-case letters and '_', every value short, the list bounded.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto lines = zorv::ParseHealthFile(std::string(reinterpret_cast<const char*>(data), size));
    if (lines.size() > 64) std::abort();
    for (const auto& [key, value] : lines) {
        if (key.empty() || value.size() > 64) std::abort();
        for (char c : key)
            if (!((c >= 'a' && c <= 'z') || c == '_')) std::abort();
    }
    return 0;
}
