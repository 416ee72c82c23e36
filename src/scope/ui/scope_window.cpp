#include "scope/ui/scope_window.h"

#include "channels/ui/change_prompt.h"
#include "channels/ui/filter_setup.h"
#include "channels/ui/ref_select.h"
#include "platform/text.h"
#include "platform/ui/popup_menu.h"
#include "recording/recording_events.h"
#include "scope/gif_dump.h"
#include "scope/scope_static.h"
#include "scope/software_feed.h"
#include "station/station.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace zorv {

namespace {

constexpr std::uint32_t kBlockBytes = 432;
constexpr int kFrameBlocks = 96;

// Texts into the picture with a plain, unsmoothed font, so every pixel keeps a palette
// colour and screen dumps stay exact.
class ImageTextPainter final : public ScopeTextPainter {
public:
    explicit ImageTextPainter(QImage& image) : p_(&image) {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPixelSize(12);
        f.setStyleStrategy(QFont::NoAntialias);
        p_.setFont(f);
    }
    void Text(int x, int y, const std::string& text, int colour) override {
        p_.setPen(QColor::fromRgb(PaletteColour(colour)));
        p_.drawText(QRect(x, y, 600, 16), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(text));
    }
    void TextRight(int x, int y, const std::string& text, int colour) override {
        p_.setPen(QColor::fromRgb(PaletteColour(colour)));
        p_.drawText(QRect(x - 600, y, 600, 16), Qt::AlignRight | Qt::AlignTop, QString::fromStdString(text));
    }

private:
    QPainter p_;
};

std::optional<ScopeKeyPress> keyOf(const QKeyEvent& e) {
    ScopeKeyPress k;
    k.shift = e.modifiers() & Qt::ShiftModifier;
    k.ctrl = e.modifiers() & Qt::ControlModifier;
    switch (e.key()) {
    case Qt::Key_Up: k.key = ScopeKey::Up; return k;
    case Qt::Key_Down: k.key = ScopeKey::Down; return k;
    case Qt::Key_Left: k.key = ScopeKey::Left; return k;
    case Qt::Key_Right: k.key = ScopeKey::Right; return k;
    case Qt::Key_End: k.key = ScopeKey::End; return k;
    case Qt::Key_Home: k.key = ScopeKey::Home; return k;
    case Qt::Key_PageDown: k.key = ScopeKey::PageDown; return k;
    case Qt::Key_PageUp: k.key = ScopeKey::PageUp; return k;
    case Qt::Key_Insert: k.key = ScopeKey::Insert; return k;
    case Qt::Key_Delete: k.key = ScopeKey::Delete; return k;
    case Qt::Key_Space: k.key = ScopeKey::Space; return k;
    case Qt::Key_Escape: k.key = ScopeKey::Escape; return k;
    default: break;
    }
    // Shift turns the digit keys into symbols on most layouts: the key's own number
    // comes from the native key where the platform gives it.
    int digit = e.key() >= Qt::Key_1 && e.key() <= Qt::Key_8 ? e.key() - Qt::Key_0 : 0;
    if (!digit && k.shift) {
        static const int shifted[] = {Qt::Key_Exclam, Qt::Key_At, Qt::Key_NumberSign, Qt::Key_Dollar,
                                      Qt::Key_Percent, Qt::Key_AsciiCircum, Qt::Key_Ampersand, Qt::Key_Asterisk};
        for (int i = 0; i < 8; ++i)
            if (e.key() == shifted[i]) digit = i + 1;
    }
    if (digit) {
        k.key = ScopeKey::Digit;
        k.digit = digit;
        return k;
    }
    if (e.key() >= Qt::Key_A && e.key() <= Qt::Key_Z) {
        k.key = ScopeKey::Letter;
        k.letter = static_cast<char>('A' + (e.key() - Qt::Key_A));
        return k;
    }
    return std::nullopt;
}

}  // namespace

