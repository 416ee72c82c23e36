/*
 * Draws the evoked-potential window and turns its buttons, popup menus, clicks and keys into calls
 * on an EpSession. The session is either the live recorder's or a playback session the window
 * owns. session() prefers the playback, so each command works on whichever one is shown. draw()
 * paints everything into an off-screen picture, and paintEvent only copies that picture to the
 * screen. Redraw joins the two; it runs after each change, on recorder events and, while
 * recording, from a 450 ms timer. The display choices (traces shown, plot column, axis end, table
 * position) are fields of the window.
 */
#include "ep/ui/ep_display.h"

#include "ep/ui/ep_results.h"
#include "ep/ui/eprecmenu.h"
#include "platform/file_ops.h"
#include "platform/help_topics.h"
#include "platform/ui/help.h"
#include "scope/gif_dump.h"
#include "scope/ui/image_text_painter.h"
#include "settings/setup_file.h"
#include "station/stimulator_commands.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace zorv {

namespace {

// Both arrays are indexed by plot column 0..7: the first gives the plot's heading and the second
// the popup item. The same index goes to PlotValues.
constexpr const char* kPlotNames[] = {"SLOPE", "EP LATENCY", "SPIKE AMPLITUDE", "SPIKE LATENCY",
                                      "MAX AMPLITUDE", "MIN AMPLITUDE", "MAX-MIN AMPLITUDE", "SPIKE AREA"};
constexpr const char* kPlotItems[] = {"PLOT SLOPE", "PLOT EP LATENCY", "PLOT SPIKE AMPLITUDE", "PLOT SPIKE LATENCY",
                                      "PLOT MAXIMUM AMPLITUDE", "PLOT MINIMUM AMPLITUDE", "PLOT (MAX-MIN) AMPLITUDE",
                                      "PLOT SPIKE AREA"};
constexpr int kWidth = 800, kHeight = 600;
constexpr int kTableTop = EpTableLayout::kTop, kTableRowH = EpTableLayout::kRowH;
// Palette indices shared by each trace and its heading, so a heading has the colour of its trace.
constexpr int kCurrentColour = 14, kPreviousColour = 8, kAverageColour = 11;

std::string Fixed(double v, int decimals) { return formatFixed(v, decimals); }

}  // namespace

// Subscribes to two recorder events. New sweeps redraw the window and keep the table on the newest
// rows. The end of an evoked recording stops the clock and hides the window. The picture is drawn
// once here, before the window is first shown.
TEPDisplay::TEPDisplay(Station& station, Prompt& prompt, StimulatorCommands* stimulator, QWidget* parent)
    : QWidget(parent, Qt::Window), station_(station), prompt_(prompt), stim_(stimulator),
      picture_(kWidth, kHeight, QImage::Format_RGB32) {
    setObjectName("TEPDisplay");
    setWindowTitle("Evoked potentials");
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::StrongFocus);
    buildButtons();
    AddHelpKey(this, help::kEvokedPotentials);
    // While recording the clock advances every 450 ms.
    clock_ = new QTimer(this);
    clock_->setInterval(450);
    connect(clock_, &QTimer::timeout, this, [this] { Redraw(); });
    sweeps_ = station_.events().Subscribe<EpSweepsTaken>([this](const EpSweepsTaken& e) {
        // A problem is reported even during playback; only the table update and the redraw are
        // skipped then.
        if (!e.problem.empty()) showProblem(e.problem);
        if (playback_) return;
        // The table follows the newest sweeps.
        if (EpSession* live = session(); live && live->count() > kEpTableRows)
            tableTop_ = EpLastTableTop(live->count());
        // A hidden window is not redrawn; OpenLive redraws it before showing it.
        if (isVisible()) Redraw();
    });
    ended_ = station_.events().Subscribe<RecordingEnded>([this](const RecordingEnded& e) {
        if (e.kind != RecordingKind::Evoked || playback_) return;
        clock_->stop();
        // leaving_ is raised around hide(), so LeaveMode returns at once and closeEvent skips it
        // while the window goes away.
        leaving_ = true;
        hide();
        leaving_ = false;
    });
    draw();
}

TEPDisplay::~TEPDisplay() = default;

void TEPDisplay::buildButtons() {
    const struct {
        const char* text;
        const char* name;
        void (TEPDisplay::*run)();
    } buttons[] = {
        {"START/STOP RECORDING", "StartStopButton", &TEPDisplay::StartStopClick},
        {"WAVEFORM DISPLAY OPTIONS", "WaveformButton", &TEPDisplay::waveformPopup},
        {"QUICK PARAMETER PLOTS", "PlotButton", &TEPDisplay::plotPopup},
        {"EXPORT PARAMS/WAVEFORMS", "ExportButton", &TEPDisplay::exportPopup},
        {"CURSORS", "CursorButton", &TEPDisplay::cursorPopup},
        {"SET UP", "SetupButton", &TEPDisplay::setupPopup},
        {"STIMULATOR", "StimulatorButton", &TEPDisplay::stimulatorPopup},
        {"EXIT", "ExitButton", &TEPDisplay::LeaveMode},
    };
    // Stacks the eight buttons down the right side from y = 318, each 30 px high and 34 px apart,
    // so the last starts at 318 + 7*34 = 556.
    int y = 318;
    for (const auto& b : buttons) {
        auto* button = new QPushButton(b.text, this);
        button->setObjectName(b.name);
        button->setGeometry(600, y, 190, 30);
        // With no focus on the buttons, arrow and page keys keep reaching keyPressEvent to scroll
        // the table.
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, b.run);
        // The start/stop button is found by its handler and kept, so that playback can disable it.
        if (b.run == &TEPDisplay::StartStopClick) startStop_ = button;
        y += 34;
    }
}

