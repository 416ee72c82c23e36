#pragma once
// TFilterSetupForm: response, kind, corner frequencies, ripple and DC block of one filter
// design. A thin window over the filter setup model; made once and shown again by each
// caller with its own caption and fields. Main thread only.

#include "channels/filter_setup_model.h"
#include "platform/prompt.h"

#include <QDialog>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace zorv {

class TFilterSetupForm : public QDialog {
    Q_OBJECT
public:
    explicit TFilterSetupForm(Prompt& prompt, QWidget* parent = nullptr);

    // Shows the dialog with the caption and fields given, checking OK at the unit's DSP
    // clock: the fields as accepted, or nothing when the user cancelled.
    std::optional<FilterSetupFields> Run(const std::string& caption, const FilterSetupFields& fields,
                                         double dspSampleRate);

    void SetFields(const FilterSetupFields& f);
    FilterSetupFields Fields() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FormShow();
    void ResponseChange();
    void KindChange();
    void OkButtonClick();
    void ShowEnabling();

    Prompt& prompt_;
    double dspSampleRate_ = 48000.0;
    QComboBox* response_;
    QComboBox* kind_;
    QLineEdit* frequency1_;
    QLineEdit* frequency2_;
    QLineEdit* ripple_;
    QCheckBox* dcBlock_;
    QLabel* frequency2Label_;
    QLabel* rippleLabel_;
};

}  // namespace zorv
