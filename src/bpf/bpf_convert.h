#pragma once
// A stored raw recording (S.bin with S.set) to a BPF file, through the same per-packet
// work as the live recorder. The recording's own setup file gives the file's settings;
// the detector's threshold and slope are the current ones. Keys marked in the packets
// become 'K' records where they lie. No prompt: the outcome carries the message.
//
// Threads: any (the request carries a copy of the settings).

#include "units/conversion.h"

#include <string>

namespace zorv {

inline constexpr const char* kBpfRateRefusal = "Raw data not recorded at 48 ks/s, so can't be converted to BPF format.";
inline constexpr const char* kBpfChannelModeRefusal =
    "Raw data recorded in 128-channel mode, so can't be converted to BPF format.";

// The status text while a ".bpf" file is made: Creating "NAME.bpf"...
std::string CreatingBpfText(const std::string& destination);

ConversionOutcome ConvertRawToBpf(const ConversionRequest& request, const ConversionProgress& progress = {});

// A BPF trial (S.bpf) saved under the destination's name with the extension ".bpf".
ConversionOutcome CopyBpfTrial(const ConversionRequest& request, const ConversionProgress& progress = {});

}  // namespace zorv
