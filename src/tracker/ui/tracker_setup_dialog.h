#pragma once
// TTrackerSetupDialog ("Tracker setup"): the pages General, Thresholds and Two camera
// setup, a thin window over TrackerSetupModel. Every control goes to the model at once
// (which sends it to the board); after each the controls are shown from the model's
// state. Main thread only.

#include "tracker/tracker_setup_model.h"

#include <QDialog>

#include <array>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollBar;
class QSlider;
class QSpinBox;
class QTabWidget;

namespace zorv {

class TTrackerSetupDialog : public QDialog {
    Q_OBJECT
public:
    TTrackerSetupDialog(SetupContext& ctx, TrackerPort& port, QWidget* parent = nullptr);

    // Opens on `page` (modal); true when closed with OK and tracked_spots changed.
    bool Run(TrackerPage page);
    // Shown without running (tests and screenshots).
    void ShowPage(TrackerPage page);
    TrackerSetupModel& model() { return model_; }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    // Cancel, Esc and the window's close all send the stored values back.
    void reject() override;

private:
    void Refresh();
    void OkButtonClick();

    TrackerSetupModel model_;
    TrackerPort& port_;
    bool spotsChanged_ = false;
    QTabWidget* tabs_;
    QWidget* general_;
    QWidget* thresholds_;
    QWidget* twoCameraPage_;
    QLabel* board_;
    std::array<QScrollBar*, 4> bars_{};
    std::array<QLineEdit*, 4> boundaries_{};
    std::array<QSlider*, 4> sliders_{};
    std::array<QLineEdit*, 4> values_{};
    QCheckBox* gamma_;
    QCheckBox* colourBar_;
    QCheckBox* marker_;
    QCheckBox* twoCameras_;
    QButtonGroup* spots_;
    QSpinBox* separation_;
    QSpinBox* pixelsPerMetre_;
    QButtonGroup* algorithm_;
    QSpinBox* white_;
    QSpinBox* black_;
    std::array<QComboBox*, 3> sources_{};
    QButtonGroup* camMode_;
};

}  // namespace zorv
