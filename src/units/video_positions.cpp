/*
 * Rewrites a dataset's ".pos" file so each position record carries a frame count taken from the
 * 'V' events in its ".inp" records. When the setup's zorvtrackPos is 1, it also rebuilds the
 * coordinates from the frame lines of the companion's text file, writes a new header and patches
 * the ".set" spot lines; otherwise it keeps the existing records and replaces only their time
 * words. ParseVideoTextHeader finds the offset of the first frame line, and LineCursor walks both
 * the header and the frames from there. Every input is read before any file is written.
 */
#include "units/video_positions.h"

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "packets/byte_order.h"
#include "packets/raw_packet.h"
#include "platform/text.h"
#include "units/dataset_reader.h"

namespace zorv {
namespace {

// Size cap for the video text and ".pos" files read whole into memory.
constexpr std::size_t kMaxVideoFileBytes = std::size_t{1} << 30;

// A view plus an offset; after a header is parsed, pos is the offset of the line that follows it.
struct LineCursor {
    std::string_view text;
    std::size_t pos = 0;
    bool next(std::string_view& line) {
        if (pos >= text.size()) return false;
        std::size_t end = text.find('\n', pos);
        // after is worked out before end is replaced, so a last line without '\n' leaves the
        // cursor at text.size() and the next call returns false.
        const std::size_t after = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = after;
        return true;
    }
    // Skips lines until one begins with prefix; the rest of that line, or nothing at the end.
    std::optional<std::string_view> find(std::string_view prefix) {
        std::string_view line;
        while (next(line))
            if (line.substr(0, prefix.size()) == prefix) return line.substr(prefix.size());
        return std::nullopt;
    }
};

// Reads digits from the start and stops at the first non-digit, so "640 px" gives 640 and an empty
// or non-digit start gives 0. The v > 1000000 check keeps the result under about ten million.
int leadingNumber(std::string_view s) {
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9' || v > 1000000) break;
        v = v * 10 + (c - '0');
    }
    return static_cast<int>(v);
}

// The numbers of one frame line after its first 12 characters: digits, then one separator.
std::vector<std::uint16_t> frameNumbers(std::string_view line, std::size_t count) {
    std::vector<std::uint16_t> out;
    // Always returns exactly count values. If the line ends early, the missing numbers are 0, for
    // example "xxxxxxxxxxxx12,34" with count 3 gives {12, 34, 0}.
    std::size_t i = 12;
    while (out.size() < count) {
        std::uint32_t v = 0;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') v = v * 10 + static_cast<std::uint32_t>(line[i++] - '0');
        out.push_back(static_cast<std::uint16_t>(v));
        ++i;
    }
    return out;
}

// Rewrites colactive_1..4 and tracked_spots in the setup file. It returns without writing when the
// file is unreadable or its layout differs.
void patchColactive(const std::string& setPath, char mode, const std::string& active) {
    std::string text;
    if (!ReadSmallFile(setPath, std::size_t{64} << 20, text)) return;
    const std::string_view head(text.data(), std::min<std::size_t>(text.size(), 100000));
    std::size_t at = head.find("colactive_1 ");
    while (at != std::string_view::npos && at > 0 && head[at - 1] != '\n') at = head.find("colactive_1 ", at + 1);
    if (at == std::string_view::npos) return;
    std::string lines;
    // Example: mode '4' with active "1010" gives colactive_3 1 and tracked_spots 4.
    std::string pattern = mode == '1' ? "1000" : mode == '2' ? "1100" : active;
    for (int k = 0; k < 4; ++k) lines += "colactive_" + std::to_string(k + 1) + " " + pattern[static_cast<std::size_t>(k)] + "\r\n";
    lines += std::string("tracked_spots ") + (mode == '1' ? "1" : mode == '2' ? "2" : "4") + "\r\n";
    // Only the five lines the setup file writes there are replaced, and only by lines of
    // the same length, so nothing after them moves.
    static constexpr std::string_view kKeys[5] = {"colactive_1 ", "colactive_2 ", "colactive_3 ", "colactive_4 ",
                                                  "tracked_spots "};
    std::size_t p = at;
    // The five existing lines must follow each other in this order and each end with "\r\n"; p
    // finishes just past the last one.
    for (auto key : kKeys) {
        if (text.compare(p, key.size(), key) != 0) return;
        const std::size_t end = text.find("\r\n", p);
        if (end == std::string::npos) return;
        p = end + 2;
    }
    // Each new colactive line is 15 bytes and the tracked_spots line is 17, 77 in all. The old
    // span must also be 77 bytes, so only single-character values are replaced.
    if (p - at != lines.size()) return;
    text.replace(at, lines.size(), lines);
    AtomicWriteFile(setPath, text);
}

}  // namespace

