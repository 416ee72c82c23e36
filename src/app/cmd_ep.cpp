// zorv ep export: the parameter export of a recorded pair, as the window writes it.
#include "app/commands.h"
#include "ep/ep_files.h"
#include "platform/file_ops.h"
#include "settings/setup_file.h"

#include <cstdio>

namespace zorv::cli {

int cmdEp(Args args) {
    if (args.size() != 3 || args[0] != "export") return usage("usage: zorv ep export BASE.epp OUT.exp");
    std::string base = args[1];
    for (const char* ext : {".epp", ".epw"})
        if (base.size() > 4 && base.compare(base.size() - 4, 4, ext) == 0) base.resize(base.size() - 4);
    EpPair pair;
    if (auto why = pair.Open(base)) return fail(*why);
    if (auto r = AtomicWriteFile(args[2], EpExportParameters(pair, LocalNowSeconds())); !r) return fail(r.error);
    std::printf("%s: %u sweeps, %d parameters each\n", args[2].c_str(), pair.count(), pair.columns());
    return kOk;
}

}  // namespace zorv::cli
