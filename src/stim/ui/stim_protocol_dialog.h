#pragma once
// TStimProtocolDialog: the five phases of the active protocol (each included or not, a
// pattern or the pause, and its seconds) and the stored protocols. A thin window over
// ProtocolDialogModel. Main thread only.

#include "stim/protocol_dialog_model.h"

#include <QDialog>
#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace zorv {

class StimLibraryPage;

class TStimProtocolDialog : public QDialog {
    Q_OBJECT
public:
    TStimProtocolDialog(SetupContext& ctx, Prompt& prompt, QWidget* parent = nullptr);

    ProtocolDialogModel& model() { return model_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    struct PhaseRow {
        QCheckBox* include;
        QComboBox* pattern;
        QLabel* runFor;
        QLineEdit* time;
        QLabel* seconds;
    };

    void FormShow();
    void ShowPage();
    void ShowIncluded(int phase);
    void ShowProblem();
    void OkButtonClick();

    ProtocolDialogModel model_;
    QTabWidget* pages_;
    std::array<PhaseRow, 5> rows_{};
    StimLibraryPage* library_;
};

}  // namespace zorv
