#pragma once
// The main window's "&Stimulator" menu over StimulatorCommands, and the windows its
// commands open: the description before a start, the setup, pattern and protocol dialogs.
// Main thread only.

#include "station/stimulator_commands.h"

#include <QMenu>

class QMenuBar;

namespace zorv {

class QtStimulatorFrontEnd final : public StimulatorFrontEnd {
public:
    QtStimulatorFrontEnd(Station& station, Prompt& prompt, QWidget* owner)
        : station_(station), prompt_(prompt), owner_(owner) {}
    bool ConfirmDescription(const std::string& description) override;
    void RunSetupDialog() override;
    void RunPatternDialog() override;
    void RunProtocolDialog() override;

private:
    Station& station_;
    Prompt& prompt_;
    QWidget* owner_;
};

// The menu's items are the commands' own; the option's mark is read from the setup each
// time the menu opens (a setup file or another window may have changed it).
class StimulatorMenu : public QMenu {
    Q_OBJECT
public:
    StimulatorMenu(StimulatorCommands& commands, QWidget* parent = nullptr);

private:
    void Refresh();

    StimulatorCommands& commands_;
};

}  // namespace zorv
