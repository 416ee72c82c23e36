/*
 * Builds the pattern dialog as four group boxes of sentence-like rows plus a library tab. Each
 * edit is registered by its PatternEdit index. Typing goes to the model, which names the edits it
 * rewrote, and only those are refreshed. Radio toggles set the model's choices and redraw the
 * enabling. Each show reloads the model, fills every edit and choice, and then applies the
 * enabling. OK lets the model validate, and the dialog either accepts or focuses the edit the
 * model blames.
 */
#include "stim/ui/stim_pattern_dialog.h"

#include "platform/help_topics.h"
#include "platform/ui/dialog_buttons.h"
#include "platform/ui/qt_prompt.h"
#include "stim/ui/stim_library_page.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zorv {

namespace {

using E = PatternEdit;

QLabel* label(const char* text, QWidget* parent) { return new QLabel(QString::fromLatin1(text), parent); }

QRadioButton* radio(const char* name, const char* text, QWidget* parent) {
    auto* r = new QRadioButton(QString::fromLatin1(text), parent);
    r->setObjectName(name);
    return r;
}

// One line of a sentence: its words and edits from the left, the rest of the line empty.
QHBoxLayout* line(std::initializer_list<QWidget*> parts) {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    for (QWidget* w : parts) row->addWidget(w);
    // The trailing stretch keeps the words and edits packed at the left however wide the box
    // grows.
    row->addStretch();
    return row;
}

// "and occur" (choice one, its phrase) / (choice two): the two choices one above the other.
void choiceRows(QGridLayout* grid, int row, QWidget* leadIn, QRadioButton* first, QHBoxLayout* rest,
                QRadioButton* second) {
    // The lead-in sits only in column 0 of the first row. The second choice goes into column 1 of
    // the next row, directly under the first, leaving column 0 empty there.
    grid->addWidget(leadIn, row, 0);
    auto* firstLine = new QHBoxLayout;
    firstLine->setSpacing(4);
    firstLine->addWidget(first);
    firstLine->addLayout(rest);
    grid->addLayout(firstLine, row, 1);
    grid->addWidget(second, row + 1, 1);
}

QGroupBox* box(const char* name, const char* title, QWidget* parent) {
    auto* b = new QGroupBox(QString::fromLatin1(title), parent);
    b->setObjectName(name);
    return b;
}

}  // namespace

// Each edit stores itself in edits_ at its PatternEdit index. edit(e), ShowPage and ShowEnabling
// all index that array, so every PatternEdit must be made here once before the dialog is shown.
QLineEdit* TStimPatternDialog::makeEdit(PatternEdit e, const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setFixedWidth(80);
    edits_[static_cast<std::size_t>(e)] = edit;
    // textEdited fires only for the user's typing, not for setText, so rewriting the edits the
    // model changed does not loop back into Edited.
    connect(edit, &QLineEdit::textEdited, this, [this, e](const QString& text) {
        // The model gets the text as typed and returns the edits whose text it changed; each of
        // them is rewritten from the model's page.
        for (PatternEdit changed : model_.Edited(e, ToProgramText(text)))
            this->edit(changed)->setText(FromProgramText(model_.page()[changed]));
    });
    return edit;
}

