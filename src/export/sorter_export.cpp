#include "export/sorter_export.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>

#include "packets/raw_file.h"
#include "platform/file_ops.h"
#include "settings/configuration.h"
#include "settings/filter_designs.h"
#include "settings/setup_file.h"
#include "units/conversion_pipeline.h"

namespace zorv {

namespace fs = std::filesystem;

// ---- the tetrode list ----------------------------------------------------------------------

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A tetrode number: digits only (no sign, no blanks inside), 1..16.
bool tetrodeNumber(std::string_view s, int& out, std::string& error) {
    s = trimmed(s);
    if (s.empty()) {
        error = "the tetrode list has an empty item";
        return false;
    }
    if (!std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        error = "\"" + std::string(s) + "\" is not a tetrode number";
        return false;
    }
    // Long runs of digits are out of range, not an overflow.
    const std::string_view digits = s.substr(std::min(s.find_first_not_of('0'), s.size()));
    if (digits.size() > 2 || digits.empty() || std::stoi(std::string(digits)) > kSortingTetrodes) {
        error = "tetrode " + std::string(s) + " is out of range (1 to 16)";
        return false;
    }
    out = std::stoi(std::string(digits));
    return true;
}

}  // namespace

TetrodeList ParseTetrodeList(std::string_view text) {
    TetrodeList r;
    std::array<bool, kSortingTetrodes + 1> named{};
    if (trimmed(text).empty()) {
        r.error = "the tetrode list is empty";
        return r;
    }
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t dash = item.find('-');
        int first = 0, last = 0;
        if (!tetrodeNumber(item.substr(0, dash), first, r.error)) return r;
        last = first;
        if (dash != std::string_view::npos && !tetrodeNumber(item.substr(dash + 1), last, r.error)) return r;
        if (last < first) {
            r.error = "the range \"" + std::string(trimmed(item)) + "\" runs backwards";
            return r;
        }
        for (int t = first; t <= last; ++t) {
            if (named[static_cast<std::size_t>(t)]) {
                r.error = "tetrode " + std::to_string(t) + " is named twice";
                return r;
            }
            named[static_cast<std::size_t>(t)] = true;
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    for (int t = 1; t <= kSortingTetrodes; ++t)
        if (named[static_cast<std::size_t>(t)]) r.tetrodes.push_back(t);
    r.error.clear();
    return r;
}

// ---- the description files -----------------------------------------------------------------

namespace {

// Where the four contacts of a tetrode sit on its shank, and how far apart the shanks are:
// far enough that no sorter takes two tetrodes for neighbours.
constexpr std::array<std::array<double, 2>, 4> kContactOffsetUm = {{{0, 0}, {20, 0}, {0, 20}, {20, 20}}};
constexpr double kShankPitchUm = 300;
constexpr double kContactRadiusUm = 6.25;  // a 12.5 um wire

// Converter units per microvolt at the amplifier input: the converter's full scale is
// ADC_fullscale_mv at the converter, reached at the channel's gain.
double unitsPerMicrovolt(const SystemSetup& s, std::size_t channel) {
    const double gain = static_cast<double>(std::max<std::uint32_t>(s.gain_ch[channel], 1));
    const double fullScaleMv = s.ADC_fullscale_mv > 0 ? s.ADC_fullscale_mv : 1500.0;
    return gain * 32768.0 / (fullScaleMv * 1000.0);
}

// The unit multiplies a channel its filter runs on by -4 before the converter.
bool unitFilters(int type) { return type == 2 || type == 3 || type == 4 || type == 5; }

std::string number(double v) {
    std::array<char, 32> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return std::string(buf.data(), r.ptr);
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

template <class F>
std::string list(std::size_t n, F item) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ", ";
        out += item(i);
    }
    return out + "]";
}

std::string channelId(const SortingChannel& c) { return std::to_string(c.channel + 1); }

}  // namespace

