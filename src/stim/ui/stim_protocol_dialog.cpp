/*
 * Builds the protocol dialog: five phase rows, each with an include box, a pattern combo and a
 * time edit, plus a shared library page. Each control writes to the model at once, by phase number
 * 1..5, while rows_ is 0-based, so every index is k-1. Each show reloads the model, refills every
 * combo with the model's pattern choices, and then sets checks, choices and times from the model's
 * page. OK validates through the model and, on failure, focuses the time edit of the phase it
 * names.
 */
#include "stim/ui/stim_protocol_dialog.h"

#include "platform/help_topics.h"
#include "platform/ui/dialog_buttons.h"
#include "platform/ui/qt_prompt.h"
#include "stim/ui/stim_library_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zorv {

TStimProtocolDialog::TStimProtocolDialog(SetupContext& ctx, Prompt& prompt, QWidget* parent)
    : QDialog(parent), model_(ctx, prompt) {
    setObjectName("TStimProtocolDialog");
    setWindowTitle("Stimulator Protocol Setup");
    pages_ = new QTabWidget(this);
    pages_->setObjectName("PageControl1");

    auto* active = new QWidget;
    active->setObjectName("ActiveProtocolPage");
    auto* activeLay = new QVBoxLayout(active);
    auto* grid = new QGridLayout;
    // k is captured by value, so each row's handlers always name their own phase.
    for (int k = 1; k <= 5; ++k) {
        PhaseRow& r = rows_[static_cast<std::size_t>(k - 1)];
        r.include = new QCheckBox(QString("Include Phase %1:").arg(k), active);
        r.include->setObjectName(QString("CheckBox%1").arg(k));
        r.pattern = new QComboBox(active);
        r.pattern->setObjectName(QString("ComboBox%1").arg(k));
        r.pattern->setMinimumWidth(260);
        r.pattern->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        r.runFor = new QLabel("run for", active);
        r.time = new QLineEdit(active);
        r.time->setObjectName(QString("Edit%1").arg(k));
        r.time->setFixedWidth(70);
        r.seconds = new QLabel("seconds.", active);
        const int row = k - 1;
        grid->addWidget(r.include, row, 0);
        grid->addWidget(r.pattern, row, 1);
        grid->addWidget(r.runFor, row, 2);
        grid->addWidget(r.time, row, 3);
        grid->addWidget(r.seconds, row, 4);
        // The toggle both updates the model and enables or greys the rest of that row.
        connect(r.include, &QCheckBox::toggled, this, [this, k](bool on) {
            model_.SetIncluded(k, on);
            ShowIncluded(k);
        });
        // currentIndexChanged also fires when a combo is cleared or refilled, which is why
        // FormShow and ShowPage block this signal while they change the combos.
        connect(r.pattern, &QComboBox::currentIndexChanged, this, [this, k](int index) { model_.SetChoice(k, index); });
        // textEdited does not fire for setText, so ShowPage's filling of the times never reaches
        // SetTime.
        connect(r.time, &QLineEdit::textEdited, this,
                [this, k](const QString& text) { model_.SetTime(k, ToProgramText(text)); });
    }
    // The combo column takes the spare width; the check boxes, words and time edits keep their own
    // sizes.
    grid->setColumnStretch(1, 1);
    activeLay->addLayout(grid);
    activeLay->addStretch();
    pages_->addTab(active, "&Active Protocol");

    library_ = new StimLibraryPage(
        model_,
        {"Stored protocols:",
         "ProtocolLibrary",
         {"AddProtocol", "OverwriteProtocol", "LoadProtocol", "DeleteProtocol"},
         {"Add active protocol to library...", "Overwrite selected protocol", "Load selected protocol",
          "Delete selected protocol"}},
        [this] {
            ShowPage();
            pages_->setCurrentIndex(0);
        },
        [this] { ShowProblem(); });
    pages_->addTab(library_, "&Library");

    const DialogButtons buttons = MakeDialogButtons(this, help::kStimProtocols);
    auto* main = new QVBoxLayout(this);
    main->addWidget(pages_);
    main->addLayout(buttons.row);
    connect(buttons.ok, &QPushButton::clicked, this, &TStimProtocolDialog::OkButtonClick);
    connect(buttons.cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TStimProtocolDialog::showEvent(QShowEvent* e) {
    FormShow();
    QDialog::showEvent(e);
}

void TStimProtocolDialog::FormShow() {
    model_.Show();
    // The choice list is built once and copied into each of the five combos.
    QStringList choices;
    for (const auto& name : model_.PatternChoices()) choices << FromProgramText(name);
    for (PhaseRow& r : rows_) {
        r.pattern->blockSignals(true);
        r.pattern->clear();
        r.pattern->addItems(choices);
        r.pattern->blockSignals(false);
    }
    ShowPage();
    library_->Refill();
    pages_->setCurrentIndex(0);
}

void TStimProtocolDialog::ShowPage() {
    const ProtocolPage& page = model_.page();
    for (int k = 1; k <= 5; ++k) {
        const ProtocolPhaseRow& p = page[static_cast<std::size_t>(k - 1)];
        PhaseRow& r = rows_[static_cast<std::size_t>(k - 1)];
        r.include->blockSignals(true);
        // Blocked so that showing does not call SetIncluded; ShowIncluded below does the row's
        // enabling.
        r.include->setChecked(p.included);
        r.include->blockSignals(false);
        r.pattern->blockSignals(true);
        r.pattern->setCurrentIndex(p.choice);
        r.pattern->blockSignals(false);
        // No block is needed here, since the time edit's handler listens to textEdited, which
        // setText does not emit.
        r.time->setText(FromProgramText(p.time));
        ShowIncluded(k);
    }
}

// Reads the included state from the model's page rather than from the check box. The box itself
// stays enabled, so a left-out phase can be included again.
void TStimProtocolDialog::ShowIncluded(int phase) {
    PhaseRow& r = rows_[static_cast<std::size_t>(phase - 1)];
    const bool on = model_.page()[static_cast<std::size_t>(phase - 1)].included;
    for (QWidget* w : {static_cast<QWidget*>(r.pattern), static_cast<QWidget*>(r.runFor),
                       static_cast<QWidget*>(r.time), static_cast<QWidget*>(r.seconds)})
        w->setEnabled(on);
}

void TStimProtocolDialog::ShowProblem() {
    const int phase = model_.problemPhase();
    // A problem phase below 1 means the model names no phase, so the dialog is left as it is.
    if (phase < 1) return;
    QLineEdit* time = rows_[static_cast<std::size_t>(phase - 1)].time;
    // The Active tab is shown first so the time edit is visible; its text is selected so typing
    // replaces it.
    pages_->setCurrentIndex(0);
    time->setFocus();
    time->selectAll();
}

// If Ok succeeds, the dialog closes as accepted; if it refuses, the dialog stays open on the phase
// the model names.
void TStimProtocolDialog::OkButtonClick() {
    if (model_.Ok()) {
        accept();
        return;
    }
    ShowProblem();
}

}  // namespace zorv
