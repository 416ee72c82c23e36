/*
 * Builds synthetic unit images and checks them the same way the simulated unit does. The firmware
 * is an internal segment and an external segment at 0x2000. The internal segment starts with a
 * magic plus the lengths and CRC-32s of both segments, and the whole is written as Intel HEX;
 * FirmwareValid checks those fields against the memories the loader filled. A DSP loader is a
 * 1536-byte kernel carrying a magic, a master/slave byte and a mode byte, then a chain of tagged
 * blocks ending at tag 0, then a tail whose last four bytes are a CRC-32 of everything before
 * them. CheckDspLoader walks that same chain. WriteUnitImages writes the firmware and the four
 * loaders to one folder.
 */
#include "sim/sim_images.h"

#include "hardware/crc32.h"
#include "hardware/external_loader.h"

#include <fstream>

namespace zorv::sim {

namespace {

constexpr char kFirmwareMagic[8] = {'Z', 'O', 'R', 'V', 'F', 'W', '0', '1'};
constexpr char kDspMagic[7] = {'Z', 'O', 'R', 'V', 'D', 'S', 'P'};
constexpr std::size_t kInternalBytes = 6000;  // two full segments and a part
constexpr std::size_t kExternalBytes = 1500;
constexpr std::size_t kHeaderBytes = 24;
constexpr std::size_t kKernel = 1536;
constexpr std::size_t kTail = 64;

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(v >> (8 * k));
}
std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// A linear congruential generator: each byte is bits 16..23 of the next state. A given seed
// therefore always yields the same filler, so the images are reproducible.
void fill(std::uint8_t* p, std::size_t n, std::uint32_t seed) {
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        p[i] = static_cast<std::uint8_t>(seed >> 16);
    }
}

}  // namespace

// Each run is split into data records of at most 16 bytes, each with a 16-bit address. A 40-byte
// run at 0x2000 gives records of 16, 16 and 8 bytes at 0x2000, 0x2010 and 0x2020. Each record's
// checksum is the two's complement of the byte sum of its count, address, type and data.
std::string WriteHex(const std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>& runs) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    auto put = [&](unsigned b, unsigned& sum) {
        out += digits[(b >> 4) & 0xF];
        out += digits[b & 0xF];
        sum += b;
    };
    for (const auto& [start, bytes] : runs) {
        for (std::size_t off = 0; off < bytes.size(); off += 16) {
            const std::size_t n = bytes.size() - off < 16 ? bytes.size() - off : 16;
            const unsigned addr = static_cast<unsigned>((start + off) & 0xFFFF);
            unsigned sum = 0;
            out += ':';
            put(static_cast<unsigned>(n), sum);
            put(addr >> 8, sum);
            put(addr & 0xFF, sum);
            put(0, sum);
            for (std::size_t i = 0; i < n; ++i) put(bytes[off + i], sum);
            unsigned ignored = 0;
            // The checksum byte is summed into a throwaway total so it is not counted in its own
            // sum.
            put((0x100 - (sum & 0xFF)) & 0xFF, ignored);
            out += "\r\n";
        }
    }
    out += ":00000001FF\r\n";
    return out;
}

// Layout of the internal header: bytes 0..7 the magic, 8 the internal length, 12 the CRC of the
// internal bytes after the 24-byte header, 16 the external length, 20 the CRC of the external
// segment. The header is not filled, so any unused header bytes stay zero.
std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> FirmwareRuns() {
    std::vector<std::uint8_t> internal(kInternalBytes), external(kExternalBytes);
    fill(internal.data() + kHeaderBytes, internal.size() - kHeaderBytes, 7);
    fill(external.data(), external.size(), 11);
    for (std::size_t i = 0; i < 8; ++i) internal[i] = static_cast<std::uint8_t>(kFirmwareMagic[i]);
    put32(&internal[8], static_cast<std::uint32_t>(kInternalBytes));
    put32(&internal[12], crc32(internal.data() + kHeaderBytes, kInternalBytes - kHeaderBytes));
    put32(&internal[16], static_cast<std::uint32_t>(kExternalBytes));
    put32(&internal[20], crc32(external.data(), kExternalBytes));
    // The external segment is placed at 0x2000, the offset FirmwareValid reads its CRC from.
    return {{0x0000, internal}, {0x2000, external}};
}

std::string MakeFirmwareHex() { return WriteHex(FirmwareRuns()); }

// The external memory must be the full 64 KiB. The length fields are checked before any CRC is
// taken: inLen ≤ 0x2000 keeps the internal CRC inside the vector, and exLen ≤ 0xE000 keeps 0x2000
// + exLen within the 64 KiB external memory.
bool FirmwareValid(const std::vector<std::uint8_t>& internal, const std::vector<std::uint8_t>& external) {
    if (internal.size() < 0x2000 || external.size() < 0x10000) return false;
    for (std::size_t i = 0; i < 8; ++i)
        if (internal[i] != static_cast<std::uint8_t>(kFirmwareMagic[i])) return false;
    const std::uint32_t inLen = get32(&internal[8]);
    const std::uint32_t exLen = get32(&internal[16]);
    if (inLen < kHeaderBytes || inLen > 0x2000 || exLen > 0x10000 - 0x2000) return false;
    return crc32(internal.data() + kHeaderBytes, inLen - kHeaderBytes) == get32(&internal[12]) &&
           crc32(external.data() + 0x2000, exLen) == get32(&internal[20]);
}

