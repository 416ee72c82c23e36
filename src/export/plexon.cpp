/*
 * Helpers that the raw and dataset ".plx" exporters share. They scale position coordinates, derive
 * header gains, write and name the event channels, build failure and refusal outcomes, and give
 * the status text.
 */
#include "export/plexon.h"

#include <algorithm>
#include <filesystem>

#include "export/plexon_parts.h"
#include "platform/text.h"

namespace zorv {

namespace plx {

// For example, 10 gives 21.845, rounded to 22. A raw value of 15001 gives about 32769.7, which is
// held to 32767.
std::int16_t positionValue(std::uint16_t v) {
    if (v == kMissingPosition) return 0;
    return static_cast<std::int16_t>(std::min<std::int64_t>(roundHalfEvenToInt(v * 2.1845), 32767));
}

// For example, a gain of 250 gives 2. A gain of 50 gives 0, which is raised to 1, and the upper
// bound keeps the result within int.
int headerGain(std::uint32_t gainCh) { return static_cast<int>(std::clamp<std::uint32_t>(gainCh / 100, 1, 0x7FFFFFFF)); }

void writeLineEventHeaders(Writer& w) {
    // The input lines use channels 1 to 16 and the output lines channels 17 to 32.
    for (int i = 1; i <= 16; ++i) w.eventHeader({"INPUT" + std::to_string(i), i});
    for (int i = 1; i <= 16; ++i) w.eventHeader({"OUTPUT" + std::to_string(i), 16 + i});
}

std::string keyChannelName(int code) {
    // For example, code 65 gives "KEYA".
    return code == 32 ? std::string("KEYSPACE") : "KEY" + std::string(1, static_cast<char>(code));
}

ConversionOutcome failedOutcome(std::string message) { return ConversionOutcome::Failed(std::move(message)); }
ConversionOutcome refusedOutcome(std::string message) { return ConversionOutcome::Refused(std::move(message)); }

}  // namespace plx

std::string CreatingText(const std::string& destination) {
    // Only the file name is shown, so "out/run1.plx" gives Creating "run1.plx"...
    return "Creating \"" + std::filesystem::path(destination).filename().string() + "\"...";
}

}  // namespace zorv
