// zorv stim describe / check: a setup's stimulation patterns in the words users confirm
// before a pattern runs, and the rules the stimulator is held to over its patterns and
// protocols.
#include "app/commands.h"
#include "platform/text.h"
#include "settings/configuration.h"
#include "settings/setup_file.h"
#include "settings/stim_settings.h"
#include "stim/stim_library.h"
#include "stim/stim_pattern.h"
#include "stim/stim_protocol.h"

#include <algorithm>
#include <cstdio>

namespace zorv::cli {

namespace {

constexpr const char* kStimUsage = "usage: zorv stim describe|check [--setup FILE]";
// Neither has a name of its own in the setup.
constexpr const char* kActivePatternName = "Active pattern";
constexpr const char* kActiveProtocolName = "Active protocol";

// One line per entry: NAME, a TAB, the text. The setup's text is 8-bit; terminals read UTF-8.
void printEntry(const std::string& name, const std::string& text) {
    std::string n = oneLine(name);
    std::replace(n.begin(), n.end(), '\t', ' ');
    std::printf("%s\t%s\n", windows1252ToUtf8(n).c_str(), windows1252ToUtf8(oneLine(text)).c_str());
}

int describe(const SystemSetup& s) {
    const StimOptions options = StimOptionsOf(s);
    printEntry(kActivePatternName, DescribeStimPattern(s.stim, options));
    for (const LibraryPattern& e : s.patterns) printEntry(e.name, DescribeStimPattern(e.pattern, options));
    return kOk;
}

int check(const SystemSetup& s) {
    const StimOptions options = StimOptionsOf(s);
    int refusals = 0;
    auto refuse = [&refusals](const std::string& name, const std::string& reason) {
        printEntry(name, reason);
        ++refusals;
    };
    auto checkPattern = [&](const std::string& name, const StimPattern& p) {
        if (const int code = ValidateStimPattern(p, options); code != 0) refuse(name, StimPatternReason(code));
    };

    checkPattern(kActivePatternName, s.stim);
    for (std::size_t i = 0; i < s.patterns.size(); ++i) {
        const LibraryPattern& e = s.patterns[i];
        checkPattern(e.name, e.pattern);
        // Protocols find patterns by name: these two can never run in one.
        if (e.name == kPauseName) refuse(e.name, "named as the pause (protocols pause instead of running it)");
        else if (FindLibraryPattern(s.patterns, e.name) != static_cast<int>(i + 1))
            refuse(e.name, "named as an earlier pattern (protocols run that one)");
    }
    for (const StimProtocol& p : s.protocols)
        for (const std::string& problem : ProtocolPhaseProblems(p, s.patterns, options)) refuse(p.name, problem);
    for (const std::string& problem : ProtocolPhaseProblems(ActiveProtocol(s), s.patterns, options))
        refuse(kActiveProtocolName, problem);

    if (refusals == 0) return kOk;
    std::fflush(stdout);  // the count comes after the lines it counts
    return fail(std::to_string(refusals) + (refusals == 1 ? " problem" : " problems") + " in the stimulation settings");
}

}  // namespace

int cmdStim(Args args) {
    if (args.empty()) return usage(kStimUsage);
    const std::string sub = args[0];
    args.erase(args.begin());
    const auto file = takeOption(args, "--setup");
    if ((sub != "describe" && sub != "check") || !args.empty()) return usage(kStimUsage);

    auto session = OfflineSetup();
    if (file && !LoadSystemSetup(session->ctx, *file, false)) return fail("Couldn't open setup file \"" + *file + "\".");
    return sub == "describe" ? describe(session->setup) : check(session->setup);
}

}  // namespace zorv::cli
