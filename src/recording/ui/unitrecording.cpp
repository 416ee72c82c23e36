/*
 * Draws the unit recording window onto a 1024 × 768 image that SpikeDisplay paints. FormShow lays
 * out the spike boxes, the EEG strip, the script and position areas and the progress bar.
 * OnUpdateSpikeDisplay then adds what UnitDisplayData hands over. It reads the progress and time
 * counters, takes EEG, positions and spikes each under its own mutex while clearing the ready
 * flags it used, and finally sets redrawDone. Clicking a spike box moves the highlighted trigger
 * channel and reports it through onTriggerChannel.
 */
#include "recording/ui/unitrecording.h"

#include "display/ui/palette_colour.h"

#include "display/eeg_scale.h"
#include "platform/help_topics.h"
#include "platform/ui/help.h"
#include "recording/ui/health_strip.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace zorv {

namespace {
// Room under the spike display for the health line and up to two warnings.
constexpr int kHealthHeight = 52;
// A two-digit, zero-padded number; e.g. 7 gives 07, and 123 stays 123.
QString two(int v) { return QString("%1").arg(v, 2, 10, QChar('0')); }
}  // namespace

// The paint box: shows the surface, reports clicks.
class SpikeDisplay final : public QWidget {
public:
    explicit SpikeDisplay(TUnitRecordingForm& form) : QWidget(&form), form_(form) {
        setObjectName("SpikeDisplay");
        setFixedSize(1024, 768);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(0, 0, form_.image_);
    }
    void mousePressEvent(QMouseEvent* e) override { form_.SpikeDisplayMouseDown(e->position().toPoint()); }

private:
    TUnitRecordingForm& form_;
};

TUnitRecordingForm::TUnitRecordingForm(RecordingControl& control, UnitDisplayData& handover, QWidget* parent)
    : RecordingWindow(control, parent, Qt::Tool), data_(handover), image_(1024, 768, QImage::Format_ARGB32) {
    setObjectName("TUnitRecordingForm");
    AddHelpKey(this, help::kUnitRecordingSetup);
    setWindowTitle("Unit Recording");
    display_ = new SpikeDisplay(*this);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(display_);
    health_ = new HealthStrip(control, this);
    health_->setFixedHeight(kHealthHeight);
    health_->SetDark(true);
    lay->addWidget(health_);
    setFixedSize(1024, 768 + kHealthHeight);
    image_.fill(PaletteQColor(0));
}

// y is the text's top: the baseline goes at y - 4 plus the ascent. Size code 2 selects 13 point;
// any other code gives 8 point.
void TUnitRecordingForm::text(int x, int y, const QString& s, int c, int sizeCode) {
    QPainter p(&image_);
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setBold(true);
    f.setPointSize(sizeCode == 2 ? 13 : 8);
    p.setFont(f);
    p.setPen(PaletteQColor(c));
    p.drawText(QPoint(x, y - 4 + QFontMetrics(f).ascent()), s);
}

void TUnitRecordingForm::line(int x1, int y1, int x2, int y2, int c) {
    QPainter p(&image_);
    p.setPen(PaletteQColor(c));
    p.drawLine(x1, y1, x2, y2);
}

// The right and bottom corners are exclusive: frame(0,384,511,768) outlines pixels 0..510 by
// 384..767.
void TUnitRecordingForm::frame(int x1, int y1, int x2, int y2, int c) {
    QPainter p(&image_);
    p.setPen(PaletteQColor(c));
    p.setBrush(Qt::NoBrush);
    p.drawRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1);
}

void TUnitRecordingForm::erase(int x1, int y1, int x2, int y2) {
    QPainter p(&image_);
    p.fillRect(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)), PaletteQColor(0));
}

void TUnitRecordingForm::drawBox(int ch, int c) {
    const QRect& r = boxes_[static_cast<std::size_t>(ch)];
    if (r.isValid()) frame(r.left(), r.top(), r.right() + 1, r.bottom() + 1, c);
}

void TUnitRecordingForm::Open(const QString& caption, bool bpfMode, std::uint64_t packets, int triggerChannel,
                              bool script) {
    setWindowTitle(caption);
    bpf_ = bpfMode;
    packets_ = packets;
    triggerChannel_ = triggerChannel;
    FormShow();
    ShowScriptOutput(script);
    show();
    raise();
    activateWindow();
}

void TUnitRecordingForm::ShowScriptItems(const std::vector<script::ConsoleItem>& items) {
    script_.Show(items);
    display_->update();
}

