#pragma once
// Runs a program as a user would, from a shell line, and keeps its exit status and output.

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace zorv::test {

struct Run {
    int status;
    std::string out;  // standard output and standard error together
};

inline Run runProgram(const std::string& commandLine) {
    FILE* p = ::popen((commandLine + " 2>&1").c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    const int st = ::pclose(p);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

}  // namespace zorv::test
