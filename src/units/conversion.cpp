/*
 * Converts recordings. It reads a recording's setup through a scratch settings session into a
 * ConversionSetup, which is the current settings with the recording's own values laid over them.
 * It turns a raw .bin into a dataset by highpass-filtering each packet's words and feeding them to
 * UnitEngine, which writes DatasetFiles. Packets go either through a two-thread pipeline or chunk
 * by chunk on one thread. It also copies raw recordings and datasets together with their companion
 * files. ConvertRawToDataset reads the setup and refuses unsupported formats before any file is
 * written.
 */
#include "units/conversion.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/iir_designer.h"
#include "packets/byte_order.h"
#include "packets/raw_file.h"
#include "platform/text.h"
#include "settings/configuration.h"
#include "settings/filter_designs.h"
#include "settings/setup_file.h"
#include "units/conversion_pipeline.h"
#include "units/dataset_files.h"
#include "units/video_positions.h"

namespace zorv {

namespace fs = std::filesystem;

// ---- names -----------------------------------------------------------------------------

std::string WithExtension(const std::string& name, std::string_view ext) {
    // replace_extension swaps only the last extension, or appends one: "a/b.set" with "bin" gives
    // "a/b.bin".
    fs::path p(name);
    p.replace_extension(std::string(".") + std::string(ext));
    return p.string();
}

// Only the last extension is removed: "x.tar.set" gives "x.tar".
std::string BaseOf(const std::string& name) {
    fs::path p(name);
    p.replace_extension();
    return p.string();
}

std::string SavingDatasetText(const std::string& destination) {
    return "Saving dataset \"" + fs::path(destination).filename().string() + "\"...";
}

// Checks .bin, .bpf and .epw in that order, and the first one found decides. A filesystem error
// counts as absent. With none found, the base is taken for a dataset.
DataKind DetectDataKind(const std::string& base) {
    std::error_code ec;
    if (fs::exists(base + ".bin", ec)) return DataKind::Raw;
    if (fs::exists(base + ".bpf", ec)) return DataKind::Bpf;
    if (fs::exists(base + ".epw", ec)) return DataKind::EvokedPotentials;
    return DataKind::Dataset;
}

// A question is asked only for two or more items that are all raw, or all datasets. Any mix gives
// None.
BatchQuestion BatchQuestionFor(const std::vector<DataKind>& kinds) {
    if (kinds.size() < 2) return BatchQuestion::None;
    auto all = [&](DataKind k) { return std::all_of(kinds.begin(), kinds.end(), [k](DataKind x) { return x == k; }); };
    if (all(DataKind::Raw)) return BatchQuestion::RawRecordings;
    if (all(DataKind::Dataset)) return BatchQuestion::Datasets;
    return BatchQuestion::None;
}

std::string BatchDestination(const std::string& base, BatchAnswer answer) {
    switch (answer) {
        case BatchAnswer::Dataset: return base + "_CONV.set";
        case BatchAnswer::Plx: return base + ".plx";
        case BatchAnswer::Bpf: return base + ".bpf";
        // Individually yields the base unchanged.
        case BatchAnswer::Individually: break;
    }
    return base;
}

// ---- the conversion's settings ---------------------------------------------------------------

namespace {

bool allDigits(std::string_view s) {
    // An empty string is not all digits.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int toInt(std::string_view s) {
    int v = 0;
    // Callers only pass strings checked by allDigits and at most four characters long, so the
    // result stays small.
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap rule: 1900 is not a leap year and 2000 is. month must be 1 to 12.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

// Expects a date of the form "<word>, <day> <Mon> <year>" and a time "hh:mm:ss". Any other shape,
// or an impossible value such as day 31 in a 30-day month, gives nullopt.
std::optional<CivilTime> ParseTrialStart(std::string_view date, std::string_view time) {
    static constexpr std::string_view kMonths[11] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov"};
    const auto comma = date.find(',');
    // Skips the comma and the one character after it, normally a space.
    if (comma == std::string_view::npos || date.size() < comma + 2) return std::nullopt;
    std::string_view rest = date.substr(comma + 2);
    const auto blank = rest.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string_view day = rest.substr(0, blank);
    rest.remove_prefix(blank + 1);
    // At least five characters must remain: three month letters, a separator and one year digit.
    // The year is taken from index 4 to the end.
    if (rest.size() < 5) return std::nullopt;
    const std::string_view monthText = rest.substr(0, 3);
    const std::string_view year = rest.substr(4);
    if (!allDigits(day) || day.size() > 2 || !allDigits(year) || year.size() > 4) return std::nullopt;
    // Colons must sit at positions 2 and 5. Characters after the eighth are ignored.
    if (time.size() < 8 || time[2] != ':' || time[5] != ':') return std::nullopt;
    const std::string_view hh = time.substr(0, 2), mm = time.substr(3, 2), ss = time.substr(6, 2);
    if (!allDigits(hh) || !allDigits(mm) || !allDigits(ss)) return std::nullopt;

    CivilTime t;
    t.month = 12;  // any other month text is December
    for (int m = 0; m < 11; ++m)
        if (monthText == kMonths[m]) t.month = m + 1;
    t.year = toInt(year);
    t.day = toInt(day);
    t.hour = toInt(hh);
    t.minute = toInt(mm);
    t.second = toInt(ss);
    // Each field is range-checked, and the day limit follows the parsed month and year.
    if (t.year < 1 || t.day < 1 || t.day > daysInMonth(t.year, t.month) || t.hour > 23 || t.minute > 59 ||
        t.second > 59)
        return std::nullopt;
    return t;
}

ConversionSetup ConversionSetupFromText(std::string_view text, const SystemSetup& current,
                                        const std::string& swVersion, const CivilTime& now) {
    // The recording's file is loaded over the defaults in a scratch session of its own, so
    // every value goes through the setup file's parsers and nothing of the user's
    // settings or stored choices takes part.
    SettingsSession scratch(Locations::At("/", "/"), SettingsStore::Detached());
    scratch.ctx.designer = nullptr;
    scratch.setup.ChannelCount = current.ChannelCount;
    ResetSystemSetup(scratch.ctx);
    LoadSystemSetupText(scratch.ctx, text, false);
    const SystemSetup& src = scratch.setup;

    ConversionSetup c;
    // Starts from the current settings, so any field not copied below keeps the user's value.
    c.values = current;
    SystemSetup& v = c.values;
    v.mode128channels = src.mode128channels;
    // The channel count follows the recording's mode: 128 when mode128channels is 1, otherwise 64.
    v.ChannelCount = src.mode128channels == 1 ? 128 : 64;
    v.HasChannel128Entries = src.HasChannel128Entries;
    v.gain_ch = src.gain_ch;
    v.b_in_ch = src.b_in_ch;
    v.FreeReferencing = src.FreeReferencing;  // what the references above mean
    v.channame_ch = src.channame_ch;
    v.xmin = src.xmin;
    v.xmax = src.xmax;
    v.ymin = src.ymin;
    v.ymax = src.ymax;
    v.colactive = src.colactive;
    v.tracked_spots = src.tracked_spots;
    v.tracker_pixels_per_metre = src.tracker_pixels_per_metre;
    v.two_cameras = src.two_cameras;
    v.xcoordsrc = src.xcoordsrc;
    v.ycoordsrc = src.ycoordsrc;
    v.zcoordsrc = src.zcoordsrc;
    v.stim_during_rec = src.stim_during_rec;
    v.lightBearing = src.lightBearing;
    v.recordVideo = src.recordVideo;
    v.zorvtrackPos = src.zorvtrackPos;
    v.useScript = src.useScript;
    v.experimenter = src.experimenter;
    v.trial_comment = src.trial_comment;
    v.lasttrialdatetime = src.lasttrialdatetime;  // the trial's own start, for the dataset's ".set"
    v.BPFspikelen = src.BPFspikelen;
    v.BPFspikeLockout = src.BPFspikeLockout;
    v.BPFEEG_ch = src.BPFEEG_ch;
    v.BPFrecord = src.BPFrecord;
    v.BPFbit = src.BPFbit;
    v.BPFEEGin = src.BPFEEGin;
    v.BPFsyncin1 = src.BPFsyncin1;
    v.BPFrecordSyncin1 = src.BPFrecordSyncin1;
    v.BPFunitrecord = src.BPFunitrecord;
    v.BPFinsightmode = src.BPFinsightmode;
    v.BPFcaladjust = src.BPFcaladjust;
    v.BPFcaladjustmode = src.BPFcaladjustmode;
    v.rawRate = src.rawRate;

    c.format.mode = src.mode128channels == 1 ? ChannelMode::Channels128 : ChannelMode::Channels64;
    c.format.reducedRate = src.rawRate == 1;
    c.swVersion = swVersion;

    // The date and time are read from the raw text. If either is missing, empty or unparseable,
    // the start falls back to now and startFromSource is false.
    SetupLineList lines(text);
    const auto date = lines.Take("trial_date");
    const auto time = lines.Take("trial_time");
    std::optional<CivilTime> start;
    if (date && time && !date->empty() && !time->empty()) start = ParseTrialStart(*date, *time);
    c.startFromSource = start.has_value();
    c.start = start.value_or(now);
    return c;
}

std::optional<ConversionSetup> ReadConversionSetup(const std::string& path, const SystemSetup& current,
                                                   const std::string& swVersion) {
    // An unreadable setup file gives nullopt.
    auto text = ReadSetupText(path);
    if (!text) return std::nullopt;
    return ConversionSetupFromText(*text, current, swVersion, CivilFromSeconds(LocalNowSeconds()));
}

// ---- raw recording to dataset -------------------------------------------------------------

namespace {

ConversionOutcome failed(std::string message) { return ConversionOutcome::Failed(std::move(message)); }
ConversionOutcome refused(std::string message) { return ConversionOutcome::Refused(std::move(message)); }

DatasetHeaderValues HeaderValues(const ConversionSetup& c) {
    return DatasetHeaderValuesFrom(c.values, c.start, c.swVersion, c.trackerKind);
}

// x4, rounded half to even, negated and saturated at the 16-bit limits (wrapping would
// turn a deep trough into a tall false spike). The conversion to integers rounds half to
// even in the default rounding mode, and the 16-bit pack saturates; a NaN ends at a limit.
void scaleNegateSaturate(const double* in, std::int16_t* out, std::size_t n) {
    // On SSE2, eight values are done per pass. Multiplying by -4 before rounding gives the same
    // result as rounding x4 and then negating, since half-to-even rounding is symmetric. Clamping
    // to ±1e9 keeps the 32-bit conversion in range before the 16-bit pack saturates.
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128d scale = _mm_set1_pd(-4.0), lo = _mm_set1_pd(-1e9), hi = _mm_set1_pd(1e9);
    auto quad = [&](std::size_t k) {
        const auto two = [&](std::size_t j) {
            return _mm_cvtpd_epi32(_mm_min_pd(_mm_max_pd(_mm_mul_pd(_mm_loadu_pd(in + j), scale), lo), hi));
        };
        return _mm_unpacklo_epi64(two(k), two(k + 2));
    };
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(quad(i), quad(i + 4)));
#endif
    for (; i < n; ++i) {
        // Example: 1.3 becomes 5.2, rounds to 5 and is stored as -5. 8200 becomes -32800 and
        // saturates to -32768.
        double r = -std::nearbyint(in[i] * 4.0);
        r = r >= -32768.0 ? r : -32768.0;
        r = r <= 32767.0 ? r : 32767.0;
        out[i] = static_cast<std::int16_t>(r);
    }
}

// The software highpass of the conversion over the words of every frame that feed spike
// detection (the channels of the recorded tetrodes). EEG sources skip the highpass,
// which would otherwise take away everything below its corner; the other words are not
// used and are only scaled.
class ConversionFilter {
public:
    // The bank gets at least one lane even when no word is filtered. The two shares split each
    // frame's words at kReadingThreadWords.
    ConversionFilter(const FilterDesign& design, const UnitEngineSettings& s, const ChannelPositionTable& table)
        : filtered_(wordsToFilter(s, table)), bank_(design, std::max<std::size_t>(filtered_.size(), 1)),
          readingShare_(design, filtered_, 0, kReadingThreadWords),
          detectingShare_(design, filtered_, kReadingThreadWords, kWordsPerFrame) {}

    // Whole packets in place, the fast way, in two shares of each frame's words for two
    // threads; both together give the same bytes as packet() one at a time.
    void readingShare(std::uint8_t* p, std::size_t n) { readingShare_.packets(p, n); }
    void detectingShare(std::uint8_t* p, std::size_t n) { detectingShare_.packets(p, n); }

    // The three frames of a packet, in place: the plain reference the fast way must match.
    void packet(std::uint8_t* p) {
        // A packet's frames start at kSamplesOffset and lie kFrameBytes apart.
        for (int j = 0; j < kFramesPerPacket; ++j) frame(p + kSamplesOffset + kFrameBytes * static_cast<std::size_t>(j));
    }

private:
    // A channel is filtered when its tetrode (c / 4) is collected and it does not feed a recorded
    // EEG slot. Slots are 1-based. Each channel maps to its word position in the 64-channel frame
    // layout.
    static std::vector<std::size_t> wordsToFilter(const UnitEngineSettings& s, const ChannelPositionTable& table) {
        std::array<bool, kEngineChannels> eegSource{};
        for (std::size_t slot = 1; slot <= kEegSlots; ++slot)
            if (s.eegRecorded[slot] && s.eegChannel[slot] >= 0) eegSource[static_cast<std::size_t>(s.eegChannel[slot])] = true;
        std::vector<std::size_t> words;
        for (int c = 0; c < kEngineChannels; ++c)
            if (s.collect[static_cast<std::size_t>(c / 4)] && !eegSource[static_cast<std::size_t>(c)])
                words.push_back(table.position(ChannelMode::Channels64, c));
        std::sort(words.begin(), words.end());  // all 64: the frame as it lies
        return words;
    }

    // Words are read as little-endian signed 16-bit values. When every word is filtered the bank
    // runs over the whole frame. Otherwise the filtered positions are gathered into in_, filtered
    // and scattered back. All words are then scaled, negated and written back in place.
    void frame(std::uint8_t* words) {
        std::array<std::int16_t, kWordsPerFrame> w;
        for (std::size_t i = 0; i < kWordsPerFrame; ++i) w[i] = static_cast<std::int16_t>(loadLe16(words + 2 * i));
        for (std::size_t i = 0; i < kWordsPerFrame; ++i) value_[i] = w[i];
        if (filtered_.size() == kWordsPerFrame) {
            bank_.process(value_.data(), value_.data());
        } else if (!filtered_.empty()) {
            for (std::size_t i = 0; i < filtered_.size(); ++i) in_[i] = value_[filtered_[i]];
            bank_.process(in_.data(), in_.data());
            for (std::size_t i = 0; i < filtered_.size(); ++i) value_[filtered_[i]] = in_[i];
        }
        scaleNegateSaturate(value_.data(), w.data(), kWordsPerFrame);
        for (std::size_t i = 0; i < kWordsPerFrame; ++i) storeLe16(words + 2 * i, static_cast<std::uint16_t>(w[i]));
    }

    std::vector<std::size_t> filtered_;  // word positions through the highpass
    IirFilterBank bank_;
    std::array<double, kWordsPerFrame> value_{}, in_{};
    PacketBlockFilter readingShare_, detectingShare_;
};

constexpr std::size_t kChunkPackets = 2048;  // 864 KiB per read

}  // namespace

// A DIOTimeBase of 1 marks the 16k time base. The four bearings come from lightBearing[1] to [4].
DatasetHeaderValues DatasetHeaderValuesFrom(const SystemSetup& v, const TrialStart& start, const std::string& swVersion,
                                            int trackerKind) {
    DatasetHeaderValues h;
    h.start = start;
    h.experimenter = v.experimenter;
    h.comment = v.trial_comment;
    h.swVersion = swVersion;
    h.dioTimeBase16k = v.DIOTimeBase == 1;
    auto& p = h.position;
    p.xmin = v.xmin;
    p.xmax = v.xmax;
    p.ymin = v.ymin;
    p.ymax = v.ymax;
    p.trackerKind = trackerKind;
    p.trackedSpots = v.tracked_spots;
    for (std::size_t k = 0; k < 4; ++k) p.bearings[k] = v.lightBearing[k + 1];
    p.pixelsPerMetre = v.tracker_pixels_per_metre;
    return h;
}

ConversionOutcome ConvertRawToDataset(const ConversionRequest& rq, const ConversionProgress& progress) {
    // The pipelined path is the default.
    return ConvertRawToDataset(rq, progress, ConversionPath::Pipelined);
}

ConversionOutcome ConvertRawToDataset(const ConversionRequest& rq, const ConversionProgress& progress,
                                      ConversionPath path) {
    const std::string S = rq.sourceBase;
    // D is the destination without its extension, and becomes the base of every dataset file.
    const std::string D = BaseOf(rq.destination);
    // The source's setup is read whole before anything is written, so converting onto
    // the recording's own name cannot lose its body.
    const auto text = ReadSetupText(S + ".set");
    if (!text) return failed("Cannot open setup file \"" + S + ".set\".");
    const ConversionSetup setup =
        ConversionSetupFromText(*text, rq.current, rq.swVersion, CivilFromSeconds(LocalNowSeconds()));
    // Both refusals come before any file is created.
    if (setup.format.mode == ChannelMode::Channels128) return refused(kChannelModeRefusal);
    if (setup.format.reducedRate) return refused(kRateRefusal);

    RawFileReader reader;
    if (auto r = reader.open(S + ".bin"); !r) return failed(r.error);

    UnitEngineSettings es = UnitEngineSettingsFrom(setup.values);
    es.converting = true;
    es.aspectCorrection = rq.aspectCorrection;
    // Stimulus logging is on when the recording had stimulation, when the stimulator is running
    // now, or when the recording used a script that uses it.
    es.stimLogging = setup.values.stim_during_rec == 1 || rq.stimulatorRunning ||
                     (setup.values.useScript == 1 && rq.scriptUsesStimulator);

    DatasetFiles files;
    const DatasetHeaders headers = BuildDatasetHeaders(HeaderValues(setup));
    // The dataset's ".set" describes the files beside it: the values this conversion used
    // (the recording's own, with the current detection, EEG and file choices over them).
    if (auto r = files.create(D, headers, PlanDataset(es), FormatSystemSetup(setup.values, false, rq.swVersion)); !r)
        return failed(r.error);

    UnitEngine engine(es, rq.positions, files);
    ConversionFilter filter(designIirFilter(DefaultFilterRequest(rq.current, DefaultDesign::Highpass, 24000.0)), es,
                            rq.positions);

    // total is capped at kMaxUnitTrialPackets, so a longer recording is converted only up to that
    // many packets.
    const std::uint64_t total = std::min<std::uint64_t>(reader.packetCount(), kMaxUnitTrialPackets);
    int shown = 0;
    if (progress) progress(0);
    std::uint64_t done = 0;
    const auto detect = [&](const std::uint8_t* packets, std::size_t n) {
        engine.process(packets, n);
        done += n;
        // progress is called only when the whole percent rises, so it gets at most 100 calls after
        // the first 0.
        const int percent = static_cast<int>(done * 100 / total);
        if (percent > shown && progress) progress(shown = percent);
    };
    if (path == ConversionPath::Pipelined) {
        // The reading share of each block is filtered on the reading thread. The detecting share
        // is filtered on the other thread, just before detection. The two shares cover separate
        // words.
        RunPacketPipeline(
            reader, total, {}, [&](std::uint8_t* packets, std::size_t n) { filter.readingShare(packets, n); },
            [&](std::uint8_t* packets, std::size_t n) {
                filter.detectingShare(packets, n);
                detect(packets, n);
            });
    } else {
        std::vector<std::uint8_t> chunk(kChunkPackets * kRawPacketBytes);
        // Reads at most kChunkPackets at a time. A read of zero ends the loop, and any read error
        // is checked after it.
        while (done < total) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkPackets, total - done));
            const std::size_t n = reader.read(chunk.data(), want);
            if (n == 0) break;
            for (std::size_t i = 0; i < n; ++i) filter.packet(chunk.data() + i * kRawPacketBytes);
            detect(chunk.data(), n);
        }
    }
    // On a read error, every dataset file is discarded and the reader's message is returned.
    if (!reader.error().empty()) {
        files.discardAll();
        return failed(reader.error());
    }

    ConversionOutcome out;
    out.counts = engine.finish();
    out.packets = done;
    out.datasetBase = D;
    // If finishing the files fails, the created files are removed before the failure is reported.
    if (auto r = files.finish(out.counts); !r) {
        files.removeCreated();
        return failed(r.error);
    }
    // Video positions are imported only when the recording recorded video.
    if (setup.values.recordVideo == 1) ImportVideoPositions(S, D, setup);
    return out;
}

