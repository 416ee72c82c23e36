#pragma once
// The main window's "&Tracker" menu without the window: its items as data and what each
// does. Every item is refused on the reduced unit and during a recording, the set-up
// also while positions come from the companion tracking program; the unit's
// stream is stopped before the board is set up or read; after the set-up dialog the DSP
// is told the number of tracked spots when it changed. Main thread only.

#include "platform/menu_model.h"
#include "tracker/tracker_front_end.h"

namespace zorv {

class Station;

enum class TrackerItem { Display = 1, Setup, Thresholds, Reset };

inline constexpr const char* kTrackerMenuCaption = "&Tracker";

class TrackerCommands {
public:
    TrackerCommands(Station& station, TrackerFrontEnd& front) : station_(station), front_(front) {}
    TrackerCommands(const TrackerCommands&) = delete;
    TrackerCommands& operator=(const TrackerCommands&) = delete;

    // "&Display" (F8), "&Setup..." (Shift+F8), "&Thresholds...", "&Reset".
    MenuModel Menu() const;
    void Run(TrackerItem item);

    void TrackerDisplayClick();
    void TrackerSetupClick();
    void TrackerColourmapClick();
    // The board's reset command (it then runs on its own defaults until the next set-up).
    void Reset1Click();

private:
    bool Refused();
    void runDialog(TrackerPage page, bool sendSpots);

    Station& station_;
    TrackerFrontEnd& front_;
};

}  // namespace zorv
