#pragma once
// What a block consumer sees of the listener, for consumers tried on hand-made blocks:
// posts are kept, an end is counted, and the backlog is whatever the test says.

#include "acquisition/stream_listener.h"
#include "support/collecting_sink.h"

namespace zorv::test {

struct FakeAcquisitionContext final : AcquisitionContext {
    ListenerConfig cfg;
    AcquisitionStatus st;
    CollectingSink posts;
    int ends = 0;
    std::uint64_t backlog = 0, ring = 1000000;
    std::uint64_t counted = 0;  // packets counted so far, this block included
    const ListenerConfig& config() const override { return cfg; }
    AcquisitionStatus& status() override { return st; }
    MessageSink& sink() override { return posts; }
    void EndTrial(const std::string&) override { ++ends; }
    bool Ending() const override { return ends > 0; }
    std::uint64_t PacketsCounted() const override { return counted; }
    void StartCounting() override {}
    bool Counting() const override { return true; }
    std::uint64_t BacklogBytes() const override { return backlog; }
    std::uint64_t RingBytes() const override { return ring; }
};

}  // namespace zorv::test
