// zorv repair: finishes a dataset that a crash left open.
#include "app/commands.h"
#include "units/dataset_repair.h"

#include <cstdio>

namespace zorv::cli {

int cmdRepair(Args args) {
    if (args.size() != 1) return usage("usage: zorv repair BASE");
    std::string base = args[0];
    const auto dot = base.rfind('.');
    if (dot != std::string::npos && base.find('/', dot) == std::string::npos && base.size() - dot <= 5)
        base.resize(dot);  // "rat1.set" names the dataset rat1
    const RepairReport r = RepairDataset(base);
    if (!r.result) return fail(r.result.error);
    for (const auto& line : r.lines) std::printf("%s\n", line.c_str());
    if (r.filesChanged == 0) std::printf("%s: complete, nothing to repair (%u s)\n", base.c_str(), r.durationSeconds);
    else std::printf("%s: %d files repaired, duration %u s\n", base.c_str(), r.filesChanged, r.durationSeconds);
    return kOk;
}

}  // namespace zorv::cli
