// What a script holds together (the bytes of its strings, the frames of its calls, arrays
// nested in arrays) stays within bounds, wherever it is kept.
#include "script_runner.h"

#include <gtest/gtest.h>

#include <string>

namespace zorv::basic::test {
namespace {

constexpr std::size_t kMiB = 1u << 20;

Limits textLimit(std::size_t totalBytes) {
    Limits l;
    l.maxTotalStringBytes = totalBytes;
    return l;
}

TEST(StringMemory, ManyBigStringsInAnArrayEndInOutOfMemory) {
    // with the default bound: 100 distinct strings of 16 MB would need 1.6 GB
    Outcome o = runScript("dim a(100)\nfor i = 0 to 100\n a(i) = Space(16000000) & i\nnext\n");
    EXPECT_EQ(errorText(o), "3:25 Out of memory: too many string bytes");
}

TEST(StringMemory, StringsHeldByRecursiveCallsEndInOutOfMemory) {
    Outcome o = runScript(
        "function down(n, s)\n"
        " down = n\n"
        " if n < 900 then down = down(n + 1, s & String(100000, \"x\"))\n"
        "end function\n"
        "print down(0, \"\")\n",
        {}, nullptr, textLimit(64 * kMiB));
    EXPECT_EQ(errorText(o), "3:39 Out of memory: too many string bytes");
}

TEST(StringMemory, ErrorIsCatchableAndReleasedStringsGiveTheirBytesBack) {
    Outcome o = runScript(
        "dim a(20)\n"
        "try\n"
        " for i = 0 to 20\n  a(i) = Space(90000) & i\n next\n"
        "except\n"
        " print \"full at \" & i\n"
        "end try\n"
        "redim a(20)\n"
        "for i = 0 to 9\n a(i) = Space(90000) & i\nnext\n"
        "print \"refilled\"\n",
        {}, nullptr, textLimit(kMiB));
    EXPECT_EQ(errorText(o), "");
    EXPECT_EQ(o.output, "full at 10\nrefilled\n");
}

TEST(StringMemory, CopiesShareTheirBytesAndTemporariesAreFreed) {
    const char* const scripts[] = {
        // one string of 100 kB kept in 1000 places: charged once
        "s = Space(100000)\ndim a(999)\nfor i = 0 to 999\n a(i) = s\nnext\nb = a\nb(0) = b(1)\n",
        // 20 MB of short-lived strings, never more than three alive
        "for i = 1 to 200\n t = Space(100000) & i\n u = UCase(t)\nnext\n",
        // by-reference arguments, array elements and function results in deep recursion
        "function f(n, byref x)\n x = Space(1000)\n if n > 0 then f = f(n - 1, x) else f = x\nend function\n"
        "dim a(1)\nfor i = 1 to 50\n s = f(500, a(0))\nnext\n",
    };
    for (const char* s : scripts) EXPECT_EQ(errorText(runScript(s, {}, nullptr, textLimit(kMiB))), "") << s;
}

TEST(ArrayMemory, ArraysNestedDeeplyAreCopiedAndFreedLikeFlatOnes) {
    // 300,000 levels, well inside the element bound; one C++ call per level would overflow the stack
    const char* const nests[] = {
        "a = 0\nfor i = 1 to 300000\n a = Array(a)\nnext\n",
        // each level holds the next twice, so neither place is its only holder
        "a = 0\nfor i = 1 to 300000\n a = [a, a]\nnext\n",
    };
    for (const char* nest : nests) {
        Outcome o = runScript(std::string("sub keep(x)\n x(0) = 2\nend sub\n") + nest +
                              "b = a\nb(0) = 1\nkeep a\na = 0\nb = 0\n"
                              // fits only when the nest gave all its elements back
                              "dim big(3999999)\nprint \"freed\"\n");
        EXPECT_EQ(errorText(o), "") << nest;
        EXPECT_EQ(o.output, "freed\n") << nest;
    }
}

TEST(CallMemory, FramesOfAllActiveCallsStayWithinTheirBound) {
    // 1,000 nested calls of a procedure with 2,000 locals would hold two million values
    std::string locals = " dim v0";
    for (int i = 1; i < 2000; ++i) locals += ", v" + std::to_string(i);
    Outcome o = runScript("sub down(n)\n" + locals + "\n if n < 999 then down(n + 1)\nend sub\ndown(0)\n");
    EXPECT_EQ(errorText(o), "3:18 Out of stack space: too many local variables in nested calls");
}

TEST(CallMemory, CaughtStackOverflowsGiveTheirDepthBack) {
    Outcome o = runScript(
        "function f(n)\n f = f(n + 1)\nend function\n"
        "function g(n)\n if n > 0 then g = g(n - 1) else g = \"deep\"\nend function\n"
        "for i = 1 to 50\n try\n  f(0)\n except\n end try\nnext\n"
        "print g(990)\n");
    EXPECT_EQ(errorText(o), "");
    EXPECT_EQ(o.output, "deep\n");
}

TEST(StringMemory, EachRunStartsWithTheWholeBound) {
    Engine engine;
    engine.setLimits(textLimit(kMiB));
    engine.setSource("dim a(9)\nfor i = 0 to 9\n a(i) = Space(90000) & i\nnext\n");
    ASSERT_TRUE(engine.compile());
    for (int run = 0; run < 3; ++run) EXPECT_TRUE(engine.run().ok()) << run;
}

}  // namespace
}  // namespace zorv::basic::test
