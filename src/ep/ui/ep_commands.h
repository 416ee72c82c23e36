#pragma once
// The main window's evoked-potential commands (Record > Evoked potentials, Playback >
// Evoked potentials): entering evoked-potential mode, playing back a recorded pair and the
// mode's set-up dialog. Owns the evoked-potential window. Main thread only.

class QWidget;

namespace zorv {

class Prompt;
class Station;
class StimulatorCommands;
class TEPDisplay;

class EpCommands {
public:
    EpCommands(Station& station, Prompt& prompt, StimulatorCommands* stimulator, QWidget* parent);
    EpCommands(const EpCommands&) = delete;
    EpCommands& operator=(const EpCommands&) = delete;
    TEPDisplay& display() { return *display_; }

    void StartEPRecordingClick();
    void PlaybackEPClick();
    void SetupEPClick();

private:
    Station& station_;
    Prompt& prompt_;
    QWidget* parent_;
    TEPDisplay* display_;  // owned by the parent window
};

}  // namespace zorv
