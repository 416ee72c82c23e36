/*
 * Shows an exported file read-only in a fixed-width font, with buttons to save a copy, copy it to
 * the clipboard or open help. The preview is capped, but save and copy each read the file at path_
 * in full when clicked, so they use the file as it then stands on disk.
 */
#include "ep/ui/ep_results.h"

#include "platform/file_ops.h"
#include "platform/help_topics.h"
#include "platform/ui/help.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorv {

namespace {
// 1 << 20 is 1,048,576 bytes.
constexpr qint64 kPreviewBytes = 1 << 20;
}

TEPResults::TEPResults(std::string path, Prompt& prompt, QWidget* parent)
    : QDialog(parent), path_(std::move(path)), prompt_(prompt) {
    setObjectName("TEPResults");
    setWindowTitle("EP export results");
    resize(640, 480);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName("Memo1");
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QFile f(QString::fromStdString(path_));
    if (f.open(QIODevice::ReadOnly)) {
        // Latin-1 maps each byte to one character, so any bytes display. If the file cannot be
        // opened, the text stays empty.
        QString shown = QString::fromLatin1(f.read(kPreviewBytes));
        // For a 2,000,000-byte file, the first 1,048,576 bytes are shown, followed by this note.
        if (f.size() > kPreviewBytes) shown += "\n... (the whole export is saved and copied)";
        text_->setPlainText(shown);
    }
    auto* save = new QPushButton("Save results", this);
    save->setObjectName("SaveButton");
    auto* copy = new QPushButton("Copy to Clipboard", this);
    copy->setObjectName("CopyButton");
    connect(save, &QPushButton::clicked, this, [this] {
        FileDialogSpec spec;
        spec.title = "Save results";
        spec.filter = "Export files (*.exp)|*.EXP|Text files (*.txt)|*.TXT";
        spec.defaultExt = "exp";
        // Cancelling, or picking the export's own path, copies nothing. A failed copy shows its
        // error in a box.
        if (auto name = prompt_.saveFile(spec); name && *name != path_)
            if (auto r = CopyFileBlocks(path_, *name); !r)
                prompt_.message("EP export results", r.error, MsgIcon::Error, MsgButtons::Ok);
    });
    connect(copy, &QPushButton::clicked, this, [this] {
        QFile all(QString::fromStdString(path_));
        // Unlike the preview, this copies the whole file. If it cannot be opened, the clipboard is
        // left unchanged.
        if (all.open(QIODevice::ReadOnly)) QApplication::clipboard()->setText(QString::fromLatin1(all.readAll()));
    });
    auto* helpButton = new QPushButton("Help", this);
    helpButton->setObjectName("HelpButton");
    // The Help button looks up the topic registered here.
    AddHelpKey(this, help::kEvokedPotentials);
    connect(helpButton, &QPushButton::clicked, this, [this] { ShowHelp(HelpTopicOf(this)); });
    auto* row = new QHBoxLayout;
    row->addWidget(save);
    row->addWidget(copy);
    row->addStretch(1);
    row->addWidget(helpButton);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(text_);
    lay->addLayout(row);
}

}  // namespace zorv
