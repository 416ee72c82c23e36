// Any pair of files playback may be given: the reader refuses or reads, and every read,
// re-measurement, export and deletion stays within what the header announced.
#include "ep/ep_files.h"
#include "ep/ep_session.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string Base() {
    static const std::string base = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("zorv-ep-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        return (dir / "p").string();
    }();
    return base;
}

void Put(const std::string& path, const std::uint8_t* data, std::size_t n) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (n > 0) std::fwrite(data, 1, n, f);
    std::fclose(f);
}

}  // namespace

// The input: a 2-byte length L of the waveform file, L bytes of it, then the parameter file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorv;
    if (size < 2) return 0;
    const std::size_t split = std::min<std::size_t>(size - 2, static_cast<std::size_t>(data[0] | data[1] << 8));
    const std::string base = Base();
    Put(base + ".epw", data + 2, split);
    Put(base + ".epp", data + 2 + split, size - 2 - split);
    EpSessionConfig cfg;
    cfg.samples = 960;
    EpSession session(cfg);
    if (session.OpenPlayback(base)) return 0;
    EpCursorSet cursors;
    session.SetAveraging(EpSpan::All, 0, 0);
    session.Remeasure(1, session.count(), cursors);
    if (EpPair* pair = session.playbackPair()) {
        EpExportParameters(*pair, 0);
        EpExportAllWaveforms(*pair, 0);
    }
    session.DeleteSweep(1);
    session.ShowSweep(session.count());
    return 0;
}
