#pragma once
// The main window's "&Stimulator" menu over StimulatorCommands (its windows are
// stim/ui/stim_front_end.h's).
// Main thread only.

#include "station/stimulator_commands.h"

#include <QMenu>

class QMenuBar;

namespace zorv {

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