// The first 16 bytes must match the loader's magic. The last four of the first
// kExternalLoaderBytes bytes must be the little-endian CRC of the bytes before them.
bool ExternalLoaderValid(const std::vector<std::uint8_t>& internal) {
    const std::size_t n = kExternalLoaderBytes;
    if (internal.size() < n) return false;
    for (std::size_t i = 0; i < 16; ++i)
        if (internal[i] != static_cast<std::uint8_t>(kExternalLoaderMagic[i])) return false;
    return crc32(internal.data(), n - 4) == get32(&internal[n - 4]);
}

// Byte 7 marks master ('M') or slave ('S'), and byte 8 is 2 for 128-channel mode, otherwise 1.
// Each block header is 12 filler bytes with the tag at 0 and the count at 4..7. For example, tag 4
// with count 100 gets 400 payload bytes, tag 1 gets none, and tag 3 with count 2048 gets exactly
// 4096.
std::string MakeDspLoader(bool master, bool mode128) {
    std::vector<std::uint8_t> b(kKernel);
    fill(b.data(), b.size(), master ? 3u : 5u);
    for (std::size_t i = 0; i < 7; ++i) b[i] = static_cast<std::uint8_t>(kDspMagic[i]);
    b[7] = master ? 'M' : 'S';
    b[8] = mode128 ? 2 : 1;
    // Tag and count of each block; the payload length follows from them.
    const std::pair<std::uint8_t, std::uint32_t> blocks[] = {{3, 5}, {4, 100}, {5, 3}, {6, 600}, {1, 7}, {3, 2048}, {0, 0}};
    std::uint32_t seed = 17;
    for (const auto& [tag, count] : blocks) {
        std::uint8_t h[12];
        fill(h, sizeof h, seed++);
        h[0] = tag;
        put32(h + 4, count);
        b.insert(b.end(), h, h + 12);
        const std::uint64_t words = (2ull * count + 3) / 4 * 4;
        std::uint64_t payload = tag == 3 ? words : tag == 4 ? 4ull * count : tag == 5 ? 3 * words : tag == 6 ? 8ull * count : 0;
        std::vector<std::uint8_t> p(static_cast<std::size_t>(payload));
        fill(p.data(), p.size(), seed++);
        b.insert(b.end(), p.begin(), p.end());
    }
    std::vector<std::uint8_t> tail(kTail);
    fill(tail.data(), tail.size(), seed);
    // Only 60 of the 64 tail bytes are inserted, so the appended 4-byte CRC brings the tail back
    // to 64.
    b.insert(b.end(), tail.begin(), tail.end() - 4);
    const std::uint32_t crc = crc32(b.data(), b.size());
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(crc >> (8 * k)));
    return std::string(b.begin(), b.end());
}

// The minimum length is the kernel, one block header and the CRC. The block walk accepts only a
// chain that ends with tag 0 inside the stream. The CRC then covers every byte except the last
// four, including any bytes after the chain.
std::optional<DspProgram> CheckDspLoader(std::string_view stream) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(stream.data());
    const std::size_t n = stream.size();
    if (n < kKernel + 12 + 4) return std::nullopt;
    for (std::size_t i = 0; i < 7; ++i)
        if (p[i] != static_cast<std::uint8_t>(kDspMagic[i])) return std::nullopt;
    if ((p[7] != 'M' && p[7] != 'S') || (p[8] != 1 && p[8] != 2)) return std::nullopt;
    // The boot kernel walks the blocks the way the DSP's boot ROM does.
    std::size_t pos = kKernel;
    for (;;) {
        // pos never passes n, because every advance is checked against n - pos first, so this
        // subtraction cannot wrap.
        if (n - pos < 12) return std::nullopt;
        const std::uint8_t tag = p[pos];
        const std::uint64_t count = get32(p + pos + 4);
        pos += 12;
        const std::uint64_t words = (2 * count + 3) / 4 * 4;
        const std::uint64_t payload = tag == 3 ? words : tag == 4 ? 4 * count : tag == 5 ? 3 * words : tag == 6 ? 8 * count : 0;
        if (payload > n - pos) return std::nullopt;
        pos += static_cast<std::size_t>(payload);
        if (tag == 0) break;
    }
    if (crc32(p, n - 4) != get32(p + n - 4)) return std::nullopt;
    return DspProgram{p[7] == 'M', p[8] == 2};
}

// A failure to create the folder is not reported here; it shows up when the first file cannot be
// written. Each file is truncated and rewritten, and the first failure stops the loop with its
// path in why. Files written before the failure are left in place.
bool WriteUnitImages(const std::filesystem::path& folder, std::string& why) {
    const std::pair<const char*, std::string> files[] = {
        {kFirmwareFile, MakeFirmwareHex()},
        {kMasterV1File, MakeDspLoader(true, false)},
        {kSlaveV1File, MakeDspLoader(false, false)},
        {kMasterV2File, MakeDspLoader(true, true)},
        {kSlaveV2File, MakeDspLoader(false, true)},
    };
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (const auto& [name, bytes] : files) {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            why = "cannot write " + (folder / name).string();
            return false;
        }
    }
    return true;
}

}  // namespace zorv::sim
