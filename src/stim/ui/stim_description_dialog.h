#pragma once
// TStimPattDescripDialog: a pattern's description in words, with OK to go on with the
// pattern and Cancel to leave it. Main thread only.

#include "stim/pattern_dialog_model.h"

#include <QDialog>
#include <string>

class QLabel;

namespace zorv {

class TStimPattDescripDialog : public QDialog {
    Q_OBJECT
public:
    explicit TStimPattDescripDialog(QWidget* parent = nullptr);

    // The description's carriage returns break its lines.
    void SetDescription(const std::string& description);
    // Shows the description and waits for the user: true for OK.
    bool Confirm(const std::string& description);

private:
    QLabel* description_;
};

// The description dialog as the dialogs and menus ask it, owned by a window.
class DescriptionDialogConfirm final : public DescriptionConfirm {
public:
    explicit DescriptionDialogConfirm(QWidget* owner) : owner_(owner) {}
    bool ConfirmDescription(const std::string& description) override;

private:
    QWidget* owner_;
};

}  // namespace zorv
