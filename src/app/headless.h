#pragma once
// zorvusb --headless: the station and the automation service with no window, for rigs
// without a screen. Questions the core asks go to stderr and are answered cautiously
// (Cancel, No); a trial is started and stopped over the bus.
//
// Threads: main thread only.

#include "hardware/usb_library.h"

namespace zorv {

// Runs until Quit over the bus, SIGINT or SIGTERM; a running trial is then ended and kept.
// The program's exit status.
int RunHeadless(UsbLibrary* device);

}  // namespace zorv
