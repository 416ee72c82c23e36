// Loads arbitrary bytes as a setup file, then checks that what was loaded saves and
// loads back to the same file.
#include "settings/configuration.h"
#include "settings/setup_file.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorv;
    static SettingsSession session(Locations::At("/opt/zorvusb", "/nonexistent/user"), SettingsStore::Detached());
    ResetSystemSetup(session.ctx);
    LoadSystemSetupText(session.ctx, std::string_view(reinterpret_cast<const char*>(data), size), true);
    const std::string once = FormatSystemSetup(session.setup, true, "1.0");
    LoadSystemSetupText(session.ctx, once, false);
    const std::string twice = FormatSystemSetup(session.setup, true, "1.0");
    if (once != twice) std::abort();
    return 0;
}
