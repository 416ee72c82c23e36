#include "stim/stimulation_consumer.h"

namespace zorv {

StimulationConsumer::StimulationConsumer(StimulatorController& controller, std::optional<ProtocolSchedule> schedule,
                                         const StimOptions& options, bool patternRunning)
    : controller_(controller), options_(options), gated_(patternRunning && !schedule) {
    if (schedule) runner_.emplace(*schedule);
}

StimulationConsumer::~StimulationConsumer() { finish(); }

bool StimulationConsumer::OnStart(AcquisitionContext&) {
    if (gated_) controller_.PostGate(true);
    return true;
}

void StimulationConsumer::OnBlock(const std::uint8_t*, std::uint32_t packets, AcquisitionContext& ctx) {
    if (!runner_ || runner_->Ended()) return;
    // Phases begin at the first packet of their count: the count before this block decides.
    const std::uint64_t counted = ctx.PacketsCounted();
    const auto before = static_cast<std::int64_t>(counted >= packets ? counted - packets : 0);
    const ProtocolAction a = runner_->Step(before);
    if (a.kind == ProtocolAction::Kind::Run) controller_.PostPhase(a.pattern, options_);
    else if (a.kind == ProtocolAction::Kind::Stop) controller_.PostPhase(std::nullopt, options_);
}

void StimulationConsumer::OnEnd(AcquisitionContext&) { finish(); }

void StimulationConsumer::finish() {
    if (finished_.exchange(true)) return;
    // A protocol stops with its recording; a pattern the user started runs on, unmarked.
    if (runner_) controller_.PostEnd(true);
    else if (gated_) controller_.PostEnd(false);
}

}  // namespace zorv
