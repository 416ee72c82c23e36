/*
 * Builds a frameless modal question box once and reuses it for each question. The constructor lays
 * out an instruction label, an answer field and OK/Cancel buttons inside a raised frame. Each Ask
 * refills the instruction, clears the last answer, places the box relative to the anchor widget
 * and runs it modally. Text crosses between program strings and Qt strings through FromProgramText
 * and ToProgramText.
 */
#include "channels/ui/change_prompt.h"

#include "platform/ui/qt_prompt.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorv {

ChangePrompt::ChangePrompt(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("ChangePrompt");
    setWindowTitle("Change setting");

    // Without a title bar the box needs an edge of its own to stand out from the scope.
    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(2);
    instruction_ = new QLabel(frame);
    instruction_->setObjectName("Instruction");
    answer_ = new QLineEdit(frame);
    answer_->setObjectName("Answer");
    instruction_->setBuddy(answer_);
    auto* ok = new QPushButton("OK", frame);
    ok->setObjectName("OkButton");
    // As the default button, OK is pressed by Enter in the answer field.
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", frame);
    cancel->setObjectName("CancelButton");

    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    auto* inside = new QVBoxLayout(frame);
    inside->setContentsMargins(12, 10, 12, 10);
    inside->addWidget(instruction_);
    inside->addWidget(answer_);
    inside->addLayout(row);
    auto* outer = new QVBoxLayout(this);
    // Zero outer margins let the raised frame fill the whole dialog as its only edge.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    setMinimumWidth(320);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::optional<std::string> ChangePrompt::Ask(const std::string& instruction, const QWidget& anchor) {
    instruction_->setText(FromProgramText(instruction));
    answer_->clear();
    answer_->setFocus();
    // Resizing to the new instruction before moving lets the box fit text longer than the last
    // question's.
    adjustSize();
    // The offset is added to the anchor's corner in global coordinates, e.g. an anchor at screen
    // (100, 50) puts the box at (700, 650).
    move(anchor.mapToGlobal(QPoint(0, 0)) + QPoint(kChangePromptOffset, kChangePromptOffset));
    // An accepted but empty answer counts the same as Cancel.
    if (exec() != QDialog::Accepted || answer_->text().isEmpty()) return std::nullopt;
    return ToProgramText(answer_->text());
}

}  // namespace zorv
