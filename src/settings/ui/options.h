#pragma once
// TOptionsDialog: temporary data folder, audio mode, 128-channel mode, preamplifier
// type and USB transfer size. A thin window over OptionsModel. Main thread only.

#include "platform/prompt.h"
#include "settings/options_model.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QSpinBox;
class QTreeView;

namespace zorv {

class TOptionsDialog : public QDialog {
    Q_OBJECT
public:
    TOptionsDialog(SetupContext& ctx, Prompt& prompt, QWidget* parent = nullptr);

    // The folder selected in the folder list, ending in "/".
    QString selectedFolder() const;
    void selectFolder(const QString& folder);

    // Cancel, Esc and closing the window all undo what the dialog sent live.
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FormShow();
    void AudioModeClick(int id);
    void DefaultTmpDirClick();
    void OkButtonClick();
    void CancelButtonClick();

    OptionsModel model_;
    Prompt& prompt_;
    QLabel* tempDir_;
    QComboBox* drives_;
    QTreeView* folders_;
    QFileSystemModel* fsModel_;
    QButtonGroup* audio_;
    QCheckBox* enable128_;
    QButtonGroup* referencing_;
    QSpinBox* usbPackets_;
};

}  // namespace zorv