// MaxX, MaxY and Mode must appear in that order, each searched after the one before. An Active
// line is needed only for modes other than '1' and '2'.
std::optional<VideoTextHeader> ParseVideoTextHeader(std::string_view text) {
    LineCursor cur{text};
    VideoTextHeader h;
    auto w = cur.find("%% MaxX: ");
    auto ht = w ? cur.find("%% MaxY: ") : std::nullopt;
    auto mode = ht ? cur.find("%% Mode: ") : std::nullopt;
    if (!mode) return std::nullopt;
    h.width = leadingNumber(*w);
    h.height = leadingNumber(*ht);
    // An empty mode becomes ' ', which takes the Active branch below.
    h.mode = mode->empty() ? ' ' : (*mode)[0];
    if (h.mode == '1') h.active = "1000";
    else if (h.mode == '2') h.active = "1100";
    else {
        auto a = cur.find("%% Active: ");
        if (!a) return std::nullopt;
        h.active = std::string(a->substr(0, 4));
        // Keeps four characters, padding short values with '0': "11" becomes "1100".
        h.active.resize(4, '0');
    }
    std::string_view line;
    bool ended = false;
    // Header lines are skipped up to a line that is exactly "%%". Any line not starting with "%%"
    // before that rejects the header.
    while (cur.next(line)) {
        if (line == "%%") {
            ended = true;
            break;
        }
        if (line.substr(0, 2) != "%%") break;
    }
    if (!ended) return std::nullopt;
    h.firstFrame = cur.pos;
    return h;
}

