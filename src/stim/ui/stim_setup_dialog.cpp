/*
 * Builds the stimulation setup window and moves its values to and from StimSetupModel. Each show
 * loads a StimSetupValues from the model into the delay field and two radio groups. OK reads them
 * back into a new StimSetupValues, hands it to the model and closes the dialog. The radio buttons'
 * group ids carry the meaning, so ids 0..1 (phases) and 0..2 (trigger) must match the model's
 * values.
 */
#include "stim/ui/stim_setup_dialog.h"

#include "platform/help_topics.h"
#include "platform/ui/dialog_buttons.h"
#include "platform/ui/qt_prompt.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zorv {

namespace {
// Registers the button under the given id so checkedId() and button(id) translate between the
// radio choice and the model's integer; the parent widget owns it.
QRadioButton* radio(const char* name, const char* text, QButtonGroup* group, int id, QWidget* parent) {
    auto* r = new QRadioButton(QString::fromLatin1(text), parent);
    r->setObjectName(name);
    group->addButton(r, id);
    return r;
}
}  // namespace

TStimsetup::TStimsetup(SetupContext& ctx, QWidget* parent) : QDialog(parent, Qt::Tool), model_(ctx) {
    setObjectName("TStimsetup");
    setWindowTitle("Stimulation setup");

    auto* general = new QGroupBox("General", this);
    general->setObjectName("GeneralBox");
    auto* generalLay = new QVBoxLayout(general);
    auto* delayLine = new QHBoxLayout;
    delayLine->addWidget(new QLabel("Delay before start of stimulation:", general));
    startDelay_ = new QLineEdit(general);
    startDelay_->setObjectName("StimStartDelay");
    startDelay_->setFixedWidth(60);
    delayLine->addWidget(startDelay_);
    delayLine->addWidget(new QLabel("s", general));
    delayLine->addStretch();
    generalLay->addLayout(delayLine);
    phases_ = new QButtonGroup(this);
    generalLay->addWidget(radio("MonophasicStim", "Monophasic stimulation", phases_, 0, general));
    generalLay->addWidget(radio("BiphasicStim", "Biphasic stimulation", phases_, 1, general));

    auto* scope = new QGroupBox("Scope trigger", this);
    scope->setObjectName("ScopeTriggerBox");
    auto* scopeLay = new QHBoxLayout(scope);
    trigger_ = new QButtonGroup(this);
    scopeLay->addWidget(radio("PulseTrig", "Pulse", trigger_, 0, scope));
    scopeLay->addWidget(radio("TrainTrig", "Train", trigger_, 1, scope));
    scopeLay->addWidget(radio("BurstTrig", "Burst", trigger_, 2, scope));
    scopeLay->addStretch();

    const DialogButtons buttons = MakeDialogButtons(this, help::kStimSetup);
    auto* main = new QVBoxLayout(this);
    main->addWidget(general);
    main->addWidget(scope);
    main->addLayout(buttons.row);
    connect(buttons.ok, &QPushButton::clicked, this, &TStimsetup::OkButtonClick);
    connect(buttons.cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// FormShow runs before the base handler on every show, so reopening the dialog discards unsaved
// edits and reloads the model's values.
void TStimsetup::showEvent(QShowEvent* e) {
    FormShow();
    QDialog::showEvent(e);
}

void TStimsetup::FormShow() {
    const StimSetupValues v = model_.Show();
    startDelay_->setText(FromProgramText(v.startDelay));
    phases_->button(v.biphasic ? 1 : 0)->setChecked(true);
    // button() yields null for an id with no radio (any trigger outside 0..2), and then the
    // previous choice stays checked.
    if (auto* b = trigger_->button(v.trigger)) b->setChecked(true);
}

void TStimsetup::OkButtonClick() {
    StimSetupValues v;
    v.startDelay = ToProgramText(startDelay_->text());
    v.biphasic = phases_->checkedId() == 1;
    // checkedId() is -1 when no trigger radio is checked, and that -1 is passed on as is.
    v.trigger = trigger_->checkedId();
    model_.Ok(v);
    accept();
}

}  // namespace zorv
