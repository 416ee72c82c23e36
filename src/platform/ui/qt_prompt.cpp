/*
 * Implements Prompt with Qt dialogs parented to owner_, plus the conversions between program text
 * in Windows-1252 and QString. Messages map the program's icon and button sets onto QMessageBox,
 * and the clicked button back onto MsgResult. The three file methods share one QFileDialog
 * routine. It rewrites the program's "name|patterns" filters in Qt's form, applies the spec's
 * filter index on the way in and updates it on the way out. The single-file calls take the first
 * selected path. Text input goes to QInputDialog and help to the shared help module.
 */
#include "platform/ui/qt_prompt.h"

#include "platform/ui/help.h"

#include "platform/text.h"

#include <QFileDialog>
#include <QInputDialog>
#include <algorithm>
#include <QMessageBox>
#include <QStringList>

namespace zorv {

QString FromProgramText(const std::string& text) { return QString::fromStdString(windows1252ToUtf8(text)); }
std::string ToProgramText(const QString& text) { return utf8ToWindows1252(text.toStdString()); }

// CR LF is replaced before a lone CR; in the other order each CR LF would become two line breaks.
QString ShownLines(const std::string& text) {
    QString s = FromProgramText(text);
    s.replace("\r\n", "\n");
    s.replace('\r', '\n');
    return s;
}

// "Setup files (*.set)|*.SET" gives "Setup files (*.set *.SET)": the name loses its bracketed
// part, and each pattern is listed in lower case, upper case and as written, without duplicates. A
// last name without patterns is dropped, and the filters are joined with ";;".
QString ToQtFilter(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        const qsizetype paren = name.indexOf('(');
        // A name that starts with '(' is kept whole.
        if (paren > 0) name = name.left(paren).trimmed();
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(';')) {
            for (const QString& form : {p.toLower(), p.toUpper(), p}) {
                if (!patterns.contains(form)) patterns << form;
            }
        }
        out << QString("%1 (%2)").arg(name, patterns.join(' '));
    }
    return out.join(";;");
}

MsgResult QtPrompt::message(const std::string& caption, const std::string& text, MsgIcon icon,
                            MsgButtons buttons) {
    QMessageBox box(owner_);
    box.setWindowTitle(FromProgramText(caption));
    box.setText(ShownLines(text));
    switch (icon) {
        case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
        case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
        case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
        case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
        case MsgIcon::None: break;
    }
    switch (buttons) {
        case MsgButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
        case MsgButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case MsgButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case MsgButtons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        case MsgButtons::RetryCancel: box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel); break;
        case MsgButtons::AbortIgnore: box.setStandardButtons(QMessageBox::Abort | QMessageBox::Ignore); break;
    }
    // Any button not listed here, Ok included, reads as Ok.
    switch (box.exec()) {
        case QMessageBox::Yes: return MsgResult::Yes;
        case QMessageBox::No: return MsgResult::No;
        case QMessageBox::Retry: return MsgResult::Retry;
        case QMessageBox::Abort: return MsgResult::Abort;
        case QMessageBox::Ignore: return MsgResult::Ignore;
        case QMessageBox::Cancel: return MsgResult::Cancel;
        default: return MsgResult::Ok;
    }
}

namespace {
std::optional<std::vector<std::string>> runDialog(QWidget* owner, FileDialogSpec& spec, bool save, bool several) {
    QFileDialog dlg(owner, QString::fromStdString(spec.title), QString::fromStdString(spec.folder),
                    ToQtFilter(spec.filter));
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Save dialogs accept names that do not exist yet; open dialogs require existing files, and
    // allow several only when asked to.
    dlg.setFileMode(save ? QFileDialog::AnyFile : several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(QString::fromStdString(spec.defaultExt));
    // We ask our own overwrite question, with our own texts.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!spec.fileName.empty()) dlg.selectFile(QString::fromStdString(spec.fileName));
    // The same list serves to preselect a filter by index and, after the dialog, to find the index
    // of the filter chosen.
    const QStringList filters = ToQtFilter(spec.filter).split(";;");
    // An index outside the list leaves Qt's default filter selected.
    if (spec.filterIndex >= 0 && spec.filterIndex < filters.size()) dlg.selectNameFilter(filters[spec.filterIndex]);
    // A cancelled dialog leaves spec.filterIndex as it was.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    // indexOf gives -1 when the chosen filter is not in the list, and that is clamped to 0.
    spec.filterIndex = static_cast<int>(std::max<qsizetype>(0, filters.indexOf(dlg.selectedNameFilter())));
    std::vector<std::string> files;
    // Paths come out of toStdString as UTF-8, not as program text.
    for (const QString& f : dlg.selectedFiles()) files.push_back(f.toStdString());
    return files;
}
std::optional<std::string> first(std::optional<std::vector<std::string>> files) {
    if (!files) return std::nullopt;
    // runDialog never returns an empty list, so front() always has an element.
    return files->front();
}
}  // namespace

std::optional<std::string> QtPrompt::openFile(FileDialogSpec& spec) { return first(runDialog(owner_, spec, false, false)); }
std::optional<std::string> QtPrompt::saveFile(FileDialogSpec& spec) { return first(runDialog(owner_, spec, true, false)); }
std::optional<std::vector<std::string>> QtPrompt::openFiles(FileDialogSpec& spec) {
    return runDialog(owner_, spec, false, true);
}

std::optional<std::string> QtPrompt::askText(const std::string& caption, const std::string& label,
                                             const std::string& initial) {
    bool ok = false;
    const QString answer = QInputDialog::getText(owner_, FromProgramText(caption), FromProgramText(label),
                                                 QLineEdit::Normal, FromProgramText(initial), &ok);
    // ok is false only when the user cancels; an accepted empty field returns an empty string.
    if (!ok) return std::nullopt;
    return ToProgramText(answer);
}

void QtPrompt::showHelp(int topic) { ShowHelp(topic); }

}  // namespace zorv
