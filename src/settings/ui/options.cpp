/*
 * Builds a five-tab tool window (temporary data folder, audio mode, 128-channel switch,
 * referencing mode, packets per USB transfer) and moves values between its widgets and an
 * OptionsModel that it holds by value. Each time the window is shown, the model's Show supplies
 * the values that fill the widgets. An audio-mode click goes to the model at once. OK gathers
 * every widget into an OptionsValues, hands it to the model's Ok, and shows any returned text as a
 * warning before accepting. Cancel, Esc and closing all pass through reject, which calls the
 * model's Cancel first.
 */
#include "settings/ui/options.h"

#include "platform/help_topics.h"
#include "platform/ui/dialog_buttons.h"

#include "platform/ui/qt_prompt.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace zorv {

namespace {
// Returns the box and hands the new button group back through group. Each button's id is its index
// in items, and its object name is name, "_" and that index, so the second "AudioMode" button is
// "AudioMode_1" with id 1.
QGroupBox* radioGroup(const QString& name, const QString& title, const QStringList& items, QButtonGroup*& group,
                      QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(name);
    auto* lay = new QVBoxLayout(box);
    // Parenting the group to the box ties its lifetime to the box.
    group = new QButtonGroup(box);
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        auto* rb = new QRadioButton(items[i], box);
        rb->setObjectName(QString("%1_%2").arg(name).arg(i));
        group->addButton(rb, i);
        lay->addWidget(rb);
    }
    // The stretch keeps the buttons packed at the top of a tall tab.
    lay->addStretch();
    return box;
}
}  // namespace

TOptionsDialog::TOptionsDialog(SetupContext& ctx, Prompt& prompt, QWidget* parent)
    : QDialog(parent, Qt::Tool), model_(ctx), prompt_(prompt) {
    setObjectName("TOptionsDialog");
    setWindowTitle("Options");
    auto* pages = new QTabWidget(this);
    pages->setObjectName("PageControl1");

    // Data folder.
    auto* dataPage = new QWidget;
    auto* dataLay = new QVBoxLayout(dataPage);
    auto* label1 = new QLabel("Temporary data file location:", dataPage);
    label1->setObjectName("Label1");
    tempDir_ = new QLabel(dataPage);
    tempDir_->setObjectName("TempDir");
    QFont bold = tempDir_->font();
    bold.setBold(true);
    tempDir_->setFont(bold);
    drives_ = new QComboBox(dataPage);
    drives_->setObjectName("DriveComboBoxEx1");
    // Only roots that exist are listed, and findText drops a repeat, so a home path equal to the
    // root path appears once.
    for (const QString& root : {QDir::rootPath(), QDir::homePath(), QString("/media"), QString("/mnt")}) {
        if (QDir(root).exists() && drives_->findText(root) < 0) drives_->addItem(root);
    }
    fsModel_ = new QFileSystemModel(this);
    // The model lists directories only, without "." and "..", and watches from the file-system
    // root so any folder can be found by path.
    fsModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    fsModel_->setRootPath(QDir::rootPath());
    folders_ = new QTreeView(dataPage);
    folders_->setObjectName("DirectoryListBoxEx1");
    folders_->setModel(fsModel_);
    // Only the name column stays visible; the model's size, type and date columns are hidden.
    for (int c = 1; c < fsModel_->columnCount(); ++c) folders_->hideColumn(c);
    folders_->header()->hide();
    auto* setDefault = new QPushButton("Set default", dataPage);
    setDefault->setObjectName("DefaultTmpDir");
    dataLay->addWidget(label1);
    dataLay->addWidget(tempDir_);
    dataLay->addWidget(drives_);
    dataLay->addWidget(folders_, 1);
    dataLay->addWidget(setDefault, 0, Qt::AlignLeft);
    pages->addTab(dataPage, "Data folder");

    auto* audioPage = new QWidget;
    auto* audioLay = new QVBoxLayout(audioPage);
    audioLay->addWidget(radioGroup("AudioMode", "Audio mode",
                                   {"Thresholded (spike discriminated)", "Continuous"}, audio_, audioPage));
    pages->addTab(audioPage, "Audio");

    auto* chPage = new QWidget;
    auto* chLay = new QVBoxLayout(chPage);
    enable128_ = new QCheckBox("Enable 128 channels at 24 kHz maximum data rate", chPage);
    enable128_->setObjectName("Enable128Channels");
    chLay->addWidget(enable128_);
    chLay->addStretch();
    pages->addTab(chPage, "128 channels");

    auto* preampPage = new QWidget;
    auto* preampLay = new QVBoxLayout(preampPage);
    preampLay->addWidget(radioGroup("ReferencingMode", "Referencing mode",
                                    {"Auto-detect", "Unlimited referencing", "Eight reference lines"}, referencing_,
                                    preampPage));
    pages->addTab(preampPage, "Preamp type");

    auto* cfgPage = new QWidget;
    auto* cfgLay = new QHBoxLayout(cfgPage);
    auto* label2 = new QLabel("Packets per USB transfer", cfgPage);
    label2->setObjectName("Label2");
    usbPackets_ = new QSpinBox(cfgPage);
    usbPackets_->setObjectName("NumUSBPackets");
    usbPackets_->setRange(1, 100);
    usbPackets_->setValue(100);
    cfgLay->addWidget(label2);
    cfgLay->addWidget(usbPackets_);
    cfgLay->addStretch();
    pages->addTab(cfgPage, "Config");

    const DialogButtons buttons = MakeDialogButtons(this, help::kOptions);
    QPushButton* ok = buttons.ok;
    QPushButton* cancel = buttons.cancel;

    auto* main = new QVBoxLayout(this);
    main->addWidget(pages);
    main->addLayout(buttons.row);
    resize(460, 420);

    // textActivated fires only on a user choice, so programmatic changes to the combo box do not
    // move the tree.
    connect(drives_, &QComboBox::textActivated, this, [this](const QString& root) { selectFolder(root); });
    // Moving the tree's current item rewrites the label with that folder, ending in "/".
    connect(folders_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { tempDir_->setText(selectedFolder()); });
    connect(audio_, &QButtonGroup::idClicked, this, &TOptionsDialog::AudioModeClick);
    connect(setDefault, &QPushButton::clicked, this, &TOptionsDialog::DefaultTmpDirClick);
    connect(ok, &QPushButton::clicked, this, &TOptionsDialog::OkButtonClick);
    connect(cancel, &QPushButton::clicked, this, &TOptionsDialog::CancelButtonClick);
}

