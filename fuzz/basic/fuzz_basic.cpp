// Compiles and runs arbitrary text as a script, with a step limit and small memory bounds.
#include "basic/engine.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once on the first call and kept; each later call adds this same library to a fresh
    // engine.
    static const zorv::basic::Library host = [] {
        zorv::basic::Library lib("fuzz");
        lib.addRoutine("Print", 1, [](zorv::basic::CallArgs& a) {
            (void)a[0].toText();
            return zorv::basic::Value();
        });
        lib.addRoutine("Fill", 1, [](zorv::basic::CallArgs& a) {
            // Fill writes into argument 0, the index listed after it, while Print only reads its
            // argument.
            a[0] = zorv::basic::Value("filled");
            return zorv::basic::Value();
        }, {0});
        lib.addConstant("on", 1);
        return lib;
    }();
    zorv::basic::Engine engine;
    // Steps, call depth, and string, array and frame sizes are all capped for each run.
    zorv::basic::Limits limits;
    limits.maxSteps = 20000;
    limits.maxStringBytes = 1u << 16;
    limits.maxTotalStringBytes = 1u << 18;
    limits.maxArrayElements = 1u << 16;
    limits.maxCallDepth = 200;
    limits.maxFrameValues = 1u << 12;
    engine.setLimits(limits);
    engine.addLibrary(host);
    engine.setSource(std::string(reinterpret_cast<const char*>(data), size));
    // A script that fails to compile is never run.
    if (engine.compile()) engine.run();
    return 0;
}
