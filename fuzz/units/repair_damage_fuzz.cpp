// A dataset as the recorder writes it, damaged by the input (bytes overwritten, files cut
// short), then repaired. The repair may refuse or leave things it cannot do, but it never
// crashes, and a repair it reports as done settles: repairing again changes nothing.
#include "platform/file_ops.h"
#include "units/dataset_files.h"
#include "units/dataset_format.h"
#include "units/dataset_repair.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;

const char* const kExt[] = {".set", ".1", ".eeg", ".pos", ".inp"};

// The pristine dataset's files, made once.
std::vector<std::string> pristine(const fs::path& dir) {
    using namespace zorv;
    const std::string base = (dir / "made").string();
    DatasetPlan plan;
    plan.tetrode[1] = plan.eeg[1] = plan.position = plan.input = true;
    DatasetFiles files;
    if (!files.create(base, BuildDatasetHeaders({}), plan, "setup_body 1\r\n")) std::abort();
    std::vector<std::uint8_t> eeg(700, 3), pos(140 * kPositionRecordBytes, 1), spk(9 * kSpikeRecordBytes, 2),
        inp(4 * kInputRecordBytes, 4);
    files.write(DatasetFileKind::Eeg, 1, eeg.data(), eeg.size());
    files.write(DatasetFileKind::Position, 0, pos.data(), pos.size());
    files.write(DatasetFileKind::Tetrode, 1, spk.data(), spk.size());
    files.write(DatasetFileKind::Input, 0, inp.data(), inp.size());
    DatasetCounts counts;
    counts.duration = 2;
    counts.spikes[1] = counts.totalSpikes = 9;
    counts.eegSamples = 700;
    counts.positions = 140;
    counts.inputs = 4;
    if (!files.finish(counts)) std::abort();
    std::vector<std::string> out;
    for (const char* e : kExt) {
        std::string text;
        if (!ReadSmallFile(base + e, 1u << 20, text)) std::abort();
        out.push_back(text);
    }
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / ("zorv-fuzz-damage-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    static const std::vector<std::string> files = pristine(dir);
    std::vector<std::string> damaged = files;
    // Each 4 bytes: file, operation, offset (2 bytes). Operation < 32: cut the file there;
    // otherwise write that byte there.
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        std::string& f = damaged[data[i] % damaged.size()];
        if (f.empty()) continue;
        const std::size_t at = (static_cast<std::size_t>(data[i + 2]) << 8 | data[i + 3]) % f.size();
        if (data[i + 1] < 32) f.resize(at);
        else f[at] = static_cast<char>(data[i + 1]);
    }
    const std::string base = (dir / "d").string();
    for (std::size_t k = 0; k < damaged.size(); ++k) zorv::AtomicWriteFile(base + kExt[k], damaged[k]);
    const zorv::RepairReport first = zorv::RepairDataset(base);
    if (first.result && first.notDone.empty()) {
        const zorv::RepairReport again = zorv::RepairDataset(base);
        if (!again.result || again.filesChanged != 0) {
            for (const auto& l : first.lines) std::fprintf(stderr, "first: %s\n", l.c_str());
            for (const auto& l : again.lines) std::fprintf(stderr, "again: %s\n", l.c_str());
            std::fprintf(stderr, "again: %s\n", again.result.error.c_str());
            std::abort();
        }
    }
    return 0;
}
