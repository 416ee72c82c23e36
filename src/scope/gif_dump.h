#pragma once
// Screen dumps as 16-colour GIF87a images: the picture's palette indices, printed either
// as the screen shows them (black background) or for paper (white background, so white
// traces print black). Written whole to a temporary file and renamed, so a dump is either
// complete or absent. Any thread.

#include "platform/prompt.h"
#include "scope/scope_surface.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorv {

// The GIF's colour table for the palette indices.
std::vector<std::uint8_t> DumpColourTable(bool whiteBackground);

// The image file's bytes, or the reason it could not be made.
struct GifBytes {
    std::string bytes;
    std::string error;
};
GifBytes EncodeGifDump(const std::vector<std::uint8_t>& indices, int width, int height, bool whiteBackground);

// Writes the dump to path; the reason on failure.
std::optional<std::string> WriteGifDump(const std::string& path, const std::vector<std::uint8_t>& indices, int width,
                                        int height, bool whiteBackground);

// The screen dump command: the picture goes to the temporary dump file first, then is
// copied under the name the user gives; a failure is shown. Main thread.
void SaveScreenDump(const ScopeSurface& picture, bool whiteBackground, const std::string& temporaryPath, Prompt& prompt);

}  // namespace zorv
