/*
 * Checks a DSP loader file and sends it to one DSP. SplitDspLoader walks the file from the end of
 * the boot kernel, header by header, turning each header and its payload into ranges of the file,
 * and refuses the file as soon as a header or payload would run past its end. DownloadDspProgram
 * reads the file into memory and splits it, and only then selects the target, sends every range in
 * order and releases the target, all under one transaction.
 */
#include "hardware/dsp_loader.h"

#include "hardware/unit_requests.h"
#include "hardware/usb_component.h"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace zorv {

std::uint64_t DspPayloadBytes(std::uint8_t tag, std::uint32_t count) {
    const std::uint64_t n = count;
    // The payload is 2 bytes per count, rounded up to a multiple of 4: count 3 gives 6 bytes,
    // rounded to 8, and tag 5 takes three times that, 24.
    const std::uint64_t words = (2 * n + 3) / 4 * 4;
    switch (tag) {
    case 3: return words;
    case 4: return 4 * n;
    case 5: return 3 * words;
    case 6: return 8 * n;
    // Tag 0 and any tag not listed carry no payload, so the next header follows directly.
    default: return 0;
    }
}

bool SplitDspLoader(std::string_view file, std::vector<LoaderPiece>& pieces) {
    pieces.clear();
    if (file.size() < kDspKernelBytes || file.size() > kDspMaxFileBytes) return false;
    auto addPieces = [&pieces](std::size_t offset, std::size_t length) {
        while (length > 0) {
            std::size_t take = length < kDspPieceBytes ? length : kDspPieceBytes;
            pieces.push_back({offset, take});
            offset += take;
            length -= take;
        }
    };
    pieces.push_back({0, kDspKernelBytes});
    std::size_t pos = kDspKernelBytes;
    for (;;) {
        // Fewer than 12 bytes left means a cut-off header; this also ends a file that never
        // reaches a tag-0 header.
        if (file.size() - pos < kDspHeaderBytes) return false;
        const auto* h = reinterpret_cast<const std::uint8_t*>(file.data() + pos);
        const std::uint8_t tag = h[0];
        const std::uint32_t count = std::uint32_t{h[4]} | std::uint32_t{h[5]} << 8 | std::uint32_t{h[6]} << 16 |
                                    std::uint32_t{h[7]} << 24;
        pieces.push_back({pos, kDspHeaderBytes});
        pos += kDspHeaderBytes;
        const std::uint64_t payload = DspPayloadBytes(tag, count);
        // Compared with the bytes left rather than pos + payload, so a huge count from a damaged
        // header cannot overflow.
        if (payload > file.size() - pos) return false;
        addPieces(pos, static_cast<std::size_t>(payload));
        pos += static_cast<std::size_t>(payload);
        if (tag == 0) break;
    }
    // The rest of the file goes in one request, as the loader on the unit expects it; a
    // control request carries at most 65,535 bytes, so a larger rest breaks the format.
    if (file.size() - pos > kMaxControlDataBytes) return false;
    pieces.push_back({pos, file.size() - pos});
    return true;
}

bool DownloadDspProgram(TComponentUSB& usb, const std::string& fileName, std::uint16_t selector,
                        std::string& status) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(fileName.c_str(), "rb"), &std::fclose);
    if (!f) {
        status = "Can't open DSP ldr file: " + fileName + ", error code = " + std::to_string(errno) + ".";
        return false;
    }
    std::string bytes;
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
        bytes.append(chunk, got);
        // Reading stops once past the limit, so a huge file is never read whole; SplitDspLoader
        // then refuses it for its size.
        if (bytes.size() > kDspMaxFileBytes) break;
    }
    const bool readError = std::ferror(f.get()) != 0;
    f.reset();
    std::vector<LoaderPiece> pieces;
    if (readError || !SplitDspLoader(bytes, pieces)) {
        status = "DSP ldr file is damaged: " + fileName + ".";
        return false;
    }
    TComponentUSB::Transaction guard(usb);
    usb.VendorWrite(kReqSelectTarget, selector, 0, nullptr, 0);
    bool sent = true;
    for (const LoaderPiece& p : pieces) {
        // The call comes before && sent, so the remaining pieces are still sent after a failure,
        // while sent stays false.
        sent = usb.VendorWrite(kReqCommand, 0, 0, reinterpret_cast<const std::uint8_t*>(bytes.data() + p.offset),
                               static_cast<std::uint32_t>(p.length)) && sent;
    }
    // Releases the target even when a piece failed.
    usb.VendorWrite(kReqSelectTarget, kTargetRelease, 0, nullptr, 0);
    if (!sent) {
        status = "DSP download failed: " + fileName + ".";
        return false;
    }
    status = "DSP download successful.";
    return true;
}

}  // namespace zorv