// Returns the playback session when one is open, else the live recorder's session; the result can
// be null, and callers check for that.
EpSession* TEPDisplay::session() {
    if (playback_) return playback_.get();
    return station_.epRecorder().session();
}

// Dropping the playback makes session() fall back to the live recorder; start/stop is enabled
// again after playback disabled it.
void TEPDisplay::OpenLive() {
    playback_.reset();
    tableTop_ = 1;
    startStop_->setEnabled(true);
    Redraw();
    show();
    raise();
}

// Checks the pair, by opening it once as a probe, and its .set file before anything changes. Each
// failure is reported and returns false, leaving any current playback in place. When the chosen
// base differs from the working dataset base, the three files are copied over the working ones.
// That copy is refused while the previous recording is unsaved. The session is built from the
// pair's own setup text and gain, then opened on the working copy.
bool TEPDisplay::OpenPlayback(const std::string& base) {
    constexpr const char* kCaption = "Playback evoked potential data";
    EpPair probe;
    if (auto why = probe.Open(base)) {
        prompt_.message(kCaption, *why, MsgIcon::Error, MsgButtons::Ok);
        return false;
    }
    const auto setText = ReadSetupText(base + ".set");
    if (!setText) {
        prompt_.message(kCaption, "Setup file " + base + ".set missing!", MsgIcon::Error, MsgButtons::Ok);
        return false;
    }
    // Playback works on a copy under the working name, never on the recording itself; the
    // live settings stay as they are (the pair's own setup gives its scale).
    const std::string work = station_.settings().locations.DatasetBase;
    // lexically_normal compares the paths without touching the disk, so "a/./b" and "a/b" count as
    // the same base and no copy is made.
    if (std::filesystem::path(work).lexically_normal() != std::filesystem::path(base).lexically_normal()) {
        if (station_.recording().UnsavedData()) {
            prompt_.message(kCaption, "Unsaved data from the previous recording! Please save it first.",
                            MsgIcon::Warning, MsgButtons::Ok);
            return false;
        }
        for (const char* ext : {".epw", ".epp", ".set"}) {
            // The first failed copy stops the opening; files copied before it stay in the working
            // location.
            if (auto r = CopyFileBlocks(base + ext, work + ext); !r) {
                prompt_.message(kCaption, r.error, MsgIcon::Error, MsgButtons::Ok);
                return false;
            }
        }
    }
    auto s = std::make_unique<EpSession>(EpPlaybackConfig(*setText, probe.gain()));
    if (auto why = s->OpenPlayback(work)) {
        prompt_.message(kCaption, *why, MsgIcon::Error, MsgButtons::Ok);
        return false;
    }
    playback_ = std::move(s);
    playbackBase_ = work;
    // The table opens on its last page, where the newest sweeps are, matching the last sweep the
    // playback shows first.
    tableTop_ = EpLastTableTop(playback_->count());
    startStop_->setEnabled(false);
    Redraw();
    show();
    raise();
    return true;
}

// draw() rebuilds the picture and update() schedules paintEvent to show it; a change needs both to
// appear.
void TEPDisplay::Redraw() {
    draw();
    update();
}

void TEPDisplay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, picture_);
}

void TEPDisplay::showProblem(const std::optional<std::string>& problem) {
    if (problem) prompt_.message("Evoked potentials", *problem, MsgIcon::Error, MsgButtons::Ok);
}

// ---- the picture ---------------------------------------------------------------------------