bool ImportVideoPositions(const std::string& S, const std::string& D, const ConversionSetup& setup, std::string* why) {
    auto stop = [&](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    const SystemSetup& v = setup.values;
    const bool rebuild = v.zorvtrackPos == 1;

    // Everything is read before anything is written: a missing file leaves all as it was.
    std::string video;
    std::optional<VideoTextHeader> vh;
    if (rebuild) {
        if (!ReadSmallFile(S + ".txt", kMaxVideoFileBytes, video)) return stop("Cannot open \"" + S + ".txt\".");
        vh = ParseVideoTextHeader(video);
        if (!vh) return stop("\"" + S + ".txt\" has no complete header.");
    }
    std::string pos;
    if (!ReadSmallFile(D + ".pos", kMaxVideoFileBytes, pos)) return stop("Cannot open \"" + D + ".pos\".");
    DatasetFileInfo posInfo;
    std::string error;
    const std::string_view posTail = std::string_view(pos).substr(pos.size() - std::min<std::size_t>(pos.size(), 12));
    if (!parseDatasetFile(std::string_view(pos).substr(0, kMaxDatasetHeaderBytes), posTail, pos.size(), posInfo, error) ||
        posInfo.kind != DatasetFileKind::Position)
        return stop(D + ".pos: " + error);
    // The declared sample count is preferred over the number of records actually present.
    const std::uint64_t C = posInfo.declaredCount.value_or(static_cast<std::uint32_t>(posInfo.records));

    DatasetFileReader inp;
    if (!inp.open(D + ".inp") || inp.info().kind != DatasetFileKind::Input) return stop("Cannot open \"" + D + ".inp\".");
    const auto timebase = inp.info().value("timebase");
    // Without a timebase, 1000 ticks per second is assumed.
    const long T = timebase ? leadingNumber(*timebase) : 1000;
    const std::uint64_t R = inp.info().records;
    std::vector<std::uint8_t> events(static_cast<std::size_t>(R) * kInputRecordBytes);
    if (inp.readRecords(0, static_cast<std::size_t>(R), events.data()) != R) return stop("Cannot read \"" + D + ".inp\".");
    // Event ticks per position record. For example, a timebase of 48000 gives 48 * 20 = 960.
    const std::uint64_t w = static_cast<std::uint64_t>(T / 1000) * 20;

    std::uint64_t next = 0;  // next event record to read
    // Shares next with the loop below and never rewinds. Each call returns the time of the
    // following 'V' record and passes over other record types.
    auto nextV = [&]() -> std::optional<std::uint32_t> {
        while (next < R) {
            const InputRecord r = decodeInputRecord(events.data() + next++ * kInputRecordBytes);
            if (r.type == 'V') return r.time;
        }
        return std::nullopt;
    };
    const auto first = nextV();
    if (!first) return stop("\"" + D + ".inp\" marks no video frame.");
    std::uint64_t m = *first;

    if (rebuild) patchColactive(D + ".set", vh->mode, vh->active);

    std::array<std::uint16_t, 8> initial;
    initial.fill(kMissingPosition);
    // In mode 2 the words after the four coordinates start at 0, not as missing.
    if (rebuild && vh->mode == '2') initial[4] = initial[5] = initial[6] = initial[7] = 0;
    std::array<std::uint16_t, 8> coords = initial;
    LineCursor frames{video, rebuild ? vh->firstFrame : 0};

    // A rebuild writes all C records; a re-time covers no more records than the file holds.
    const std::uint64_t present = rebuild ? C : std::min<std::uint64_t>(C, posInfo.records);
    std::string records(static_cast<std::size_t>(present) * kPositionRecordBytes, '\0');
    std::uint32_t F = 0;
    double sum = 0;
    std::uint64_t n = 0;
    for (std::uint64_t i = 0; i < present; ++i) {
        const std::uint64_t B = i * w;
        // At most one frame is advanced per record. With w = 960 and marks at 0, 1000 and 2000,
        // record 0 (B = 0) keeps F = 0, record 1 (B = 960) moves to F = 1 with m = 1000, and
        // record 2 (B = 1920) moves to F = 2 with m = 2000.
        if (m < B) {
            // Once the marks are used up and m has been pushed on once by the mean gap, later
            // records fall back to frame 0 and the starting coordinates.
            if (next >= R) {
                F = 0;
                if (rebuild) coords = initial;
            } else {
                ++F;
                if (rebuild) {
                    std::string_view line;
                    const bool have = frames.next(line);
                    const char mode = vh->mode;
                    if (mode == '1' || mode == '2' || mode == '4') {
                        const std::size_t count = mode == '1' ? 2 : mode == '2' ? 6 : 8;
                        std::vector<std::uint16_t> nums;
                        if (have) nums = frameNumbers(line, count);
                        else if (mode == '2') nums = {1023, 1023, 1023, 1023, 0, 0};
                        else nums.assign(count, kMissingPosition);
                        if (mode == '1') {
                            coords[0] = nums[0];
                            coords[1] = nums[1];
                        } else if (mode == '2') {
                            for (std::size_t k = 0; k < 6; ++k) coords[k] = nums[k];
                            // Word 6 is the sum of the two pixel counts; word 7 keeps its starting
                            // value of 0.
                            coords[6] = static_cast<std::uint16_t>(nums[4] + nums[5]);
                        } else {
                            for (std::size_t k = 0; k < 8; ++k) coords[k] = nums[k];
                        }
                    }
                }
                if (auto t = nextV()) {
                    sum += static_cast<double>(*t) - static_cast<double>(m);
                    ++n;
                    m = *t;
                } else if (n > 0) {
                    // With no mark left, m moves by the mean gap so far, rounded half to even and
                    // clamped at 0.
                    m += static_cast<std::uint64_t>(std::max<std::int64_t>(0, roundHalfEvenToInt(sum / static_cast<double>(n))));
                }
            }
        }
        PositionRecord rec;
        if (rebuild) rec.words = coords;
        else rec = decodePositionRecord(reinterpret_cast<const std::uint8_t*>(pos.data()) + posInfo.dataOffset + i * kPositionRecordBytes);
        // The time word is twice the frame count.
        rec.time = 2 * F;
        encodePositionRecord(rec, reinterpret_cast<std::uint8_t*>(records.data()) + i * kPositionRecordBytes);
    }

    std::string out;
    if (rebuild) {
        LineCursor head{pos};
        std::string_view line;
        // The first six lines of the old ".pos" header are kept and the rest is written fresh.
        for (int k = 0; k < 6 && head.next(line); ++k) {
            out.append(line);
            out += "\r\n";
        }
        auto add = [&](const std::string& l) { out += l + "\r\n"; };
        const bool numpix = vh->mode == '1' || vh->mode == '2';
        add("num_colours 4");
        add("min_x 0");
        add("max_x " + std::to_string(vh->width));
        add("min_y 0");
        add("max_y " + std::to_string(vh->height));
        add("window_min_x 0");
        add("window_max_x " + std::to_string(vh->width));
        add("window_min_y 0");
        add("window_max_y " + std::to_string(vh->height));
        add("timebase 50 hz");
        add("bytes_per_timestamp 4");
        add("sample_rate 50.0 hz");
        add("EEG_samples_per_position 5");
        // lightBearing is indexed 1 to 4 here.
        for (std::size_t k = 1; k <= 4; ++k) add("bearing_colour_" + std::to_string(k) + " " + std::to_string(v.lightBearing[k]));
        add(numpix ? "pos_format t,x1,y1,x2,y2,numpix1,numpix2" : "pos_format t,x1,y1,x2,y2,x3,y3,x4,y4");
        add("bytes_per_coord 2");
        add("pixels_per_metre " + std::to_string(v.tracker_pixels_per_metre));
        add("num_pos_samples " + std::to_string(C));
        out += kDataStart;
        out += records;
        out += kDatasetTrailer;
    } else {
        out = pos;
        // Only the record area is overwritten. present never exceeds the records in the file, so
        // the size is unchanged.
        out.replace(static_cast<std::size_t>(posInfo.dataOffset), records.size(), records);
    }
    // D.pos is replaced only here, after every read has succeeded.
    if (auto r = AtomicWriteFile(D + ".pos", out); !r) return stop(r.error);
    return true;
}

bool ImportVideoPositions(const std::string& S, const std::string& D, const SystemSetup& current,
                          const std::string& swVersion, std::string* why) {
    // The dataset's own ".set" is layered over the current settings before the import runs.
    const auto setup = ReadConversionSetup(D + ".set", current, swVersion);
    if (!setup) {
        if (why) *why = "Cannot open setup file \"" + D + ".set\".";
        return false;
    }
    return ImportVideoPositions(S, D, *setup, why);
}

}  // namespace zorv
