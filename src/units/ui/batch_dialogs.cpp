/*
 * Builds the two batch-conversion question dialogs: a shared base lays out a caption, two fixed
 * text lines and one push button per answer, and each derived dialog supplies only its list of
 * buttons. Clicking a button stores that button's BatchAnswer and accepts the dialog, so answer()
 * read after exec() reports the choice, while a dialog closed any other way keeps the default.
 */
#include "units/ui/batch_dialogs.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorv {

BatchDialog::BatchDialog(const char* objectName,
                         const std::vector<std::pair<const char*, std::pair<QString, BatchAnswer>>>& buttons,
                         QWidget* parent)
    : QDialog(parent) {
    setObjectName(objectName);
    setWindowTitle(kBatchCaption);
    auto* lay = new QVBoxLayout(this);
    for (const char* text : {kBatchText1, kBatchText2}) {
        auto* l = new QLabel(text, this);
        lay->addWidget(l);
    }
    lay->addSpacing(8);
    for (const auto& [name, b] : buttons) {
        auto* button = new QPushButton(b.first, this);
        button->setObjectName(name);
        // Copied out before the lambda so each connection captures its own answer by value rather
        // than a reference into the button list, which ends with the constructor.
        const BatchAnswer a = b.second;
        connect(button, &QPushButton::clicked, this, [this, a] {
            answer_ = a;
            accept();
        });
        lay->addWidget(button);
    }
}

TBatchRawDialog::TBatchRawDialog(QWidget* parent)
    : BatchDialog("TBatchRawDialog",
                  {{"DatasetButton", {"Yes, batch-convert to Mosk format", BatchAnswer::Dataset}},
                   {"PlxButton", {"Yes, batch-convert to .plx format", BatchAnswer::Plx}},
                   {"BpfButton", {"Yes, batch-convert to .bpf format", BatchAnswer::Bpf}},
                   {"IndividualButton", {"No, each dataset will be handled individually", BatchAnswer::Individually}}},
                  parent) {}

TBatchUnitsDialog::TBatchUnitsDialog(QWidget* parent)
    : BatchDialog("TBatchUnitsDialog",
                  {{"PlxButton", {"Yes, batch-convert to .plx format", BatchAnswer::Plx}},
                   {"IndividualButton", {"No, each dataset will be handled individually", BatchAnswer::Individually}}},
                  parent) {}

}  // namespace zorv
