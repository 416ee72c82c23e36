/*
 * A modal description dialog: a plain-text label above OK and Cancel, where OK accepts and Cancel
 * rejects. Confirm fills the label and runs the dialog. DescriptionDialogConfirm builds a new
 * dialog on its owner for each question, so nothing carries over from one confirmation to the
 * next.
 */
#include "stim/ui/stim_description_dialog.h"

#include "platform/ui/qt_prompt.h"
#include "stim/stim_pattern.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorv {

TStimPattDescripDialog::TStimPattDescripDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("TStimPattDescripDialog");
    setWindowTitle(kStimDescriptionCaption);
    description_ = new QLabel(this);
    description_->setObjectName("Description");
    // Plain text, so a description is never read as rich-text markup.
    description_->setTextFormat(Qt::PlainText);
    description_->setMinimumWidth(360);
    description_->setContentsMargins(8, 8, 8, 8);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("OkButton");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("CancelButton");
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(description_);
    lay->addStretch();
    lay->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TStimPattDescripDialog::SetDescription(const std::string& description) {
    description_->setText(ShownLines(description));
    // Resized after each new text, so the dialog grows or shrinks to fit the description's lines.
    adjustSize();
}

bool TStimPattDescripDialog::Confirm(const std::string& description) {
    SetDescription(description);
    // exec blocks until the dialog closes; closing it by Escape or the window's close button
    // returns Rejected, the same as Cancel.
    return exec() == QDialog::Accepted;
}

bool DescriptionDialogConfirm::ConfirmDescription(const std::string& description) {
    TStimPattDescripDialog dlg(owner_);
    return dlg.Confirm(description);
}

}  // namespace zorv
