#pragma once
// The automation service's view of the desktop program: the main window's mode, and any
// modal dialog as the time when no call may be served (a call run from the dialog's loop
// would land in the middle of whatever asked the question).
//
// Threads: main thread only.

#include "app/ui/Main.h"
#include "automation/automation_controller.h"

namespace zorv {

class WindowAutomationHost final : public AutomationHost {
public:
    explicit WindowAutomationHost(TMainForm& main) : main_(main) {}
    int Mode() const override;
    bool Busy() const override;
    // Closes the main window once the reply to the client has gone.
    void RequestClose() override;

private:
    TMainForm& main_;
};

}  // namespace zorv
