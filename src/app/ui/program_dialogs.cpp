/*
 * Two Help-menu dialogs. TUpdatesSetup shows SystemSetup's checkUpdates as a check box and writes
 * it back only when OK is pressed; Cancel rejects and leaves the setting as it was. TAboutBox
 * shows the program name, version and a one-line description with a single OK button.
 */
#include "app/ui/program_dialogs.h"

#include "app/version.h"
#include "platform/help_topics.h"
#include "platform/ui/dialog_buttons.h"
#include "settings/configuration.h"
#include "settings/system_setup.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace zorv {

TUpdatesSetup::TUpdatesSetup(SystemSetup& setup, QWidget* parent) : QDialog(parent), setup_(setup) {
    setObjectName("TUpdatesSetup");
    setWindowTitle("Program updates");
    check_ = new QCheckBox("Check for program updates when zorvUSB starts", this);
    check_->setObjectName("checkUpdates");
    // Only the stored value 1 ticks the box; any other number shows as unticked.
    check_->setChecked(setup_.checkUpdates == 1);
    auto* note = new QLabel(
        "New versions of zorvUSB are installed with the rest of your system's software, by its "
        "package manager (Software Updates, or apt). The program itself downloads nothing.",
        this);
    note->setObjectName("UpdatesNote");
    note->setWordWrap(true);
    // The button row comes from the shared helper and is added last, below the stretch.
    const DialogButtons buttons = MakeDialogButtons(this, help::kProgramUpdates);
    connect(buttons.ok, &QPushButton::clicked, this, &TUpdatesSetup::OkButtonClick);
    connect(buttons.cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(check_);
    lay->addWidget(note);
    lay->addStretch();
    lay->addLayout(buttons.row);
    setFixedWidth(420);
}

void TUpdatesSetup::OkButtonClick() {
    // The setting is written only here, so OK stores exactly 0 or 1 whatever number was there
    // before. Closing the window any other way leaves setup_ untouched.
    setup_.checkUpdates = check_->isChecked() ? 1 : 0;
    accept();
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName("TAboutBox");
    setWindowTitle("About zorvUSB");
    auto* name = new QLabel("zorvUSB", this);
    QFont f = name->font();
    f.setPointSize(20);
    f.setBold(true);
    name->setFont(f);
    auto* version = new QLabel(QString("Version %1").arg(QString::fromStdString(VersionForHeader(ZORV_VERSION))), this);
    version->setObjectName("Version");
    auto* what = new QLabel("Acquisition and recording of multi-channel extracellular electrophysiology.", this);
    what->setWordWrap(true);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("OkButton");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(name, 0, Qt::AlignHCenter);
    lay->addWidget(version, 0, Qt::AlignHCenter);
    lay->addSpacing(8);
    lay->addWidget(what);
    lay->addWidget(ok, 0, Qt::AlignHCenter);
    setFixedWidth(360);
}

}  // namespace zorv
