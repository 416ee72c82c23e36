/*
 * Shows and checks one filter design in a dialog made once and reused. Run loads the caption,
 * fields and DSP sample rate, then runs modally. Whenever the response or kind changes,
 * ShowEnabling asks EnablingFor whether the second frequency and ripple apply, and greys each
 * field together with its label. OK validates the fields with CheckFilterSetup at the stored rate
 * and accepts only when no problem comes back; otherwise it shows the message and selects the
 * field at fault.
 */
#include "channels/ui/filter_setup.h"

#include "platform/help_topics.h"
#include "platform/ui/dialog_buttons.h"
#include "platform/ui/qt_prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace zorv {

namespace {
// The buddy gets the focus when the label's mnemonic is used.
QLabel* Label(const char* text, const char* name, QWidget* buddy, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setBuddy(buddy);
    return l;
}
QLineEdit* Edit(const char* name, const char* text, QWidget* parent) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(name);
    return e;
}
}  // namespace

TFilterSetupForm::TFilterSetupForm(Prompt& prompt, QWidget* parent) : QDialog(parent), prompt_(prompt) {
    setObjectName("TFilterSetupForm");
    setWindowTitle(kFilterSetupCaption);

    response_ = new QComboBox(this);
    response_->setObjectName("Response");
    for (const char* item : kFilterResponseItems) response_->addItem(item);
    kind_ = new QComboBox(this);
    kind_->setObjectName("Kind");
    for (const char* item : kFilterKindItems) kind_->addItem(item);
    // Default-constructed fields supply the starting text of the three edits until SetFields
    // replaces it.
    const FilterSetupFields initial;
    frequency1_ = Edit("Frequency1", initial.frequency1.c_str(), this);
    frequency2_ = Edit("Frequency2", initial.frequency2.c_str(), this);
    ripple_ = Edit("Ripple", initial.ripple.c_str(), this);
    dcBlock_ = new QCheckBox(kDCBlockText, this);
    dcBlock_->setObjectName("DCBlock");
    // These two labels are kept as members because ShowEnabling greys them along with their
    // fields.
    frequency2Label_ = Label(kFrequency2Label, "Frequency2Label", frequency2_, this);
    rippleLabel_ = Label(kRippleLabel, "RippleLabel", ripple_, this);

    auto* grid = new QGridLayout;
    // Column 1 takes the extra width, so the inputs grow and the labels do not.
    grid->setColumnStretch(1, 1);
    grid->addWidget(Label(kResponseLabel, "ResponseLabel", response_, this), 0, 0);
    grid->addWidget(response_, 0, 1);
    grid->addWidget(Label(kKindLabel, "KindLabel", kind_, this), 1, 0);
    grid->addWidget(kind_, 1, 1);
    grid->addWidget(Label(kFrequency1Label, "Frequency1Label", frequency1_, this), 2, 0);
    grid->addWidget(frequency1_, 2, 1);
    grid->addWidget(frequency2Label_, 3, 0);
    grid->addWidget(frequency2_, 3, 1);
    grid->addWidget(rippleLabel_, 4, 0);
    grid->addWidget(ripple_, 4, 1);
    grid->addWidget(dcBlock_, 5, 1);

    const DialogButtons buttons = MakeDialogButtons(this, help::kFilterSetup);
    auto* main = new QVBoxLayout(this);
    main->addLayout(grid);
    main->addStretch();
    main->addLayout(buttons.row);
    setMinimumWidth(360);

    connect(response_, &QComboBox::currentIndexChanged, this, &TFilterSetupForm::ResponseChange);
    connect(kind_, &QComboBox::currentIndexChanged, this, &TFilterSetupForm::KindChange);
    // OK goes through the check rather than straight to accept; Cancel rejects without checking.
    connect(buttons.ok, &QPushButton::clicked, this, &TFilterSetupForm::OkButtonClick);
    connect(buttons.cancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::optional<FilterSetupFields> TFilterSetupForm::Run(const std::string& caption, const FilterSetupFields& fields,
                                                       double dspSampleRate) {
    setWindowTitle(FromProgramText(caption));
    SetFields(fields);
    // Set before exec so OkButtonClick checks against this run's rate; without Run the member
    // stays at 48000.
    dspSampleRate_ = dspSampleRate;
    if (exec() != QDialog::Accepted) return std::nullopt;
    return Fields();
}

void TFilterSetupForm::SetFields(const FilterSetupFields& f) {
    // Setting an index that changes fires currentIndexChanged and so ShowEnabling. The explicit
    // call at the end covers indices that stay the same.
    response_->setCurrentIndex(f.response);
    kind_->setCurrentIndex(f.kind);
    frequency1_->setText(FromProgramText(f.frequency1));
    frequency2_->setText(FromProgramText(f.frequency2));
    ripple_->setText(FromProgramText(f.ripple));
    dcBlock_->setChecked(f.dcBlock);
    ShowEnabling();
}

FilterSetupFields TFilterSetupForm::Fields() const {
    FilterSetupFields f;
    f.response = response_->currentIndex();
    f.kind = kind_->currentIndex();
    f.frequency1 = ToProgramText(frequency1_->text());
    f.frequency2 = ToProgramText(frequency2_->text());
    f.ripple = ToProgramText(ripple_->text());
    f.dcBlock = dcBlock_->isChecked();
    return f;
}

// FormShow runs before the base handling, so the enabling and focus are reset each time the dialog
// appears.
void TFilterSetupForm::showEvent(QShowEvent* e) {
    FormShow();
    QDialog::showEvent(e);
}

void TFilterSetupForm::FormShow() {
    ShowEnabling();
    frequency1_->setFocus();
}

void TFilterSetupForm::ResponseChange() { ShowEnabling(); }

void TFilterSetupForm::KindChange() { ShowEnabling(); }

void TFilterSetupForm::ShowEnabling() {
    const FilterSetupEnabling on = EnablingFor(response_->currentIndex(), kind_->currentIndex());
    frequency2_->setEnabled(on.frequency2);
    frequency2Label_->setEnabled(on.frequency2);
    ripple_->setEnabled(on.ripple);
    rippleLabel_->setEnabled(on.ripple);
}

void TFilterSetupForm::OkButtonClick() {
    const auto problem = CheckFilterSetup(Fields(), dspSampleRate_);
    if (!problem) {
        accept();
        return;
    }
    prompt_.message(kDefineFilterTitle, problem->message, MsgIcon::Error, MsgButtons::Ok);
    // Any problem field other than the two frequencies focuses the ripple edit.
    QLineEdit* field = problem->field == FilterSetupField::Frequency1   ? frequency1_
                       : problem->field == FilterSetupField::Frequency2 ? frequency2_
                                                                        : ripple_;
    field->setFocus();
    // With the whole text selected, the user can retype the bad value at once.
    field->selectAll();
}

}  // namespace zorv