// ---- keeping and dispatching ------------------------------------------------------------

namespace {

// fs::equivalent only succeeds when both paths exist. The lexical comparison also catches a
// destination that does not exist yet.
bool samePath(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) || fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

// Copies a companion file when it exists; a missing one is no error.
FileResult copyCompanion(const std::string& sourceBase, const std::string& destination, std::string_view ext) {
    const std::string from = sourceBase + "." + std::string(ext);
    const std::string to = WithExtension(destination, ext);
    std::error_code ec;
    // A missing source, or a source that is the destination, counts as success without copying.
    if (!fs::exists(from, ec) || samePath(from, to)) return {};
    return ShellCopyFile(from, to);
}

}  // namespace

// The .bin is moved when rawRename is set and copied otherwise. The .set and the key, avi and txt
// companions are copied next. The first failure is returned, and files already written stay.
FileResult CopyRawRecording(const std::string& S, const std::string& N, bool rawRename) {
    const std::string bin = WithExtension(N, "bin");
    if (!samePath(S + ".bin", bin)) {
        FileResult r = rawRename ? ShellMoveFile(S + ".bin", bin) : ShellCopyFile(S + ".bin", bin);
        if (!r) return r;
    }
    const std::string set = WithExtension(N, "set");
    if (!samePath(S + ".set", set))
        if (FileResult r = ShellCopyFile(S + ".set", set); !r) return r;
    for (std::string_view ext : {"key", "avi", "txt"})
        if (FileResult r = copyCompanion(S, N, ext); !r) return r;
    return {};
}

