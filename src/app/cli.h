#pragma once
// Shared plumbing of the zorv commands: argument lists, the exit codes, one-line errors
// and a progress bar that shows only on a terminal.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorv::cli {

inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

using Args = std::vector<std::string>;

// Removes "--name VALUE" from args; returns the value. Throws UsageError when the value is missing.
std::optional<std::string> takeOption(Args& args, const std::string& name);
// Removes the flag "--name"; true when it was there.
bool takeFlag(Args& args, const std::string& name);

struct UsageError {
    std::string message;
};

int fail(const std::string& message);   // prints "zorv: message" on stderr, returns kFailed
int usage(const std::string& message);  // prints the message and a hint, returns kUsage

class ProgressBar {
public:
    explicit ProgressBar(std::string label);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    void update(int percent);
    void finish();

private:
    std::string label_;
    bool tty_;
    int last_ = -1;
    bool done_ = false;
};

}  // namespace zorv::cli