void TUnitRecordingForm::FormShow() {
    const SystemSetup& s = control_.Settings().setup;
    data_.reset();
    sixteen_ = false;
    // The 16-tetrode layout is used when any of collectMask entries 9 to 16 equals 1. Otherwise 8
    // tetrodes are drawn, with channel numbers beside each box.
    for (int k = 9; k <= 16; ++k) sixteen_ = sixteen_ || s.collectMask[static_cast<std::size_t>(k)] == 1;
    image_.fill(PaletteQColor(0));
    boxes_.fill(QRect());

    // Spike boxes.
    const int tetrodes = sixteen_ ? 16 : 8;
    for (int q = 0; q < tetrodes; ++q) {
        for (int d = 0; d < 4; ++d) {
            const int ch = 4 * q + d;
            // With 16 tetrodes the boxes are 62 × 71 at a 64-pixel pitch; with 8 they are 66 × 68
            // at a 120-pixel pitch offset by 55. Rows are 73 pixels apart, one per wire; e.g.
            // channel 9 with 8 tetrodes is q 2, d 1, a box from (295,73) to (360,140).
            QRect box = sixteen_ ? QRect(QPoint(64 * q, 73 * d), QPoint(64 * q + 61, 73 * d + 70))
                                 : QRect(QPoint(120 * q + 55, 73 * d), QPoint(120 * q + 120, 73 * d + 67));
            boxes_[static_cast<std::size_t>(ch)] = box;
            if (!sixteen_) text(120 * q + 35, 73 * d + 30, two(ch + 1), 3, 1);
            drawBox(ch, ch == triggerChannel_ ? 14 : 2);
        }
        if (sixteen_) text(64 * q + 16, 296, two(4 * q + 1) + "-" + two(4 * q + 4), 3, 1);
    }

    // EEG strip.
    line(0, 376, 959, 376, 2);
    line(0, 373, 0, 379, 2);
    line(1, 373, 1, 379, 2);
    // Ticks every 96 pixels, three pixels wide, divide the 960-pixel strip into ten segments, one
    // per EEG batch.
    for (int j = 1; j <= 9; ++j)
        for (int x = 96 * j - 2; x <= 96 * j; ++x) line(x, 373, x, 379, 2);
    line(958, 373, 958, 379, 2);
    line(959, 373, 959, 379, 2);
    line(970, 309, 970, 372, 14);
    for (int y : {309, 340, 372}) line(970, y, 975, y, 14);
    // EEGdisplay is clamped to 0..63 and shifted to a 1-based slot. The channel in that slot picks
    // the gain for the range labels, or 10000 when the channel lies outside 1..128.
    const int slot = std::clamp<int>(s.EEGdisplay, 0, 63) + 1;
    const int c = s.EEG_ch[static_cast<std::size_t>(slot)];
    const QString range = QString::fromStdString(
        EegRangeText(c >= 1 && c <= 128 ? s.gain_ch[static_cast<std::size_t>(c - 1)] : 10000u));
    text(976, 309, "+" + range, 14, 1);
    text(980, 337, "0", 14, 1);
    text(976, 364, "-" + range, 14, 1);
    QString name = c >= 1 && c <= 128 ? QString::fromStdString(s.channame_ch[static_cast<std::size_t>(c - 1)]) : QString();
    // Without a channel name the label falls back to EEG plus the slot number. It is right-aligned
    // to x 1023 using the 8-point font's width.
    if (name.isEmpty()) name = "EEG" + QString::number(slot);
    {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setBold(true);
        f.setPointSize(8);
        text(1023 - QFontMetrics(f).horizontalAdvance(name), 331, name, 14, 1);
    }
    text(1008, 343, two(c), 14, 1);

    // Script text area and position area.
    frame(0, 384, 511, 768, 2);
    script_.Reset();
    frame(512, 384, 1024, 728, 2);
    text(576, 397, "Cumulative position display", 3, 1);
    frame(576, 412, 964, 703, 14);
    if (bpf_) {
        text(s.xmax / 4 + 435, s.ymax / 4 + 413, "INTEGRATED TRACKER NOT SUPPORTED IN BPF MODE", 4, 1);
    } else if (s.recordTracker != 1) {
        text(s.xmax / 4 + 525, s.ymax / 4 + 413, "NOT RECORDING POSITIONS", 4, 1);
    } else {
        // The arena frame is drawn at half scale from the tracker bounds; e.g. xmin 100 and ymin
        // 40 put its corner at (627,433).
        frame(s.xmin / 2 + 577, s.ymin / 2 + 413, s.xmax / 2 + 581, s.ymax / 2 + 417, 11);
    }
    origin_ = QPoint(s.xmin / 2 + 577, s.ymin / 2 + 413);

    // Trial progress: one pixel per 1/128 of the trial's packets.
    progressStep_ = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(static_cast<double>(packets_) / 128.0)));
    frame(730, 730, static_cast<int>(packets_ / progressStep_) + 734, 765, 2);
    text(540, 747, "Trial time:", 14, 2);
    text(888, 747, "00:00:00", 14, 2);
    drawnProgress_ = 732;
    shownSeconds_ = 0;
    eegIndex_ = 0;
    eegLast_ = 0;
    display_->update();
}

