// zorv export: raw recordings in the formats other analysis tools read.
#include "app/commands.h"
#include "export/sorter_export.h"
#include "platform/text.h"
#include "settings/configuration.h"
#include "units/conversion.h"

#include <cstdio>
#include <filesystem>

namespace zorv::cli {

namespace {

constexpr const char* kSorterUsage = "usage: zorv export sorter SRC OUTDIR [--tetrodes LIST] [--filtered] [--setup FILE] [--force]";

// --setup, --force, --filtered and --tetrodes are all taken before the count check, so exactly SRC
// and OUTDIR must remain.
int exportSorter(Args& args) {
    auto session = OpenCurrentSetup(args);
    const bool force = takeFlag(args, "--force");
    const bool filtered = takeFlag(args, "--filtered");
    const auto list = takeOption(args, "--tetrodes");
    if (args.size() != 2) return usage(kSorterUsage);
    SortingExportRequest rq;
    // A list that does not parse is a usage error. Without --tetrodes, rq.tetrodes keeps its
    // default, and out.tetrodes reports what was exported.
    if (list) {
        const TetrodeList parsed = ParseTetrodeList(*list);
        if (!parsed.ok()) return usage("--tetrodes \"" + *list + "\": " + parsed.error);
        rq.tetrodes = parsed.tetrodes;
    }
    rq.sourceBase = RecordingBase(args[0]);
    rq.outDir = args[1];
    if (rq.outDir.empty()) return usage("OUTDIR needs a folder name, not \"\"");
    rq.filtered = filtered;
    rq.current = session->setup;
    if (!std::filesystem::exists(rq.sourceBase + ".bin")) return fail("Cannot open \"" + rq.sourceBase + ".bin\".");

    // An earlier export is replaced only when asked, and never through a link or onto
    // anything but a file.
    for (const char* name : {kSortingTracesFile, kSortingProbeFile, kSortingParamsFile}) {
        const std::string path = (std::filesystem::path(rq.outDir) / name).string();
        std::error_code ec;
        // symlink_status makes a dangling link count as existing, so it reaches OutputRefusal. The
        // refusal is checked before force, so --force never writes through a link. The first
        // offending file of the three stops the export.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) continue;
        if (auto why = OutputRefusal(path)) return fail(*why);
        if (!force) return fail("\"" + path + "\" already exists; give --force to replace it");
    }

    ProgressBar bar("Exporting \"" + std::filesystem::path(rq.sourceBase).filename().string() + "\" for sorting...");
    const SortingExportOutcome out = ExportForSorting(rq, [&](int p) { bar.update(p); });
    bar.finish();
    if (!out.ok()) return fail(out.message);
    std::string tetrodes;
    // The exported tetrodes are joined with commas, for example "1,2,5".
    for (int t : out.tetrodes) tetrodes += (tetrodes.empty() ? "" : ",") + std::to_string(t);
    std::printf("%s: %zu channels (tetrodes %s), %llu frames at %d Hz%s\n", rq.outDir.c_str(), out.channels,
                tetrodes.c_str(), static_cast<unsigned long long>(out.frames), out.sampleRate,
                rq.filtered ? ", highpass filtered" : "");
    return kOk;
}

}  // namespace

int cmdExport(Args args) {
    if (args.empty()) return usage("export needs a target: sorter");
    const std::string target = args[0];
    args.erase(args.begin());
    if (target == "sorter") return exportSorter(args);
    return usage("unknown export target '" + target + "'");
}

}  // namespace zorv::cli
