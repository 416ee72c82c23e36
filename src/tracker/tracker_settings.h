#pragma once
// The tracker board's settings and colour map as SystemSetup holds them, sent to an
// identified board. Main thread.

#include "tracker/tracker_board.h"
#include "tracker/tracker_port.h"
#include "settings/system_setup.h"

#include <cstdint>
#include <vector>

namespace zorv {

// The colour map bytes for the setup's algorithm (17, 24 or 6), unused entries marked 32.
std::vector<std::uint8_t> ColourMapBytes(const SystemSetup& s);

// Window, image controls, gamma, spot separation and mode, colour bar off, and on older
// boards the video decoder set-up.
TrackerBytes TrackerSettingsBytes(const SystemSetup& s, const TrackerBoardInfo& board);

void SendTrackerSettings(UnitRegisters& unit, Sleeper& sleeper, const SystemSetup& s, const TrackerBoardInfo& board);
void SendColourMap(UnitRegisters& unit, Sleeper& sleeper, const SystemSetup& s, const TrackerBoardInfo& board);
// The same through the port, to the board it identified; nothing when none answered.
void SendTrackerSettings(TrackerPort& port, const SystemSetup& s);
void SendColourMap(TrackerPort& port, const SystemSetup& s);

}  // namespace zorv
