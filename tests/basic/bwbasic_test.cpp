// Differential check against Debian's bwbasic on the subset both dialects share:
// precedence of + - * / ^ and mod, integer and float arithmetic, for and while loops.
// Print formats differ (bwbasic shows 7 digits), so numbers are compared, not texts.
#include "script_runner.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace zorv::basic::test {
namespace {

// Fixed location only; the test below skips when no file is there, and nothing searches PATH.
const char* const kBwbasic = "/usr/bin/bwbasic";

// Keeps one number per output line whose start strtod can parse after leading spaces, so a line
// such as " 14" gives 14. A text line such as a prompt gives nothing and is skipped, so stray
// lines from either interpreter drop out instead of shifting the list.
std::vector<double> numbers(const std::string& text) {
    std::vector<double> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        char* end = nullptr;
        double d = std::strtod(line.c_str(), &end);
        if (end != line.c_str()) out.push_back(d);
    }
    return out;
}

// SYSTEM is appended so bwbasic exits after the program instead of waiting at its prompt, and
// stdin from /dev/null keeps it from blocking on input; stderr is merged into the captured text.
// If popen fails the result is empty and the size check in the test fails.
std::string runBwbasic(const std::string& program) {
    zorv::test::TempDir dir;
    auto file = dir / "p.bas";
    zorv::test::writeFile(file, program + "SYSTEM\n");
    std::string cmd = std::string(kBwbasic) + " " + file.string() + " </dev/null 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    // drop the banner: everything up to the first blank line
    std::size_t body = out.find("\n \n");
    // The separator is a line holding a single space; when it is missing the whole output is kept
    // and numbers() filters it.
    return body == std::string::npos ? out : out.substr(body + 3);
}

TEST(Bwbasic, SharedSubsetGivesTheSameNumbers) {
    if (!std::filesystem::exists(kBwbasic)) GTEST_SKIP() << "bwbasic is not installed";
    const char* const program =
        "PRINT 2+3*4\nPRINT (2+3)*4\nPRINT 7/2\nPRINT 2^10\nPRINT 2^3^2\nPRINT 7 MOD 3\nPRINT 100-3*7+2\n"
        "PRINT 1/3\nPRINT 2*3^2\nPRINT (1+2)*(3+4)/5\nPRINT 10-2-3\nPRINT 2*3 MOD 4\nPRINT 1E3/7\nPRINT 3 - -2\n"
        "PRINT 12345*6789\nPRINT 0.1+0.2\nPRINT 100000*100000\nPRINT 2+3*4-6/2\nPRINT 1.5*1.5\n"
        "S = 0\nFOR I = 10 TO 1 STEP -2\nS = S + I\nNEXT I\nPRINT S\n"
        "T = 0\nFOR I = 1 TO 100\nT = T + I*I\nNEXT I\nPRINT T\n"
        "X = 1\nN = 0\nWHILE X < 1000\nX = X * 3\nN = N + 1\nWEND\nPRINT X\nPRINT N\n"
        "F = 1\nFOR I = 1 TO 12\nF = F * I\nNEXT I\nPRINT F\n"
        "A = 0.5\nFOR I = 1 TO 5\nA = A / 2 + 1\nNEXT I\nPRINT A\n";
    Outcome ours = runScript(program);
    ASSERT_EQ(errorText(ours), "");
    std::vector<double> mine = numbers(ours.output);
    std::vector<double> theirs = numbers(runBwbasic(program));
    // Sizes are compared first, so a missing value reports our output rather than comparing
    // shifted pairs. The tolerance is relative, 1e-6 times the magnitude but never below 1e-6: for
    // 12345*6789 = 83810205, seven digits give 83810200, off by 5 against a tolerance of about 84.
    ASSERT_EQ(mine.size(), theirs.size()) << ours.output;
    for (std::size_t i = 0; i < mine.size(); ++i)
        EXPECT_NEAR(mine[i], theirs[i], 1e-6 * std::max(1.0, std::fabs(mine[i]))) << "value " << i;
}

}  // namespace
}  // namespace zorv::basic::test
