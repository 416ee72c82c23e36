// The configuration file beside the program, from arbitrary bytes.
#include "platform/file_ops.h"
#include "settings/configuration.h"

#include <filesystem>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorv;
    // Made once per process and named with its process id, so parallel fuzzers do not share it.
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("zorv-fuzz-cfg-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    AtomicWriteFile(dir / "ZORV.CFG", std::string_view(reinterpret_cast<const char*>(data), size));
    // The session is static and made after the first write; each call reloads the ZORV.CFG just
    // written.
    static SettingsSession session(Locations::At(dir, dir), SettingsStore::Detached());
    LoadSystemConfiguration(session.ctx);
    return 0;
}