std::vector<SortingChannel> SortingChannels(const std::vector<int>& tetrodes, const SystemSetup& source, bool filtered) {
    std::vector<SortingChannel> out;
    for (int t : tetrodes) {
        if (t < 1 || t > kSortingTetrodes) continue;
        for (int k = 0; k < 4; ++k) {
            SortingChannel c;
            c.tetrode = t;
            c.channel = 4 * (t - 1) + k;
            const auto u = static_cast<std::size_t>(c.channel);
            double scale = unitsPerMicrovolt(source, u);
            if (unitFilters(source.filter_ch[u])) scale *= -4.0;
            if (filtered) scale *= -4.0;  // the conversion's own scaling after its highpass
            c.gainToUv = 1.0 / scale;
            out.push_back(c);
        }
    }
    return out;
}

std::string SortingProbeJson(const std::vector<SortingChannel>& cols) {
    const std::size_t n = cols.size();
    // Shanks in file order: the first tetrode on the left.
    std::vector<std::size_t> shank(n);
    for (std::size_t i = 0; i < n; ++i) shank[i] = i / 4;
    std::string j;
    j += "{\n  \"specification\": \"probeinterface\",\n  \"version\": \"0.2.21\",\n  \"probes\": [\n    {\n";
    j += "      \"ndim\": 2,\n      \"si_units\": \"um\",\n";
    // The format asks for a model name and a maker; tetrodes are twisted by hand.
    j += "      \"annotations\": {\"model_name\": \"tetrodes\", \"manufacturer\": \"\"},\n";
    j += "      \"contact_annotations\": {\"tetrode\": " +
         list(n, [&](std::size_t i) { return std::to_string(cols[i].tetrode); }) + "},\n";
    j += "      \"contact_positions\": " + list(n, [&](std::size_t i) {
             const auto& o = kContactOffsetUm[i % 4];
             return "[" + number(static_cast<double>(shank[i]) * kShankPitchUm + o[0]) + ", " + number(o[1]) + "]";
         }) + ",\n";
    j += "      \"contact_plane_axes\": " + list(n, [](std::size_t) { return std::string("[[1, 0], [0, 1]]"); }) + ",\n";
    j += "      \"contact_shapes\": " + list(n, [](std::size_t) { return std::string("\"circle\""); }) + ",\n";
    j += "      \"contact_shape_params\": " +
         list(n, [](std::size_t) { return "{\"radius\": " + number(kContactRadiusUm) + "}"; }) + ",\n";
    j += "      \"contact_ids\": " + list(n, [&](std::size_t i) { return quoted(channelId(cols[i])); }) + ",\n";
    j += "      \"shank_ids\": " + list(n, [&](std::size_t i) { return quoted(std::to_string(cols[i].tetrode)); }) + ",\n";
    j += "      \"device_channel_indices\": " + list(n, [](std::size_t i) { return std::to_string(i); }) + "\n";
    j += "    }\n  ]\n}\n";
    return j;
}

std::string SortingParamsJson(const std::vector<SortingChannel>& cols, int sampleRate, bool filtered) {
    const std::size_t n = cols.size();
    const bool oneGain =
        std::all_of(cols.begin(), cols.end(), [&](const SortingChannel& c) { return c.gainToUv == cols.front().gainToUv; });
    // One number where every column shares it (what most readers expect); a list, one per
    // column, where gains or the unit's filters differ, rather than one that is wrong for some.
    const std::string gain = n > 0 && oneGain ? number(cols.front().gainToUv)
                                              : list(n, [&](std::size_t i) { return number(cols[i].gainToUv); });
    std::string j = "{\n";
    j += "  \"sampling_frequency\": " + std::to_string(sampleRate) + ",\n";
    j += "  \"num_channels\": " + std::to_string(n) + ",\n";
    j += "  \"dtype\": \"int16\",\n";
    j += "  \"gain_to_uV\": " + gain + ",\n";
    j += "  \"offset_to_uV\": 0,\n";
    j += "  \"time_axis\": 0,\n";
    j += std::string("  \"is_filtered\": ") + (filtered ? "true" : "false") + ",\n";
    j += "  \"channel_ids\": " + list(n, [&](std::size_t i) { return quoted(channelId(cols[i])); }) + "\n";
    j += "}\n";
    return j;
}

