/*
 * Runs the oscilloscope window on the main thread: key, click and pointer events become
 * ScopeController commands, and afterCommand redraws them through ScopeScreen into image_, which
 * paintEvent copies to the window. Between recordings a 1 ms timer drives the screen. During a raw
 * recording the timer stops and the picture comes from the SoftwareScopeFeed, whose sweep-ready
 * notice arrives as an AcquisitionPost. publishFeed sends the feed a fresh settings snapshot after
 * each change that can affect it: showing, hiding, the start or end of a raw recording, and every
 * command.
 */
#include "scope/ui/scope_window.h"

#include "scope/ui/image_text_painter.h"
#include "platform/help_topics.h"
#include "platform/ui/help.h"

#include "channels/ui/change_prompt.h"
#include "stim/ui/stim_front_end.h"
#include "channels/ui/filter_setup.h"
#include "channels/ui/ref_select.h"
#include "platform/text.h"
#include "platform/ui/popup_menu.h"
#include "recording/recording_events.h"
#include "recording/ui/health_strip.h"
#include "scope/gif_dump.h"
#include "scope/scope_static.h"
#include "scope/software_feed.h"
#include "station/station.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace zorv {

namespace {

// Maps a key press to a scope key with its Shift and Ctrl state. Any key the scope does not use
// maps to nothing, and keyPressEvent passes such keys on to QWidget.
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
        // The symbols stand in order for 1 to 8, so a shifted Key_Dollar gives digit 4. Only 1 to
        // 8 become digits; 0 and 9 do not.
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

// Pixel height of the health strip added below the picture during a raw recording.
constexpr int kHealthHeight = 40;

}  // namespace

TScopeDisplay::TScopeDisplay(Station& station, QWidget* parent)
    : QWidget(parent, Qt::Tool), station_(station), image_(kScopeWidth, kScopeHeight, QImage::Format_RGB32) {
    setObjectName("TScopeDisplay");
    setWindowTitle("Oscilloscope");
    setFixedSize(kScopeWidth, kScopeHeight);
    // Mouse tracking delivers moves without a button held, which the hover zones need; strong
    // focus lets the window receive the keys.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    AddHelpKey(this, help::kSingleUnitScope);
    image_.fill(QColor::fromRgb(PaletteColour(0)));
    stimulatorWindows_ = std::make_unique<QtStimulatorFrontEnd>(station_.ctx(), station_.prompt(), this);
    controller_ = std::make_unique<ScopeController>(station_, static_cast<ScopeWindowPort&>(*this));
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    connect(&timer_, &QTimer::timeout, this, &TScopeDisplay::Tick);
    // The screen draws straight into image_'s pixels and makes a text painter on image_ whenever
    // it needs one.
    screen_ = std::make_unique<ScopeScreen>(station_, *controller_, SurfaceOf(image_),
                                            [this] { return std::make_unique<ImageTextPainter>(image_); });
    // Under the picture while a raw recording shows here: the trial's health line.
    health_ = new HealthStrip(station_.recording(), this);
    health_->SetDark(true);
    health_->setGeometry(0, kScopeHeight, kScopeWidth, kHealthHeight);
    health_->hide();

    auto& events = station_.events();
    // A raw recording shows its own stream here (when the setup asks for the scope), and
    // the scope goes with the recording.
    subscriptions_.push_back(events.Subscribe<RecordingStarted>([this](const RecordingStarted& e) {
        if (e.kind != RecordingKind::Raw) return;
        // The stream now arrives through the feed, not the timer; startTimer also refuses to run
        // while RawRecording is set.
        timer_.stop();
        controller_->SetRawRecording(true);
        SystemSetup& s = station_.setup();
        // The window opens only when the setup asks for the scope in this mode. A reduced rate
        // (rawRate 1) with sweeprate 1 is raised to sweeprate 2 in the setup itself.
        if (s.RawScope == 1 && s.RawScopeMode == 0) {
            if (s.rawRate == 1 && s.sweeprate == 1) s.sweeprate = 2;
            if (!initialised_ || controller_->kind() != ScopeKind::SingleUnit) {
                controller_->Init(ScopeKind::SingleUnit, false);
                initialised_ = true;
            }
            controller_->FreeRunUnlessSignal();
            setWindowTitle("Oscilloscope *** RECORDING IN PROGRESS ***");
            controller_->TakeRedraw();
            screen_->Reset();
            setFixedSize(kScopeWidth, kScopeHeight + kHealthHeight);
            health_->show();
            show();
        }
        // publishFeed runs in every case, and after show(), since the feed's enabled flag is read
        // from isVisible().
        publishFeed();
    }));
    subscriptions_.push_back(events.Subscribe<RecordingEnded>([this](const RecordingEnded& e) {
        if (e.kind != RecordingKind::Raw) return;
        controller_->SetRawRecording(false);
        hide();
        health_->hide();
        setFixedSize(kScopeWidth, kScopeHeight);
        setWindowTitle("Oscilloscope");
        publishFeed();
    }));
    subscriptions_.push_back(events.Subscribe<AcquisitionPost>([this](const AcquisitionPost& p) {
        if (p.code == SoftwareScopeFeed::kSweepReadyCode) OnUpdateScopeDisplay();
    }));
}

TScopeDisplay::~TScopeDisplay() = default;

