#pragma once
// TDIOInterfaceDialog: the digital I/O test window. Sixteen output lines the user switches
// on and off, written to the unit at once, and sixteen input lines read from it ten times a
// second, each shown as a lamp, with both words in hexadecimal. Main thread only.

#include "device/digital_io_test.h"

#include <QDialog>

#include <array>

class QLabel;
class QPushButton;
class QTimer;

namespace zorv {

class TDIOInterfaceDialog : public QDialog {
    Q_OBJECT
public:
    // outputs: the word the unit was last given; the window starts from it.
    TDIOInterfaceDialog(UnitRegisters& regs, std::uint16_t outputs, QWidget* parent = nullptr);

    DigitalIoTest& test() { return test_; }
    // Reads the inputs now and shows them (the timer does this every 100 ms).
    void ReadInputs();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void showOutputs();

    DigitalIoTest test_;
    std::array<QPushButton*, 16> outputs_{};
    std::array<QLabel*, 16> inputs_{};
    QLabel* outputWord_;
    QLabel* inputWord_;
    QTimer* timer_;
};

}  // namespace zorv
