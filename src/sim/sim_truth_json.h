#pragma once
// The simulated unit's ground truth as JSON (schema: docs/sim-truth.md).

#include "sim/sim_stream.h"

#include <cstdint>
#include <string>

namespace zorv::sim {

struct TruthStream {
    int channels = 64;
    int packetsPerSecond = 16000;
    int sampleRate = 48000;  // samples per second of one channel
    std::uint64_t seed = 1;
    std::uint64_t packets = 0;  // packets kept; events in later packets are left out
};

// protocolErrors: the host's protocol slips the unit saw (empty when it made none).
std::string TruthJson(const Truth& truth, const TruthStream& stream, const std::vector<std::string>& protocolErrors = {});

}  // namespace zorv::sim
