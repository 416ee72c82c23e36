#pragma once
// The questions of a batch conversion: several raw recordings (to datasets, ".plx" or
// ".bpf", or one by one) or several datasets (".plx" or one by one). Main thread only.

#include "units/conversion.h"

#include <QDialog>
#include <QString>
#include <utility>
#include <vector>

namespace zorv {

class BatchDialog : public QDialog {
    Q_OBJECT
public:
    // Closing the dialog without a choice means one by one.
    BatchAnswer answer() const { return answer_; }

protected:
    BatchDialog(const char* objectName, const std::vector<std::pair<const char*, std::pair<QString, BatchAnswer>>>& buttons,
                QWidget* parent);

private:
    BatchAnswer answer_ = BatchAnswer::Individually;
};

class TBatchRawDialog final : public BatchDialog {
    Q_OBJECT
public:
    explicit TBatchRawDialog(QWidget* parent = nullptr);
};

class TBatchUnitsDialog final : public BatchDialog {
    Q_OBJECT
public:
    explicit TBatchUnitsDialog(QWidget* parent = nullptr);
};

}  // namespace zorv