TScopeDisplay::TScopeDisplay(Station& station, QWidget* parent)
    : QWidget(parent, Qt::Tool), station_(station), image_(kScopeWidth, kScopeHeight, QImage::Format_RGB32) {
    setObjectName("TScopeDisplay");
    setWindowTitle("Oscilloscope");
    setFixedSize(kScopeWidth, kScopeHeight);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    image_.fill(QColor::fromRgb(PaletteColour(0)));
    controller_ = std::make_unique<ScopeController>(station_, static_cast<ScopeWindowPort&>(*this));
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    connect(&timer_, &QTimer::timeout, this, &TScopeDisplay::Tick);
    blocks_.resize(kBlockBytes * kFrameBlocks);

    auto& events = station_.events();
    subscriptions_.push_back(events.Subscribe<RecordingStarted>([this](const RecordingStarted& e) {
        if (e.kind != RecordingKind::Raw) return;
        controller_->SetRawRecording(true);
        timer_.stop();
        publishFeed();
    }));
    subscriptions_.push_back(events.Subscribe<RecordingEnded>([this](const RecordingEnded& e) {
        if (e.kind != RecordingKind::Raw) return;
        controller_->SetRawRecording(false);
        publishFeed();
        ring_.Restart();
        startTimer();
    }));
    subscriptions_.push_back(events.Subscribe<AcquisitionPost>([this](const AcquisitionPost& p) {
        if (p.code == SoftwareScopeFeed::kSweepReadyCode) OnUpdateScopeDisplay();
    }));
}

TScopeDisplay::~TScopeDisplay() = default;

ScopeSurface TScopeDisplay::surface() {
    return {reinterpret_cast<std::uint32_t*>(image_.bits()), image_.width(), image_.height(),
            image_.bytesPerLine() / 4};
}

void TScopeDisplay::ShowScope(ScopeKind kind, bool doHardwareSetup) {
    if (!initialised_ || doHardwareSetup || controller_->kind() != kind) {
        image_.fill(QColor::fromRgb(PaletteColour(0)));
        controller_->Init(kind, doHardwareSetup);
        initialised_ = true;
        ring_ = TraceRing{};
    }
    controller_->SendShowWords();
    ScopeRedraw all;
    all.all();
    redrawStatic(all);
    show();
    raise();
    activateWindow();
    publishFeed();
    startTimer();
}

void TScopeDisplay::Initialise(ScopeKind kind) {
    image_.fill(QColor::fromRgb(PaletteColour(0)));
    controller_->Init(kind, false);
    initialised_ = true;
    ring_ = TraceRing{};
    blocksLeft_ = 0;
    ScopeRedraw all;
    all.all();
    redrawStatic(all);
    publishFeed();
}

void TScopeDisplay::startTimer() {
    if (isVisible() && !controller_->RawRecording()) timer_.start();
}

void TScopeDisplay::showEvent(QShowEvent*) { startTimer(); }

void TScopeDisplay::hideEvent(QHideEvent*) {
    timer_.stop();
    publishFeed();
}

void TScopeDisplay::publishFeed() {
    const SystemSetup& s = station_.setup();
    SoftwareFeedSettings f;
    f.enabled = isVisible() && s.RawScope == 1 && s.RawScopeMode == 0;
    f.kind = controller_->kind();
    f.slotChannels = s.slot_chan;
    f.layout = TraceLayoutFor(f.kind, s.overlap, s.slot_chan);
    for (std::size_t i = 0; i < kScopeSlots; ++i) {
        const int c = s.slot_chan[i];
        f.displayMode[i] = c >= 0 && c < kMaxChannels ? s.dispmode_ch[static_cast<std::size_t>(c)] : 0;
    }
    f.sweeprate = s.sweeprate;
    f.trigPoint = s.trig_point;
    f.trigSlope = s.trig_slope;
    f.threshold = s.threshold;
    f.autoTrigger = controller_->source() != TriggerSource::Signal;
    f.triggerChannel = station_.TriggerChannel();
    f.resumeBacklogBytes = static_cast<std::uint64_t>(s.USBpackets) * 864;
    f.format.mode = s.mode128channels ? ChannelMode::Channels128 : ChannelMode::Channels64;
    f.format.reducedRate = s.rawRate == 1;
    f.positions = station_.unit().Channels().positions;
    controller_->feed().Publish(f);
}

