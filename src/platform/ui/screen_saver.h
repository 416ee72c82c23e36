#pragma once
// Keeps the screen saver off while the program runs, through the desktop's inhibit
// service on the session bus. Best effort: without a session bus or the service nothing
// happens. The inhibition ends with the object, or with the process if it dies.
// Main thread only.

#include <QString>
#include <cstdint>

namespace zorv {

class ScreenSaverInhibitor {
public:
    explicit ScreenSaverInhibitor(const QString& reason);
    ~ScreenSaverInhibitor();
    ScreenSaverInhibitor(const ScreenSaverInhibitor&) = delete;
    ScreenSaverInhibitor& operator=(const ScreenSaverInhibitor&) = delete;

    bool active() const { return active_; }

private:
    std::uint32_t cookie_ = 0;
    bool active_ = false;
};

}  // namespace zorv
