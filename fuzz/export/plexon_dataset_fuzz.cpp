// Arbitrary bytes as the files of a dataset (setup, tetrode, inputs, EEG, positions and
// combined spike file) exported to ".plx": every reader the exporter uses, with bounds.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

#include "export/plexon.h"

namespace {

const std::filesystem::path& folder() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("zorv-plx-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The parts are separated by "||"; the setup part follows settings that make every
    // file count.
    static const char* kExt[] = {".set", ".1", ".inp", ".eeg", ".pos", ".spk", ".egf"};
    std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string base = (folder() / "d").string();
    for (const char* ext : kExt) std::filesystem::remove(base + ext);
    for (std::size_t part = 0; part < std::size(kExt) && !in.empty(); ++part) {
        const auto sep = in.find("||");
        std::string bytes(in.substr(0, sep));
        in = sep == std::string_view::npos ? std::string_view() : in.substr(sep + 2);
        if (part == 0)
            bytes = "recordExtin 1\r\nrecordTracker 1\r\ncollectMask_1 1\r\nstereoMask_1 1\r\nsaveEGF 1\r\n" + bytes;
        std::ofstream(base + kExt[part], std::ios::binary) << bytes;
    }
    zorv::ConversionRequest rq;
    rq.sourceBase = base;
    rq.destination = base + ".plx";
    zorv::ConvertDatasetToPlx(rq);
    return 0;
}