void TScopeDisplay::Tick() {
    if (!isVisible() || controller_->frozen() || controller_->RawRecording()) return;
    Unit& unit = station_.unit();
    if (!unit.Initialised()) return;
    const SystemSetup& s = station_.setup();
    const bool slow = s.sweeprate > 100 || (unit.ReducedModel.load() && s.sweeprate > 25);
    const TraceLayout layout = TraceLayoutFor(controller_->kind(), s.overlap, s.slot_chan);
    int got = 0;
    if (blocksLeft_ == 0) {
        // Nothing ready: back at once, the timer comes again in a millisecond.
        if (!unit.scope().FrameReady()) return;
        ring_.Restart();
        for (int slot = 0; slot < kScopeSlots; ++slot)
            last_[static_cast<std::size_t>(slot)] = PointFor(32768, layout.kind, slot, layout.placement);
        got = unit.scope().ReadFrameBlocks(blocks_.data(), slow ? 1 : kFrameBlocks, !slow);
        blocksLeft_ = slow ? kFrameBlocks - got : 0;
        if (got < (slow ? 1 : kFrameBlocks)) blocksLeft_ = 0;
    } else {
        // A slow sweep: one block a tick, drawn as it comes.
        got = unit.usb().BulkInRead(blocks_.data(), kBlockBytes) == kBlockBytes ? 1 : 0;
        blocksLeft_ = got ? blocksLeft_ - 1 : 0;
    }
    for (int b = 0; b < got; ++b) DecodeScopeBlock(blocks_.data() + kBlockBytes * static_cast<std::size_t>(b), ring_, layout, last_);
    if (got == 0) return;
    auto g = surface();
    const Zoom zoom = IdleZoom(s.sweeprate, s.trig_point, unit.ReducedModel.load(), unit.Mode128());
    DrawScopeBlock(ring_, layout, zoom, g, controller_->TakeSkipFlag());
    drawMarker();
    if (ring_.drawn == kSweepPoints - 1) {
        ++frames_;
        ring_.Restart();
    }
    update();
    if (controller_->source() == TriggerSource::Stimulator) station_.Apply(SettingGroup::TriggerMode);
}

void TScopeDisplay::OnUpdateScopeDisplay() {
    SoftwareSweep sweep;
    if (!controller_->feed().TakeSweep(sweep)) return;
    if (!isVisible()) return;
    const SystemSetup& s = station_.setup();
    const TraceLayout layout = TraceLayoutFor(controller_->kind(), s.overlap, s.slot_chan);
    auto g = surface();
    DrawScopeBlock(sweep.ring, layout, sweep.zoom, g, controller_->TakeSkipFlag());
    drawMarker();
    ++frames_;
    update();
}

void TScopeDisplay::drawMarker() {
    auto g = surface();
    EraseThresholdMarkers(g);
    const SystemSetup& s = station_.setup();
    const int channel = station_.TriggerChannel();
    if (controller_->source() != TriggerSource::Signal || channel < 0) return;
    for (int slot = 0; slot < kScopeSlots; ++slot) {
        if (!SlotVisible(controller_->kind(), slot) || s.slot_chan[static_cast<std::size_t>(slot)] != channel) continue;
        const int y = ThresholdMarkerY(s.threshold, slot, SlotHeightCode(controller_->kind(), slot));
        DrawThresholdMarker(g, y);
        if (controller_->thresholdLineVisible() && (controller_->kind() == ScopeKind::FieldPotential || s.overlap == 0))
            DrawThresholdLine(g, s.trig_point, y, s.threshold);
    }
}

void TScopeDisplay::drawChannelField() {
    auto g = surface();
    DrawChannelFieldFrames(g);
    const ChannelField field = ChannelFieldTexts(station_.setup(), controller_->FieldView());
    ImageTextPainter text(image_);
    for (const FieldText& t : field.texts) text.Text(t.x, t.y, windows1252ToUtf8(t.text), FieldColour(t.role));
    if (field.traceIcon) {
        // A spiky line for peak detect, a low wave for averaging.
        static const int spiky[] = {6, 6, 1, 11, 6, 6, 2, 10, 6, 6, 6, 6};
        static const int wave[] = {6, 5, 4, 4, 5, 6, 7, 8, 8, 7, 6, 6};
        const int* ys = *field.traceIcon == 1 ? spiky : wave;
        for (int i = 0; i + 1 < 12; ++i)
            g.Line(kTraceIconLeft + i, kTraceIconTop + ys[i], kTraceIconLeft + i + 1, kTraceIconTop + ys[i + 1], 11);
    }
}