// ---- the export ------------------------------------------------------------------------------

namespace {

SortingExportOutcome refused(std::string why) {
    SortingExportOutcome o;
    o.status = SortingExportOutcome::Status::Refused;
    o.message = std::move(why);
    return o;
}
SortingExportOutcome failed(std::string why) {
    SortingExportOutcome o;
    o.status = SortingExportOutcome::Status::Failed;
    o.message = std::move(why);
    return o;
}

// The recording's own settings, loaded over the defaults in a scratch session of their
// own, so nothing of the user's settings takes part.
SystemSetup sourceSettings(std::string_view text) {
    SettingsSession scratch(Locations::At("/", "/"), SettingsStore::Detached());
    scratch.ctx.designer = nullptr;
    scratch.setup.ChannelCount = 64;
    ResetSystemSetup(scratch.ctx);
    LoadSystemSetupText(scratch.ctx, text, false);
    return scratch.setup;
}

// The setup loader quietly keeps the default for a value it cannot take; for the stream
// format that would read the packets wrongly, so a value it does not know is refused.
std::string unknownFormat(std::string_view text, const std::string& path) {
    SetupLineList lines(text);
    if (auto v = lines.Take("mode128channels"); v && *v != "0" && *v != "1")
        return "\"" + path + "\" names an unknown channel mode (mode128channels " + *v + ").";
    if (auto v = lines.Take("rawRate"); v && *v != "48000" && *v != "24000")
        return "\"" + path + "\" names an unknown raw rate (rawRate " + *v + ").";
    return {};
}

std::string errnoText(const char* what, const fs::path& p, int err) {
    return std::string(what) + " \"" + p.string() + "\": " + std::strerror(err);
}

struct WriteFailure {
    int err;
};

// How the columns are copied out of a frame: a tetrode whose four channels lie side by
// side in the frame goes as one 8-byte copy, any other channel on its own.
struct Gather {
    struct Run {
        std::size_t from;  // byte offset in the frame
        std::size_t to;    // byte offset in the output row
        bool tetrode;      // four words, else one
    };
    std::vector<Run> runs;
    std::size_t rowBytes = 0;

    Gather(const std::vector<SortingChannel>& cols, const ChannelPositionTable& table) {
        rowBytes = 2 * cols.size();
        for (std::size_t i = 0; i < cols.size(); i += 4) {
            std::array<std::size_t, 4> at{};
            for (std::size_t k = 0; k < 4; ++k) at[k] = table.position(ChannelMode::Channels64, cols[i + k].channel);
            const bool together = at[1] == at[0] + 1 && at[2] == at[0] + 2 && at[3] == at[0] + 3;
            if (together) runs.push_back({2 * at[0], 2 * i, true});
            else
                for (std::size_t k = 0; k < 4; ++k) runs.push_back({2 * at[k], 2 * (i + k), false});
        }
    }

