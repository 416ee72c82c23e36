// zorv setup: write, normalise and query setup files without touching the user's settings.
#include "app/commands.h"
#include "platform/file_ops.h"
#include "settings/configuration.h"
#include "settings/setup_file.h"

#include <cstdio>

namespace zorv::cli {

namespace {

// Checks the output path with OutputRefusal before anything is written, then writes the formatted
// setup through AtomicWriteFile. Either failure comes back as fail() with its reason; success
// returns kOk.
int writeSetup(SettingsSession& s, const std::string& out) {
    if (auto why = OutputRefusal(out)) return fail(*why);
    if (auto r = AtomicWriteFile(out, FormatSystemSetup(s.setup, false, s.ctx.swVersion)); !r)
        return fail(r.error);
    return kOk;
}

}  // namespace

// The first argument names the subcommand and is taken out of args, so each branch checks only its
// own operands.
int cmdSetup(Args args) {
    if (args.empty()) return usage("setup needs a subcommand: defaults, normalize or get");
    const std::string sub = args[0];
    args.erase(args.begin());
    if (sub == "defaults") {
        if (args.size() != 1) return usage("usage: zorv setup defaults OUT.set");
        RequireFileName(args[0], "OUT.set");
        // Nothing is loaded into this session, so the file written is the setup exactly as
        // OfflineSetup starts it.
        auto s = OfflineSetup();
        return writeSetup(*s, args[0]);
    }
    if (sub == "normalize") {
        if (args.size() != 2) return usage("usage: zorv setup normalize IN.set OUT.set");
        RequireFileName(args[1], "OUT.set");
        std::string text;
        // The read is capped at kMaxSetupFileBytes, and the reason for a failure is passed on to
        // the user.
        if (auto r = ReadSmallFileWhy(args[0], kMaxSetupFileBytes, text); !r) return fail("Couldn't open setup file: " + r.error);
        auto s = OfflineSetup();
        std::vector<std::string> ignored;
        // Lines the loader does not take are collected in ignored instead of being dropped.
        LoadSystemSetupText(s->ctx, text, false, nullptr, &ignored);
        // The desktop program drops such keys in silence; here the user asked to see the file.
        for (const auto& line : ignored) std::fprintf(stderr, "zorv: ignored: %s\n", line.c_str());
        return writeSetup(*s, args[1]);
    }
    if (sub == "get") {
        if (args.size() != 2) return usage("usage: zorv setup get FILE KEY");
        std::string text;
        if (auto r = ReadSmallFileWhy(args[0], kMaxSetupFileBytes, text); !r) return fail("Couldn't open setup file: " + r.error);
        // Only the file's text is searched for the key; no session is built, and the value is
        // printed on a line of its own.
        std::printf("%s\n", ReadSetupValue(text, args[1]).c_str());
        return kOk;
    }
    return usage("unknown setup subcommand '" + sub + "'");
}

}  // namespace zorv::cli