void TScopeDisplay::redrawStatic(const ScopeRedraw& r) {
    auto g = surface();
    const SystemSetup& s = station_.setup();
    const ScopeShown shown = controller_->Shown();
    if (r.clearTraces) {
        g.Fill(0, 0, 969, 724, 0);
        ring_.Restart();
    }
    for (int slot = 0; slot < kScopeSlots; ++slot)
        if (r.clearSlot[static_cast<std::size_t>(slot)]) g.Fill(0, SlotTop(slot), 959, SlotTop(slot) + 63, 0);
    if (r.labels || r.clearTraces) {
        DrawGrid(g, shown.kind, s.overlap);
        ImageTextPainter text(image_);
        DrawSlotLabels(g, text, s, shown);
    }
    if (r.status || r.clearTraces) {
        {
            ImageTextPainter text(image_);
            DrawScopeStatus(g, text, s, shown);
        }
        drawChannelField();
    }
    if (r.marker || r.clearTraces) drawMarker();
    drawHover(controller_->hoverZone(), 11);
    update();
}

void TScopeDisplay::drawHover(int zone, int colour) {
    if (zone <= 10) return;
    const HotZone& z = controller_->zones()[static_cast<std::size_t>(zone)];
    auto g = surface();
    g.Frame(z.left, z.top, z.right, z.bottom, colour);
}

void TScopeDisplay::afterCommand() {
    redrawStatic(controller_->TakeRedraw());
    publishFeed();
}

void TScopeDisplay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, image_);
}

void TScopeDisplay::keyPressEvent(QKeyEvent* e) {
    const auto key = keyOf(*e);
    if (!key) return QWidget::keyPressEvent(e);
    controller_->KeyDown(*key);
    afterCommand();
}

void TScopeDisplay::mousePressEvent(QMouseEvent* e) {
    const ScopeButton b = e->button() == Qt::RightButton ? ScopeButton::Right
                          : e->button() == Qt::MiddleButton ? ScopeButton::Middle
                                                            : ScopeButton::Left;
    const QPoint at = e->position().toPoint();
    controller_->MouseDown(b, e->modifiers() & Qt::ControlModifier, at.x(), at.y());
    afterCommand();
}

void TScopeDisplay::mouseMoveEvent(QMouseEvent* e) {
    const int before = controller_->hoverZone();
    const QPoint at = e->position().toPoint();
    if (!controller_->MouseMove(at.x(), at.y())) return;
    drawHover(before, 0);
    drawHover(controller_->hoverZone(), 11);
    update();
}

// ---- what the commands ask -----------------------------------------------------------------

std::optional<std::string> TScopeDisplay::Ask(const std::string& instruction) {
    if (!prompt_) prompt_ = std::make_unique<ChangePrompt>(this);
    return prompt_->Ask(instruction, *this);
}

int TScopeDisplay::Menu(const MenuModel& model, int dx, int dy) {
    PopupMenu menu(model, this);
    menu.setObjectName("ScopePopup");
    QAction* chosen = menu.exec(mapToGlobal(QPoint(dx, dy)));
    return chosen && chosen->data().isValid() ? chosen->data().toInt() : kMenuCancel;
}

std::optional<FilterSetupFields> TScopeDisplay::FilterDialog(const std::string& caption,
                                                              const FilterSetupFields& fields) {
    if (!filterForm_) filterForm_ = std::make_unique<TFilterSetupForm>(station_.prompt(), this);
    return filterForm_->Run(caption, fields, station_.ctx().dspSampleRate);
}

std::optional<std::vector<BusChange>> TScopeDisplay::ReferenceDialog(ReferenceHalf half) {
    auto& form = half == ReferenceHalf::High ? refForm128_ : refForm_;
    if (!form) form = std::make_unique<TRefSelectForm>(half, this);
    return form->Run(station_.setup());
}

void TScopeDisplay::SaveDump(bool whiteBackground) {
    SaveScreenDump(surface(), whiteBackground, station_.settings().ctx.locations.DatasetBase + ".gif",
                   station_.prompt());
}

void TScopeDisplay::ShowHelp(int) {}  // the help pages are not part of this program yet

void TScopeDisplay::CloseScope() { hide(); }

void TScopeDisplay::AbortRecording() { station_.recording().AbortRecording(); }

}  // namespace zorv
