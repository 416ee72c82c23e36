/*
 * Lays out a labelled list beside a column of four buttons. Each click and selection goes to the
 * library model, and the model's state is then mirrored back into the list and the buttons'
 * enabling. List rows count from 0 and the model's entries from 1, so each crossing adds or
 * subtracts one. Refill must run before the page is used so that list and model agree; Add and
 * Delete then change the list in place rather than refilling it.
 */
#include "stim/ui/stim_library_page.h"

#include "platform/ui/qt_prompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorv {

StimLibraryPage::StimLibraryPage(LibraryPageModel& model, const LibraryPageTexts& texts, std::function<void()> loaded,
                                 std::function<void()> problem, QWidget* parent)
    : QWidget(parent), model_(model), loaded_(std::move(loaded)), problem_(std::move(problem)) {
    setObjectName("LibraryPage");
    auto* lay = new QHBoxLayout(this);
    auto* listLay = new QVBoxLayout;
    listLay->addWidget(new QLabel(QString::fromLatin1(texts.listLabel), this));
    list_ = new QListWidget(this);
    list_->setObjectName(texts.listName);
    listLay->addWidget(list_);
    auto* buttonsLay = new QVBoxLayout;
    // Index 0 is Add, which is never enabled or disabled, so only buttons 1..3 are kept as
    // members.
    QPushButton* buttons[4];
    for (int i = 0; i < 4; ++i) {
        buttons[i] = new QPushButton(QString::fromLatin1(texts.captions[i]), this);
        buttons[i]->setObjectName(texts.names[i]);
        buttonsLay->addWidget(buttons[i]);
    }
    overwrite_ = buttons[1];
    load_ = buttons[2];
    delete_ = buttons[3];
    buttonsLay->addStretch();
    lay->addLayout(listLay, 1);
    lay->addLayout(buttonsLay);

    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        // List row 0 is model entry 1; row -1, meaning no selection, becomes 0.
        model_.Select(row + 1);
        ShowButtons();
    });
    // A double-click loads the row that was clicked, whatever the current selection is.
    connect(list_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { Load(true, list_->row(item)); });
    connect(buttons[0], &QPushButton::clicked, this, &StimLibraryPage::Add);
    connect(overwrite_, &QPushButton::clicked, this, [this] {
        if (!model_.Overwrite()) problem_();
    });
    connect(load_, &QPushButton::clicked, this, [this] { Load(false, 0); });
    connect(delete_, &QPushButton::clicked, this, &StimLibraryPage::Delete);
}

void StimLibraryPage::Refill() {
    // Signals are blocked so that clearing the list and resetting its row do not send a Select to
    // the model for each change.
    list_->blockSignals(true);
    list_->clear();
    for (const auto& name : model_.LibraryNames()) list_->addItem(FromProgramText(name));
    list_->setCurrentRow(-1);
    list_->blockSignals(false);
    ShowButtons();
}

void StimLibraryPage::ShowButtons() {
    const LibraryButtons b = model_.Buttons();
    overwrite_->setEnabled(b.overwrite);
    load_->setEnabled(b.load);
    delete_->setEnabled(b.remove);
}

void StimLibraryPage::Add() {
    if (!model_.Add()) {
        problem_();
        return;
    }
    // The model's new entry is the last of its names, so only that one name is appended instead of
    // refilling the list.
    list_->addItem(FromProgramText(model_.LibraryNames().back()));
}

void StimLibraryPage::Load(bool doubleClick, int row) {
    if (doubleClick ? model_.DoubleClick(row + 1) : model_.Load()) loaded_();
}

void StimLibraryPage::Delete() {
    // The list row is taken from the model's selection before the model deletes the entry.
    const int row = model_.selected() - 1;
    if (!model_.Delete()) return;
    list_->blockSignals(true);
    // takeItem only detaches the item, so it is freed here.
    delete list_->takeItem(row);
    // The selection is reset with signals blocked so the model is not sent a Select. ShowButtons
    // then reads the model as it stands after its delete.
    list_->setCurrentRow(-1);
    list_->clearSelection();
    list_->blockSignals(false);
    ShowButtons();
}

}  // namespace zorv
