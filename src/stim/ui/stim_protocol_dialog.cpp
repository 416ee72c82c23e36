#include "stim/ui/stim_protocol_dialog.h"

#include "platform/ui/dialog_buttons.h"
#include "platform/ui/qt_prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zorv {

namespace {
QPushButton* button(const char* name, const char* text, QWidget* parent) {
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(name);
    return b;
}
}  // namespace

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
        connect(r.include, &QCheckBox::toggled, this, [this, k](bool on) {
            model_.SetIncluded(k, on);
            ShowIncluded(k);
        });
        connect(r.pattern, &QComboBox::currentIndexChanged, this, [this, k](int index) { model_.SetChoice(k, index); });
        connect(r.time, &QLineEdit::textEdited, this,
                [this, k](const QString& text) { model_.SetTime(k, ToProgramText(text)); });
    }
    grid->setColumnStretch(1, 1);
    activeLay->addLayout(grid);
    activeLay->addStretch();
    pages_->addTab(active, "&Active Protocol");

    auto* libraryPage = new QWidget;
    libraryPage->setObjectName("LibraryPage");
    auto* libLay = new QHBoxLayout(libraryPage);
    auto* listLay = new QVBoxLayout;
    listLay->addWidget(new QLabel("Stored protocols:", libraryPage));
    library_ = new QListWidget(libraryPage);
    library_->setObjectName("ProtocolLibrary");
    listLay->addWidget(library_);
    auto* buttonsLay = new QVBoxLayout;
    auto* add = button("AddProtocol", "Add active protocol to library...", libraryPage);
    overwrite_ = button("OverwriteProtocol", "Overwrite selected protocol", libraryPage);
    load_ = button("LoadProtocol", "Load selected protocol", libraryPage);
    delete_ = button("DeleteProtocol", "Delete selected protocol", libraryPage);
    for (QPushButton* b : {add, overwrite_, load_, delete_}) buttonsLay->addWidget(b);
    buttonsLay->addStretch();
    libLay->addLayout(listLay, 1);
    libLay->addLayout(buttonsLay);
    pages_->addTab(libraryPage, "&Library");

    connect(library_, &QListWidget::currentRowChanged, this, [this](int row) {
        model_.Select(row + 1);
        ShowLibrary();
    });
    connect(library_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (!model_.DoubleClick(library_->row(item) + 1)) return;
        ShowPage();
        pages_->setCurrentIndex(0);
    });
    connect(add, &QPushButton::clicked, this, &TStimProtocolDialog::AddClick);
    connect(overwrite_, &QPushButton::clicked, this, &TStimProtocolDialog::OverwriteClick);
    connect(load_, &QPushButton::clicked, this, &TStimProtocolDialog::LoadClick);
    connect(delete_, &QPushButton::clicked, this, &TStimProtocolDialog::DeleteClick);

    const DialogButtons buttons = MakeDialogButtons(this);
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
    QStringList choices;
    for (const auto& name : model_.PatternChoices()) choices << FromProgramText(name);
    for (PhaseRow& r : rows_) {
        r.pattern->blockSignals(true);
        r.pattern->clear();
        r.pattern->addItems(choices);
        r.pattern->blockSignals(false);
    }
    ShowPage();
    library_->blockSignals(true);
    library_->clear();
    for (const auto& name : model_.LibraryNames()) library_->addItem(FromProgramText(name));
    library_->setCurrentRow(-1);
    library_->blockSignals(false);
    ShowLibrary();
    pages_->setCurrentIndex(0);
}

void TStimProtocolDialog::ShowPage() {
    const ProtocolPage& page = model_.page();
    for (int k = 1; k <= 5; ++k) {
        const ProtocolPhaseRow& p = page[static_cast<std::size_t>(k - 1)];
        PhaseRow& r = rows_[static_cast<std::size_t>(k - 1)];
        r.include->blockSignals(true);
        r.include->setChecked(p.included);
        r.include->blockSignals(false);
        r.pattern->blockSignals(true);
        r.pattern->setCurrentIndex(p.choice);
        r.pattern->blockSignals(false);
        r.time->setText(FromProgramText(p.time));
        ShowIncluded(k);
    }
}

void TStimProtocolDialog::ShowIncluded(int phase) {
    PhaseRow& r = rows_[static_cast<std::size_t>(phase - 1)];
    const bool on = model_.page()[static_cast<std::size_t>(phase - 1)].included;
    for (QWidget* w : {static_cast<QWidget*>(r.pattern), static_cast<QWidget*>(r.runFor),
                       static_cast<QWidget*>(r.time), static_cast<QWidget*>(r.seconds)})
        w->setEnabled(on);
}

void TStimProtocolDialog::ShowLibrary() {
    const LibraryButtons b = model_.Buttons();
    overwrite_->setEnabled(b.overwrite);
    load_->setEnabled(b.load);
    delete_->setEnabled(b.remove);
}

void TStimProtocolDialog::ShowProblem() {
    const int phase = model_.problemPhase();
    if (phase < 1) return;
    QLineEdit* time = rows_[static_cast<std::size_t>(phase - 1)].time;
    pages_->setCurrentIndex(0);
    time->setFocus();
    time->selectAll();
}

void TStimProtocolDialog::OkButtonClick() {
    if (model_.Ok()) {
        accept();
        return;
    }
    ShowProblem();
}

void TStimProtocolDialog::AddClick() {
    if (!model_.Add()) {
        ShowProblem();
        return;
    }
    library_->addItem(FromProgramText(model_.LibraryNames().back()));
}

void TStimProtocolDialog::OverwriteClick() {
    if (!model_.Overwrite()) ShowProblem();
}

void TStimProtocolDialog::LoadClick() {
    if (!model_.Load()) return;
    ShowPage();
    pages_->setCurrentIndex(0);
}

void TStimProtocolDialog::DeleteClick() {
    const int row = model_.selected() - 1;
    if (!model_.Delete()) return;
    library_->blockSignals(true);
    delete library_->takeItem(row);
    library_->setCurrentRow(-1);
    library_->clearSelection();
    library_->blockSignals(false);
    ShowLibrary();
}

}  // namespace zorv
