#pragma once
// TEPDisplay ("Evoked potentials"): the evoked-potential window over the session model.
// Live (set-up and recording) it shows the session of the station's evoked-potential
// recorder and redraws on each sweep; in playback it owns a session over a recorded pair.
// The picture is drawn in the 16 palette colours, so a GIF dump is the window as seen.
// Main thread only.

#include "ep/ep_recorder.h"
#include "ep/ep_session.h"
#include "platform/event_bus.h"
#include "station/station.h"

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QPushButton;
class QTimer;

namespace zorv {

class StimulatorCommands;

class TEPDisplay : public QWidget {
    Q_OBJECT
public:
    TEPDisplay(Station& station, Prompt& prompt, StimulatorCommands* stimulator, QWidget* parent = nullptr);
    ~TEPDisplay() override;

    // Shows the live session (evoked-potential mode has started).
    void OpenLive();
    // Plays back a recorded pair under `base`: the box with the reason when it cannot.
    bool OpenPlayback(const std::string& base);

    // The session shown (live or playback); null when none.
    EpSession* session();
    const QImage& picture() const { return picture_; }
    void Redraw();

    // The window's commands, as its buttons and popups run them.
    void StartStopClick();
    void SetAveraging(EpSpan span, int x, int y);
    void ShowTrace(int which, bool shown);  // 0 current, 1 previous, 2 average
    void ShowPlot(int column, EpSpan span, int x, int y);  // column < 0: the waveform display
    void Export(int what);  // 0 parameters, 1 current waveform, 2 all waveforms, 3 GIF
    void LeaveMode();       // "SHOW OSCILLOSCOPE", close, exit

protected:
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    void buildButtons();
    void draw();
    void waveformPopup();
    void averagingPopup(bool forPlot, int column);
    void plotPopup();
    void setupPopup();
    void stimulatorPopup();
    void exportPopup();
    void cursorPopup();
    void rowPopup(std::uint32_t n, const QPoint& at);
    void playbackCursors();
    std::optional<std::pair<int, int>> askSpan(const std::string& caption, EpSpan span, bool forPlot);
    void showProblem(const std::optional<std::string>& problem);

    Station& station_;
    Prompt& prompt_;
    StimulatorCommands* stim_;
    EventBus::Subscription sweeps_, ended_;
    std::unique_ptr<EpSession> playback_;
    std::string playbackBase_;
    QImage picture_;
    QTimer* clock_ = nullptr;
    QPushButton* startStop_ = nullptr;
    bool showCurrent_ = true, showPrevious_ = false, showAverage_ = false;
    bool showCursors_ = true, showLines_ = true;
    double axisEndMs_ = 0;  // 0: the whole sweep
    int plotColumn_ = -1;
    EpSpan plotSpan_ = EpSpan::All;
    int plotX_ = 1, plotY_ = 1;
    std::uint32_t tableTop_ = 1;
    int tableColumn_ = 0;
    bool leaving_ = false;
};

}  // namespace zorv
