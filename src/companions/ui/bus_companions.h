#pragma once
// The companion programs over the D-Bus session bus, and programs started with QProcess.
// Names, members and timeouts: docs/automation.md ("Companion programs"). Every call is
// bounded; an answer that does not come in time is a failure, like no answer.
//
// Threads: a client may be used from any one thread at a time (an acquisition thread
// makes its own); the connector and the launcher on the main thread.

#include <memory>
#include <string>

#include "companions/companion_ports.h"
#include "companions/companion_programs.h"

namespace zorv {

class SettingsStore;

inline constexpr const char* kTrackerService = "org.quarn.ZorvTrack";
inline constexpr const char* kTrackerPath = "/ZorvTrackController";
inline constexpr const char* kTrackerInterface = "org.quarn.IZorvTrackController";
inline constexpr const char* kViewerService = "org.quarn.Plivet";
inline constexpr const char* kViewerPath = "/PlivetController";
inline constexpr const char* kViewerInterface = "org.quarn.IPlivetController";

struct CompanionTimeouts {
    int controlMs = 2000;    // recording control, geometry, version, the viewer
    int positionsMs = 100;   // positions are asked for often; a late answer is a stale one
    int viewerStartMs = 10000;  // a viewer started by name until its name is on the bus
};

class BusCompanionConnector final : public CompanionConnector {
public:
    // `store` may be null; `programFolder` ends in "/" (where the viewer is started from
    // when the bus does not know it).
    BusCompanionConnector(const SettingsStore* store, std::string programFolder, CompanionTimeouts t = {});
    bool TrackerInstalled() override;
    std::unique_ptr<CompanionTracker> ConnectTracker() override;
    std::unique_ptr<RawViewer> ConnectViewer() override;

private:
    const SettingsStore* store_;
    std::string programFolder_;
    CompanionTimeouts t_;
};

class QProcessLauncher final : public ProgramLauncher {
public:
    bool StartDetached(const std::string& program, const std::vector<std::string>& args) override;
};

}  // namespace zorv