void TScopeDisplay::ShowScope(ScopeKind kind, bool doHardwareSetup) {
    SetHelpTopic(this, kind == ScopeKind::FieldPotential ? help::kFieldScope : help::kSingleUnitScope);
    // The controller runs Init on the first show, on a hardware setup request or on a change of
    // kind; otherwise the scope keeps its state and only resends the show words.
    if (!initialised_ || doHardwareSetup || controller_->kind() != kind) {
        controller_->Init(kind, doHardwareSetup);
        initialised_ = true;
    }
    controller_->SendShowWords();
    controller_->TakeRedraw();  // the fresh picture below draws everything
    screen_->Reset();
    show();
    raise();
    activateWindow();
    publishFeed();
    startTimer();
}

void TScopeDisplay::Initialise(ScopeKind kind) {
    controller_->Init(kind, false);
    controller_->TakeRedraw();
    initialised_ = true;
    screen_->Reset();
    publishFeed();
}

void TScopeDisplay::startTimer() {
    // Between recordings the timer reads the unit; during a raw recording the feed supplies
    // sweeps, so the timer must stay off.
    if (isVisible() && !controller_->RawRecording()) timer_.start();
}

void TScopeDisplay::showEvent(QShowEvent*) { startTimer(); }

void TScopeDisplay::hideEvent(QHideEvent*) {
    timer_.stop();
    // Publishing while hidden turns the feed off, because enabled needs the window visible.
    publishFeed();
}

void TScopeDisplay::publishFeed() {
    const SystemSetup& s = station_.setup();
    SoftwareFeedSettings f;
    // The feed builds sweeps only while the window shows and the setup chooses the raw scope
    // (RawScope 1, RawScopeMode 0).
    f.enabled = isVisible() && s.RawScope == 1 && s.RawScopeMode == 0;
    f.kind = controller_->kind();
    f.slotChannels = s.slot_chan;
    f.layout = TraceLayoutFor(f.kind, s.overlap, s.slot_chan);
    for (std::size_t i = 0; i < kScopeSlots; ++i) {
        const int c = s.slot_chan[i];
        // A slot whose channel is empty (-1) or out of range gets mode 0, which is average.
        f.displayMode[i] = c >= 0 && c < kMaxChannels ? s.dispmode_ch[static_cast<std::size_t>(c)] : 0;
    }
    f.sweeprate = s.sweeprate;
    f.trigPoint = s.trig_point;
    f.trigSlope = s.trig_slope;
    f.threshold = s.threshold;
    // Only the Signal trigger source arms the software trigger; any other source runs free.
    f.autoTrigger = controller_->source() != TriggerSource::Signal;
    f.triggerChannel = station_.TriggerChannel();
    // Each USB packet counts as 864 bytes, so 100 packets give 86,400 bytes.
    f.resumeBacklogBytes = static_cast<std::uint64_t>(s.USBpackets) * 864;
    f.format.mode = s.mode128channels ? ChannelMode::Channels128 : ChannelMode::Channels64;
    f.format.reducedRate = s.rawRate == 1;
    f.positions = station_.unit().Channels().positions;
    controller_->feed().Publish(f);
}

void TScopeDisplay::Tick() {
    // Repaints only when the screen's tick drew something.
    if (isVisible() && screen_->Tick()) update();
}

void TScopeDisplay::OnUpdateScopeDisplay() {
    SoftwareSweep sweep;
    // The sweep is taken even while the window is hidden, which frees the feed's slot; until then
    // the feed discards its work on every block.
    if (!controller_->feed().TakeSweep(sweep)) return;
    if (!isVisible()) return;
    screen_->DrawSweep(sweep);
    update();
}

void TScopeDisplay::afterCommand() {
    // Draws what the command asked for, then republishes, because the snapshot is built from setup
    // and controller state that a command may have changed.
    screen_->Redraw(controller_->TakeRedraw());
    update();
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
    // Any button other than right or middle counts as the left one.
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
    // A false result means the pointer stayed in its zone. Otherwise the old zone is drawn back in
    // colour 0, the background image_ is filled with, and the new zone in colour 11.
    if (!controller_->MouseMove(at.x(), at.y())) return;
    screen_->DrawHover(before, 0);
    screen_->DrawHover(controller_->hoverZone(), 11);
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
    // Dismissing the menu, or choosing an item without data, returns kMenuCancel.
    return chosen && chosen->data().isValid() ? chosen->data().toInt() : kMenuCancel;
}

std::optional<FilterSetupFields> TScopeDisplay::FilterDialog(const std::string& caption,
                                                              const FilterSetupFields& fields) {
    if (!filterForm_) filterForm_ = std::make_unique<TFilterSetupForm>(station_.prompt(), this);
    return filterForm_->Run(caption, fields, station_.ctx().dspSampleRate);
}

std::optional<std::vector<BusChange>> TScopeDisplay::ReferenceDialog(ReferenceHalf half) {
    // Each half has its own form, made on first use and reused afterwards.
    auto& form = half == ReferenceHalf::High ? refForm128_ : refForm_;
    if (!form) form = std::make_unique<TRefSelectForm>(half, this);
    return form->Run(station_.setup());
}

void TScopeDisplay::SaveDump(bool whiteBackground) {
    // The dump is written beside the dataset, named after its base with a .gif suffix.
    SaveScreenDump(screen_->surface(), whiteBackground, station_.settings().ctx.locations.DatasetBase + ".gif",
                   station_.prompt());
}

void TScopeDisplay::ShowHelp(int topic) { zorv::ShowHelp(topic); }

// Hiding runs hideEvent, which stops the timer and disables the feed.
void TScopeDisplay::CloseScope() { hide(); }

void TScopeDisplay::AbortRecording() { station_.recording().AbortRecording(); }

}  // namespace zorv
