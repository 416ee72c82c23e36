#pragma once
// What the raw and the dataset exporters share. Pure; any thread.

#include <array>
#include <cstdint>
#include <string>

#include "export/plx_writer.h"
#include "units/conversion.h"

namespace zorv::plx {

inline constexpr std::array<const char*, 8> kPositionNames = {"RedX",  "RedY",  "GreenX", "GreenY",
                                                              "BlueX", "BlueY", "WhiteX", "WhiteY"};

// A coordinate as the position channels carry it: missing (1023) is 0, anything else
// scaled by 2.1845, rounded half to even and kept within 16 bits.
std::int16_t positionValue(std::uint16_t v);

// A channel's gain in the headers: gain_ch div 100, at least 1 so no reader divides by 0.
int headerGain(std::uint32_t gainCh);

// INPUT1..16 on channels 1..16 and OUTPUT1..16 on 17..32.
void writeLineEventHeaders(Writer& w);
// "KEYSPACE" for code 32, else "KEY" and the character.
std::string keyChannelName(int code);

ConversionOutcome failedOutcome(std::string message);
ConversionOutcome refusedOutcome(std::string message);

}  // namespace zorv::plx
