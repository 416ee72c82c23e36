#pragma once
// What the evoked-potential set-up dialog (Teprecmenu) does, without the window: the
// values it shows, the checks OK makes, and what OK stores and saves. Main thread only.

#include "ep/ep_measure.h"
#include "settings/setup_context.h"

#include <optional>
#include <string>

namespace zorv {

struct EpSetupValues {
    // General
    std::string subject, trial, experimenter, comment;
    // Trigger
    bool stimTrigger = false;  // fieldtrig
    int stimLevel = 1;         // scopestimtrig: 0 pulse, 1 train, 2 burst
    int extInput = 1;          // extin_bit, 1..16
    bool risingEdge = true;    // extin_edge
    // Times
    std::string waveformPeriod, preTrig, deadzone;  // ms, ms, us, as typed
    // Default cursors
    bool artefactOffset = true;  // sa_manauto
    std::string artefactTime;
    bool latencySlope = false;   // sl_levlat
    std::string levStart, levEnd, latStart, latEnd;
    bool autoSpike = false;      // sp_manauto
    std::string spikeStart, spikeEnd, respEnd;
    // Tracker
    bool recordTracker = true, showTracker = false, fromZorvTrack = false, recordVideo = false, generateSync = false;
    int colour = 0;  // serialColour: 0 red, 1 green, 2 blue, 3 white
    std::string imageRate;
};

class EpSetupModel {
public:
    explicit EpSetupModel(SetupContext& ctx) : ctx_(ctx) {}
    EpSetupModel(const EpSetupModel&) = delete;
    EpSetupModel& operator=(const EpSetupModel&) = delete;

    EpSetupValues Show() const;
    // OK: the first problem (nothing stored), or nothing when the values were stored and saved.
    std::optional<std::string> Ok(const EpSetupValues& v);

    // The cursor page alone, for a set that is not the live settings' (a playback's own):
    // its values shown from `c`, and read back into `out` with OK's checks for sweeps of
    // periodMs. Nothing is stored or saved.
    static void ShowCursors(const EpCursorSet& c, EpSetupValues& v);
    static std::optional<std::string> ReadCursors(const EpSetupValues& v, double periodMs, EpCursorSet& out);

private:
    SetupContext& ctx_;
};

inline constexpr const char* kEpSetupCaption = "Evoked potential recording setup";

}  // namespace zorv
