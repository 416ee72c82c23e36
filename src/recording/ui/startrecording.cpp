/*
 * Builds the dialog that asks for the trial length, with a sample-rate warning and a remote-start
 * hint shown as the spec asks. With remote start on and a poll given, a one-millisecond timer
 * calls remoteStartSeen_. Once the poll returns true, the timer stops and the OK path runs. The
 * timer stops whenever the dialog finishes. Run returns the seconds when the dialog is accepted.
 */
#include "recording/ui/startrecording.h"

#include "platform/help_topics.h"
#include "platform/ui/dialog_buttons.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace zorv {

TStartRecordingForm::TStartRecordingForm(const StartDialogSpec& spec, std::function<bool()> remoteStartSeen,
                                         QWidget* parent)
    : QDialog(parent), remoteStartSeen_(std::move(remoteStartSeen)) {
    setObjectName("TStartRecordingForm");
    setWindowTitle(QString::fromStdString(spec.caption));
    auto* lay = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* label1 = new QLabel("Recording time (seconds):", this);
    label1->setObjectName("Label1");
    edit1_ = new QLineEdit(QString::number(spec.seconds), this);
    edit1_->setObjectName("Edit1");
    // An empty or partial entry reads as 0 through toInt, which OkClick refuses.
    edit1_->setValidator(new QIntValidator(1, 43200, edit1_));
    row->addWidget(label1);
    row->addWidget(edit1_);
    lay->addLayout(row);

    warning_ = new QLabel(
        "WARNING!  Sample rate not set to 48 ks/s.  This means that the recorded data will NOT be able to be converted "
        "to Mosk format.  Cancel and change the sample rate in the \"Record|Raw data|Setup...|Raw mode\" settings "
        "dialog if you might want to convert data to Mosk format.",
        this);
    warning_->setObjectName("SampleRateWarning");
    warning_->setWordWrap(true);
    warning_->setStyleSheet("color: red;");
    warning_->setVisible(spec.sampleRateWarning);
    lay->addWidget(warning_);

    label2_ = new QLabel("Click OK or press keyfob triangle button to start recording.", this);
    label2_->setObjectName("Label2");
    label2_->setVisible(spec.remoteStart);
    lay->addWidget(label2_);

    const DialogButtons buttons = MakeDialogButtons(this, help::kUnitRecordingSetup);
    QPushButton* ok = buttons.ok;
    QPushButton* cancel = buttons.cancel;
    lay->addLayout(buttons.row);
    warning_->setMinimumWidth(360);
    lay->setSizeConstraint(QLayout::SetFixedSize);

    timer1_ = new QTimer(this);
    timer1_->setObjectName("Timer1");
    // The poll runs only when remote start is asked for and a poll function was given.
    timer1_->setInterval(1);
    connect(timer1_, &QTimer::timeout, this, &TStartRecordingForm::Timer1Timer);
    if (spec.remoteStart && remoteStartSeen_) timer1_->start();
    connect(ok, &QPushButton::clicked, this, &TStartRecordingForm::OkClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Polling stops however the dialog ends, including Cancel or closing the window.
    connect(this, &QDialog::finished, timer1_, &QTimer::stop);
}

int TStartRecordingForm::seconds() const { return edit1_->text().toInt(); }

void TStartRecordingForm::OkClick() {
    // Below one second, e.g. an empty field, the dialog stays open with the text selected for
    // correction. A remote start with such a value also leaves the dialog open, its timer already
    // stopped.
    if (seconds() < 1) {
        edit1_->setFocus();
        edit1_->selectAll();
        return;
    }
    accept();
}

void TStartRecordingForm::Timer1Timer() {
    if (remoteStartSeen_()) {
        timer1_->stop();
        OkClick();
    }
}

std::optional<int> TStartRecordingForm::Run() {
    // Cancel or closing gives nullopt. Otherwise the result is the field's value, which is at
    // least 1 because only OkClick accepts.
    if (exec() != QDialog::Accepted) return std::nullopt;
    return seconds();
}

}  // namespace zorv
