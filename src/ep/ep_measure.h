#pragma once
// The measurement of one evoked-potential sweep against its cursors, the parameter record
// it fills, and the scale that turns sweep bytes into millivolts. Pure functions: any thread.
//
// A sweep is one channel's samples as unsigned bytes in offset binary (128 = 0 V), 48 per
// ms. A byte step is FS / 128 microvolts, FS being the channel's full-scale input.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace zorv {

struct SystemSetup;

inline constexpr int kEpSamplesPerMs = 48;
// The capture buffer: no sweep is longer than this many samples.
inline constexpr int kEpMaxSamples = 3071;
inline constexpr int kEpParamColumns = 18;

// Columns of a parameter record, in file order.
enum EpColumn : int {
    kColSlope, kColEpLat, kColSpike, kColSpLat, kColMax, kColMin, kColMaxMin, kColSpArea,
    kColStimArtf, kColSlopeLev, kColSlopeLat, kColSlopeEnd, kColSpStart, kColSpEnd, kColRespEnd,
    kColTime, kColXPos, kColYPos,
};
const std::array<const char*, kEpParamColumns>& EpColumnNames();

using EpRecord = std::array<double, kEpParamColumns>;

// Samples of one sweep for a waveform period in ms: every file and buffer uses this one
// length (the capture buffer's limit applies to files as well).
int EpSweepSamples(int waveformPeriodMs);

// The full-scale input in microvolts for the converter's full scale in mV and the channel's gain.
double EpFullScaleUv(int adcFullscaleMv, int gain, bool reducedVariant);

// The saved cursor set (the setup's keys) and the working copy edited in the window.
struct EpCursorSet {
    bool artefactFixed = true;   // sa_manauto: 1 fixed offset (sa_time), 0 at the pre-trigger time
    double artefactMs = 1.0;     // sa_time
    bool latencySlope = false;   // sl_levlat
    double levelMv = 0.0, levelEndMs = 0.5;      // sl_levstart, sl_levend
    double latStartMs = 2.0, latEndMs = 2.5;     // sl_latstart, sl_latend
    bool autoSpike = false;                      // sp_manauto
    double spikeStartMs = 3.0, spikeEndMs = 10.0;  // sp_startt, sp_endt
    double responseEndMs = 32.0;                 // resp_endt

    static EpCursorSet FromSetup(const SystemSetup& setup);
    void StoreIn(SystemSetup& setup) const;
    bool operator==(const EpCursorSet&) const = default;
};

// Writes the cursor columns (Stim Artf .. Resp End) of a record; pretrigMs is the artefact
// time when the artefact is taken at the pre-trigger time.
void LoadCursors(const EpCursorSet& cursors, double pretrigMs, EpRecord& record);
// The cursor set a recorded sweep was measured with, read back from its record: loading it
// gives the record's cursor columns again. A record carries one slope mode's cursors and
// not how its artefact or spike cursors were chosen: those come from `base` while they
// still give the same columns.
EpCursorSet CursorsOfRecord(const EpRecord& record, double pretrigMs, const EpCursorSet& base);

// What the measurement found besides the record, for drawing the parameter lines.
struct EpMeasureLines {
    bool slope = false;
    int slopeFrom = 0, slopeTo = 0;       // samples
    double slopeA = 0, slopeB = 0;        // byte value = a + b * sample
    bool spike = false;
    int p1 = 0, p2 = 0, minimum = 0;      // samples of the two maxima and the spike's minimum
    double y1 = 0, y2 = 0;                // their bytes
};

// Fills the measured columns (Slope .. Sp Area) of `record` from the sweep and the cursor
// columns already in it. fullScaleUv: FS; deadzoneUs: what the searches skip after the
// artefact. Reads only the sweep's own samples, whatever the cursors say.
EpMeasureLines MeasureSweep(std::span<const std::uint8_t> sweep, EpRecord& record, double fullScaleUv,
                            int deadzoneUs);

}  // namespace zorv
