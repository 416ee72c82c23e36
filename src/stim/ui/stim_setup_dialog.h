#pragma once
// TStimsetup: the start delay of a pattern started by hand, mono- or biphasic pulses and
// the event the scope's stimulator trigger fires on. A thin window over StimSetupModel.
// Main thread only.

#include "stim/stim_setup_model.h"

#include <QDialog>

class QButtonGroup;
class QLineEdit;

namespace zorv {

class TStimsetup : public QDialog {
    Q_OBJECT
public:
    explicit TStimsetup(SetupContext& ctx, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FormShow();
    void OkButtonClick();

    StimSetupModel model_;
    QLineEdit* startDelay_;
    QButtonGroup* phases_;
    QButtonGroup* trigger_;
};

}  // namespace zorv
