// zorv info: what a raw recording, a dataset file, a BPF file or a setup file holds.
#include "app/commands.h"
#include "acquisition/health.h"
#include "bpf/bpf_reader.h"
#include "ep/ep_files.h"
#include "packets/raw_file.h"
#include "platform/text.h"
#include "settings/setup_file.h"
#include "units/conversion.h"
#include "units/dataset_reader.h"

#include <cstdio>
#include <filesystem>

namespace zorv::cli {

namespace {

// Reads the packet format and block size from the setup file beside the recording, then summarises
// the packets; with no setup file the default format is used and the output says it was assumed.
int rawInfo(const std::string& path) {
    StreamFormat format;
    std::int32_t blockPackets = 100;
    // "X.BIN" keeps its setup in "X.SET" (a file copied from a system that writes capitals).
    std::string setPath = BaseOf(path) + ".set";
    const std::string ext = std::filesystem::path(path).extension().string();
    // Only the exact upper-case ".BIN" falls back to ".SET", and only when the lower-case ".set"
    // does not exist.
    if (ext == ".BIN" && !std::filesystem::exists(setPath)) setPath = BaseOf(path) + ".SET";
    const auto setup = ReadSetupText(setPath);
    if (setup) {
        std::uint16_t mode = 0, rate = 48000;
        ReadSetupWord(*setup, "mode128channels", mode);
        ReadSetupWord(*setup, "rawRate", rate);
        ReadSetupDigits(*setup, "USBpackets", blockPackets);
        // Mode 1 means 128 channels; any other value means 64.
        format.mode = mode == 1 ? ChannelMode::Channels128 : ChannelMode::Channels64;
        // The rate is reduced for a rawRate of 24000 or in 128-channel mode, so mode 1 with
        // rawRate 48000 is still reduced.
        format.reducedRate = rate == 24000 || mode == 1;
        // A block size outside 1 to 100000, such as 0 or 200000, is replaced by 100.
        if (blockPackets < 1 || blockPackets > 100000) blockPackets = 100;
    }
    RawFileSummary s;
    if (auto r = summariseRawFile(path, format, static_cast<std::uint32_t>(blockPackets), s); !r) return fail(r.error);
    std::printf("raw recording %s\n", path.c_str());
    std::printf("packets %llu\n", static_cast<unsigned long long>(s.packets));
    std::printf("duration %s s\n", formatFixed(s.durationSeconds, 3).c_str());
    std::printf("packet_loss_events %u\n", s.lossEvents);
    std::printf("channel_mode %d channels, %d Hz%s\n", format.channelCount(), channelSampleRate(format),
                setup ? "" : " (no setup file beside it: assumed)");
    // Trailing bytes are reported only when the file does not end on a packet boundary.
    if (s.trailingBytes > 0)
        std::printf("trailing_bytes %llu (not a whole packet)\n", static_cast<unsigned long long>(s.trailingBytes));
    return kOk;
}

// Prints the trial-header keys the setup file holds, in this fixed order, and "no trial header"
// when it holds none of them.
int setupInfo(const std::string& path) {
    const auto text = ReadSetupText(path);
    if (!text) return fail("Couldn't open setup file \"" + path + "\".");
    std::printf("setup file %s\n", path.c_str());
    bool any = false;
    SetupLineList lines(*text);
    for (const char* key : {"trial_date", "trial_time", "experimenter", "comments", "duration", "sw_version"}) {
        if (auto v = lines.Take(key)) {
            std::printf("%s %s\n", key, v->c_str());
            any = true;
        }
    }
    if (!any) std::printf("no trial header\n");
    return kOk;
}

int datasetInfo(const std::string& path) {
    DatasetFileReader r;
    if (auto res = r.open(path); !res) return fail(res.error);
    const DatasetFileInfo& i = r.info();
    std::printf("dataset file %s\n", path.c_str());
    for (const auto& [key, value] : i.header) std::printf("%s %s\n", key.c_str(), value.c_str());
    std::printf("-- records %llu of %zu bytes", static_cast<unsigned long long>(i.records), i.recordBytes);
    // The count field is printed only when the header declared one; otherwise it is reported as
    // blank.
    if (i.declaredCount) std::printf(", count field %u", *i.declaredCount);
    else std::printf(", count field blank");
    std::printf(", %s\n", i.hasTrailer ? "trailer present" : "no trailer");
    return kOk;
}

// The health figures the trial kept beside it, if it did.
void healthInfo(const std::string& path) {
    // The health file has the same path with its extension replaced; when it cannot be read
    // nothing is printed.
    const auto text = ReadSetupText(std::filesystem::path(path).replace_extension(kHealthExtension).string());
    if (!text) return;
    for (const auto& [key, value] : ParseHealthFile(*text)) std::printf("health.%s %s\n", key.c_str(), value.c_str());
}

// The records of each kind the header declares, as a walk to the end of the file finds them.
int bpfInfo(const std::string& path) {
    const BpfFileContents f = ReadBpfFile(path);
    // The command fails at once only when no header lines were read at all; with a header, what
    // was read is printed first and the error is returned at the end.
    if (f.headerLines.empty() && !f.ok()) return fail(f.error);
    std::printf("BPF file %s\n", path.c_str());
    for (const char* label : {"%Date.0", "%Time.0", "%NumberOfEegChannels.0", "%NumberOfSyncChannels.0",
                              "%NumberOfTetrodeChannels.0"}) {
        const std::string v = BpfHeaderValue(f, label);
        // label + 1 drops the leading '%', so "%Date.0" prints as "Date.0"; empty values are
        // skipped.
        if (!v.empty()) std::printf("%s %s\n", label + 1, v.c_str());
    }
    for (const auto& [id, bytes] : f.recordBytes) {
        const auto n = f.counts.find(id);
        std::printf("records '%c' %llu of %zu bytes\n", id,
                    static_cast<unsigned long long>(n == f.counts.end() ? 0 : n->second), bytes);
    }
    if (!f.ok()) return fail(f.error);
    return kOk;
}

// The header lines of either file of the pair, then the sweeps the pair holds.
int epInfo(const std::string& path) {
    const std::string base = BaseOf(path);
    EpPair pair;
    // The pair is opened from the base name, so naming either the .epw or the .epp file reaches
    // both.
    if (auto why = pair.Open(base)) return fail(*why);
    // The extension of the named file only chooses the heading and which counts follow the header
    // lines.
    const bool waveforms = equalsNoCase(std::filesystem::path(path).extension().string(), ".epw");
    std::printf("evoked-potential %s file %s\n", waveforms ? "waveform" : "parameter", path.c_str());
    for (const char* key : {"trial_date", "trial_time", "experimenter", "subject", "trial", "comments", "duration",
                            "sw_version"})
        std::printf("%s %s\n", key, pair.HeaderValue(key).c_str());
    std::printf("num_waves %u\n", pair.count());
    if (waveforms) std::printf("samples_per_wave %d\nchannel_gain %d\n", pair.samples(), pair.gain());
    else std::printf("num_param_cols %d\n", pair.columns());
    return kOk;
}

}  // namespace

// Chooses the reader by case-insensitive extension; any extension not listed, or none, is read as
// a dataset file.
int cmdInfo(Args args) {
    if (args.size() != 1) return usage("usage: zorv info FILE");
    const std::string& path = args[0];
    const std::string ext = std::filesystem::path(path).extension().string();
    int rc;
    if (equalsNoCase(ext, ".bin")) rc = rawInfo(path);
    else if (equalsNoCase(ext, ".set")) rc = setupInfo(path);
    else if (equalsNoCase(ext, ".bpf")) rc = bpfInfo(path);
    else if (equalsNoCase(ext, ".epw") || equalsNoCase(ext, ".epp")) rc = epInfo(path);
    else rc = datasetInfo(path);
    // Health figures are added only after the file itself was described without error.
    if (rc == kOk) healthInfo(path);
    return rc;
}

}  // namespace zorv::cli
