#pragma once
// What the stimulator's commands need from a window layer: the description to confirm
// before a pattern starts, and the three dialogs. The main window's menu and the
// oscilloscope's status bar share one implementation (stim/ui/stim_front_end.h).
// Main thread only.

#include "stim/pattern_dialog_model.h"

namespace zorv {

class StimulatorFrontEnd : public DescriptionConfirm {
public:
    // Each runs its dialog until the user closes it.
    virtual void RunSetupDialog() = 0;
    virtual void RunPatternDialog() = 0;
    virtual void RunProtocolDialog() = 0;
};

}  // namespace zorv
