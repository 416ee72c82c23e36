// Translates arbitrary text as a control script and compiles the result with the
// control-script library: the line rules read past no line's end, keep one output line per
// source line, and never hand the compiler something it crashes on.
#include "script/control_script.h"
#include "script/translation.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto lines = zorv::script::SplitScriptLines(text);
    zorv::script::TranslateContext context;
    context.datasetBase = "/data/rat \"7\"";
    context.seriesRunning = size % 2 == 1;
    const auto t = zorv::script::TranslateControlScript(lines, context);
    if (t.sourceLines != static_cast<int>(lines.size())) std::abort();
    std::size_t breaks = 0;
    for (std::size_t at = 0; (at = t.text.find('\n', at)) != std::string::npos; ++at) ++breaks;
    if (breaks != lines.size() + 1) std::abort();  // one engine line per editor line, then "__main__"
    (void)zorv::script::CheckControlScript(lines, context);
    return 0;
}
