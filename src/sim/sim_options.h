#pragma once
// The simulated unit's options as programs take them from their command line:
// variant (full, reduced, reduced48), referencing (free, limited), seed, and the tracker
// board (tracker: 1.5 .. 3.2, unknown, garbage, none; camera: 625 or 525).

#include "sim/sim_unit.h"

#include <optional>
#include <string>

namespace zorv::sim {

// Applies one option; the message for the user when the value is not one of the choices.
std::optional<std::string> ApplySimOption(SimConfig& config, const std::string& name, const std::string& value);

}  // namespace zorv::sim