    // Both sides are little-endian 16-bit words, so the bytes are copied as they lie.
    void packets(const std::uint8_t* p, std::size_t count, std::uint8_t* out) const {
        for (std::size_t i = 0; i < count; ++i, p += kRawPacketBytes)
            for (int j = 0; j < kFramesPerPacket; ++j, out += rowBytes) {
                const std::uint8_t* f = p + kSamplesOffset + kFrameBytes * static_cast<std::size_t>(j);
                for (const Run& r : runs) {
                    if (r.tetrode) std::memcpy(out + r.to, f + r.from, 8);
                    else std::memcpy(out + r.to, f + r.from, 2);
                }
            }
    }
};

// A file written under a hidden name in the target's folder and renamed over the target
// when complete, so an export cut short never leaves a traces file that looks whole.
class PartFile {
public:
    explicit PartFile(fs::path target) : target_(std::move(target)) {}
    ~PartFile() { discard(); }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool create(std::string& why) {
        std::random_device rd;
        part_ = target_.parent_path() / ("." + target_.filename().string() + ".part" + std::to_string(rd() % 1000000u));
        fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ < 0) why = errnoText("Cannot create", target_, errno);
        return fd_ >= 0;
    }
    void write(const std::uint8_t* data, std::size_t n) {
        if (!WriteAll(fd_, data, n)) throw WriteFailure{errno};
    }
    // At a place of its own, so two threads can each write their share of the blocks.
    void writeAt(const std::uint8_t* data, std::size_t n, std::uint64_t offset) {
        while (n > 0) {
            const ssize_t w = ::pwrite(fd_, data, n, static_cast<off_t>(offset));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) throw WriteFailure{w < 0 ? errno : EIO};
            data += w;
            n -= static_cast<std::size_t>(w);
            offset += static_cast<std::uint64_t>(w);
        }
    }
    bool commit(std::string& why) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 || ::rename(part_.c_str(), target_.c_str()) != 0) {
            why = errnoText("Cannot write", target_, errno);
            return false;
        }
        part_.clear();
        return true;
    }
    void discard() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        std::error_code ec;
        if (!part_.empty()) fs::remove(part_, ec);
        part_.clear();
    }
    const fs::path& target() const { return target_; }

private:
    fs::path target_, part_;
    int fd_ = -1;
};

constexpr std::size_t kBlockPackets = 2048;  // 864 KiB of packets per block

}  // namespace

