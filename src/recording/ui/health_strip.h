#pragma once
// The health line of a recording window: ring fill, thread load, data rate, losses and
// the disk, once a second, coloured by the worst of them, with the warnings that come
// before data are lost kept below it for the rest of the trial. Main thread only.

#include "acquisition/health.h"
#include "recording/recording_control.h"

#include <QLabel>
#include <QStringList>
#include <QTimer>

#include <optional>

namespace zorv {

class HealthStrip final : public QLabel {
    Q_OBJECT
public:
    HealthStrip(RecordingControl& control, QWidget* parent);

    // Takes a sample now (the timer does it every second while the window shows).
    void Refresh();
    // Light text on black, under a black display.
    void SetDark(bool dark) { dark_ = dark; }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    RecordingControl& control_;
    QTimer timer_;
    std::optional<HealthMonitor> monitor_;
    HealthWarnings warnings_;
    QStringList shownWarnings_;
    bool dark_ = false;
};

}  // namespace zorv
