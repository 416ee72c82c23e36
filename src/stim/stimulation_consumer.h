#pragma once
// The stimulator's duties in one recording, on the acquisition thread: the protocol's
// phase changes at their packet counts, the stimulation gate around a pattern the user
// left running, and the end. Each is posted to the stimulator controller's worker; the
// acquisition thread never waits for the stimulator.
//
// The end is certain: OnEnd posts it, and a consumer destroyed without its OnEnd (a thread
// that failed before its last block) posts it from the destructor, so a protocol never
// keeps stimulating after its recording.

#include "acquisition/block_consumer.h"
#include "stim/stim_controller.h"
#include "stim/stim_protocol.h"

#include <atomic>
#include <optional>

namespace zorv {

class StimulationConsumer final : public BlockConsumer {
public:
    // schedule: the protocol prepared for this recording, or none; patternRunning: the user
    // started a pattern before the recording, so its pulses are marked while it lasts.
    StimulationConsumer(StimulatorController& controller, std::optional<ProtocolSchedule> schedule,
                        const StimOptions& options, bool patternRunning);
    ~StimulationConsumer() override;
    StimulationConsumer(const StimulationConsumer&) = delete;
    StimulationConsumer& operator=(const StimulationConsumer&) = delete;

    bool OnStart(AcquisitionContext& ctx) override;
    void OnBlock(const std::uint8_t* block, std::uint32_t packets, AcquisitionContext& ctx) override;
    void OnEnd(AcquisitionContext& ctx) override;

    // The protocol's phase in force (0 before the first block, 6 after its end).
    int Phase() const { return runner_ ? runner_->Phase() : 0; }

private:
    void finish();

    StimulatorController& controller_;
    std::optional<ProtocolRunner> runner_;
    StimOptions options_;
    bool gated_;  // the gate was opened for a pattern the user started
    std::atomic<bool> finished_{false};
};

}  // namespace zorv
