#pragma once
// TStartRecordingForm: asks for the trial time, and with remote start closes by itself
// as soon as the remote-start input is seen. Main thread only.

#include "recording/recording_control.h"

#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace zorv {

class TStartRecordingForm : public QDialog {
    Q_OBJECT
public:
    // remoteStartSeen: polled every millisecond while remote start is on.
    TStartRecordingForm(const StartDialogSpec& spec, std::function<bool()> remoteStartSeen, QWidget* parent = nullptr);

    // Runs the dialog: the seconds entered, or nothing when cancelled.
    std::optional<int> Run();
    int seconds() const;

private:
    void Timer1Timer();
    void OkClick();

    std::function<bool()> remoteStartSeen_;
    QLineEdit* edit1_;
    QLabel* label2_;
    QLabel* warning_;
    QTimer* timer1_;
};

}  // namespace zorv
