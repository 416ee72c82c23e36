#pragma once
// The main window's "&Tracker" menu over TrackerCommands, and the window layer those
// commands use: the set-up dialog (made once) and the tracker display.
// Main thread only.

#include "companions/companion_ports.h"
#include "station/tracker_commands.h"

#include <QMenu>

#include <functional>

namespace zorv {

class TTrackerDisplay;
class TTrackerSetupDialog;

class QtTrackerFrontEnd final : public TrackerFrontEnd {
public:
    QtTrackerFrontEnd(SetupContext& ctx, TrackerPort& port, TTrackerDisplay& display, QWidget* parent);
    QtTrackerFrontEnd(const QtTrackerFrontEnd&) = delete;
    QtTrackerFrontEnd& operator=(const QtTrackerFrontEnd&) = delete;

    void PrepareForTracker() override {
        if (prepare) prepare();
    }
    bool RunSetupDialog(TrackerPage page) override;
    void ShowTrackerDisplay() override;
    bool ShowCompanionDisplay() override;

    std::function<void()> prepare;  // the main window hides its scope and goes idle
    std::function<void()> shown;    // the tracker display is up
    CompanionConnector* companions = nullptr;  // outlives this front end

private:
    SetupContext& ctx_;
    TTrackerSetupDialog* dialog_;
    TTrackerDisplay& display_;
};

class TrackerMenu : public QMenu {
    Q_OBJECT
public:
    TrackerMenu(TrackerCommands& commands, QWidget* parent = nullptr);

private:
    TrackerCommands& commands_;
};

}  // namespace zorv
