#pragma once
// A settings session in a scratch folder: program folder, user data folder and settings
// store all below one TempDir.

#include "settings/configuration.h"
#include "settings/setup_file.h"
#include "support/test_support.h"

#include <filesystem>
#include <memory>

namespace zorv::test {

struct SetupFixture {
    TempDir dir;
    std::unique_ptr<SettingsSession> session;

    SetupFixture() {
        std::filesystem::create_directories(dir / "prog");
        std::filesystem::create_directories(dir / "user");
        session = std::make_unique<SettingsSession>(Locations::At("/opt/zorvusb", dir / "user"),
                                                    SettingsStore(dir / "store.ini"));
        ResetSystemSetup(session->ctx);
    }
    SystemSetup& s() { return session->setup; }
    SetupContext& ctx() { return session->ctx; }

    // Loads text over the current setup.
    void load(std::string_view text, bool explicitOpen = false) { LoadSystemSetupText(ctx(), text, explicitOpen); }
    std::string save(bool header = false) { return FormatSystemSetup(s(), header, ctx().swVersion); }
};

}  // namespace zorv::test