SortingExportOutcome ExportForSorting(const SortingExportRequest& rq, const ConversionProgress& progress) {
    const std::string setPath = rq.sourceBase + ".set";
    std::string text;
    if (auto r = ReadSmallFileWhy(setPath, kMaxSetupFileBytes, text); !r) return failed(r.error);
    if (auto why = unknownFormat(text, setPath); !why.empty()) return refused(why);
    const SystemSetup source = sourceSettings(text);
    StreamFormat format;
    format.mode = source.mode128channels == 1 ? ChannelMode::Channels128 : ChannelMode::Channels64;
    format.reducedRate = source.rawRate == 1 || format.mode == ChannelMode::Channels128;
    // A 128-channel sample spans two frames that may lie in different packets.
    if (format.mode == ChannelMode::Channels128) return refused(kSortingChannelModeRefusal);
    // The conversion's highpass is designed for the full rate only.
    if (rq.filtered && format.reducedRate) return refused(kSortingRateRefusal);

    std::vector<int> tetrodes = rq.tetrodes;
    if (tetrodes.empty())
        for (int t = 1; t <= kSortingTetrodes; ++t)
            if (source.collectMask[static_cast<std::size_t>(t)] == 1) tetrodes.push_back(t);
    if (tetrodes.empty())
        for (int t = 1; t <= kSortingTetrodes; ++t) tetrodes.push_back(t);
    for (int t : tetrodes)
        if (t < 1 || t > kSortingTetrodes) return refused("tetrode " + std::to_string(t) + " is out of range (1 to 16)");

    RawFileReader reader;
    if (auto r = reader.open(rq.sourceBase + ".bin"); !r) return failed(r.error);
    if (reader.packetCount() == 0) return refused("\"" + rq.sourceBase + ".bin\" holds no whole packet.");

    const fs::path dir(rq.outDir.empty() ? "." : rq.outDir);
    std::error_code made, ec;
    fs::create_directories(dir, made);
    if (!fs::is_directory(dir, ec)) {
        if (fs::exists(fs::symlink_status(dir, ec))) return failed("\"" + dir.string() + "\" is not a folder.");
        return failed(errnoText("Cannot create folder", dir, made ? made.value() : ENOENT));
    }

    const auto columns = SortingChannels(tetrodes, source, rq.filtered);
    const Gather gather(columns, rq.positions);
    PartFile traces(dir / kSortingTracesFile);
    std::string why;
    if (!traces.create(why)) return failed(why);

    // The highpass runs only over the span of words that holds the chosen channels (a block
    // filter costs what its whole span costs), in groups of eight so each share takes the
    // one-pass tile; the reading thread takes the first half of the groups, this thread,
    // which also copies and writes the traces, the rest.
    std::vector<std::size_t> words;
    for (const auto& c : columns) words.push_back(rq.positions.position(ChannelMode::Channels64, c.channel));
    std::sort(words.begin(), words.end());
    std::unique_ptr<PacketBlockFilter> readingShare, ownShare;
    if (rq.filtered) {
        const FilterDesign design = designIirFilter(DefaultFilterRequest(rq.current, DefaultDesign::Highpass, 24000.0));
        const std::size_t lo = words.front() / 8 * 8, hi = std::min<std::size_t>((words.back() / 8 + 1) * 8, kWordsPerFrame);
        const std::size_t mid = lo + 8 * (((hi - lo) / 8 + 1) / 2);
        readingShare = std::make_unique<PacketBlockFilter>(design, words, lo, mid);
        if (mid < hi) ownShare = std::make_unique<PacketBlockFilter>(design, words, mid, hi);
    }

    const std::uint64_t total = reader.packetCount();
    const std::size_t blockRows = kBlockPackets * kFramesPerPacket * gather.rowBytes;
    std::vector<std::uint8_t> rows(blockRows), readingRows(blockRows);
    // Copying the traces into the page cache is most of the work. Without a highpass share
    // of its own this thread has nothing else to do, so the reading thread writes every
    // other block itself, each block at its own place in the file.
    const bool shareWrites = !ownShare;
    std::uint64_t read = 0, done = 0, block = 0;
    auto offsetOf = [&](std::uint64_t packet) { return packet * kFramesPerPacket * gather.rowBytes; };
    int shown = 0;
    if (progress) progress(0);
    try {
        RunPacketPipeline(
            reader, total, {kBlockPackets, 3},
            [&](std::uint8_t* p, std::size_t n) {
                if (readingShare) readingShare->packets(p, n);
                if (shareWrites && block++ % 2 == 0) {
                    gather.packets(p, n, readingRows.data());
                    traces.writeAt(readingRows.data(), n * kFramesPerPacket * gather.rowBytes, offsetOf(read));
                }
                read += n;
            },
            [&](std::uint8_t* p, std::size_t n) {
                if (ownShare) ownShare->packets(p, n);
                if (!shareWrites || (done / kBlockPackets) % 2 == 1) {
                    gather.packets(p, n, rows.data());
                    traces.writeAt(rows.data(), n * kFramesPerPacket * gather.rowBytes, offsetOf(done));
                }
                done += n;
                const int percent = static_cast<int>(done * 100 / total);
                if (percent > shown && progress) progress(shown = percent);
            });
    } catch (const WriteFailure& f) {
        return failed(errnoText("Cannot write", traces.target(), f.err));
    }
    if (!reader.error().empty()) return failed(reader.error());

    const int rate = channelSampleRate(format);
    if (auto r = AtomicWriteFile(dir / kSortingProbeFile, SortingProbeJson(columns)); !r) return failed(r.error);
    if (auto r = AtomicWriteFile(dir / kSortingParamsFile, SortingParamsJson(columns, rate, rq.filtered)); !r)
        return failed(r.error);
    if (!traces.commit(why)) return failed(why);

    SortingExportOutcome out;
    out.tetrodes = tetrodes;
    out.channels = columns.size();
    out.frames = done * kFramesPerPacket;
    out.sampleRate = rate;
    return out;
}

}  // namespace zorv
