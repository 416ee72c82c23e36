#pragma once
// Positions from the companion tracking program's video: the ".pos" records of a dataset
// re-timed to the video frames marked by the 'V' events of its ".inp" file, or (when the
// recording took its positions from the companion) rebuilt from the companion's text
// file. Any thread; touches only the files it is given.

#include <string>
#include <string_view>

#include "platform/file_ops.h"
#include "units/conversion.h"

namespace zorv {

// The companion's position text: frame size, mode ("1", "2", "4"), active spots and the
// offset of the first frame line.
struct VideoTextHeader {
    int width = 0, height = 0;
    char mode = '4';
    std::string active = "1000";
    std::size_t firstFrame = 0;
};
// Nothing when one of the expected header lines is missing.
std::optional<VideoTextHeader> ParseVideoTextHeader(std::string_view text);

// Rebuilds or re-times D.pos from S.txt and D.inp. Returns false, leaving D.pos as it
// was, when a file it needs is missing or unreadable or there is no video frame mark;
// `why` then says which.
bool ImportVideoPositions(const std::string& sourceBase, const std::string& datasetBase, const ConversionSetup& setup,
                          std::string* why = nullptr);
// The same after a unit recording with video: the settings come from the dataset's own
// ".set" over the current ones.
bool ImportVideoPositions(const std::string& sourceBase, const std::string& datasetBase, const SystemSetup& current,
                          const std::string& swVersion, std::string* why = nullptr);

}  // namespace zorv
