/*
 * Runs a digital I/O test window over a DigitalIoTest: sixteen checkable buttons set the output
 * word, sixteen labels show the input word, and each word is also shown in hexadecimal. Every
 * output change goes to test_ first. showOutputs then redraws the buttons from test_.Outputs(), so
 * the buttons follow the test's word rather than their own click state. A 100 ms timer calls
 * ReadInputs; showEvent starts it and hideEvent stops it, so a hidden window does not poll the
 * unit.
 */
#include "app/ui/dio_interface.h"

#include "platform/help_topics.h"
#include "platform/ui/help.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace zorv {

namespace {
// Gives four upper-case hex digits, zero-padded, after a "0x" prefix. toUpper applies only to the
// digits, so the x stays lower case: 165 gives 0x00A5.
QString hexWord(std::uint16_t w) { return "0x" + QString("%1").arg(w, 4, 16, QChar('0')).toUpper(); }

// Lines 1..8 on the first row, 9..16 on the second, as the connector numbers them.
QPoint cellOf(int line) { return {(line - 1) % 8, (line - 1) / 8}; }
}  // namespace

TDIOInterfaceDialog::TDIOInterfaceDialog(UnitRegisters& regs, std::uint16_t outputs, QWidget* parent)
    : QDialog(parent), test_(regs, outputs) {
    setObjectName("TDIOInterfaceDialog");
    setWindowTitle("Digital I/O test");

    auto* outBox = new QGroupBox("Outputs (click a line to switch it)", this);
    auto* outGrid = new QGridLayout(outBox);
    for (int line = 1; line <= 16; ++line) {
        auto* b = new QPushButton(QString::number(line), outBox);
        b->setObjectName(QString("Output%1").arg(line));
        b->setCheckable(true);
        b->setFixedSize(40, 30);
        b->setStyleSheet("QPushButton:checked { background: #d04040; color: white; font-weight: bold; }");
        // toggled also fires when showOutputs sets the check state, but that happens under a
        // QSignalBlocker. The early return skips a toggle that already matches the word, so
        // SetOutputLine runs only on a real change.
        connect(b, &QPushButton::toggled, this, [this, line](bool on) {
            if (DigitalIoTest::Line(test_.Outputs(), line) == on) return;
            test_.SetOutputLine(line, on);
            showOutputs();
        });
        outGrid->addWidget(b, cellOf(line).y(), cellOf(line).x());
        // The button is stored at index line-1, which is how showOutputs finds it again.
        outputs_[static_cast<std::size_t>(line - 1)] = b;
    }
    outputWord_ = new QLabel(outBox);
    outputWord_->setObjectName("OutputWord");
    auto* allOn = new QPushButton("All on", outBox);
    allOn->setObjectName("AllOnButton");
    auto* allOff = new QPushButton("All off", outBox);
    allOff->setObjectName("AllOffButton");
    connect(allOn, &QPushButton::clicked, this, [this] {
        // 0xFFFF sets all sixteen lines in one write. showOutputs then checks every button with
        // its signals blocked, so no per-line writes follow.
        test_.SetOutputs(0xFFFF);
        showOutputs();
    });
    connect(allOff, &QPushButton::clicked, this, [this] {
        test_.SetOutputs(0);
        showOutputs();
    });
    auto* outRow = new QHBoxLayout;
    outRow->addWidget(new QLabel("Output word:", outBox));
    outRow->addWidget(outputWord_);
    outRow->addStretch();
    outRow->addWidget(allOn);
    outRow->addWidget(allOff);
    // Spanning all eight columns of row 2 puts the word and the All buttons under the two rows of
    // line buttons.
    outGrid->addLayout(outRow, 2, 0, 1, 8);

    auto* inBox = new QGroupBox("Inputs (read from the unit ten times a second)", this);
    auto* inGrid = new QGridLayout(inBox);
    for (int line = 1; line <= 16; ++line) {
        auto* lamp = new QLabel(QString::number(line), inBox);
        lamp->setObjectName(QString("Input%1").arg(line));
        lamp->setAlignment(Qt::AlignCenter);
        lamp->setFixedSize(40, 30);
        inGrid->addWidget(lamp, cellOf(line).y(), cellOf(line).x());
        inputs_[static_cast<std::size_t>(line - 1)] = lamp;
    }
    inputWord_ = new QLabel(inBox);
    inputWord_->setObjectName("InputWord");
    auto* inRow = new QHBoxLayout;
    inRow->addWidget(new QLabel("Input word:", inBox));
    inRow->addWidget(inputWord_);
    inRow->addStretch();
    inGrid->addLayout(inRow, 2, 0, 1, 8);

    auto* close = new QPushButton("Close", this);
    close->setObjectName("CloseButton");
    close->setDefault(true);
    auto* helpButton = new QPushButton("Help", this);
    helpButton->setObjectName("HelpButton");
    helpButton->setAutoDefault(false);
    AddHelpKey(this, help::kDigitalIoTest);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(helpButton, &QPushButton::clicked, this, [] { ShowHelp(help::kDigitalIoTest); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    buttons->addWidget(helpButton);

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(outBox);
    lay->addWidget(inBox);
    lay->addLayout(buttons);

    // The timer is created here but not started; showEvent starts it.
    timer_ = new QTimer(this);
    timer_->setObjectName("Timer1");
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &TDIOInterfaceDialog::ReadInputs);
    // Draws both groups once, so the window opens showing the given output word and a fresh input
    // reading before any timer tick.
    showOutputs();
    ReadInputs();
}

void TDIOInterfaceDialog::showOutputs() {
    const std::uint16_t w = test_.Outputs();
    for (int line = 1; line <= 16; ++line) {
        QPushButton* b = outputs_[static_cast<std::size_t>(line - 1)];
        // Blocking signals stops setChecked from re-entering the toggled handler and writing the
        // line back to the unit.
        const QSignalBlocker quiet(b);
        b->setChecked(DigitalIoTest::Line(w, line));
    }
    outputWord_->setText(hexWord(w));
}

void TDIOInterfaceDialog::ReadInputs() {
    const std::uint16_t w = test_.ReadInputs();
    for (int line = 1; line <= 16; ++line) {
        const bool on = DigitalIoTest::Line(w, line);
        inputs_[static_cast<std::size_t>(line - 1)]->setStyleSheet(
            on ? "background: #30c030; color: black; font-weight: bold; border: 1px solid #206020;"
               : "background: #404040; color: #a0a0a0; border: 1px solid #202020;");
        // The "lit" property records the same on/off state as the colours, so it can be read
        // without parsing the style sheet.
        inputs_[static_cast<std::size_t>(line - 1)]->setProperty("lit", on);
    }
    inputWord_->setText(hexWord(w));
}

void TDIOInterfaceDialog::showEvent(QShowEvent* e) {
    // Reads before starting the timer, so the lamps are current as the window appears rather than
    // 100 ms later.
    ReadInputs();
    timer_->start();
    QDialog::showEvent(e);
}

void TDIOInterfaceDialog::hideEvent(QHideEvent* e) {
    // Polling stops while the window is hidden and resumes in showEvent.
    timer_->stop();
    QDialog::hideEvent(e);
}

}  // namespace zorv
