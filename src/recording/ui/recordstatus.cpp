/*
 * Builds the raw recording window and refreshes it from the acquisition status each time
 * OnUpdateScriptDisplay is called. showEvent resets the counters and picks the byte rate that
 * turns bytes into a duration. Open sets the caption, sizes the window for the plain or script
 * layout, and starts or stops the script output timer before showing it. ScriptTextArea draws into
 * the fixed script image, and ScriptWindow paints that image.
 */
#include "recording/ui/recordstatus.h"

#include "platform/help_topics.h"
#include "platform/ui/help.h"
#include "recording/ui/health_strip.h"
#include "display/ui/palette_colour.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace zorv {

namespace {
constexpr QSize kPlainSize(380, 350);
// The script layout is taller so it can hold the script label and the script image below the
// controls.
constexpr QSize kScriptSize(531, 690);

// The script's text area: shows the surface it is drawn on.
class ScriptWindow final : public QWidget {
public:
    ScriptWindow(const QImage& image, QWidget* parent) : QWidget(parent), image_(image) {
        setObjectName("ScriptWindow");
        setFixedSize(image.size());
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, image_); }

private:
    // Only a reference is held, so the image must outlive this widget; the form's member image
    // does.
    const QImage& image_;
};

// Whole seconds as hh:mm:ss with two-digit fields; e.g. 3725 gives 01:02:05. Hours do not wrap at
// 24.
QString clock(std::int64_t seconds) {
    return QString("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QChar('0'))
        .arg(seconds / 60 % 60, 2, 10, QChar('0'))
        .arg(seconds % 60, 2, 10, QChar('0'));
}
}  // namespace

TRecordStatusForm::TRecordStatusForm(RecordingControl& control, TComponentUSB& usb, QWidget* parent)
    : RecordingWindow(control, parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), usb_(usb) {
    setObjectName("TRecordStatusForm");
    AddHelpKey(this, help::kRawRecordingSetup);
    setWindowTitle("Raw Recording");
    auto* grid = new QGridLayout;
    auto add = [&](int row, const char* caption, const char* name, QWidget* value) {
        grid->addWidget(new QLabel(caption, this), row, 0);
        value->setObjectName(name);
        grid->addWidget(value, row, 1);
    };
    recording_ = new QLabel("stopped", this);
    bytes_ = new QLabel("0", this);
    rate_ = new QLabel("0", this);
    time_ = new QLabel("00:00:00", this);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    add(0, "Recording:", "Recording", recording_);
    add(1, "Bytes transferred:", "BytesTransferred", bytes_);
    add(2, "Transfer rate (b/s):", "TransferRate", rate_);
    add(3, "Recording duration:", "RecordingTime", time_);
    add(4, "Progress:", "ProgressBar1", progress_);
    auto* note = new QLabel("Press Esc key to abort recording", this);
    note->setObjectName("EscNote");
    note->setFrameShape(QFrame::Box);
    note->setAlignment(Qt::AlignCenter);
    note->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    note->setMinimumHeight(36);
    auto* abort = new QPushButton("Abort recording", this);
    abort->setObjectName("AbortRecording");
    connect(abort, &QPushButton::clicked, this, &TRecordStatusForm::AbortRecordingClick);
    health_ = new HealthStrip(control, this);
    scriptLabel_ = new QLabel("Control script window:", this);
    scriptWindow_ = new ScriptWindow(scriptImage_, this);
    scriptLabel_->hide();
    scriptWindow_->hide();
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(grid);
    lay->addWidget(health_);
    lay->addStretch();
    lay->addWidget(note);
    lay->addWidget(abort);
    lay->addWidget(scriptLabel_);
    lay->addWidget(scriptWindow_, 0, Qt::AlignHCenter);
    setFixedSize(kPlainSize);
}

void TRecordStatusForm::Open(const QString& caption, bool script) {
    setWindowTitle(caption);
    scriptLabel_->setVisible(script);
    scriptWindow_->setVisible(script);
    setFixedSize(script ? kScriptSize : kPlainSize);
    if (script) {
        // The border from (0,0) to (510,383) lies just outside the text area at (1,1), 509 × 382,
        // so Reset clears the inside and leaves the border intact.
        scriptImage_.fill(Qt::black);
        QPainter p(&scriptImage_);
        p.setPen(PaletteQColor(2));
        p.drawRect(0, 0, 510, 383);
        p.end();
        script_.Reset();
    }
    ShowScriptOutput(script);
    show();
    raise();
    activateWindow();
}

void TRecordStatusForm::showEvent(QShowEvent* e) {
    progress_->setValue(0);
    recording_->setText("running");
    bytes_->setText("0");
    rate_->setText("0");
    time_->setText("00:00:00");
    // -1 matches no computed second, so the first update writes the time label.
    shownSeconds_ = -1;
    lastBytes_ = 0;
    lastUpdate_ = std::chrono::steady_clock::now();
    const SystemSetup& s = control_.Settings().setup;
    // The lower byte rate applies only for raw rate 1 outside 128-channel mode. The duration shown
    // is bytes divided by this figure.
    bytesPerSecond_ = (s.rawRate == 1 && s.mode128channels == 0) ? 3456000.0 : 6912000.0;
    QWidget::showEvent(e);
}

void TRecordStatusForm::OnUpdateScriptDisplay() {
    const AcquisitionStatus& st = control_.Status();
    StreamCounters counters;
    // Figures change only while recording and while the USB component reports running state 1.
    // Otherwise the label says stopped and the other labels keep their last values.
    if (control_.Recording() && usb_.CurrentRunningState(counters) == 1) {
        const std::uint64_t bytes = st.bytesWritten.load();
        bytes_->setText(QString::number(bytes));
        // The rate over the time since the last update, as the user sees the bytes grow.
        const auto now = std::chrono::steady_clock::now();
        const double dt = std::chrono::duration<double>(now - lastUpdate_).count();
        // The rate is recomputed at most every 0.2 s and is skipped if the byte count went
        // backwards; e.g. 1,382,400 bytes over 0.25 s show as 5529600.
        if (lastBytes_ <= bytes && dt > 0.2) {
            rate_->setText(QString::number(std::llround(static_cast<double>(bytes - lastBytes_) / dt)));
            lastBytes_ = bytes;
            lastUpdate_ = now;
        }
        // The duration comes from bytes, not wall time: e.g. 13,824,000 bytes at 6,912,000 b/s
        // show 00:00:02. The label is rewritten only when the second changes.
        const auto seconds = static_cast<std::int64_t>(static_cast<double>(bytes) / bytesPerSecond_);
        if (seconds != shownSeconds_) {
            shownSeconds_ = seconds;
            time_->setText(clock(seconds));
        }
        recording_->setText("running");
        // The total is at least 1 so a zero packet target cannot divide by zero; e.g. 1500 of 6000
        // packets set the bar to 25.
        const double total = static_cast<double>(std::max<std::uint64_t>(1, control_.PacketsToRecord()));
        progress_->setValue(static_cast<int>(std::lround(100.0 * static_cast<double>(st.packetsCounted.load()) / total)));
    } else {
        recording_->setText("stopped");
    }
}

void TRecordStatusForm::ShowScriptItems(const std::vector<script::ConsoleItem>& items) {
    script_.Show(items);
    scriptWindow_->update();
}

// Ends the trial through RecordingControl, as closing the window does, but without first checking
// Recording().
void TRecordStatusForm::AbortRecordingClick() { control_.AbortRecording(); }

}  // namespace zorv
