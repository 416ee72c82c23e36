// The zorv program as a user runs it: real process, real files, exit codes.
#include "support/test_support.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace zorv::test {
namespace {

struct Run {
    int status;
    std::string out;
};

Run zorv(const std::string& args) {
    const std::string cmd = std::string(ZORV_EXE) + " " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    int st = ::pclose(p);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

std::string withoutPalette(std::string text) {
    const auto at = text.find("\r\npalette ");
    const auto end = text.find("\r\n", at + 2);
    return text.erase(at + 2, end - at - 2);
}

TEST(ZorvCli, SetupDefaultsNormalizeAndGet) {
    TempDir dir;
    const auto out = dir / "d.set";
    ASSERT_EQ(zorv("setup defaults " + out.string()).status, 0);
    EXPECT_EQ(withoutPalette(readFile(out)), withoutPalette(readFile(sourceFile("settings/data/default64.set"))));

    writeFile(dir / "in.set", "trial_date Monday, 1 Jan 2024\nnotch_frequency 60\ngain_ch_127 7\n");
    ASSERT_EQ(zorv("setup normalize " + (dir / "in.set").string() + " " + (dir / "n.set").string()).status, 0);
    const std::string n = readFile(dir / "n.set");
    EXPECT_NE(n.find("\r\nnotch_frequency 60\r\n"), std::string::npos);
    EXPECT_NE(n.find("\r\ngain_ch_127 7\r\n"), std::string::npos);
    EXPECT_EQ(n.find("trial_date"), std::string::npos);

    auto got = zorv("setup get " + (dir / "in.set").string() + " NOTCH_FREQUENCY");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "60\n");
    got = zorv("setup get " + (dir / "in.set").string() + " nothing");
    EXPECT_EQ(got.out, "\n");
}

TEST(ZorvCli, ExitCodes) {
    struct Case {
        const char* args;
        int status;
    } cases[] = {{"--version", 0}, {"--help", 0}, {"", 2}, {"bogus", 2}, {"setup", 2}, {"setup defaults", 2},
                 {"setup normalize /nonexistent/a.set /tmp/x.set", 1}, {"setup get /nonexistent/a.set k", 1},
                 {"setup defaults /nonexistent/folder/x.set", 1}};
    for (const auto& c : cases) EXPECT_EQ(zorv(c.args).status, c.status) << c.args;
    EXPECT_NE(zorv("setup normalize /nonexistent/a.set /tmp/x.set").out.find("Couldn't open setup file"),
              std::string::npos);
}

}  // namespace
}  // namespace zorv::test
