#pragma once
// The main window's "&Stimulator" menu without the window: its items as data and what
// each does. The reduced unit refuses every item but the protocol option; a pattern is
// started only after its description was confirmed, and never when it breaks a rule (a
// pattern read from a file was never checked). The dialogs and the description are the
// front end's; the rest runs here, so the menu works the same in tests without a window.
// Main thread only.

#include "platform/menu_model.h"
#include "stim/stim_front_end.h"

namespace zorv {

class Station;

enum class StimulatorItem {
    StartPattern = 1,
    StopPattern,
    ProtocolDuringRecording,
    Setup,
    Patterns,
    Protocols,
};

inline constexpr const char* kStimulatorMenuCaption = "&Stimulator";
inline constexpr const char* kReducedModelText = "This function is only available with the full Quarn recording system.";
inline constexpr const char* kReducedModelCaption = "zorvUSB";

class StimulatorCommands {
public:
    StimulatorCommands(Station& station, StimulatorFrontEnd& front) : station_(station), front_(front) {}

    // The menu's items in order, each reporting its StimulatorItem; the protocol option
    // carries the setup's stim_during_rec as its mark.
    MenuModel Menu() const;
    void Run(StimulatorItem item);

    void StartStimulatorClick();
    void StopStimulatorClick();
    // The option takes the item's new mark and is saved at once; the mark it now has.
    bool Runprotocolduringrecording1Click();
    void SetupStimulatorClick();
    void StimulatorPatternsClick();
    void StimulatorProtocolsClick();

private:
    // True (after its box) when the unit is the reduced variant.
    bool Refused();

    Station& station_;
    StimulatorFrontEnd& front_;
};

}  // namespace zorv
