#pragma once
// Record > Evoked potentials: entering evoked-potential mode, playing back a recorded pair
// and the mode's set-up dialog. It owns the evoked-potential window. Main thread only.

#include <QMenu>

namespace zorv {

class Prompt;
class Station;
class StimulatorCommands;
class TEPDisplay;

class EpMenu : public QMenu {
    Q_OBJECT
public:
    EpMenu(Station& station, Prompt& prompt, StimulatorCommands* stimulator, QWidget* parent);
    TEPDisplay& display() { return *display_; }

    void StartEPRecordingClick();
    void PlaybackEPClick();
    void SetupEPClick();

private:
    Station& station_;
    Prompt& prompt_;
    TEPDisplay* display_;
};

}  // namespace zorv