// FormShow runs before the base handler, so every showing reloads the model's values, not only the
// first.
void TOptionsDialog::showEvent(QShowEvent* e) {
    FormShow();
    QDialog::showEvent(e);
}

// With no current tree item, filePath is empty and the label's text is used instead; "/data/x"
// becomes "/data/x/".
QString TOptionsDialog::selectedFolder() const {
    QString path = fsModel_->filePath(folders_->currentIndex());
    if (path.isEmpty()) path = tempDir_->text();
    if (!path.endsWith('/')) path += '/';
    return path;
}

// cleanPath turns "/data//x/" into "/data/x". If the path is not in the model, the tree keeps its
// old selection while the label still shows the requested path.
void TOptionsDialog::selectFolder(const QString& folder) {
    QString clean = QDir::cleanPath(folder);
    QModelIndex idx = fsModel_->index(clean);
    if (idx.isValid()) {
        folders_->setCurrentIndex(idx);
        folders_->scrollTo(idx);
        folders_->expand(idx);
    }
    // This runs after setCurrentIndex, whose currentChanged handler also writes the label, so the
    // requested path wins; "/" already ends in "/" and gets no second slash.
    tempDir_->setText(clean.endsWith('/') ? clean : clean + '/');
}

// A mode id with no matching button leaves the previous check in place. QSpinBox clamps usbPackets
// to 1..100.
void TOptionsDialog::FormShow() {
    const OptionsValues v = model_.Show();
    selectFolder(QString::fromStdString(v.folder));
    if (auto* b = audio_->button(v.audioMode)) b->setChecked(true);
    if (auto* b = referencing_->button(v.referencingMode)) b->setChecked(true);
    enable128_->setChecked(v.enable128);
    usbPackets_->setValue(v.usbPackets);
}

void TOptionsDialog::AudioModeClick(int id) { model_.AudioModeClick(id); }

void TOptionsDialog::DefaultTmpDirClick() { selectFolder(QString::fromStdString(model_.SetDefaultFolder())); }

void TOptionsDialog::OkButtonClick() {
    OptionsValues v;
    v.folder = selectedFolder().toStdString();
    // checkedId is -1 when no button is checked, so std::max turns that into the first option, 0.
    v.audioMode = std::max(0, audio_->checkedId());
    v.enable128 = enable128_->isChecked();
    v.referencingMode = std::max(0, referencing_->checkedId());
    v.usbPackets = usbPackets_->value();
    // The dialog accepts even after a warning; the message only informs.
    if (auto msg = model_.Ok(v)) prompt_.message("zorvUSB", *msg, MsgIcon::Warning, MsgButtons::Ok);
    accept();
}

void TOptionsDialog::CancelButtonClick() { reject(); }

// The Cancel button, Esc and closing the window all reach this, so the model's Cancel runs before
// the dialog closes.
void TOptionsDialog::reject() {
    model_.Cancel();
    QDialog::reject();
}

}  // namespace zorv