void TEPDisplay::draw() {
    // Each redraw starts from a blank picture and paints everything again. First come the frame
    // and grid, then either a parameter plot or the waveforms with cursors and fit lines, then the
    // status lines and the table. Text is collected in labels and painted last.
    picture_.fill(PaletteColour(0));
    ScopeSurface sf = SurfaceOf(picture_);
    EpSession* s = session();
    EpScale scale;
    // With no session the default config still gives a scale, so an empty frame and axes are
    // drawn.
    const EpSessionConfig cfg = s ? s->config() : EpSessionConfig{};
    scale.fullScaleUv = cfg.fullScaleUv;
    // samples / kEpSamplesPerMs is the sweep length in ms. An axisEndMs_ of 0 means the whole
    // sweep, and a larger set value is cut to the sweep length.
    const double sweepMs = cfg.samples / double(kEpSamplesPerMs);
    scale.axisEndMs = axisEndMs_ > 0 ? std::min(axisEndMs_, sweepMs) : sweepMs;
    const int l = EpScale::kLeft, r = EpScale::kRight, t = EpScale::kTop, b = EpScale::kBottom;
    sf.Frame(l, t, r, b, 2);
    // Seven dotted verticals split the 512 px width into eighths, one pixel in four; the first is
    // at x = 57 + 64 = 121.
    for (int i = 1; i < 8; ++i) {
        const int x = l + (r - l) * i / 8;
        for (int y = t; y < b; y += 4) sf.Pixel(x, y, 2);
    }
    // Only the waveform view has a zero line.
    if (plotColumn_ < 0) sf.Line(l, EpScale::kZero, r, EpScale::kZero, 3);
    struct Label {
        int x, y;
        std::string text;
        int colour;
        bool right;
    };
    std::vector<Label> labels;
    auto text = [&](int x, int y, std::string str, int colour = 14, bool right = false) {
        labels.push_back({x, y, std::move(str), colour, right});
    };
    // Rounds a y into the frame's top..bottom, so a trace beyond full scale runs flat along the
    // edge instead of leaving the plot.
    auto clip = [&](double y) { return static_cast<int>(std::lround(std::clamp(y, double(t), double(b)))); };

    if (plotColumn_ >= 0 && s) {
        // A parameter against sweep number instead of the waveforms.
        const auto values = s->PlotValues(plotColumn_, plotSpan_, plotX_, plotY_);
        text(l, 20, std::string("PLOT ") + kPlotNames[plotColumn_], 14);
        if (!values.empty()) {
            // The value axis runs from the smallest value to the largest. When all values are
            // equal (spread under 1e-9), it is widened by 1 on each side so the scaling below
            // never divides by zero.
            double lo = values[0].second, hi = lo;
            for (const auto& [n, v] : values) lo = std::min(lo, v), hi = std::max(hi, v);
            if (hi - lo < 1e-9) hi = lo + 1, lo -= 1;
            // n1 is kept at least n0 + 1, so a single point is placed at the left edge. Example:
            // points for sweeps 5..25 put sweep 15 at x = 57 + 0.5 * 512 = 313.
            const double n0 = values.front().first, n1 = std::max<double>(values.back().first, n0 + 1);
            int px = -1, py = -1;
            for (const auto& [n, v] : values) {
                const int x = l + static_cast<int>(std::lround((n - n0) / (n1 - n0) * (r - l)));
                // Screen y grows downward, so the smallest value sits at the bottom b and the
                // largest at the top t.
                const int y = b - static_cast<int>(std::lround((v - lo) / (hi - lo) * (b - t)));
                if (px >= 0) sf.Line(px, py, x, y, 15);
                sf.Fill(x - 1, y - 1, x + 1, y + 1, 14);
                px = x, py = y;
            }
            text(l - 4, t - 2, Fixed(hi, 3), 7, true);
            text(l - 4, b - 12, Fixed(lo, 3), 7, true);
            text(l, b + 4, "#" + std::to_string(values.front().first), 7);
            text(r, b + 4, "#" + std::to_string(values.back().first), 7, true);
        }
    } else if (s) {
        // Generic, so it draws the byte vectors of current and previous and the doubles of Average
        // alike. Samples are drawn up to the axis end, and px starts at -1 so the first sample
        // only sets where the line begins.
        auto trace = [&](const auto& bytes, int colour) {
            int px = -1, py = 0;
            for (std::size_t k = 0; k < bytes.size(); ++k) {
                const double ms = static_cast<double>(k) / kEpSamplesPerMs;
                if (ms > scale.axisEndMs) break;
                const int x = static_cast<int>(std::lround(scale.XOfMs(ms)));
                const int y = clip(scale.YOfByte(static_cast<double>(bytes[k])));
                if (px >= 0) sf.Line(px, py, x, y, colour);
                px = x, py = y;
            }
        };
        // The average is drawn first and the current trace last, so the current one lies on top.
        // The previous trace needs at least two sweeps.
        if (showAverage_ && s->hasAverage()) trace(s->Average(), kAverageColour);
        if (showPrevious_ && s->count() > 1) trace(s->previous(), kPreviousColour);
        if (showCurrent_ && s->count() > 0) trace(s->current(), kCurrentColour);
        const EpRecord& rec = s->currentRecord();
        // The record holds each cursor time as an offset from the stimulus artefact, so each line
        // is drawn at sa plus its offset.
        const double sa = rec[kColStimArtf];
        auto vline = [&](double ms, int colour) {
            // Cursors before 0 or past the axis end are not drawn.
            if (ms < 0 || ms > scale.axisEndMs) return;
            const int x = static_cast<int>(std::lround(scale.XOfMs(ms)));
            for (int y = t + 1; y < b; y += 2) sf.Pixel(x, y, colour);
        };
        if (showCursors_ && s->count() > 0) {
            vline(sa, 13);
            // A slope latency of -1 selects the level form: a dotted horizontal line at the level
            // in mV instead of the two slope-time cursors.
            if (rec[kColSlopeLat] == -1) {
                const int y = clip(scale.YOfMv(rec[kColSlopeLev]));
                for (int x = l + 1; x < r; x += 2) sf.Pixel(x, y, 9);
            } else {
                vline(sa + rec[kColSlopeLat], 9);
                vline(sa + rec[kColSlopeEnd], 9);
            }
            vline(sa + rec[kColSpStart], 5);
            vline(sa + rec[kColSpEnd], 5);
            vline(sa + rec[kColRespEnd], 4);
        }
        const EpMeasureLines& ml = s->currentLines();
        // The fit lines are given in sample indices; xs places a sample by its time in ms.
        auto xs = [&](double sample) { return static_cast<int>(std::lround(scale.XOfMs(sample / kEpSamplesPerMs))); };
        // The slope fit is drawn as the straight line slopeA + slopeB * sample between its two
        // ends, in the same byte units as the trace.
        if (showLines_ && s->count() > 0 && ml.slope)
            sf.Line(xs(ml.slopeFrom), clip(scale.YOfByte(ml.slopeA + ml.slopeB * ml.slopeFrom)), xs(ml.slopeTo),
                    clip(scale.YOfByte(ml.slopeA + ml.slopeB * ml.slopeTo)), 13);
        if (showLines_ && s->count() > 0 && ml.spike)
            sf.Line(xs(ml.p1), clip(scale.YOfByte(ml.y1)), xs(ml.p2), clip(scale.YOfByte(ml.y2)), 10);
        // The scale: FS at the top, 0 at the zero line, -FS/3 at the bottom.
        text(l - 4, t - 2, Fixed(scale.fullScaleUv / 1000, 3), 7, true);
        // With FS at 150 uV the top label reads 0.150 and the bottom one -0.050: the zero line is
        // 192 px below the top and 63 px above the bottom, about a third of FS.
        text(l - 4, EpScale::kZero - 6, "0", 7, true);
        text(l - 4, b - 12, Fixed(-scale.fullScaleUv / 3000, 3), 7, true);
        text(l - 4, t + 14, "mV", 7, true);
        text(l, b + 4, "0", 7);
        text(r, b + 4, Fixed(scale.axisEndMs, 0) + " ms", 7, true);
        text(l, 20, "CURRENT", kCurrentColour);
        // A hidden trace's heading is drawn in palette index 0, the background fill, so it
        // vanishes.
        text(l + 80, 20, "PREVIOUS", showPrevious_ ? kPreviousColour : 0);
        text(l + 170, 20, "AVERAGE", showAverage_ ? kAverageColour : 0);
    }

    // Status lines.
    const int sx = 600;
    // Status lines stack 18 px apart from y = 40, in the column to the right of the plot.
    int sy = 40;
    auto status = [&](const std::string& str, int colour = 14) {
        text(sx, sy, str, colour);
        sy += 18;
    };
    // With no session the mode reads as set-up and the sweep count as 0.
    const EpMode mode = s ? s->mode() : EpMode::Setup;
    status(std::string("MODE: ") + EpModeText(mode), mode == EpMode::Record ? 4 : 14);
    status("SWEEPS: " + std::to_string(s ? s->count() : 0));
    if (s && s->count() > 0) status("CURRENT: #" + std::to_string(s->currentIndex()));
    // The clock line appears only while recording; the 450 ms timer keeps it advancing.
    if (mode == EpMode::Record) status("CLOCK: " + Fixed(station_.epRecorder().RecordingSeconds(), 1) + " s", 10);
    if (s && s->averaging() != EpSpan::None) {
        const auto [from, to] = s->averageRange();
        status(s->hasAverage() ? "AVERAGE: #" + std::to_string(from) + " TO #" + std::to_string(to) : "AVERAGE: NONE",
               kAverageColour);
    }
    status("FULL SCALE: " + Fixed(cfg.fullScaleUv, 1) + " uV", 7);
    const SystemSetup& st = station_.setup();
    // A live session shows the trigger taken from the live setup; a playback shows its file name
    // in that line instead.
    if (!playback_)
        status(st.fieldtrig == 1 ? "TRIGGER: STIMULATOR"
                                 : "TRIGGER: INPUT " + std::to_string(st.extin_bit) + (st.extin_edge ? " SET" : " CLEAR"),
               7);
    else
        status("FILE: " + std::filesystem::path(playbackBase_).filename().string(), 7);
    if (!playback_ && station_.epRecorder().EditedCursors()) status("CURSORS: EDITING", 11);

    // The parameter table: 9 sweeps by 7 columns.
    const int cols = 7;
    // Keeps the first shown column where all seven columns fit; with 16 columns the left and right
    // keys can move it over 0..9.
    tableColumn_ = std::clamp(tableColumn_, 0, kEpParamColumns - cols);
    text(10, kTableTop, "SWEEP", 3);
    for (int c = 0; c < cols; ++c) text(70 + 75 * c, kTableTop, EpColumnNames()[static_cast<std::size_t>(tableColumn_ + c)], 3);
    if (s) {
        const auto rows = s->TableRows(tableTop_);
        int y = EpTableLayout::kFirstRow;
        for (std::uint32_t n : rows) {
            const EpRecord* rec = s->Record(n);
            // A sweep with no record is skipped without moving y, so the rows below close up.
            if (!rec) continue;
            const int colour = n == s->currentIndex() ? 15 : 14;
            text(10, y, "#" + std::to_string(n), colour);
            for (int c = 0; c < cols; ++c) {
                const int col = tableColumn_ + c;
                // The time column prints as a whole number and every other column with three
                // decimals.
                text(70 + 75 * c, y, Fixed((*rec)[static_cast<std::size_t>(col)], col == kColTime ? 0 : 3), colour);
            }
            y += kTableRowH;
        }
        // The average row sits 4 px below the last row drawn, so a short last page is followed
        // directly by it.
        if (s->hasAverage()) {
            const EpRecord avg = s->AverageRecord(st.sl_levlat == 1);
            text(10, y + 4, "AVG", kAverageColour);
            for (int c = 0; c < cols; ++c)
                text(70 + 75 * c, y + 4, Fixed(avg[static_cast<std::size_t>(tableColumn_ + c)], 3), kAverageColour);
        }
    }
    sf.Frame(EpTableLayout::kLeft, kTableTop - 4, EpTableLayout::kRight, kTableTop + 11 * kTableRowH + 8, 2);
    // Painting the labels after all the lines keeps traces from being drawn over text.
    ImageTextPainter painter(picture_);
    for (const Label& lab : labels) {
        if (lab.right) painter.TextRight(lab.x, lab.y, lab.text, lab.colour);
        else painter.Text(lab.x, lab.y, lab.text, lab.colour);
    }
}

