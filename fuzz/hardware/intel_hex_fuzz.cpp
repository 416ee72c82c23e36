/*
 * Parses arbitrary text as Intel HEX: an accepted image must have non-empty segments within the
 * limits, none straddling 0x2000, summing to byteCount, and a refusal must leave a status message.
 */
#include "hardware/intel_hex.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zorv::FirmwareImage image;
    std::string status;
    if (zorv::ParseIntelHex(std::string_view(reinterpret_cast<const char*>(data), size), image, status)) {
        std::size_t total = 0;
        for (const auto& s : image.segments) {
            // Segments stay inside memory, within the size limit and on one side of 0x2000.
            if (s.length == 0 || s.length > zorv::FirmwareImage::kMaxSegmentBytes) std::abort();
            // Widened to size_t so address plus length cannot wrap before the comparison.
            if (std::size_t{s.address} + s.length > zorv::FirmwareImage::kMemoryBytes) std::abort();
            if (s.address < 0x2000 && s.address + s.length > 0x2000) std::abort();
            total += s.length;
        }
        if (total != image.byteCount || total == 0) std::abort();
    } else if (status.empty()) {
        std::abort();
    }
    return 0;
}
