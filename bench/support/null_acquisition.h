#pragma once
// A listener for consumers tried on hand-made blocks in a benchmark: it takes every post
// and end and says the trial counts, so only the consumer's own work is timed.

#include "acquisition/stream_listener.h"

namespace zorv::bench {

struct NullSink final : MessageSink {
    void Post(int, const std::string&) override {}
};

struct NullAcquisitionContext final : AcquisitionContext {
    ListenerConfig cfg;
    AcquisitionStatus st;
    NullSink sink_;
    const ListenerConfig& config() const override { return cfg; }
    AcquisitionStatus& status() override { return st; }
    MessageSink& sink() override { return sink_; }
    void EndTrial(const std::string&) override {}
    bool Ending() const override { return false; }
    std::uint64_t PacketsCounted() const override { return 0; }
    void StartCounting() override {}
    bool Counting() const override { return true; }
};

}  // namespace zorv::bench
