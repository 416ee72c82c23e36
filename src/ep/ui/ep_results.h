#pragma once
// TEPResults ("EP export results"): an export file shown read-only in a fixed-pitch font,
// with "Save results" (a copy under a chosen name) and "Copy to Clipboard". Very large
// exports are shown in part; saving and copying always take the whole file. Main thread.

#include "platform/prompt.h"

#include <QDialog>
#include <string>

class QPlainTextEdit;

namespace zorv {

class TEPResults : public QDialog {
    Q_OBJECT
public:
    TEPResults(std::string path, Prompt& prompt, QWidget* parent = nullptr);
    QPlainTextEdit* text() const { return text_; }

private:
    std::string path_;
    Prompt& prompt_;
    QPlainTextEdit* text_ = nullptr;
};

}  // namespace zorv
