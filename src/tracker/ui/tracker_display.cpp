/*
 * Implements two Qt tool windows for tracking. TTrackerDisplay draws a TrackerScene from its
 * model, fed either by polling the board or by text from the companion tracking program. A
 * single-shot timer is re-armed after each tick only while the window is visible, and the interval
 * depends on the mode. TLiveTrackDisplay plots position samples as dots inside the tracking
 * window. It is cleared on show and on Space, and the user cannot close it. Both windows paint by
 * drawing the whole picture into a QImage and copying it to the widget.
 */
#include "tracker/ui/tracker_display.h"

#include "display/ui/palette_colour.h"
#include "platform/help_topics.h"
#include "platform/ui/help.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

namespace zorv {

namespace {

// Indices into the shared palette used by PaletteQColor.
constexpr int kBlack = 0, kBlue = 1, kGreen = 2, kTeal = 3, kRed = 4, kLime = 10, kYellow = 14, kWhite = 15;
// One colour per spot, by spot index.
constexpr int kSpotColour[4] = {kRed, kLime, kBlue, kWhite};

// Points are turned into pixels at 4/3, so 8 points gives 10 px and 12 points gives 16 px.
QFont font(int points) {
    QFont f("DejaVu Sans Mono");
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(points * 4 / 3);
    return f;
}

// Text is drawn in a 1024 by 40 box, so anything beyond it is clipped. The string's bytes are read
// as Latin-1.
void text(QPainter& p, int x, int y, const std::string& s, int colourIndex, int points) {
    p.setFont(font(points));
    p.setPen(PaletteQColor(colourIndex));
    // Positions are the text's top left, as the surface draws it.
    p.drawText(QRect(x, y, 1024, 40), Qt::AlignLeft | Qt::AlignTop, QString::fromLatin1(s.c_str()));
}

}  // namespace

TTrackerDisplay::TTrackerDisplay(TrackerPort& port, const SystemSetup& setup, QWidget* parent)
    : QWidget(parent, Qt::Tool), model_(port), setup_(setup), timer_(new QTimer(this)) {
    setObjectName("TTrackerDisplay");
    AddHelpKey(this, help::kTrackerSetup);
    setWindowTitle(QString::fromLatin1(kTrackerDisplayCaption));
    setFixedSize(kTrackerDisplayWidth, kTrackerDisplayHeight);
    // Re-armed after each poll, so slow bus reads never queue ticks.
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &TTrackerDisplay::tick);
}

TTrackerDisplay::~TTrackerDisplay() = default;

// In companion mode a repaint happens only when Take yields text; otherwise the board is polled.
// Not re-arming while hidden ends the ticks after hideEvent.
void TTrackerDisplay::tick() {
    if (companion_) {
        if (const auto text = companion_->Take()) {
            model_.CompanionTick(*text);
            update();
        }
    } else {
        UpdateDisplay();
    }
    if (isVisible()) timer_->start(companion_ ? kCompanionPositionsMs : kTrackerPollMs);
}

// companion_ is set before show(), so showEvent skips the board's Show and starts the companion
// interval. On a window that is already visible, the next tick switches the interval.
void TTrackerDisplay::ShowCompanion(const CompanionDisplayStart& start, std::unique_ptr<CompanionPositionPoll> poll) {
    companion_ = std::move(poll);
    model_.ShowCompanion(setup_, start.version, start.mode, start.width, start.height);
    if (isVisible()) update();
    else show();
}

void TTrackerDisplay::showEvent(QShowEvent* e) {
    if (!companion_) model_.Show(setup_);
    update();
    timer_->start(companion_ ? kCompanionPositionsMs : kTrackerPollMs);
    QWidget::showEvent(e);
}

// Dropping companion_ means the next showing polls the board again.
void TTrackerDisplay::hideEvent(QHideEvent* e) {
    timer_->stop();
    companion_.reset();
    if (onHidden) onHidden();
    QWidget::hideEvent(e);
}

void TTrackerDisplay::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) close();
    else QWidget::keyPressEvent(e);
}

void TTrackerDisplay::UpdateDisplay() {
    if (model_.Update()) update();
}

