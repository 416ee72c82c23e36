// A setup file's stimulator settings from arbitrary bytes, taken all the way to what the
// stimulator would be told: every pattern checked and described, the valid ones planned,
// the protocol scheduled and stepped to its end. Nothing may crash, overflow or hang, and
// no invalid pattern may reach a plan.
#include "settings/configuration.h"
#include "settings/setup_file.h"
#include "settings/stim_settings.h"
#include "stim/stim_pattern.h"
#include "stim/stim_plan.h"
#include "stim/stim_protocol.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorv;
    static SettingsSession session(Locations::At("/opt/zorvusb", "/nonexistent/user"), SettingsStore::Detached());
    ResetSystemSetup(session.ctx);
    LoadSystemSetupText(session.ctx, std::string_view(reinterpret_cast<const char*>(data), size), true);
    const SystemSetup& s = session.setup;
    const StimOptions o = StimOptionsOf(s);

    auto use = [&](const StimPattern& p) {
        (void)DescribeStimPattern(p, o);
        if (ValidateStimPattern(p, o) != 0) return;
        // A valid pattern's plan never sends a negative gap or a cut count.
        for (const StimStep& step : PatternLoadPlan(p, o, 20000))
            if (step.kind == StimStep::Kind::Write && step.reg == 1 && step.value > 65535) std::abort();
    };
    use(s.stim);
    for (const auto& e : s.patterns) use(e.pattern);
    if (!SinglePulseRefusal(o)) (void)SinglePulsePlan(o, std::int64_t{s.stim_start_delay} * 1000000);

    const ProtocolSchedule schedule = PrepareProtocol(ActiveProtocol(s), s.patterns, o, 16000);
    for (std::size_t k = 1; k <= 5; ++k)
        if (schedule.pattern[k] && ValidateStimPattern(*schedule.pattern[k], o) != 0) std::abort();
    ProtocolRunner runner(schedule);
    for (std::size_t k = 1; k <= 6; ++k) (void)runner.Step(schedule.start[k]);
    if (!runner.Ended()) std::abort();
    return 0;
}
