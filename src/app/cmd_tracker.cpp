// zorv tracker identify: the simulated unit brought up through the program's own path,
// and the tracker board it found, as the set-up dialog shows it.
#include "app/commands.h"
#include "app/sim_session.h"
#include "sim/sim_options.h"
#include "tracker/tracker_board.h"

#include <cstdio>
#include <stdexcept>

namespace zorv::cli {

namespace {
constexpr const char* kTrackerUsage =
    "usage: zorv tracker identify [--variant 1.5|1.0|2.0|2.1|3.0|3.1|3.2|unknown|garbage|none] [--camera 625|525]";
}  // namespace

int cmdTracker(Args args) {
    if (args.empty() || args[0] != "identify") return usage(kTrackerUsage);
    args.erase(args.begin());
    sim::SimConfig config;
    config.clock = sim::ClockMode::Fast;
    for (const auto& [option, name] : {std::pair{"--variant", "tracker"}, std::pair{"--camera", "camera"}}) {
        if (auto v = takeOption(args, option))
            if (auto why = sim::ApplySimOption(config, name, *v)) return usage(*why);
    }
    if (!args.empty()) return usage(kTrackerUsage);
    SimSession session(std::nullopt, config);
    session.BringUp();
    const TrackerBoardInfo& info = session.unit().Tracker();
    for (const std::string& line : TrackerBoardLines(info)) std::printf("%s\n", line.c_str());
    if (!info.identity.answered) {
        std::fflush(stdout);
        return fail("no tracker board answered");
    }
    return kOk;
}

}  // namespace zorv::cli
