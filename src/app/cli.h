#pragma once
// Shared plumbing of the zorv commands: argument lists, the exit codes, one-line errors
// and a progress bar that shows only on a terminal.

#include <cstdint>
#include <memory>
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

// A destination named on the command line must name a file: "", ".", ".." and a path
// ending in "/" are refused as bad usage (UsageError).
void RequireFileName(const std::string& dest, const std::string& what);
// A destination base that holds an earlier trial is replaced only with --force, and then
// whole: every file of that trial is removed first, so a base never mixes two trials.
// kOk, or the exit status of the refusal (its message printed).
int ClaimTrialBase(const std::string& base, bool force);
// A recording named by its base, its ".bin" or its ".set": the base.
std::string RecordingBase(const std::string& name);
// An output that exists must be a regular file (a link, FIFO, device or folder is not
// replaced by one): the reason, or nothing when it may be written.
std::optional<std::string> OutputRefusal(const std::string& path);

}  // namespace zorv::cli

#include "platform/prompt.h"

namespace zorv {
class SettingsSession;
}

namespace zorv::cli {

// The current setup of a command: the file named by "--setup FILE" (taken out of args),
// else the user's last.set over the defaults, as the desktop program starts. Throws
// std::runtime_error with the message for the user when the named file cannot be read.
std::unique_ptr<SettingsSession> OpenCurrentSetup(Args& args);

// A setup of the command's own that never touches the user's: the defaults of a fresh
// 64-channel setup in the program's folders, with a settings store that keeps nothing, so
// no forced preamplifier type converts references.
std::unique_ptr<SettingsSession> OfflineSetup();

// Questions from the core on a terminal without a user to answer: the text goes to stderr
// and the answer is the cautious one (Cancel, No).
class StderrPrompt final : public Prompt {
public:
    MsgResult message(const std::string& caption, const std::string& text, MsgIcon icon, MsgButtons buttons) override;
    std::optional<std::string> openFile(FileDialogSpec&) override { return std::nullopt; }
    std::optional<std::string> saveFile(FileDialogSpec&) override { return std::nullopt; }
};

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
