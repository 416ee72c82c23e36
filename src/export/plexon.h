#pragma once
// Export of raw recordings and datasets to ".plx" files. Both exporters stream: one chunk
// of packets or one block of records is held at a time, besides one block buffer per
// continuous channel. Nothing here prompts; the outcome carries the text to show. Every
// function may run on a worker thread (the request holds a copy of the settings).

#include <string>

#include "units/conversion.h"

namespace zorv {

inline constexpr const char* kPlexonChannelModeRefusal =
    "Raw data recorded in 128-channel mode, so can't be converted to Plexon format.";

// The status text while a ".plx" file is made: Creating "NAME.plx"...
std::string CreatingText(const std::string& destination);

// Raw recording rq.sourceBase (.bin with .set) to rq.destination. Which channels, events
// and positions are exported follows the current settings in rq.current; gains, names,
// the tracking window and the trial start come from the recording's own ".set".
ConversionOutcome ConvertRawToPlx(const ConversionRequest& rq, const ConversionProgress& progress = {});

// Dataset rq.sourceBase (.set with its data files) to rq.destination. Data files that are
// missing or unreadable contribute no data; their channels keep their headers.
ConversionOutcome ConvertDatasetToPlx(const ConversionRequest& rq, const ConversionProgress& progress = {});

}  // namespace zorv
