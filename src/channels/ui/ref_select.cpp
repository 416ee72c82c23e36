/*
 * Lays out the eight bus boxes of one half and turns the user's choices into bus changes. The
 * constructor fills every box with the same items and takes the labels from the model. Run sets
 * the caption and each box's index from the setup through FormShow, then runs the dialog modally.
 * On OK it passes the box indices and the same setup to RefSelectChanges, which compares them with
 * what FormShow set. A progress label and bar are built hidden beside the buttons.
 */
#include "channels/ui/ref_select.h"

#include "platform/help_topics.h"
#include "platform/ui/dialog_buttons.h"
#include "platform/ui/qt_prompt.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace zorv {

TRefSelectForm::TRefSelectForm(ReferenceHalf half, QWidget* parent) : QDialog(parent, Qt::Tool), half_(half) {
    setObjectName(half == ReferenceHalf::High ? "TRefSelectForm128" : "TRefSelectForm");
    // Assumes 64-channel mode until FormShow sees the setup.
    setWindowTitle(FromProgramText(RefSelectCaption(half, false)));

    QStringList items;
    for (const std::string& item : RefSelectItems(half)) items << FromProgramText(item);
    const auto labels = RefSelectLabels(half);

    // Buses 1..4 down the left column, 5..8 down the right one.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(14);
    // Column 2 stays empty, leaving a 16-pixel gap between the two label and box pairs.
    grid->setColumnMinimumWidth(2, 16);
    for (int b = 0; b < kReferenceBuses; ++b) {
        const auto i = static_cast<std::size_t>(b);
        auto* box = new QComboBox(this);
        box->setObjectName(QString("ComboBox%1").arg(b + 1));
        box->addItems(items);
        box->setMaxVisibleItems(16);
        auto* label = new QLabel(FromProgramText(labels[i]), this);
        label->setObjectName(QString("Label%1").arg(b + 1));
        label->setBuddy(box);
        // Bus b sits at row b mod 4, in columns 0 and 1 when b < 4 and columns 3 and 4 otherwise,
        // e.g. index 5 goes to row 1, columns 3 and 4.
        const int row = b % 4;
        const int column = b < 4 ? 0 : 3;
        grid->addWidget(label, row, column);
        grid->addWidget(box, row, column + 1);
        // Box position equals bus index, which FormShow and Selected rely on.
        boxes_[i] = box;
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);

    // Kept for reporting the routing progress; nothing here shows them yet.
    auto* progressLabel = new QLabel(kReconfiguringReferencesText, this);
    progressLabel->setObjectName("Label9");
    progressLabel->hide();
    auto* progress = new QProgressBar(this);
    progress->setObjectName("ProgressBar1");
    progress->hide();

    const DialogButtons buttons = MakeDialogButtons(this, help::kReferenceSelect);
    buttons.row->insertWidget(0, progressLabel);
    buttons.row->insertWidget(1, progress);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(14, 16, 14, 12);
    main->addLayout(grid);
    main->addStretch();
    main->addLayout(buttons.row);
    setFixedSize(504, 233);

    connect(buttons.ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttons.cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TRefSelectForm::FormShow(const SystemSetup& s) {
    // Only a mode128channels value of exactly 1 selects the caption naming channels 1 to 64.
    setWindowTitle(FromProgramText(RefSelectCaption(half_, s.mode128channels == 1)));
    const auto shown = RefSelectItemsShown(s, half_);
    for (std::size_t i = 0; i < boxes_.size(); ++i) boxes_[i]->setCurrentIndex(shown[i]);
}

std::array<int, kReferenceBuses> TRefSelectForm::Selected() const {
    std::array<int, kReferenceBuses> selected{};
    for (std::size_t i = 0; i < boxes_.size(); ++i) selected[i] = boxes_[i]->currentIndex();
    return selected;
}

std::optional<std::vector<BusChange>> TRefSelectForm::Run(const SystemSetup& s) {
    FormShow(s);
    if (exec() != QDialog::Accepted) return std::nullopt;
    // RefSelectChanges recomputes the shown indices from s, so this must be the setup FormShow was
    // given.
    return RefSelectChanges(s, half_, Selected());
}

}  // namespace zorv
