// Arbitrary bytes as a tetrode list and a raw recording: the list (its first bytes,
// length-prefixed) through the parser, then a setup file (length-prefixed) and the packets
// (the rest) exported for sorting, raw or filtered, with the parsed tetrodes when the
// list was accepted.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "export/sorter_export.h"
#include "platform/file_ops.h"
#include "settings/configuration.h"
#include "settings/setup_file.h"

namespace {

struct Scratch {
    std::string base, out;
    zorv::SystemSetup current;
    Scratch() {
        char dir[] = "/tmp/zorv-fuzz-XXXXXX";
        const std::string d = ::mkdtemp(dir);
        base = d + "/raw";
        out = d + "/out";
        zorv::SettingsSession s(zorv::Locations::At("/", "/"), zorv::SettingsStore::Detached());
        zorv::ResetSystemSetup(s.ctx);
        current = s.setup;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch s;
    if (size < 4) return 0;
    const bool filtered = (data[0] & 1) != 0;
    std::size_t at = 4;
    const std::size_t listLen = std::min<std::size_t>(size - at, data[1]);
    const zorv::TetrodeList list = zorv::ParseTetrodeList(std::string(reinterpret_cast<const char*>(data + at), listLen));
    at += listLen;
    const std::size_t setupLen = std::min<std::size_t>(size - at, data[2] | (data[3] << 8));
    zorv::AtomicWriteFile(s.base + ".set", std::string(reinterpret_cast<const char*>(data + at), setupLen));
    at += setupLen;
    zorv::AtomicWriteFile(s.base + ".bin", std::string(reinterpret_cast<const char*>(data + at), size - at));

    zorv::SortingExportRequest rq;
    rq.sourceBase = s.base;
    rq.outDir = s.out;
    if (list.ok()) rq.tetrodes = list.tetrodes;
    rq.filtered = filtered;
    rq.current = s.current;
    zorv::ExportForSorting(rq);
    return 0;
}
