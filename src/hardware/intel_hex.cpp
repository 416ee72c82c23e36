/*
 * Parses Intel-HEX text line by line into a 64 KiB image and a list of transfer segments.
 * ParseIntelHex checks each record's digits, length and checksum, passes data records to
 * SegmentBuilder, and stops at the end record. SegmentBuilder writes the bytes into the image and
 * grows the segment list so that no segment crosses kExternalStart or exceeds kMaxSegmentBytes.
 * ReadIntelHexFile only reads the file and passes its text on.
 */
#include "hardware/intel_hex.h"

#include "platform/file_ops.h"

namespace zorv {

namespace {

// Value of one hexadecimal digit in either case, or -1 for any other character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two digits at pos (0-based) or -1.
int hexByte(std::string_view line, std::size_t pos) {
    // A pair that would run past the end of the line counts as invalid, so short records fail here
    // instead of reading beyond the view.
    if (pos + 2 > line.size()) return -1;
    int hi = hexDigit(line[pos]);
    int lo = hexDigit(line[pos + 1]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// Feeds data records into the image it refers to; it keeps no state of its own, so each add
// continues from the image's last segment.
class SegmentBuilder {
public:
    explicit SegmentBuilder(FirmwareImage& image) : image_(image) {}

    void add(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t n) {
        // The caller has checked address + n against kMemoryBytes. byteCount adds every record's
        // length, so bytes written twice by overlapping records count twice.
        for (std::uint32_t i = 0; i < n; ++i) image_.data[address + i] = bytes[i];
        image_.byteCount += n;
        // Split at the internal/external boundary, then extend or start segments.
        while (n > 0) {
            std::uint32_t take = n;
            // Example: 32 bytes at 0x1FF0 become 16 bytes appended at 0x1FF0 and 16 at 0x2000.
            if (address < FirmwareImage::kExternalStart && address + take > FirmwareImage::kExternalStart)
                take = FirmwareImage::kExternalStart - address;
            append(address, take);
            address += take;
            n -= take;
        }
    }

private:
    // Extends the last segment only when this run starts exactly at its end; records out of
    // address order always start new segments.
    void append(std::uint32_t address, std::uint32_t n) {
        while (n > 0) {
            auto& segs = image_.segments;
            if (!segs.empty()) {
                FirmwareSegment& last = segs.back();
                std::uint32_t end = std::uint32_t{last.address} + last.length;
                bool sameSide = (last.address < FirmwareImage::kExternalStart) == (address < FirmwareImage::kExternalStart);
                // Example: a last segment {0x0000, 4090} and 16 new bytes at 4090 leave room 6, so
                // the bytes open a new segment {4090, 16} instead of being split.
                if (end == address && sameSide && last.length < FirmwareImage::kMaxSegmentBytes) {
                    std::uint32_t room = FirmwareImage::kMaxSegmentBytes - last.length;
                    // Two records join only when they fit together; otherwise the new one
                    // starts its own segment.
                    if (n <= room) {
                        last.length = static_cast<std::uint16_t>(last.length + n);
                        return;
                    }
                }
            }
            // Runs longer than kMaxSegmentBytes are cut into segments of that size; the casts hold
            // because the caller keeps addresses below 65536.
            std::uint32_t take = n < FirmwareImage::kMaxSegmentBytes ? n : FirmwareImage::kMaxSegmentBytes;
            segs.push_back({static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(take)});
            address += take;
            n -= take;
        }
    }

    FirmwareImage& image_;
};

}  // namespace

bool ParseIntelHex(std::string_view text, FirmwareImage& image, std::string& status) {
    // The image is reset first, so a failed parse keeps no data from an earlier one.
    image = FirmwareImage{};
    SegmentBuilder builder(image);
    bool spaced = false;
    std::size_t pos = 0;
    // The count field is one byte, so no record carries more than 255 data bytes.
    std::uint8_t bytes[255];
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        std::string_view line = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
        pos = eol == std::string_view::npos ? text.size() : eol + 1;
        // Trailing CR, spaces and tabs are dropped, so CRLF files parse; an empty or blank line
        // then fails as a bad record.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.empty() || line[0] != ':') {
            status = kHexBadRecord;
            return false;
        }
        // Once one record has a space after the colon, the spaced layout holds for every later
        // record.
        if (line.size() > 1 && line[1] == ' ') spaced = true;
        // 0-based positions of count, address, type and data.
        const std::size_t pc = spaced ? 2 : 1, pa = spaced ? 5 : 3, pt = spaced ? 10 : 7, pd = spaced ? 13 : 9;
        int count = hexByte(line, pc);
        int a1 = hexByte(line, pa), a2 = hexByte(line, pa + 2);
        int type = hexByte(line, pt);
        if (count < 0 || a1 < 0 || a2 < 0 || type < 0) {
            status = kHexBadRecord;
            return false;
        }
        int sum = count + a1 + a2 + type;
        for (int i = 0; i < count; ++i) {
            int b = hexByte(line, pd + 2 * static_cast<std::size_t>(i));
            if (b < 0) {
                status = kHexBadRecord;
                return false;
            }
            bytes[i] = static_cast<std::uint8_t>(b);
            sum += b;
        }
        // The spaced layout is not checked for a checksum or for extra characters after the data.
        if (!spaced) {
            // The standard layout ends with a checksum making the record sum to zero.
            const std::size_t pk = pd + 2 * static_cast<std::size_t>(count);
            int check = hexByte(line, pk);
            // Example: count 01, address 00 00, type 00 and data 0x12 sum to 0x13; a checksum of
            // 0xED makes (0x13 + 0xED) & 0xFF zero.
            if (check < 0 || line.size() != pk + 2 || ((sum + check) & 0xFF) != 0) {
                status = kHexBadRecord;
                return false;
            }
        }
        const std::uint32_t address = static_cast<std::uint32_t>(a1 * 256 + a2);
        switch (type) {
        case 0:
            // Example: 32 bytes at 0xFFF0 would end at 65552, past the 65536-byte image.
            if (address + static_cast<std::uint32_t>(count) > FirmwareImage::kMemoryBytes) {
                status = kHexOutOfRange;
                return false;
            }
            builder.add(address, bytes, static_cast<std::uint32_t>(count));
            break;
        case 1:
            // An end record before any data is rejected; any text after the end record is never
            // read.
            if (image.byteCount == 0) {
                status = kHexBadRecord;
                return false;
            }
            return true;
        case 2:
        case 4:
            // A base above the controller's 64 KiB would move the data that follow.
            for (int i = 0; i < count; ++i) {
                if (bytes[i] != 0) {
                    status = kHexOutOfRange;
                    return false;
                }
            }
            break;
        // Other record types are skipped without effect.
        default:
            break;
        }
    }
    // Text that runs out without an end record is a bad record.
    status = kHexBadRecord;
    return false;
}

bool ReadIntelHexFile(const std::string& fileName, FirmwareImage& image, std::string& status) {
    std::string text;
    // A HEX file of the whole 64 KiB space is under 200 KB; anything far larger is not one.
    if (!ReadSmallFile(fileName, 4u << 20, text)) {
        status = "Can't open hex file: " + fileName + ".";
        return false;
    }
    return ParseIntelHex(text, image, status);
}

}  // namespace zorv
