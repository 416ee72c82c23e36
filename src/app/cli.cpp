/*
 * Implements the shared command-line helpers. takeOption and takeFlag remove what they match from
 * args, so callers take every option first and then check that only the positional arguments are
 * left. Errors become one stderr line plus an exit code. The destination checks refuse bad names,
 * an existing trial without --force, and outputs that are not regular files. Setups are opened
 * either from the user's settings or detached from them, and the progress bar redraws a single
 * line on a terminal only.
 */
#include "app/cli.h"

#include "convert/converter_table.h"

#include <filesystem>

#include "platform/text.h"
#include "settings/configuration.h"
#include "settings/setup_file.h"
#include "units/conversion.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace zorv::cli {

// Both "--name VALUE" and "--name=VALUE" are accepted. Only the first match is removed, so a
// repeated option leaves its later copy in args, where the caller's count check then sees extra
// arguments.
std::optional<std::string> takeOption(Args& args, const std::string& name) {
    for (auto it = args.begin(); it != args.end(); ++it) {
        if (*it == name) {
            if (it + 1 == args.end()) throw UsageError{name + " needs a value"};
            std::string value = *(it + 1);
            // The return right after erase is required, because the iterator is invalid once the
            // two elements are gone.
            args.erase(it, it + 2);
            return value;
        }
        // rfind at position 0 is a prefix test: "--setup=a.set" yields "a.set", "--setup=" yields
        // an empty value, and "--setupx" does not match.
        if (it->rfind(name + "=", 0) == 0) {
            std::string value = it->substr(name.size() + 1);
            args.erase(it);
            return value;
        }
    }
    return std::nullopt;
}

// Only an exact match counts, so "--force=1" is not taken and stays in args.
bool takeFlag(Args& args, const std::string& name) {
    auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end()) return false;
    args.erase(it);
    return true;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "zorv: %s\n", message.c_str());
    return kFailed;
}

// filename() of "out/" is empty, so a trailing slash is refused here along with "", "." and "..".
void RequireFileName(const std::string& dest, const std::string& what) {
    const std::filesystem::path p(dest);
    const std::string name = p.filename().string();
    if (dest.empty() || name.empty() || name == "." || name == "..")
        throw UsageError{what + " needs a file name, not \"" + dest + "\""};
}

// With force, a failed removal stops the command with its error text before anything is written to
// the base.
int ClaimTrialBase(const std::string& base, bool force) {
    const auto old = TrialFiles(base);
    if (old.empty()) return kOk;
    if (!force)
        return fail("\"" + base + "\" already holds a trial (" + old.front().filename().string() +
                    "); give --force to replace it");
    if (auto r = RemoveTrialFiles(base); !r) return fail(r.error);
    return kOk;
}

// The extension test ignores case: "rec.BIN" gives its base, while any other extension, such as
// ".plx", is returned unchanged.
std::string RecordingBase(const std::string& name) {
    const std::string ext = std::filesystem::path(name).extension().string();
    if (equalsNoCase(ext, ".bin") || equalsNoCase(ext, ".set")) return BaseOf(name);
    return name;
}

// symlink_status does not follow links, so a link to a regular file is itself refused. A status
// error or a missing path both mean the output may be written.
std::optional<std::string> OutputRefusal(const std::string& path) {
    std::error_code ec;
    const auto st = std::filesystem::symlink_status(path, ec);
    if (ec || st.type() == std::filesystem::file_type::not_found) return std::nullopt;
    if (st.type() == std::filesystem::file_type::regular) return std::nullopt;
    return "\"" + path + "\" is not a regular file; it is left as it is.";
}

int usage(const std::string& message) {
    std::fprintf(stderr, "zorv: %s\nTry 'zorv --help'.\n", message.c_str());
    return kUsage;
}

std::unique_ptr<SettingsSession> OpenCurrentSetup(Args& args) {
    auto file = takeOption(args, "--setup");
    auto session = std::make_unique<SettingsSession>(Locations::Discover(), SettingsStore());
    session->StartUp();
    if (file) {
        ResetSystemSetup(session->ctx);
        if (!LoadSystemSetup(session->ctx, *file, false)) throw std::runtime_error("Couldn't open setup file \"" + *file + "\".");
    }
    return session;
}

std::unique_ptr<SettingsSession> OfflineSetup() {
    auto s = std::make_unique<SettingsSession>(Locations::At(ExecutableFolder(), DocumentsFolder() / "Quarn"),
                                               SettingsStore::Detached());
    s->setup.ChannelCount = 64;
    ResetSystemSetup(s->ctx);
    return s;
}

// Each CRLF becomes a space so the question stays on one line. Ok is answered Ok, YesNo is
// answered No, and every other button set is answered Cancel.
MsgResult StderrPrompt::message(const std::string& caption, const std::string& text, MsgIcon, MsgButtons buttons) {
    std::string oneLine = text;
    for (auto pos = oneLine.find("\r\n"); pos != std::string::npos; pos = oneLine.find("\r\n")) oneLine.replace(pos, 2, " ");
    std::fprintf(stderr, "zorv: %s: %s\n", caption.c_str(), oneLine.c_str());
    switch (buttons) {
    case MsgButtons::Ok: return MsgResult::Ok;
    case MsgButtons::YesNo: return MsgResult::No;
    default: return MsgResult::Cancel;
    }
}

// Whether stderr is a terminal is decided once, here; when it is not, update draws nothing.
ProgressBar::ProgressBar(std::string label) : label_(std::move(label)), tty_(::isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() { finish(); }

// At 37 percent the bar holds 37*40/100 = 14 '#' and 26 spaces. The leading carriage return
// redraws in place, and an unchanged percent is skipped.
void ProgressBar::update(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (!tty_ || percent == last_) return;
    last_ = percent;
    const int width = 40;
    const int filled = percent * width / 100;
    std::fprintf(stderr, "\r%s [%s%s] %3d%%", label_.c_str(), std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(width - filled), ' ').c_str(), percent);
    std::fflush(stderr);
}

// done_ lets an explicit finish and the destructor run together while printing one newline at
// most, and only if a bar was drawn.
void ProgressBar::finish() {
    if (done_) return;
    done_ = true;
    if (tty_ && last_ >= 0) std::fprintf(stderr, "\n");
}

}  // namespace zorv::cli
