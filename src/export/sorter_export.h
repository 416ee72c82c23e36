#pragma once
// A raw recording made ready for spike sorting: the chosen tetrodes' channels as one flat
// binary of 16-bit samples, frame by frame; the tetrodes as a probeinterface probe (one
// shank each); and the parameters a reader of a binary recording needs. Streams: a few
// blocks of packets are held at a time, however long the recording. Nothing here prompts;
// the outcome carries the text to show. May run on a worker thread (the request holds a
// copy of the settings).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "packets/raw_packet.h"
#include "settings/system_setup.h"
#include "units/conversion.h"

namespace zorv {

inline constexpr int kSortingTetrodes = 16;
inline constexpr const char* kSortingTracesFile = "traces.dat";
inline constexpr const char* kSortingProbeFile = "probe.json";
inline constexpr const char* kSortingParamsFile = "params.json";

inline constexpr const char* kSortingChannelModeRefusal =
    "Raw data recorded in 128-channel mode, so can't be exported for spike sorting.";
inline constexpr const char* kSortingRateRefusal =
    "Raw data not recorded at 48 ks/s, so can't be filtered as the dataset conversion does.";

// A tetrode list as a user types it: numbers 1..16 and ascending ranges "a-b", separated
// by commas, blanks around them allowed ("1,2,5-8"). The tetrodes in ascending order, or
// the reason the list is refused (empty, not a number, out of range, a range that runs
// backwards, a tetrode named twice).
struct TetrodeList {
    std::vector<int> tetrodes;
    std::string error;
    bool ok() const { return error.empty(); }
};
TetrodeList ParseTetrodeList(std::string_view text);

// One column of the traces file.
struct SortingChannel {
    int tetrode = 1;       // 1..16
    int channel = 0;       // the unit's channel, 0..63
    double gainToUv = 0;   // microvolts at the amplifier input per unit of the file
};

// The columns of the tetrodes (ascending) in file order, four per tetrode. `source`: the
// recording's own settings (gains and the unit's filter of each channel); `filtered`: the
// samples went through the conversion's highpass and its scaling.
std::vector<SortingChannel> SortingChannels(const std::vector<int>& tetrodes, const SystemSetup& source,
                                            bool filtered);
// The probe.json and params.json texts for those columns.
std::string SortingProbeJson(const std::vector<SortingChannel>& columns);
std::string SortingParamsJson(const std::vector<SortingChannel>& columns, int sampleRate, bool filtered);

struct SortingExportRequest {
    std::string sourceBase;    // the recording: sourceBase.bin with sourceBase.set
    std::string outDir;        // created when missing; the three files in it are replaced
    std::vector<int> tetrodes; // ascending; empty: those the recording collects, else all 16
    bool filtered = false;
    // The settings in force: the highpass is their default design, as the dataset
    // conversion takes it.
    SystemSetup current;
    ChannelPositionTable positions;
};

struct SortingExportOutcome {
    enum class Status { Done, Refused, Failed };
    Status status = Status::Done;
    std::string message;  // the text to show when not Done
    std::vector<int> tetrodes;
    std::size_t channels = 0;
    std::uint64_t frames = 0;
    int sampleRate = 0;
    bool ok() const { return status == Status::Done; }
};

SortingExportOutcome ExportForSorting(const SortingExportRequest& request, const ConversionProgress& progress = {});

}  // namespace zorv
