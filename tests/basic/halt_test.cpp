// A halt from another thread ends the script wherever it is, and the script cannot catch it.
#include "script_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace zorv::basic::test {
namespace {

using namespace std::chrono_literals;

// Runs the script on its own thread, halts it once it has started, and returns how it ended.
// A script that ignores the halt fails the test after a generous wait instead of hanging it.
struct HaltRun {
    // Status returned by engine.run() on the worker thread.
    RunResult result;
    // Texts passed to the Print routine that runAndHalt registers, each followed by a newline.
    std::string output;
};

// The script must call Started exactly once: if it never does, the 30 s wait fails, and a second
// call makes set_value throw. The halt is requested only after that signal plus 20 ms, so it lands
// inside whatever the script does next.
HaltRun runAndHalt(const std::string& source, Library* extra = nullptr) {
    HaltRun r;
    std::promise<void> started;
    auto startedFuture = started.get_future();
    Library lib("test");
    // The routines capture locals by reference; they are only called while engine, declared below,
    // is alive in this function.
    lib.addRoutine("Started", 0, [&started](CallArgs&) {
        started.set_value();
        return Value();
    });
    lib.addRoutine("Print", 1, [&r](CallArgs& a) {
        r.output += a[0].toText() + "\n";
        return Value();
    });
    Engine engine;
    engine.addLibrary(lib);
    // The extra library is added last, so its names hide those of lib.
    if (extra) engine.addLibrary(*extra);
    engine.setSource(source);
    EXPECT_TRUE(engine.compile()) << engine.error().message;
    // std::async with launch::async runs on a new thread, and the returned future blocks in its
    // destructor until that thread ends.
    auto done = std::async(std::launch::async, [&] { return engine.run(); });
    EXPECT_EQ(startedFuture.wait_for(30s), std::future_status::ready);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(engine.isRunning());
    engine.requestHalt();
    // If the script ignores the halt, returning would block forever in the future's destructor, so
    // the process is ended instead.
    if (done.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << "the script did not stop";
        std::abort();  // the engine is still running on the other thread
    }
    r.result = done.get();
    EXPECT_FALSE(engine.isRunning());
    return r;
}

TEST(Halt, EndsEndlessLoops) {
    const char* const scripts[] = {
        "Started\nwhile true\nwend\n",
        "Started\ndo : loop\n",
        "Started\nfor i = 1 to 2 step 0\nnext\n",
        "Started\nwhile true : i = i + 1 : wend\n",
    };
    // The four shapes are a while loop, a one-line do/loop, a for loop whose step of 0 never moves
    // the counter, and a one-line while.
    for (const char* s : scripts) EXPECT_EQ(runAndHalt(s).result.status, RunResult::Status::Halted) << s;
}

TEST(Halt, EndsDeepRecursion) {
    // Started fires at depth 900, under the 1000-call limit seen in errors_test, so only the halt
    // can end the loop at the bottom.
    HaltRun r = runAndHalt(
        "sub down(n)\n if n = 900 then Started\n if n < 900 then down(n + 1) else while true : wend\nend sub\ndown(0)\n");
    EXPECT_EQ(r.result.status, RunResult::Status::Halted);
}

TEST(Halt, EndsLongStringBuild) {
    HaltRun r = runAndHalt("Started\ns = \"\"\nwhile true\n s = s & \"x\"\nwend\n");
    EXPECT_EQ(r.result.status, RunResult::Status::Halted);
}

// Empty output means that no handler, no finally block and no following line ran: the halt passes
// through both try levels.
TEST(Halt, CannotBeCaughtAndSkipsFinally) {
    HaltRun r = runAndHalt(
        "try\n try\n  Started\n  while true : wend\n except\n  print \"caught\"\n end try\n"
        "finally\n print \"finally\"\nend try\nprint \"after\"\n");
    EXPECT_EQ(r.result.status, RunResult::Status::Halted);
    EXPECT_EQ(r.output, "");
}

TEST(Halt, WakesHostWaits) {
    Library lib("waits");
    lib.addRoutine("Sleep", 1, [](CallArgs& a) {
        a.engine().sleepFor(std::chrono::milliseconds(a[0].toInt()));
        return Value();
    });
    // Sleep asks for ten minutes through engine sleepFor; the halt must wake it well inside the 30
    // s wait.
    HaltRun r = runAndHalt("Started\nSleep(600000)\nprint \"woke\"\n", &lib);
    EXPECT_EQ(r.result.status, RunResult::Status::Halted);
    EXPECT_EQ(r.output, "");
}

TEST(Halt, HookRunsAndEarlyHaltEndsTheRunAtOnce) {
    Engine engine;
    int hookCalls = 0;
    engine.setHaltHook([&hookCalls] { ++hookCalls; });
    engine.setSource("while true\nwend\n");
    ASSERT_TRUE(engine.compile());
    // No thread is used here. The halt is requested before run, and the hook is called once inside
    // requestHalt. run then returns Halted instead of entering the endless loop, and a later
    // sleepFor returns true at once.
    engine.requestHalt();
    EXPECT_EQ(hookCalls, 1);
    EXPECT_TRUE(engine.haltRequested());
    EXPECT_EQ(engine.run().status, RunResult::Status::Halted);
    EXPECT_TRUE(engine.sleepFor(10min));
}

TEST(Halt, StepLimitEndsRunLikeAHalt) {
    Engine engine;
    Limits limits;
    // Reaching 1000 steps in the endless do/loop gives the same Halted status as requestHalt.
    limits.maxSteps = 1000;
    engine.setLimits(limits);
    engine.setSource("do\nloop\n");
    ASSERT_TRUE(engine.compile());
    EXPECT_EQ(engine.run().status, RunResult::Status::Halted);
}

}  // namespace
}  // namespace zorv::basic::test
