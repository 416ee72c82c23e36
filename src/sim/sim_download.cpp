/*
 * Checks how a host cut two downloads into requests. ChunkRule follows the writes to one memory as
 * runs of consecutive addresses and reports a write that continues a run after a short write.
 * CheckLoaderCut walks the DSP stream's block headers to rebuild the request lengths the boot
 * kernel expects, then compares them with the lengths that arrived.
 */
#include "sim/sim_download.h"

#include <cstdio>

namespace zorv::sim {

namespace {

constexpr std::uint32_t kChunk = 64;
// Because of this limit a write stays in the same run only while the run's byte count is not a
// multiple of 4096. After 64 writes of 64 bytes (4096 bytes), the next contiguous write starts a
// new run.
constexpr std::uint32_t kRunLimit = 4096;  // the loader's buffer: a longer run is taken as two
constexpr std::size_t kKernel = 1536;
constexpr std::size_t kHeader = 12;
constexpr std::size_t kPiece = 4096;

std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

}  // namespace

std::optional<std::string> ChunkRule::write(std::uint16_t address, std::uint32_t length) {
    if (length == 0) return "empty memory write at " + hex(address);
    // A write continues a run only if a write came before, it starts where that one ended, and the
    // run is not at a 4096-byte boundary. Anything else starts a fresh run whose count is just
    // this write's length.
    const bool continues = open_ && address == next_ && runBytes_ % kRunLimit != 0;
    std::optional<std::string> why;
    // Only a continuing write is judged. A short write followed by a write elsewhere simply ends
    // its run without complaint.
    if (continues && lastShort_)
        why = "memory write at " + hex(address) + " continues a run after a write of fewer than 64 bytes";
    runBytes_ = continues ? runBytes_ + length : length;
    next_ = std::uint32_t{address} + length;
    lastShort_ = length < kChunk;
    open_ = true;
    return why;
}

std::optional<std::string> CheckLoaderCut(std::string_view stream, const std::vector<std::size_t>& requests) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(stream.data());
    const std::size_t n = stream.size();
    std::vector<std::size_t> want;
    // A stream too short to parse returns nothing here and is left to CheckDspLoader to reject.
    if (n < kKernel) return std::nullopt;
    want.push_back(kKernel);
    std::size_t pos = kKernel;
    for (;;) {
        if (n - pos < kHeader) return std::nullopt;
        const std::uint8_t tag = p[pos];
        const std::uint64_t count = std::uint64_t{p[pos + 4]} | std::uint64_t{p[pos + 5]} << 8 |
                                    std::uint64_t{p[pos + 6]} << 16 | std::uint64_t{p[pos + 7]} << 24;
        want.push_back(kHeader);
        pos += kHeader;
        // Payload sizes by tag: with count 5, words = (10 + 3) / 4 * 4 = 12. Tag 3 then takes 12
        // bytes and tag 5 takes 36. Tag 6 with count 600 takes 4800 bytes, expected as pieces of
        // 4096 and 704. Any other tag has no payload.
        const std::uint64_t words = (2 * count + 3) / 4 * 4;
        const std::uint64_t payload = tag == 3 ? words : tag == 4 ? 4 * count : tag == 5 ? 3 * words : tag == 6 ? 8 * count : 0;
        if (payload > n - pos) return std::nullopt;
        for (std::uint64_t left = payload; left > 0;) {
            const std::uint64_t take = left < kPiece ? left : kPiece;
            want.push_back(static_cast<std::size_t>(take));
            left -= take;
        }
        pos += static_cast<std::size_t>(payload);
        if (tag == 0) break;
    }
    // The rest goes whole; with nothing left the host may send it empty or not at all.
    if (n > pos || (!requests.empty() && requests.back() == 0 && requests.size() == want.size() + 1))
        want.push_back(n - pos);
    // Lengths are compared pairwise first, so the message names the first request that differs.
    // The count is compared only after that.
    for (std::size_t i = 0; i < requests.size() && i < want.size(); ++i) {
        if (requests[i] != want[i])
            return "DSP program request " + std::to_string(i + 1) + " carried " + std::to_string(requests[i]) +
                   " bytes where the boot kernel takes " + std::to_string(want[i]);
    }
    if (requests.size() != want.size())
        return "DSP program came in " + std::to_string(requests.size()) + " requests where the boot kernel takes " +
               std::to_string(want.size());
    return std::nullopt;
}

}  // namespace zorv::sim
