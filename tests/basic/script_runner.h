#pragma once
// Runs a script with a Print routine that writes one line per call, for the tests.

#include "basic/engine.h"

#include <string>
#include <string_view>

namespace zorv::basic::test {

struct Outcome {
    bool compiled = false;
    ErrorInfo compileError;
    RunResult result;
    std::string output;
};

Outcome runScript(std::string_view source, std::string_view procedure = {}, const Library* extra = nullptr,
                  const Limits& limits = {});

// "line:column message" of a compile error or a failed run; "" when the script ran.
std::string errorText(const Outcome& o);

}  // namespace zorv::basic::test
