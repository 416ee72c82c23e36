#pragma once
// The script engine: compiles a BASIC script against the host's libraries and runs it.
//
// Threads: set up, compile and run on one thread (the script thread); requestHalt(),
// haltRequested() and isRunning() may be called from any thread. One engine per script run.

#include "basic/library.h"
#include "basic/value.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zorv::basic {

// A compile or run-time error as the script's author sees it.
struct ErrorInfo {
    std::string message;
    int line = 0;    // 1-based; 0 when the error has no place in the text
    int column = 0;  // 1-based
};

struct RunResult {
    enum class Status : std::uint8_t { Finished, Halted, Failed } status = Status::Finished;
    ErrorInfo error;  // Failed only
    bool ok() const { return status == Status::Finished; }
};

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Before compile(). A name of a later library hides the same name in earlier ones;
    // every library hides the standard library. The library must outlive the engine.
    void addLibrary(const Library& library);
    void setLimits(const Limits& limits);
    const Limits& limits() const;
    void setSource(std::string source);

    // Parses and resolves the whole script. False with error() set on the first mistake.
    bool compile();
    const ErrorInfo& error() const;
    // True when the compiled script names this library item (any case).
    bool references(std::string_view name) const;
    // True when the compiled script has statements outside its procedures.
    bool hasMainBlock() const;
    // True when the compiled script declares a sub or function of this name (any case).
    bool hasProcedure(std::string_view name) const;

    // Runs the top-level statements (the main block). Blocks until the script ends.
    RunResult run();
    // Runs the top-level statements, then the named procedure (no arguments).
    RunResult run(std::string_view procedure);

    bool isRunning() const;

    // Any thread: ends the script at the next statement; a script cannot catch it. Stays
    // set, so a halt asked before run() ends that run at once.
    void requestHalt();
    bool haltRequested() const;
    // Called on the halting thread by requestHalt(), so the host can wake its own waits.
    void setHaltHook(std::function<void()> hook);
    // Script thread, for host routines: waits up to `duration`; true when a halt cut it short.
    bool sleepFor(std::chrono::milliseconds duration);

    // Script thread, for host routines: a new array of `count` Empty elements (0 .. count-1).
    Value newArray(std::size_t count);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace zorv::basic
