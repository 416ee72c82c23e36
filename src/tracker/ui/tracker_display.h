#pragma once
// TTrackerDisplay ("Tracker display"): the set-up view that reads the board a frame at a
// time and draws each spot's cross, coordinates and percentage, or the pixel counts; and
// TLiveTrackDisplay ("Tracked Positions"): the path of a trial's positions as coloured
// dots. Both draw a picture from their model (tracker/tracker_display_model.h) and
// nothing else. Main thread only.

#include "companions/companion_display.h"
#include "tracker/tracker_display_model.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

class QTimer;

namespace zorv {

class TTrackerDisplay : public QWidget {
    Q_OBJECT
public:
    TTrackerDisplay(TrackerPort& port, const SystemSetup& setup, QWidget* parent = nullptr);
    ~TTrackerDisplay() override;

    // Told when the window is hidden (the program goes back to idle).
    std::function<void()> onHidden;
    TrackerDisplayModel& model() { return model_; }
    // UpdateDisplay: one poll of the board; redraws when a new frame came.
    void UpdateDisplay();
    // Shows the companion tracking program's positions instead of the board's until the
    // window is hidden.
    void ShowCompanion(const CompanionDisplayStart& start, std::unique_ptr<CompanionPositionPoll> poll);
    // The picture as the window shows it.
    QImage Picture() const;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void tick();

    TrackerDisplayModel model_;
    const SystemSetup& setup_;
    QTimer* timer_;
    std::unique_ptr<CompanionPositionPoll> companion_;  // set while the companion is shown
};

class TLiveTrackDisplay : public QWidget {
    Q_OBJECT
public:
    // boardType: the board identified last (it decides whether the stream carries counts).
    TLiveTrackDisplay(const SystemSetup& setup, std::function<int()> boardType, QWidget* parent = nullptr);

    // Cleared to black with the tracking window framed (also Space).
    void Clear();
    // A dot for each colour found; the recording's positions reach it from the main
    // thread's reader of the display feed, never from the acquisition thread.
    void Plot(const PositionSample& positions);
    const LiveTrackModel& model() const { return model_; }
    QImage Picture() const;

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    LiveTrackModel model_;
    const SystemSetup& setup_;
    std::function<int()> boardType_;
};

}  // namespace zorv
