#pragma once
// TStimPatternDialog: the active stimulation pattern as four sentences (pulses, trains,
// bursts, groups of bursts) and the pattern library. A thin window over
// PatternDialogModel: it shows the model's texts and choices and hands back what the user
// typed and clicked. Main thread only.

#include "stim/pattern_dialog_model.h"

#include <QDialog>
#include <array>
#include <vector>

class QAbstractButton;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace zorv {

class StimLibraryPage;

class TStimPatternDialog : public QDialog {
    Q_OBJECT
public:
    TStimPatternDialog(SetupContext& ctx, Prompt& prompt, DescriptionConfirm& confirm, QWidget* parent = nullptr);

    PatternDialogModel& model() { return model_; }
    QLineEdit* edit(PatternEdit e) const { return edits_[static_cast<std::size_t>(e)]; }
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FormShow();
    void ShowPage();
    void ShowEnabling();
    void ShowProblem();
    void OkButtonClick();

    QLineEdit* makeEdit(PatternEdit e, const char* name, QWidget* parent);

    PatternDialogModel model_;
    QTabWidget* pages_;
    std::array<QLineEdit*, kPatternEditCount> edits_{};
    QRadioButton* pulsecont_;
    QRadioButton* pulsecontnot_;
    QRadioButton* traincont_;
    QRadioButton* traincontnot_;
    QRadioButton* burstcont_;
    QRadioButton* burstcontnot_;
    QGroupBox* trains_;
    QGroupBox* bursts_;
    QGroupBox* groups_;
    QWidget* amplitudeRow_;
    // Labels that read as part of one edit's phrase, greyed with it.
    std::vector<std::pair<QLabel*, PatternEdit>> labelsOf_;
    StimLibraryPage* library_;
};

}  // namespace zorv