// After a successful conversion only the avi and txt companions are copied. The key file is not.
ConversionOutcome SaveRawAsDataset(const ConversionRequest& rq, const ConversionProgress& progress) {
    ConversionOutcome o = ConvertRawToDataset(rq, progress);
    if (!o.ok()) return o;
    for (std::string_view companion : {"avi", "txt"})
        if (FileResult r = copyCompanion(rq.sourceBase, rq.destination, companion); !r) return failed(r.error);
    return o;
}

ConversionOutcome KeepRawRecording(const ConversionRequest& rq, const ConversionProgress&) {
    // A RawRename of 1 moves the .bin instead of copying it.
    if (FileResult r = CopyRawRecording(rq.sourceBase, rq.destination, rq.current.RawRename == 1); !r)
        return failed(r.error);
    return {};
}

// Copies every regular file beside the source whose name starts with "<stem>.", except .bin in any
// letter case, to newBase plus the same suffix. The suffix keeps its dot: for the stem "rat",
// "rat.eeg2" gives ".eeg2". An empty folder part means the current directory.
ConversionOutcome CopyDataset(const ConversionRequest& rq, const ConversionProgress&) {
    const std::string newBase = BaseOf(rq.destination);
    const fs::path folder = fs::path(rq.sourceBase).parent_path();
    const std::string stem = fs::path(rq.sourceBase).filename().string() + ".";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder.empty() ? fs::path(".") : folder, ec)) {
        const std::string name = e.path().filename().string();
        // A name that is only the stem and a dot is skipped, because it must be longer than the
        // stem.
        if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) continue;
        const std::string suffix = name.substr(stem.size() - 1);
        if (equalsNoCase(suffix, ".bin") || !e.is_regular_file(ec)) continue;
        // Saving a dataset onto its own name has nothing to copy (and must not truncate it).
        if (samePath(e.path().string(), newBase + suffix)) continue;
        if (FileResult r = CopyFileBlocks(e.path(), newBase + suffix); !r) return failed(r.error);
    }
    return {};
}

}  // namespace zorv
