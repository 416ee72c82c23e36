// zorv repair: finishes a dataset that a crash left open.
#include "app/commands.h"
#include "units/dataset_format.h"
#include "units/dataset_repair.h"

#include <cstdio>
#include <filesystem>

namespace zorv::cli {

int cmdRepair(Args args) {
    if (args.size() != 1) return usage("usage: zorv repair BASE");
    std::string base = args[0];
    // "rat1.set" names the dataset rat1; "day.v2" is a dataset of its own name.
    const std::string ext = std::filesystem::path(base).extension().string();
    if (!ext.empty() && IsDatasetExtension(ext)) base.resize(base.size() - ext.size());
    const RepairReport r = RepairDataset(base);
    if (!r.result) return fail(r.result.error);
    for (const auto& line : r.lines) std::printf("%s\n", line.c_str());
    for (const auto& line : r.notDone) std::fprintf(stderr, "zorv: not repaired: %s\n", line.c_str());
    if (r.filesChanged == 0 && r.notDone.empty())
        std::printf("%s: complete, nothing to repair (%u s)\n", base.c_str(), r.durationSeconds);
    else if (r.filesChanged > 0)
        std::printf("%s: %d files repaired, duration %u s\n", base.c_str(), r.filesChanged, r.durationSeconds);
    if (!r.notDone.empty()) return fail(std::to_string(r.notDone.size()) + " change(s) could not be made (listed above)");
    return kOk;
}

}  // namespace zorv::cli