// ---- commands ------------------------------------------------------------------------------

void TEPDisplay::StartStopClick() {
    // Works only on the live session, never on a playback. Each direction asks for confirmation
    // first. Starting puts the table back at its top and starts the clock. Stopping first stops
    // the stimulator when it is the trigger source (fieldtrig 1), then stops the sweep recording
    // and the clock.
    EpRecorder& ep = station_.epRecorder();
    EpSession* s = ep.session();
    if (playback_ || !s) return;
    if (s->mode() == EpMode::Setup) {
        if (prompt_.message(kEpRecordingCaption, "START RECORDING (STIMULATION PROTOCOL ALREADY SET UP)?",
                            MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
            return;
        showProblem(ep.StartSweepRecording());
        tableTop_ = 1;
        clock_->start();
    } else {
        if (prompt_.message(kEpRecordingCaption, "STOP RECORDING?", MsgIcon::Question, MsgButtons::YesNo) !=
            MsgResult::Yes)
            return;
        if (station_.setup().fieldtrig == 1) station_.unit().stimulator().Stop();
        showProblem(ep.StopSweepRecording());
        clock_->stop();
    }
    Redraw();
}

// Choosing a span also turns the average trace on, so the result shows at once; None leaves the
// trace flag as it was.
void TEPDisplay::SetAveraging(EpSpan span, int x, int y) {
    if (EpSession* s = session()) s->SetAveraging(span, x, y);
    if (span != EpSpan::None) showAverage_ = true;
    Redraw();
}

// 0 selects the current trace, 1 the previous one and any other value the average.
void TEPDisplay::ShowTrace(int which, bool shown) {
    (which == 0 ? showCurrent_ : which == 1 ? showPrevious_ : showAverage_) = shown;
    Redraw();
}

// A column of -1 restores the waveform view; x and y are the pair askSpan returned.
void TEPDisplay::ShowPlot(int column, EpSpan span, int x, int y) {
    plotColumn_ = column;
    plotSpan_ = span;
    plotX_ = x;
    plotY_ = y;
    Redraw();
}

// Returns the span's numbers as x,y. All needs none and gives 0,0; Last asks for one count and
// gives count,0; any other span asks for a first and a last sweep. Cancelling, or typing anything
// ParseEpCount rejects, returns nothing without a message. Only a last sweep not above the first
// is reported: 10 to 10 is refused, while 10 to 20 gives 10,20.
std::optional<std::pair<int, int>> TEPDisplay::askSpan(const std::string& caption, EpSpan span, bool forPlot) {
    const std::string verb = forPlot ? "PLOT" : "AVERAGE";
    if (span == EpSpan::All) return std::pair{0, 0};
    if (span == EpSpan::Last) {
        const auto v = prompt_.askText(caption, "ENTER NUMBER OF WAVEFORMS TO " + verb + (forPlot ? " FOR:" : ":"), "");
        if (!v) return std::nullopt;
        const auto n = ParseEpCount(*v);
        if (!n) return std::nullopt;
        return std::pair{*n, 0};
    }
    const auto a = prompt_.askText(caption, "START " + std::string(forPlot ? "PLOTTING" : "AVERAGING") + " FROM WAVEFORM #:", "");
    if (!a) return std::nullopt;
    const auto x = ParseEpCount(*a);
    if (!x) return std::nullopt;
    const auto bText = prompt_.askText(caption, "... AND " + verb + " TO WAVEFORM #:", "");
    if (!bText) return std::nullopt;
    const auto y = ParseEpCount(*bText);
    if (!y) return std::nullopt;
    if (*y <= *x) {
        prompt_.message(caption, kEpToFromError, MsgIcon::Error, MsgButtons::Ok);
        return std::nullopt;
    }
    return std::pair{*x, *y};
}

// With forPlot set, the chosen span feeds ShowPlot for column; otherwise it feeds SetAveraging,
// and column (-1) is not used.
void TEPDisplay::averagingPopup(bool forPlot, int column) {
    QMenu menu(this);
    menu.setObjectName(forPlot ? "PlotSpanPopup" : "AveragingPopup");
    const struct {
        const char* text;
        EpSpan span;
    } items[] = {{"LAST x WAVEFORMS", EpSpan::Last}, {"WAVEFORMS x TO y", EpSpan::Range}, {"ALL WAVEFORMS", EpSpan::All}};
    for (const auto& it : items) {
        const EpSpan span = it.span;
        menu.addAction(it.text, this, [this, span, forPlot, column] {
            const std::string caption = forPlot ? std::string("PLOT ") + kPlotNames[column] : "Average waveforms";
            const auto v = askSpan(caption, span, forPlot);
            if (!v) return;
            if (forPlot) ShowPlot(column, span, v->first, v->second);
            else SetAveraging(span, v->first, v->second);
        });
    }
    menu.exec(QCursor::pos());
}

void TEPDisplay::waveformPopup() {
    QMenu menu(this);
    menu.setObjectName("WaveformPopup");
    menu.addAction(showCurrent_ ? "HIDE CURRENT" : "SHOW CURRENT", this, [this] { ShowTrace(0, !showCurrent_); });
    menu.addAction(showPrevious_ ? "HIDE PREVIOUS" : "SHOW PREVIOUS", this, [this] { ShowTrace(1, !showPrevious_); });
    menu.addAction(showAverage_ ? "HIDE AVERAGE" : "SHOW AVERAGE", this, [this] {
        EpSession* s = session();
        // Showing the average while no averaging is set up first asks for a span, instead of
        // turning on a trace with nothing to show.
        if (!showAverage_ && (!s || s->averaging() == EpSpan::None)) averagingPopup(false, -1);
        else ShowTrace(2, !showAverage_);
    });
    menu.addAction("SET UP AVERAGING", this, [this] { averagingPopup(false, -1); });
    menu.addAction("SET TIME AXIS END POINT", this, [this] {
        EpSession* s = session();
        // Without a session the upper bound is 2, so only 2 is accepted.
        const int period = s ? s->config().waveformPeriodMs : 2;
        const auto v = prompt_.askText("Waveform settings", "TIME AXIS END POINT (ms):", "");
        const auto n = v ? ParseEpCount(*v) : std::nullopt;
        // The end point must be a whole 2..period ms, and any other entry leaves the axis as it
        // was. With a 32 ms period, 40 is ignored and 20 is set.
        if (n && *n >= 2 && *n <= period) axisEndMs_ = *n;
        Redraw();
    });
    menu.exec(QCursor::pos());
}

void TEPDisplay::plotPopup() {
    // Plots are refused while the live cursors are being edited.
    if (!playback_ && station_.epRecorder().EditedCursors()) {
        prompt_.message("Quick parameter plots", "CAN'T SHOW PLOTS WHILE SETTING CURSORS.", MsgIcon::Error, MsgButtons::Ok);
        return;
    }
    QMenu menu(this);
    menu.setObjectName("PlotPopup");
    // RESTORE passes column -1, which draw() takes as the waveform view.
    menu.addAction("RESTORE WAVEFORM DISPLAY", this, [this] { ShowPlot(-1, EpSpan::All, 0, 0); });
    for (int c = 0; c < 8; ++c) menu.addAction(kPlotItems[c], this, [this, c] { averagingPopup(true, c); });
    menu.exec(QCursor::pos());
}

void TEPDisplay::cursorPopup() {
    QMenu menu(this);
    menu.setObjectName("CursorPopup");
    menu.addAction("SET CURSORS", this, [this] {
        EpSession* s = session();
        // In playback the cursors edited are the recording's own. Live cursors can be set only
        // outside a recording, on the cursor page (3) of the set-up dialog.
        if (playback_) {
            playbackCursors();
            return;
        }
        if (!s || s->mode() == EpMode::Record) {
            prompt_.message("EP cursor settings", "Cursors are set outside a recording.", MsgIcon::Information,
                            MsgButtons::Ok);
            return;
        }
        Teprecmenu dialog(station_.ctx(), prompt_, this);
        dialog.ShowPage(3);
        if (dialog.exec() == QDialog::Accepted) Redraw();
    });
    menu.addAction(showCursors_ ? "HIDE CURSORS" : "SHOW CURSORS", this, [this] {
        showCursors_ = !showCursors_;
        Redraw();
    });
    menu.addAction(showLines_ ? "HIDE PARAM LINES" : "SHOW PARAM LINES", this, [this] {
        showLines_ = !showLines_;
        Redraw();
    });
    menu.exec(QCursor::pos());
}

// Playback's cursors are the recording's own: they are edited on a copy and written to the
// chosen sweeps' records only, never to the live settings.
void TEPDisplay::playbackCursors() {
    // Needs a playback with at least one sweep. The dialog edits a copy of the shown sweep's
    // cursors and limits times to the pair's own waveform period. Nothing is applied until a scope
    // is picked from the popup that follows, and dismissing either step leaves the records as they
    // were.
    if (!playback_ || playback_->count() == 0) return;
    Teprecmenu dialog(station_.ctx(), prompt_, playback_->cursors(), playback_->config().waveformPeriodMs, this);
    if (dialog.exec() != QDialog::Accepted) return;
    const EpCursorSet edited = dialog.cursors();
    QMenu menu(this);
    menu.setObjectName("PlaybackCursorPopup");
    // A disabled item that serves as the popup's heading.
    menu.addAction("USE THESE CURSOR SETTINGS FOR:")->setEnabled(false);
    const struct {
        const char* text;
        EpCursorScope scope;
    } items[] = {{"CURRENT WAVEFORM ONLY", EpCursorScope::Current},
                 {"ALL WAVEFORMS FROM CURRENT ON", EpCursorScope::FromCurrent},
                 {"ALL WAVEFORMS IN FILE", EpCursorScope::All}};
    for (const auto& it : items) {
        const EpCursorScope scope = it.scope;
        menu.addAction(it.text, this, [this, scope, edited] {
            if (!playback_) return;
            // A failed rewrite is reported, and the view is redrawn in either case to show what
            // the session now holds.
            if (!playback_->ApplyCursors(scope, edited))
                prompt_.message("EP cursor settings", "The parameters could not be rewritten in " + playbackBase_ +
                                                          ".epp.", MsgIcon::Error, MsgButtons::Ok);
            Redraw();
        });
    }
    // Opened near the plot's top-left corner, since no click gives a place for it.
    menu.exec(mapToGlobal(QPoint(EpScale::kLeft + 20, EpScale::kTop + 20)));
}

void TEPDisplay::rowPopup(std::uint32_t n, const QPoint& at) {
    QMenu menu(this);
    menu.setObjectName("ParameterRowPopup");
    // Every action acts on sweep n of the playback and returns when no playback is open.
    menu.addAction("DISPLAY AS CURRENT WAVEFORM", this, [this, n] {
        if (!playback_) return;
        if (!playback_->ShowSweep(n))
            prompt_.message("Evoked potentials", "Waveform #" + std::to_string(n) + " could not be read.",
                            MsgIcon::Error, MsgButtons::Ok);
        Redraw();
    });
    // Gives two items that differ only in whether n becomes the first or the last sweep of the
    // average.
    for (const bool asLast : {false, true}) {
        menu.addAction(asLast ? "USE AS LAST WAVEFORM IN AVG" : "USE AS FIRST WAVEFORM IN AVG", this, [this, n, asLast] {
            if (!playback_) return;
            playback_->UseInAverage(n, asLast);
            showAverage_ = true;
            Redraw();
        });
    }
    menu.addAction("DELETE WAVEFORM", this, [this, n] {
        if (!playback_) return;
        if (prompt_.message("Delete EP waveform", "DELETE WAVEFORM #" + std::to_string(n) + " PERMANENTLY?",
                            MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
            return;
        if (auto why = playback_->DeleteSweep(n))
            prompt_.message("Delete EP waveform", *why, MsgIcon::Error, MsgButtons::Ok);
        // After a delete the table top is pulled back to at most the last page's top and to no
        // less than 1. Example: 20 sweeps at top 12 leave 19, whose last top is 11, so the top
        // becomes 11.
        tableTop_ = std::max(1u, std::min(tableTop_, EpLastTableTop(playback_->count())));
        Redraw();
    });
    menu.exec(at);
}

void TEPDisplay::mousePressEvent(QMouseEvent* e) {
    // Rows of a recording can be acted on; live rows are still being written.
    if (!playback_ || e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    // position() is in window coordinates, as the table layout is; the popup opens at the click's
    // global point.
    const QPoint p = e->position().toPoint();
    // A click off the sweep lines goes on to QWidget.
    if (const auto n = playback_->TableSweepAt(tableTop_, p.x(), p.y())) rowPopup(*n, e->globalPosition().toPoint());
    else QWidget::mousePressEvent(e);
}

void TEPDisplay::setupPopup() {
    QMenu menu(this);
    menu.setObjectName("SetupPopup");
    menu.addAction("SHOW OSCILLOSCOPE", this, &TEPDisplay::LeaveMode);
    // Both set-up items are refused in playback, without a live session, while cursors are being
    // edited and while recording. The last two cases tell the user why.
    auto refusedWhileRecording = [this] {
        EpSession* s = session();
        if (playback_ || !s) return true;
        if (station_.epRecorder().EditedCursors()) {
            prompt_.message("Set up hardware or trial info", "CAN'T SET UP WHILE SETTING CURSORS.", MsgIcon::Error,
                            MsgButtons::Ok);
            return true;
        }
        // The files' sweep length, columns and stated gain hold for the whole recording.
        if (s->mode() == EpMode::Record) {
            prompt_.message("Set up hardware or trial info", "CAN'T SET UP WHILE RECORDING.", MsgIcon::Error,
                            MsgButtons::Ok);
            return true;
        }
        return false;
    };
    menu.addAction("SET CHANNEL GAIN", this, [this, refusedWhileRecording] {
        if (refusedWhileRecording()) return;
        SystemSetup& st = station_.setup();
        // The channel index is taken from the setup and clamped to 0..63 before it indexes
        // gain_ch.
        const int ch = std::clamp(st.groups[17][3], 0, 63);
        const auto v = prompt_.askText("zorvUSB", "Set new gain for this channel (range 100..100000): ",
                                       std::to_string(st.gain_ch[static_cast<std::size_t>(ch)]));
        if (!v) return;
        int gain = 0;
        // std::stoi throws on text that is not a number or that overflows int; either case cancels
        // silently.
        try {
            gain = std::stoi(*v);
        } catch (const std::exception&) {
            return;
        }
        // A value out of 100..100000, or the gain already set, changes nothing.
        if (gain < 100 || gain > 100000 || static_cast<std::uint32_t>(gain) == st.gain_ch[static_cast<std::size_t>(ch)])
            return;
        // Stored rounded down to a multiple of 100, so 1550 stores 1500.
        st.gain_ch[static_cast<std::size_t>(ch)] = static_cast<std::uint32_t>(gain / 100 * 100);
        // The gain is applied and saved, then turned into the session's full scale so later sweeps
        // are measured on it; SetFullScale ignores it during a recording.
        station_.Apply(SettingGroup::Gains, ch);
        SaveLastSetup(station_.ctx());
        if (EpSession* s = session())
            s->SetFullScale(EpFullScaleUv(st.ADC_fullscale_mv, static_cast<int>(st.gain_ch[static_cast<std::size_t>(ch)]),
                                          station_.unit().ReducedModel.load()));
        Redraw();
    });
    menu.addAction("TRIAL INFORMATION", this, [this, refusedWhileRecording] {
        if (refusedWhileRecording()) return;
        Teprecmenu dialog(station_.ctx(), prompt_, this);
        if (dialog.exec() == QDialog::Accepted) Redraw();
    });
    menu.exec(QCursor::pos());
}

void TEPDisplay::stimulatorPopup() {
    // Without stimulator commands the button shows no menu.
    if (!stim_) return;
    QMenu menu(this);
    menu.setObjectName("StimulatorPopup");
    menu.addAction("ON", this, [this] { stim_->StartStimulatorClick(); });
    menu.addAction("OFF", this, [this] { stim_->StopStimulatorClick(); });
    menu.addAction("SETUP", this, [this] { stim_->StimulatorPatternsClick(); });
    menu.exec(QCursor::pos());
}

// Export codes: 0 parameters, 1 the current waveform, 2 all waveforms, 3 the picture as a GIF.
void TEPDisplay::exportPopup() {
    QMenu menu(this);
    menu.setObjectName("ExportPopup");
    menu.addAction("EXPORT PARAMETERS IN EXCEL FORMAT", this, [this] { Export(0); });
    menu.addAction(plotColumn_ >= 0 ? "EXPORT PLOT AS A GIF IMAGE" : "EXPORT WAVEFORM AS A GIF IMAGE", this,
                   [this] { Export(3); });
    menu.addAction("EXPORT CURRENT WAVEFORM AS ASCII", this, [this] { Export(1); });
    menu.addAction("EXPORT ALL WAVEFORMS AS ASCII", this, [this] { Export(2); });
    menu.exec(QCursor::pos());
}

// Writes base + ".exp" and shows it in the results dialog. base is the playback's working base,
// else the live dataset base. The GIF (3) goes to base + "_dump.gif" and skips the dialog; it
// saves the picture as last drawn, so a plot view exports the plot.
void TEPDisplay::Export(int what) {
    const std::string base = playback_ ? playbackBase_ : station_.settings().locations.DatasetBase;
    if (what == 3) {
        SaveScreenDump(SurfaceOf(picture_), false, base + "_dump.gif", prompt_);
        return;
    }
    EpSession* s = session();
    std::string text;
    const std::int64_t now = LocalNowSeconds();
    const SystemSetup& st = station_.setup();
    if (what == 1) {
        if (!s || s->count() == 0) return;
        EpPair* pair = s->playbackPair();
        // The current waveform takes subject, trial and gain from the pair during playback, else
        // from the live setup.
        text = EpExportWaveform(pair ? pair->HeaderValue("subject") : st.info_subject,
                                pair ? pair->HeaderValue("trial") : st.info_trial, now, s->current(),
                                pair ? pair->gain() : static_cast<int>(st.gain_ch[static_cast<std::size_t>(std::clamp(st.groups[17][3], 0, 63))]));
    } else {
        // The recorded pair: the one played back, else the last recording of this mode.
        EpPair own;
        // Parameters and all waveforms need a recorded pair: the playback's, else the pair at base
        // opened here. The pair at base is refused while the live session is still recording it.
        EpPair* pair = s ? s->playbackPair() : nullptr;
        if (!pair) {
            if (s && s->mode() == EpMode::Record) {
                prompt_.message("Evoked potentials", "Stop the recording before exporting it.", MsgIcon::Information,
                                MsgButtons::Ok);
                return;
            }
            if (auto why = own.Open(base)) {
                prompt_.message("Evoked potentials", "No recorded evoked potentials to export.", MsgIcon::Information,
                                MsgButtons::Ok);
                return;
            }
            pair = &own;
        }
        text = what == 0 ? EpExportParameters(*pair, now) : EpExportAllWaveforms(*pair, now);
    }
    // A failed write is reported, and the results dialog is then not opened.
    if (auto r = AtomicWriteFile(base + ".exp", text); !r) {
        prompt_.message("Evoked potentials", r.error, MsgIcon::Error, MsgButtons::Ok);
        return;
    }
    TEPResults results(base + ".exp", prompt_, this);
    results.exec();
}

// In playback it asks before dropping changes, then discards the session and hides; declining
// keeps the window open. Live, it hides the window and aborts an evoked recording still running.
// leaving_ is held meanwhile, so a nested LeaveMode or closeEvent does not run it again.
void TEPDisplay::LeaveMode() {
    if (leaving_) return;
    if (playback_) {
        if (playback_->modified() &&
            prompt_.message("Exit evoked potential mode", "DATAFILE MODIFIED!  REALLY EXIT WITHOUT SAVING CHANGES?",
                            MsgIcon::Warning, MsgButtons::YesNo) != MsgResult::Yes)
            return;
        playback_.reset();
        leaving_ = true;
        hide();
        leaving_ = false;
        return;
    }
    leaving_ = true;
    clock_->stop();
    hide();
    // The end path of the mode: a running recording is finished, the save dialog follows.
    if (station_.recording().Recording() && station_.recording().Kind() == RecordingKind::Evoked)
        station_.recording().AbortRecording();
    leaving_ = false;
}

void TEPDisplay::closeEvent(QCloseEvent* e) {
    // The title-bar close takes the same path as EXIT, unless a leave is already under way.
    if (!leaving_) LeaveMode();
    // A playback the user chose not to leave stays open.
    if (playback_) e->ignore();
    else e->accept();
}

// Left and Right slide the table's columns, which draw() clamps. Up and Down move one row, PgUp
// and PgDn eight, Home and End to the first or last page; the top never goes below 1 or past the
// last page's top. Example: 30 sweeps give a last top of 22, so PgDn from 18 stops at 22. Other
// keys go to QWidget.
void TEPDisplay::keyPressEvent(QKeyEvent* e) {
    EpSession* s = session();
    const std::uint32_t count = s ? s->count() : 0;
    const auto last = EpLastTableTop(count);
    switch (e->key()) {
    case Qt::Key_Left: --tableColumn_; break;
    case Qt::Key_Right: ++tableColumn_; break;
    // tableTop_ is unsigned, so it is checked before subtracting to keep it from wrapping below 1.
    case Qt::Key_Up: tableTop_ = tableTop_ > 1 ? tableTop_ - 1 : 1; break;
    case Qt::Key_Down: tableTop_ = std::min(tableTop_ + 1, last); break;
    case Qt::Key_Home: tableTop_ = 1; break;
    case Qt::Key_End: tableTop_ = last; break;
    case Qt::Key_PageUp: tableTop_ = tableTop_ > 8 ? tableTop_ - 8 : 1; break;
    case Qt::Key_PageDown: tableTop_ = std::min(tableTop_ + 8, last); break;
    default: QWidget::keyPressEvent(e); return;
    }
    Redraw();
}

}  // namespace zorv
