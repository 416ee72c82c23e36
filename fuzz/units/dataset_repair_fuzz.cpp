// Repairs a "dataset" made of arbitrary bytes: the first byte picks which file of the
// dataset the rest becomes. The repair may refuse, never crash or write past a file.
#include "platform/file_ops.h"
#include "units/dataset_repair.h"

#include <filesystem>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / ("zorv-fuzz-repair-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    if (size == 0) return 0;
    static const char* const kExt[] = {".1", ".eeg", ".egf", ".pos", ".inp", ".stm", ".set", ".0"};
    for (const char* e : kExt) fs::remove(dir / (std::string("d") + e));
    const char* ext = kExt[data[0] % 8];
    zorv::AtomicWriteFile(dir / (std::string("d") + ext),
                          std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    (void)zorv::RepairDataset((dir / "d").string());
    return 0;
}