void TUnitRecordingForm::OnUpdateSpikeDisplay() {
    // While the display is hidden nothing is drawn, but redrawDone is still set so the handover is
    // acknowledged.
    if (!display_->isVisible()) {
        data_.redrawDone = true;
        return;
    }
    // Progress and trial time.
    const int progressX = 732 + static_cast<int>(data_.packetsDone.load() / progressStep_);
    for (int x = drawnProgress_; x < progressX; ++x) line(x, 732, x, 762, 14);
    drawnProgress_ = std::max(drawnProgress_, progressX);
    const std::uint32_t secs = data_.trialMs.load() / 1000;
    if (secs != shownSeconds_) {
        shownSeconds_ = secs;
        erase(888, 747, 968, 761);
        text(888, 747, two(static_cast<int>(secs / 3600)) + ":" + two(static_cast<int>(secs / 60 % 60)) + ":" +
                           two(static_cast<int>(secs % 60)),
             14, 2);
    }
    // EEG: ten batches make one screen, one second.
    {
        std::lock_guard lock(data_.eegMutex);
        if (data_.eegReady) {
            const int b = eegIndex_;
            erase(96 * b, 308, 96 * b + 97, 373);
            // Each batch b owns a 96-pixel segment. Outside BPF mode, samples map to x = (25b +
            // i)/250 × 960, so 25 samples fill a segment; e.g. b 3, i 0 gives x 288. The line
            // continues from the previous batch's last value, except batch 0, which starts at its
            // own first sample.
            int x0 = b == 0 ? 0 : static_cast<int>(std::lround((25.0 * b) / 250.0 * 960.0));
            int y0 = 340 + (b == 0 ? data_.eegBatch[0] : eegLast_);
            for (int i = 0; i < data_.eegCount; ++i) {
                const int v = std::clamp<int>(data_.eegBatch[static_cast<std::size_t>(i)], -32, 32);
                const int x = bpf_ ? 96 * b + i : static_cast<int>(std::lround((25.0 * b + i) / 250.0 * 960.0));
                line(x0, y0, x, 340 + v, 15);
                x0 = x;
                y0 = 340 + v;
                eegLast_ = v;
            }
            data_.eegReady = false;
            eegIndex_ = (eegIndex_ + 1) % 10;
        }
    }
    // Positions: dots stay for the whole trial.
    {
        std::lock_guard lock(data_.positionMutex);
        if (data_.positionsReady) {
            // Four positions arrive as x, y pairs, each drawn in its own colour. Coordinates of
            // 1023 or more are skipped; the rest become 2 × 2 dots at half scale from origin_.
            static const int kColours[4] = {4, 2, 1, 15};
            QPainter p(&image_);
            for (int k = 0; k < 4; ++k) {
                const int x = data_.positions[static_cast<std::size_t>(2 * k)];
                const int y = data_.positions[static_cast<std::size_t>(2 * k + 1)];
                if (x >= 1023 || y >= 1023) continue;
                p.fillRect(origin_.x() + x / 2, origin_.y() + y / 2, 2, 2, PaletteQColor(kColours[k]));
            }
            data_.positionsReady = false;
        }
    }
    // Spikes.
    {
        std::lock_guard lock(data_.spikeMutex);
        // 32 channels in the 8-tetrode layout, 64 in the 16-tetrode one. Only channels flagged as
        // new are redrawn, and their flags are then cleared.
        const int channels = sixteen_ ? 64 : 32;
        for (int ch = 0; ch < channels; ++ch) {
            if (!data_.spikeNew[static_cast<std::size_t>(ch)]) continue;
            const int q = ch / 4, d = ch % 4;
            const int x0 = sixteen_ ? 64 * q + 8 : 120 * q + 63;
            const int y0 = 73 * d + 2;
            erase(x0, y0, x0 + 50, y0 + 65);
            const auto& w = data_.spikes[static_cast<std::size_t>(ch)];
            QPainter p(&image_);
            p.setPen(PaletteQColor(15));
            // One pixel per sample, centred 31 pixels below the box top, each sample offset upward
            // by a quarter of its value; e.g. a sample of 100 sits 25 pixels above centre.
            for (int j = 1; j < UnitDisplayData::kSpikeSamples; ++j)
                p.drawLine(x0 + j - 1, y0 + 31 - w[static_cast<std::size_t>(j - 1)] / 4, x0 + j,
                           y0 + 31 - w[static_cast<std::size_t>(j)] / 4);
            data_.spikeNew[static_cast<std::size_t>(ch)] = false;
        }
    }
    display_->update();
    data_.redrawDone = true;
}

void TUnitRecordingForm::SpikeDisplayMouseDown(QPoint p) {
    for (int ch = 0; ch < 64; ++ch) {
        if (!boxes_[static_cast<std::size_t>(ch)].contains(p)) continue;
        // The old trigger box returns to colour 2 before the new one is highlighted in colour 14.
        if (triggerChannel_ >= 0) drawBox(triggerChannel_, 2);
        triggerChannel_ = ch;
        if (onTriggerChannel) onTriggerChannel(ch);
        drawBox(ch, 14);
        display_->update();
        return;
    }
}

}  // namespace zorv
