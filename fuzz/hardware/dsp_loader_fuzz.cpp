/*
 * Splits a DSP loader file, with a kernel-sized prefix added, and checks that a successful split
 * covers it in order with no gap, no empty piece and none over kDspPieceBytes; the bare input is
 * then split unchecked.
 */
#include "hardware/dsp_loader.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Small inputs reach the block grammar sooner with a kernel in front.
    std::string file(zorv::kDspKernelBytes, 'k');
    file.append(reinterpret_cast<const char*>(data), size);
    std::vector<zorv::LoaderPiece> pieces;
    if (zorv::SplitDspLoader(file, pieces)) {
        std::size_t at = 0;
        for (const auto& p : pieces) {
            if (p.offset != at || p.length == 0 || p.length > zorv::kDspPieceBytes) std::abort();
            at += p.length;
        }
        if (at != file.size()) std::abort();
    }
    pieces.clear();
    zorv::SplitDspLoader(std::string_view(reinterpret_cast<const char*>(data), size), pieces);
    return 0;
}