// The outer yellow rectangle spans the whole camera frame, and the teal one spans the tracking
// window at the same offsets. Spot columns start at x = 218·b + 250, which gives 250, 468, 686 and
// 904. A spot that is shown without a cross gets only its tracking percentage.
QImage TTrackerDisplay::Picture() const {
    QImage img(kTrackerDisplayWidth, kTrackerDisplayHeight, QImage::Format_ARGB32);
    img.fill(PaletteQColor(kBlack));
    QPainter p(&img);
    const TrackerScene& s = model_.scene();
    const int h = s.height;
    p.setBrush(Qt::NoBrush);
    p.setPen(PaletteQColor(kYellow));
    p.drawRect(QRect(QPoint(116, 55), QPoint(s.width + 137, h + 76)));
    p.setPen(PaletteQColor(kTeal));
    p.drawRect(QRect(QPoint(s.xmin + 116, s.ymin + 55), QPoint(s.xmax + 137, s.ymax + 76)));
    text(p, 10, 10, s.typeText, kWhite, 8);
    text(p, 10, h + 100, "Camera coords:", kYellow, 8);
    text(p, 10, h + 120, "Window coords:", kWhite, 12);
    text(p, 10, h + 150, "Tracking:", kWhite, 12);
    for (std::size_t b = 0; b < 4; ++b) {
        const TrackerSpotView& v = s.spots[b];
        if (!v.shown) continue;
        const int c = kSpotColour[b];
        const int x = 218 * static_cast<int>(b) + 250;
        text(p, x, h + 150, std::to_string(v.okCount) + "%", c, 12);
        if (!v.cross) continue;
        const int cx = v.cameraX + 127, cy = v.cameraY + 66;
        p.setPen(PaletteQColor(c));
        p.drawLine(cx - 10, cy, cx + 10, cy);
        p.drawLine(cx, cy - 10, cx, cy + 10);
        text(p, x, h + 100, std::to_string(v.cameraX) + ", " + std::to_string(v.cameraY), c, 8);
        text(p, x, h + 120, std::to_string(v.windowX) + ", " + std::to_string(v.windowY), c, 12);
    }
    // Each count line takes the row and colour of the same index.
    const std::vector<std::string> lines = TrackerCountLines(s);
    const int rows[3] = {h + 100, h + 120, h + 150};
    const int colours[3] = {kRed, kLime, kBlue};
    for (std::size_t i = 0; i < lines.size(); ++i) text(p, 686, rows[i], lines[i], colours[i], 12);
    return img;
}

void TTrackerDisplay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, Picture());
}

// ---- tracked positions ------------------------------------------------------------------

TLiveTrackDisplay::TLiveTrackDisplay(const SystemSetup& setup, std::function<int()> boardType, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), setup_(setup),
      boardType_(std::move(boardType)) {
    setObjectName("TLiveTrackDisplay");
    AddHelpKey(this, help::kTrackerSetup);
    setWindowTitle(QString::fromLatin1(kLiveTrackCaption));
    setFixedSize(kLiveTrackWidth, kLiveTrackHeight);
    Clear();
}

void TLiveTrackDisplay::showEvent(QShowEvent* e) {
    Clear();
    QWidget::showEvent(e);
}

// Without a boardType callback, the count mode is worked out as for type 4.
void TLiveTrackDisplay::Clear() {
    model_.Clear(setup_, TrackerCountMode(boardType_ ? boardType_() : 4, setup_.tracked_spots));
    update();
}

void TLiveTrackDisplay::Plot(const PositionSample& positions) {
    model_.Plot(positions);
    update();
}

void TLiveTrackDisplay::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space) Clear();
    else QWidget::keyPressEvent(e);
}

void TLiveTrackDisplay::closeEvent(QCloseEvent* e) {
    // The recording shows and hides it; the user cannot close it under a trial.
    e->ignore();
}

QImage TLiveTrackDisplay::Picture() const {
    QImage img(kLiveTrackWidth, kLiveTrackHeight, QImage::Format_ARGB32);
    img.fill(PaletteQColor(kBlack));
    QPainter p(&img);
    p.setPen(PaletteQColor(kTeal));
    p.setBrush(Qt::NoBrush);
    // The frame lies 3 pixels outside the window, so dots on the window's edges stay inside it.
    p.drawRect(QRect(QPoint(model_.xmin() - 3, model_.ymin() - 3), QPoint(model_.xmax() + 3, model_.ymax() + 3)));
    static constexpr int kDot[4] = {kRed, kGreen, kBlue, kWhite};
    // Each dot is a 3 by 3 square centred on its position. Its colour index is masked to 0..3.
    for (const LiveTrackDot& d : model_.dots()) p.fillRect(d.x - 1, d.y - 1, 3, 3, PaletteQColor(kDot[d.colour & 3]));
    return img;
}

void TLiveTrackDisplay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, Picture());
}

}  // namespace zorv
