/*
 * Runs one script for a test. A fresh Engine gets the given limits, a Print routine that appends
 * its argument's text and a newline to the Outcome, and an optional extra library. It then
 * compiles and runs the default entry or a named procedure. errorText reduces the Outcome to
 * line:column message, halted, or an empty string.
 */
#include "script_runner.h"

namespace zorv::basic::test {

Outcome runScript(std::string_view source, std::string_view procedure, const Library* extra, const Limits& limits) {
    Outcome o;
    Library lib("test");
    lib.addRoutine("Print", 1, [&o](CallArgs& a) {
        o.output += a[0].toText() + "\n";
        return Value();
    });
    Engine engine;
    engine.setLimits(limits);
    engine.addLibrary(lib);
    if (extra) engine.addLibrary(*extra);
    engine.setSource(std::string(source));
    o.compiled = engine.compile();
    if (!o.compiled) {
        o.compileError = engine.error();
        return o;
    }
    o.result = procedure.empty() ? engine.run() : engine.run(procedure);
    return o;
}

std::string errorText(const Outcome& o) {
    const ErrorInfo* e = nullptr;
    if (!o.compiled) e = &o.compileError;
    else if (o.result.status == RunResult::Status::Failed) e = &o.result.error;
    else if (o.result.status == RunResult::Status::Halted) return "halted";
    if (!e) return "";
    return std::to_string(e->line) + ":" + std::to_string(e->column) + " " + e->message;
}

}  // namespace zorv::basic::test