TStimPatternDialog::TStimPatternDialog(SetupContext& ctx, Prompt& prompt, DescriptionConfirm& confirm,
                                       QWidget* parent)
    : QDialog(parent), model_(ctx, prompt, confirm) {
    setObjectName("TStimPatternDialog");
    setWindowTitle("Stimulator Patterns Setup");
    pages_ = new QTabWidget(this);
    pages_->setObjectName("PageControl1");

    // ---- Active Pattern ---------------------------------------------------------------
    auto* active = new QWidget;
    active->setObjectName("ActivePatternPage");
    auto* activeLay = new QVBoxLayout(active);

    auto* pulses = box("PulsesBox", "Pulses", active);
    auto* pulsesGrid = new QGridLayout(pulses);
    auto* width = makeEdit(E::Pulsewidth, "Pulsewidth", pulses);
    // The amplitude phrase is a widget of its own, so FormShow can hide its words and edit
    // together when the model says amplitude is not shown.
    amplitudeRow_ = new QWidget(pulses);
    auto* ampLine = new QHBoxLayout(amplitudeRow_);
    ampLine->setContentsMargins(0, 0, 0, 0);
    ampLine->setSpacing(4);
    ampLine->addWidget(label("and carry", amplitudeRow_));
    ampLine->addWidget(makeEdit(E::Amplitude, "Amplitude", amplitudeRow_));
    ampLine->addWidget(label("uA", amplitudeRow_));
    // The first sentence spans one row and both grid columns, above the lead-in and choice
    // columns.
    pulsesGrid->addLayout(line({label("Pulses are", pulses), width, label("us wide", pulses), amplitudeRow_}), 0, 0,
                          1, 2);
    pulsecont_ = radio("pulsecont", "repeatedly, one pulse every", pulses);
    pulsecontnot_ = radio("pulsecontnot", "are grouped into trains", pulses);
    auto* perLabel = label("ms or ", pulses);
    auto* freqLabel = label("Hz, or", pulses);
    // These labels are greyed together with the period and frequency edits they follow.
    labelsOf_ = {{perLabel, E::Pulseper}, {freqLabel, E::Pulsefreq}};
    choiceRows(pulsesGrid, 1, label("and occur", pulses), pulsecont_,
               line({makeEdit(E::Pulseper, "Pulseper", pulses), perLabel,
                     makeEdit(E::Pulsefreq, "Pulsefreq", pulses), freqLabel}),
               pulsecontnot_);
    // Column 1 takes the spare width, so the "and occur" lead-in stays narrow.
    pulsesGrid->setColumnStretch(1, 1);

    trains_ = box("TrainsBox", "Trains", active);
    auto* trainsGrid = new QGridLayout(trains_);
    trainsGrid->addLayout(line({label("Trains consist of", trains_), makeEdit(E::Traincount, "Traincount", trains_),
                                label("pulses, one pulse every ", trains_),
                                makeEdit(E::pulseper2, "pulseper2", trains_), label("ms or", trains_),
                                makeEdit(E::pulsefreq2, "pulsefreq2", trains_), label("Hz", trains_)}),
                          0, 0, 1, 2);
    traincont_ = radio("Traincont", "repeatedly, one train every", trains_);
    traincontnot_ = radio("Traincontnot", "are grouped into bursts", trains_);
    auto* trainPerLabel = label("ms, or ", trains_);
    labelsOf_.push_back({trainPerLabel, E::Trainper});
    choiceRows(trainsGrid, 1, label("and occur", trains_), traincont_,
               line({makeEdit(E::Trainper, "Trainper", trains_), trainPerLabel}), traincontnot_);
    trainsGrid->setColumnStretch(1, 1);

    bursts_ = box("BurstsBox", "Bursts", active);
    auto* burstsGrid = new QGridLayout(bursts_);
    burstsGrid->addLayout(line({label("Bursts consist of", bursts_), makeEdit(E::burstcount, "burstcount", bursts_),
                                label("trains, one train every ", bursts_),
                                makeEdit(E::trainper2, "trainper2", bursts_), label("ms, or", bursts_)}),
                          0, 0, 1, 2);
    burstcont_ = radio("burstcont", "repeatedly, one burst every", bursts_);
    burstcontnot_ = radio("burstcontnot", "a fixed number of times", bursts_);
    auto* burstPerLabel = label("s, or ", bursts_);
    labelsOf_.push_back({burstPerLabel, E::Burstper});
    choiceRows(burstsGrid, 1, label("and occur", bursts_), burstcont_,
               line({makeEdit(E::Burstper, "Burstper", bursts_), burstPerLabel}), burstcontnot_);
    burstsGrid->setColumnStretch(1, 1);

    // Groups have no choice of their own, only one sentence, so a plain vertical layout is enough.
    groups_ = box("GroupsBox", "Groups", active);
    auto* groupsLay = new QVBoxLayout(groups_);
    groupsLay->addLayout(line({label("Exactly", groups_), makeEdit(E::Clustcount, "Clustcount", groups_),
                               label("bursts are generated, one burst every", groups_),
                               makeEdit(E::burstper2, "burstper2", groups_), label("s", groups_)}));

    activeLay->addWidget(pulses);
    activeLay->addWidget(trains_);
    activeLay->addWidget(bursts_);
    activeLay->addWidget(groups_);
    activeLay->addStretch();
    // The ampersand makes Alt+A switch to this tab.
    pages_->addTab(active, "&Active Pattern");

    // Each pair of choices is a choice of its own.
    const std::array<std::pair<QRadioButton*, QRadioButton*>, 3> pairs = {
        {{pulsecont_, pulsecontnot_}, {traincont_, traincontnot_}, {burstcont_, burstcontnot_}}};
    // Each pair gets its own exclusive button group, so checking one radio unchecks only its
    // partner.
    for (const auto& [first, second] : pairs) {
        auto* group = new QButtonGroup(this);
        group->addButton(first);
        group->addButton(second);
    }
    // Only the second radio of each pair is connected. Its toggled signal fires on both check and
    // uncheck, so one handler follows the pair; on is true when the second choice is picked.
    connect(pulsecontnot_, &QRadioButton::toggled, this, [this](bool on) {
        model_.SetPulsesInTrains(on);
        ShowEnabling();
    });
    connect(traincontnot_, &QRadioButton::toggled, this, [this](bool on) {
        model_.SetTrainsInBursts(on);
        ShowEnabling();
    });
    connect(burstcontnot_, &QRadioButton::toggled, this, [this](bool on) {
        model_.SetFixedBursts(on);
        ShowEnabling();
    });

    // ---- Library ----------------------------------------------------------------------
    library_ = new StimLibraryPage(
        model_,
        {"Stored patterns:",
         "PatternLibrary",
         {"AddPattern", "OverwritePattern", "LoadPattern", "DeletePattern"},
         {"Add active pattern to library...", "Overwrite selected pattern", "Load selected pattern",
          "Delete selected pattern"}},
        [this] {
            // After a load the model's page holds the loaded entry, so the page is redrawn and the
            // Active tab is brought forward.
            ShowPage();
            pages_->setCurrentIndex(0);
        },
        [this] { ShowProblem(); });
    pages_->addTab(library_, "&Library");

    const DialogButtons buttons = MakeDialogButtons(this, help::kStimPatterns);
    auto* main = new QVBoxLayout(this);
    main->addWidget(pages_);
    main->addLayout(buttons.row);
    // OK goes through OkButtonClick rather than straight to accept, so the model can refuse and
    // keep the dialog open.
    connect(buttons.ok, &QPushButton::clicked, this, &TStimPatternDialog::OkButtonClick);
    connect(buttons.cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// FormShow runs before the base class shows the window, so every showing starts from the model's
// freshly loaded values.
void TStimPatternDialog::showEvent(QShowEvent* e) {
    FormShow();
    QDialog::showEvent(e);
}

// The focus is set after the base setVisible, because that call hands the first edit its focus;
// setting it any earlier would be overridden.
void TStimPatternDialog::setVisible(bool visible) {
    QDialog::setVisible(visible);
    if (!visible) return;
    // The width is typed first, after what it holds: showing a dialog hands its first
    // edit the focus as a tab would, which selects all of it.
    QLineEdit* width = edit(E::Pulsewidth);
    // QLineEdit selects all only for tab, backtab or shortcut focus, so OtherFocusReason leaves
    // the text unselected. deselect then clears the selection the earlier focus made.
    width->setFocus(Qt::OtherFocusReason);
    width->deselect();
    // false moves the cursor to the end without marking any text.
    width->end(false);
}

// The model is shown first, so that the amplitude visibility, the page and the library list all
// read the values it has just loaded.
void TStimPatternDialog::FormShow() {
    model_.Show();
    amplitudeRow_->setVisible(model_.AmplitudeShown());
    ShowPage();
    library_->Refill();
    pages_->setCurrentIndex(0);
}

void TStimPatternDialog::ShowPage() {
    const PatternPage& page = model_.page();
    // page.text is indexed by PatternEdit in the same order as edits_.
    for (std::size_t i = 0; i < kPatternEditCount; ++i) edits_[i]->setText(FromProgramText(page.text[i]));
    // The choices are shown first and the enabling once, from the model's page.
    for (QRadioButton* r : {pulsecont_, pulsecontnot_, traincont_, traincontnot_, burstcont_, burstcontnot_})
        r->blockSignals(true);
    (page.pulsesInTrains ? pulsecontnot_ : pulsecont_)->setChecked(true);
    (page.trainsInBursts ? traincontnot_ : traincont_)->setChecked(true);
    (page.fixedBursts ? burstcontnot_ : burstcont_)->setChecked(true);
    // Signals stay blocked until all three pairs are set. Otherwise the toggled handlers would
    // write each choice back to the model and redraw the enabling against a half-set page.
    for (QRadioButton* r : {pulsecont_, pulsecontnot_, traincont_, traincontnot_, burstcont_, burstcontnot_})
        r->blockSignals(false);
    ShowEnabling();
}

// Applies the model's enabling to edits, radios, boxes and labels. Per-edit enabling is set first
// and the boxes after it.
void TStimPatternDialog::ShowEnabling() {
    const PatternEnabling en = model_.Enabling();
    for (std::size_t i = 0; i < kPatternEditCount; ++i) edits_[i]->setEnabled(en.edit[i]);
    // The pulse choice is never disabled; only the train and burst choices depend on the model.
    traincont_->setEnabled(en.trainChoice);
    traincontnot_->setEnabled(en.trainChoice);
    burstcont_->setEnabled(en.burstChoice);
    burstcontnot_->setEnabled(en.burstChoice);
    // A level not in use is greyed as a whole, its words included.
    trains_->setEnabled(en.trainChoice);
    bursts_->setEnabled(en.burstChoice);
    // The groups box has no choice of its own, so it follows whether the cluster-count edit is
    // enabled.
    groups_->setEnabled(en.edit[static_cast<std::size_t>(E::Clustcount)]);
    for (const auto& [l, e] : labelsOf_) l->setEnabled(en.edit[static_cast<std::size_t>(e)]);
}

// When the model names no edit, nothing changes. Otherwise the Active tab is shown first, since
// the edit may be behind the Library tab, and its text is selected so that typing replaces it.
void TStimPatternDialog::ShowProblem() {
    const auto e = model_.problemEdit();
    if (!e) return;
    pages_->setCurrentIndex(0);
    edit(*e)->setFocus();
    edit(*e)->selectAll();
}

// If Ok succeeds, the dialog closes as accepted; if it refuses, the dialog stays open on the edit
// at fault.
void TStimPatternDialog::OkButtonClick() {
    if (model_.Ok()) {
        accept();
        return;
    }
    ShowProblem();
}

}  // namespace zorv
