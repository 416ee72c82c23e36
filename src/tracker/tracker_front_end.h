#pragma once
// What the Tracker menu needs from a window layer: the set-up dialog and the tracker
// display, and the main window's preparation before either. Main thread only.

#include "tracker/tracker_setup_model.h"

namespace zorv {

class TrackerFrontEnd {
public:
    virtual ~TrackerFrontEnd() = default;
    // The oscilloscope and the tracker display hidden and the program idle, before the
    // dialog or the display takes the board.
    virtual void PrepareForTracker() = 0;
    // Runs the set-up dialog on `page` until the user closes it; true when it was closed
    // with OK and the number of tracked spots changed.
    virtual bool RunSetupDialog(TrackerPage page) = 0;
    virtual void ShowTrackerDisplay() = 0;
    // The tracker display over the companion tracking program's positions; false when the
    // program cannot be reached (a front end without a client for it).
    virtual bool ShowCompanionDisplay() { return false; }
};

}  // namespace zorv
