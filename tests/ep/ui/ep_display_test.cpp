// The evoked-potential window on the simulated unit, offscreen: set-up, recording and
// playback of what was recorded, a parameter plot, the set-up dialog and the export
// window, each saved as a screenshot; in playback, the popups of the parameter table's
// rows and of edited cursors, checked in the files they rewrite.
#include "ep/ui/ep_display.h"
#include "ep/ui/ep_results.h"
#include "ep/ui/eprecmenu.h"
#include "platform/help_topics.h"
#include "settings/stim_settings.h"
#include "support/gui_helpers.h"
#include "support/station_fixture.h"

#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>

namespace zorv::test {
namespace {

sim::SimConfig EvokedSim() {
    sim::SimConfig c = fastSim();
    c.signal.evoked.channel = 0;
    c.signal.evoked.noise = true;  // sweeps differ, so the average shows beside them
    return c;
}

int CountColour(const QImage& img, QRect area, QColor colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += img.pixelColor(x, y) == colour;
    return n;
}

void Save(QWidget& w, const char* name) {
    QTest::qWait(20);
    ASSERT_TRUE(w.grab().save(QString::fromStdString((outputDir() / name).string())));
}

TEST(TEPDisplay, SetupRecordPlaybackAndPlots) {
    RecordingRig r(EvokedSim());
    SystemSetup& s = r.s();
    s.fieldtrig = 1;
    s.waveform_period = 20;
    s.pretrig_period = 5;
    s.sa_manauto = 0;
    s.sl_levlat = 1;
    s.sl_latstart = 2.5;
    s.sl_latend = 3.5;
    s.sp_startt = 4;
    s.sp_endt = 7;
    s.resp_endt = 12;
    s.stim.pperiod = 100000;
    SetActiveProtocol(s, StimProtocol{});
    TEPDisplay w(*r.station, r.prompt, nullptr);
    r.device.paceFastClock(&r.control->Status().blocksTaken, 64);
    ASSERT_TRUE(r.control->StartEvokedMode(true));
    r.station->unit().stimulator().StartPattern(s.stim, StimOptionsOf(s), 0);
    w.OpenLive();
    EpRecorder& ep = r.station->epRecorder();
    r.runWhile([&] { return ep.session() && ep.session()->count() < 3; });
    EXPECT_EQ(ep.session()->mode(), EpMode::Setup);
    // The current sweep in yellow inside the plot area.
    const QRect plot(58, 39, 510, 253);
    EXPECT_GT(CountColour(w.picture(), plot, QColor(255, 255, 0)), 200);
    Save(w, "ep-setup.png");

    ASSERT_FALSE(ep.StartSweepRecording());
    w.ShowTrace(1, true);
    w.SetAveraging(EpSpan::All, 0, 0);
    r.runWhile([&] { return ep.session()->count() < 12; });
    w.Redraw();
    EXPECT_EQ(ep.session()->mode(), EpMode::Record);
    EXPECT_TRUE(ep.session()->hasAverage());
    EXPECT_GT(CountColour(w.picture(), plot, QColor(51, 204, 204)), 100);  // the average
    Save(w, "ep-record.png");
    ASSERT_FALSE(ep.StopSweepRecording());
    r.control->AbortRecording();
    EXPECT_FALSE(w.isVisible());

    // The recording plays back; a plot of the slope replaces the waveforms.
    const std::string base = r.station->settings().locations.DatasetBase;
    ASSERT_TRUE(w.OpenPlayback(base));
    ASSERT_TRUE(w.session());
    EXPECT_EQ(w.session()->mode(), EpMode::Playback);
    EXPECT_GE(w.session()->count(), 12u);
    Save(w, "ep-playback.png");
    w.ShowPlot(kColSlope, EpSpan::All, 0, 0);
    EXPECT_GT(CountColour(w.picture(), plot, QColor(255, 255, 0)), 10);  // the points
    Save(w, "ep-plot.png");

    // The parameter export in its window.
    const std::string exp = base + ".exp";
    ASSERT_TRUE(AtomicWriteFile(exp, EpExportParameters(*w.session()->playbackPair(), 0)));
    TEPResults results(exp, r.prompt, &w);
    results.show();
    EXPECT_TRUE(results.text()->toPlainText().contains("Parameters per waveform:\t18"));
    Save(results, "ep-results.png");
    w.LeaveMode();
    EXPECT_FALSE(w.isVisible());
}

// ---- playback's popups ---------------------------------------------------------------------

// One step of a chain of popups and dialogs: the popup menu or modal dialog named `name` is
// waited for, then `act` runs on it.
struct Step {
    const char* name;
    std::function<void(QWidget&)> act;
};

// Runs `start` and answers the popups and dialogs it opens, one step after another. A
// widget that does not come fails the test, and whatever is open is closed.
void Drive(const std::function<void()>& start, std::vector<Step> steps) {
    struct State {
        std::vector<Step> steps;
        std::size_t next = 0;
        bool over = false;
        std::chrono::steady_clock::time_point deadline;
    };
    auto st = std::make_shared<State>();
    st->steps = std::move(steps);
    st->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [st, weak = std::weak_ptr<std::function<void()>>(poll)] {
        if (st->over || st->next == st->steps.size()) return;
        const QString name = st->steps[st->next].name;
        QWidget* w = QApplication::activePopupWidget();
        if (!w || w->objectName() != name) w = QApplication::activeModalWidget();
        auto again = [weak] {
            if (auto p = weak.lock()) QTimer::singleShot(10, [p] { (*p)(); });
        };
        if (w && w->objectName() == name) {
            const Step& step = st->steps[st->next++];
            if (st->next < st->steps.size()) again();
            step.act(*w);
            return;
        }
        if (std::chrono::steady_clock::now() > st->deadline) {
            ADD_FAILURE() << "no " << name.toStdString();
            st->over = true;
            if (QWidget* p = QApplication::activePopupWidget()) p->close();
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
            return;
        }
        again();
    };
    QTimer::singleShot(0, [poll] { (*poll)(); });
    start();
    EXPECT_EQ(st->next, st->steps.size());
    st->over = true;
}

// Picks the item `text` of a popup menu.
std::function<void(QWidget&)> Pick(const QString& text) {
    return [text](QWidget& w) {
        auto* menu = qobject_cast<QMenu*>(&w);
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions()) {
            if (a->text() != text) continue;
            EXPECT_TRUE(a->isEnabled()) << text.toStdString();
            menu->close();
            a->trigger();
            return;
        }
        menu->close();
        ADD_FAILURE() << "no item " << text.toStdString();
    };
}

// A recorded pair of `count` sweeps under base, with the setup file playback needs: a
// negative wave whose depth grows from sweep to sweep, so every record differs.
constexpr int kPeriodMs = 20;
constexpr double kPretrigMs = 5;

EpCursorSet RecordedCursors() {
    EpCursorSet c;
    c.artefactMs = 1;
    c.spikeStartMs = 4;
    c.spikeEndMs = 15;
    c.responseEndMs = 18;
    return c;
}

void RecordPair(StationFixture& f, const std::string& base, std::uint32_t count) {
    f.s().waveform_period = kPeriodMs;
    f.s().pretrig_period = static_cast<std::uint16_t>(kPretrigMs);
    ASSERT_TRUE(SaveSystemSetup(f.ctx(), base + ".set", true));
    EpTrialInfo info;
    info.gain = 1000;
    // Measured on the scale playback will use.
    const auto text = ReadSetupText(base + ".set");
    ASSERT_TRUE(text);
    EpSessionConfig cfg = EpPlaybackConfig(*text, info.gain);
    cfg.samples = EpSweepSamples(kPeriodMs);
    ASSERT_EQ(cfg.pretrigMs, kPretrigMs);
    EpSession rec(cfg);
    ASSERT_FALSE(rec.StartRecording(base, info));
    for (std::uint32_t k = 0; k < count; ++k) {
        EpSweep sw;
        sw.timeMs = 200 * k;
        sw.bytes.resize(static_cast<std::size_t>(cfg.samples));
        for (std::size_t i = 0; i < sw.bytes.size(); ++i) {
            const double ms = static_cast<double>(i) / kEpSamplesPerMs;
            sw.bytes[i] = static_cast<std::uint8_t>(std::lround(128 - (10.0 + 2.5 * k) * std::exp(-(ms - 9) * (ms - 9) / 3)));
        }
        ASSERT_FALSE(rec.AddSweep(sw, RecordedCursors()));
    }
    ASSERT_FALSE(rec.StopRecording(5));
}

struct PairContents {
    std::vector<std::vector<std::uint8_t>> sweeps;
    std::vector<EpRecord> records;
};

PairContents ReadPair(const std::string& base) {
    PairContents c;
    EpPair pair;
    if (auto why = pair.Open(base)) {
        ADD_FAILURE() << *why;
        return c;
    }
    for (std::uint32_t n = 1; n <= pair.count(); ++n) {
        std::uint32_t t = 0;
        c.sweeps.emplace_back();
        c.records.emplace_back();
        EXPECT_TRUE(pair.ReadSweep(n, t, c.sweeps.back()));
        EXPECT_TRUE(pair.ReadParams(n, c.records.back()));
    }
    return c;
}

// Records as the files keep them: six-byte reals hold about 12 digits.
void ExpectSameRecord(const EpRecord& a, const EpRecord& b, const std::string& what) {
    for (std::size_t col = 0; col < a.size(); ++col)
        EXPECT_NEAR(a[col], b[col], 1e-9 * std::max(1.0, std::abs(b[col]))) << what << " column " << col;
}

std::optional<std::string> FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// In playback a row of the parameter table opens its popup: the sweep is shown, becomes an
// end of the average, or is deleted from both files after a question. Live, a row is a row.
TEST(TEPDisplay, PlaybackRowPopupShowsAveragesAndDeletes) {
    StationFixture f;
    const std::string base = f.user("pair");
    RecordPair(f, base, 12);
    const PairContents orig = ReadPair(base);
    ASSERT_EQ(orig.sweeps.size(), 12u);
    TEPDisplay w(*f.station, f.prompt, nullptr);
    w.show();
    const auto rowAt = [](std::uint32_t top, std::uint32_t n) {
        return QPoint(120, EpTableLayout::kFirstRow + static_cast<int>(n - top) * EpTableLayout::kRowH + 8);
    };
    bool popped = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* p = QApplication::activePopupWidget()) popped = true, p->close();
    });
    QTest::mouseClick(&w, Qt::LeftButton, {}, rowAt(1, 1));
    QCoreApplication::processEvents();
    EXPECT_FALSE(popped);

    ASSERT_TRUE(w.OpenPlayback(base));
    EpSession& s = *w.session();
    const std::uint32_t top = 4;  // the last nine of twelve
    const auto onRow = [&](std::uint32_t n, const char* item, std::function<void(QWidget&)> before = {}) {
        Drive([&] { QTest::mouseClick(&w, Qt::LeftButton, {}, rowAt(top, n)); },
              {{"ParameterRowPopup", [&](QWidget& menu) {
                    if (before) before(menu);
                    Pick(item)(menu);
                }}});
    };

    // The sweep and the one before it become the traces; the cursor page starts from its cursors.
    onRow(6, "DISPLAY AS CURRENT WAVEFORM", [&](QWidget& menu) {
        QPixmap shot = w.grab();
        QPainter(&shot).drawPixmap(w.mapFromGlobal(menu.mapToGlobal(QPoint(0, 0))), menu.grab());
        EXPECT_TRUE(shot.save(QString::fromStdString((outputDir() / "ep-playback-row-popup.png").string())));
    });
    EXPECT_EQ(s.currentIndex(), 6u);
    EXPECT_EQ(s.current(), orig.sweeps[5]);
    EXPECT_EQ(s.previous(), orig.sweeps[4]);
    ExpectSameRecord(s.currentRecord(), orig.records[5], "re-measured #6");
    EXPECT_EQ(s.cursors(), RecordedCursors());

    // Ends of a range average, the other end kept; a first past the last takes it along.
    onRow(8, "USE AS LAST WAVEFORM IN AVG");
    EXPECT_EQ(s.averaging(), EpSpan::Range);
    EXPECT_EQ(s.averageRange(), (std::pair{1u, 8u}));
    onRow(5, "USE AS FIRST WAVEFORM IN AVG");
    EXPECT_EQ(s.averageRange(), (std::pair{5u, 8u}));
    const QRect table(6, EpTableLayout::kTop, 580, 200);
    EXPECT_GT(CountColour(w.picture(), table, QColor(51, 204, 204)), 20);  // the average's line
    onRow(10, "USE AS FIRST WAVEFORM IN AVG");
    EXPECT_EQ(s.averageRange(), (std::pair{10u, 10u}));

    // Deleting asks first; No keeps the sweep.
    f.prompt.answers.push_back(MsgResult::No);
    onRow(6, "DELETE WAVEFORM");
    ASSERT_FALSE(f.prompt.shown.empty());
    EXPECT_EQ(f.prompt.shown.back().caption, "Delete EP waveform");
    EXPECT_EQ(f.prompt.shown.back().text, "DELETE WAVEFORM #6 PERMANENTLY?");
    EXPECT_EQ(f.prompt.shown.back().buttons, MsgButtons::YesNo);
    EXPECT_EQ(s.count(), 12u);
    // Yes takes it out of both files: the sweeps after it move up, waveforms and records alike.
    const std::string work = f.settings->locations.DatasetBase;
    f.prompt.answers.push_back(MsgResult::Yes);
    onRow(6, "DELETE WAVEFORM");
    EXPECT_EQ(s.count(), 11u);
    const PairContents after = ReadPair(work);  // both headers agree on the count, or it would not open
    ASSERT_EQ(after.sweeps.size(), 11u);
    for (std::size_t i = 0; i < 11; ++i) {
        const std::size_t from = i < 5 ? i : i + 1;
        EXPECT_EQ(after.sweeps[i], orig.sweeps[from]) << i;
        EXPECT_EQ(after.records[i], orig.records[from]) << i;
        EXPECT_EQ(*s.Record(static_cast<std::uint32_t>(i + 1)), orig.records[from]) << i;
    }
    EXPECT_EQ(f.prompt.shown.back().text, "DELETE WAVEFORM #6 PERMANENTLY?");
    const std::size_t shownBefore = f.prompt.shown.size();
    Save(w, "ep-playback-deleted.png");

    // A delete that cannot be written is an error, not a success: the waveform file lost its tail.
    std::filesystem::resize_file(work + ".epw", std::filesystem::file_size(work + ".epw") - 3 * (960 + 4));
    f.prompt.answers.push_back(MsgResult::Yes);
    onRow(5, "DELETE WAVEFORM");
    ASSERT_EQ(f.prompt.shown.size(), shownBefore + 2);
    EXPECT_EQ(f.prompt.shown.back().caption, "Delete EP waveform");
    EXPECT_EQ(f.prompt.shown.back().icon, MsgIcon::Error);
    EXPECT_NE(f.prompt.shown.back().text.find("Cannot delete"), std::string::npos);
    EXPECT_EQ(s.count(), 11u);
    w.LeaveMode();
}

// Cursors edited in playback rewrite the records of the sweeps chosen, in memory and in the
// parameter file, and never the live settings or their saved copy.
TEST(TEPDisplay, PlaybackCursorsRewriteTheChosenSweepsOnly) {
    StationFixture f;
    const std::string base = f.user("pair");
    RecordPair(f, base, 9);
    const PairContents orig = ReadPair(base);
    const std::string work = f.settings->locations.DatasetBase;
    EpCursorSet edited = RecordedCursors();
    edited.latencySlope = true;
    edited.latStartMs = 5.5;
    edited.latEndMs = 7.5;
    TEPDisplay w(*f.station, f.prompt, nullptr);
    const struct {
        const char* item;
        std::uint32_t first, last;  // the sweeps rewritten, with 4 shown
    } cases[] = {{"CURRENT WAVEFORM ONLY", 4, 4}, {"ALL WAVEFORMS FROM CURRENT ON", 4, 9}, {"ALL WAVEFORMS IN FILE", 1, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_TRUE(w.OpenPlayback(base));  // a fresh copy of the recording each time
        EpSession& s = *w.session();
        ASSERT_TRUE(s.ShowSweep(4));
        const std::string liveBefore = f.save(true);
        const auto lastSetBefore = FileText(f.ctx().locations.LastSetupPath());
        const std::size_t shownBefore = f.prompt.shown.size();
        Drive([&] { w.findChild<QPushButton*>("CursorButton")->click(); },
              {{"CursorPopup", Pick("SET CURSORS")},
               {"Teprecmenu",
                [&](QWidget& dlg) {
                    auto* tabs = dlg.findChild<QTabWidget*>();
                    ASSERT_TRUE(tabs);
                    EXPECT_EQ(tabs->currentIndex(), 3);
                    for (int i = 0; i < tabs->count(); ++i) EXPECT_EQ(tabs->isTabEnabled(i), i == 3) << i;
                    // The page shows the playback's cursors, not the live ones.
                    EXPECT_EQ(dlg.findChild<QLineEdit*>("SpikeEnd")->text(), "15");
                    EXPECT_EQ(dlg.findChild<QLineEdit*>("RespEnd")->text(), "18");
                    dlg.findChild<QRadioButton*>("Latslope")->setChecked(true);
                    dlg.findChild<QLineEdit*>("LatStart")->setText("5.5");
                    // Checked against the recording's sweep, 20 ms.
                    dlg.findChild<QLineEdit*>("LatEnd")->setText("25");
                    dlg.findChild<QPushButton*>("OKButton")->click();
                    EXPECT_TRUE(dlg.isVisible());
                    EXPECT_NE(f.prompt.shown.back().text.find("cursor time"), std::string::npos);
                    dlg.findChild<QLineEdit*>("LatEnd")->setText("7.5");
                    dlg.findChild<QPushButton*>("OKButton")->click();
                }},
               {"PlaybackCursorPopup", [&](QWidget& menu) {
                    const auto actions = menu.actions();
                    ASSERT_EQ(actions.size(), 4);
                    EXPECT_EQ(actions[0]->text(), "USE THESE CURSOR SETTINGS FOR:");
                    EXPECT_FALSE(actions[0]->isEnabled());
                    Pick(c.item)(menu);
                }}});
        EXPECT_EQ(f.prompt.shown.size(), shownBefore + 1);  // the refused value only
        EXPECT_EQ(s.cursors(), edited);
        EXPECT_EQ(s.currentRecord()[kColSlopeLat], 5.5);
        const PairContents now = ReadPair(work);
        ASSERT_EQ(now.records.size(), 9u);
        for (std::uint32_t n = 1; n <= 9; ++n) {
            const std::size_t i = n - 1;
            EXPECT_EQ(now.sweeps[i], orig.sweeps[i]);
            ExpectSameRecord(*s.Record(n), now.records[i], "memory and file of #" + std::to_string(n));
            if (n < c.first || n > c.last) {
                EXPECT_EQ(now.records[i], orig.records[i]) << n;
                continue;
            }
            EpRecord want = orig.records[i];
            LoadCursors(edited, kPretrigMs, want);
            MeasureSweep(now.sweeps[i], want, s.config().fullScaleUv, s.config().deadzoneUs);
            for (std::size_t col = 0; col < want.size(); ++col) EXPECT_NEAR(now.records[i][col], want[col], 1e-6) << n << " " << col;
            EXPECT_NE(now.records[i][kColSlope], orig.records[i][kColSlope]) << n;
        }
        EXPECT_EQ(f.save(true), liveBefore);
        EXPECT_EQ(FileText(f.ctx().locations.LastSetupPath()), lastSetBefore);
        w.LeaveMode();  // modified: the question is answered Yes
        EXPECT_FALSE(w.session());
    }
}

TEST(EpMode, LeavingStopsTheStimulatorAndASessionWithoutARecordingKeepsNothing) {
    RecordingRig r;
    r.s().fieldtrig = 1;
    SetActiveProtocol(r.s(), StimProtocol{});
    const auto optionBefore = r.s().stim_during_rec;
    r.device.paceFastClock(&r.control->Status().blocksTaken, 64);
    ASSERT_TRUE(r.control->StartEvokedMode(true));
    r.s().stim.pperiod = 100000;
    ASSERT_EQ(r.station->unit().stimulator().StartPattern(r.s().stim, StimOptionsOf(r.s()), 0), StimResult::Done);
    r.runWhile([&] { return r.station->epRecorder().session()->count() < 2; });
    r.control->AbortRecording();
    EXPECT_FALSE(r.station->unit().stimulator().Running());
    EXPECT_FALSE(r.control->UnsavedData());
    EXPECT_EQ(r.s().stim_during_rec, optionBefore);
    // 128-channel packets do not carry three samples of a channel: refused.
    r.s().ChannelCount = 128;
    EXPECT_FALSE(r.control->StartEvokedMode(true));
    EXPECT_EQ(r.control->LastStartError(), "Evoked potentials cannot be recorded in 128-channel mode.");
}

TEST(Teprecmenu, PagesAndRefusedValues) {
    StationFixture f;
    Teprecmenu dlg(f.ctx(), f.prompt);
    dlg.show();
    dlg.ShowPage(3);
    Save(dlg, "ep-setup-dialog.png");
    auto* period = dlg.findChild<QLineEdit*>("WaveformPeriod");
    auto* pre = dlg.findChild<QLineEdit*>("PreTrig");
    ASSERT_TRUE(period && pre);
    period->setText("20");
    pre->setText("20");  // not shorter than the sweep: refused, nothing stored
    dlg.findChild<QPushButton*>("OKButton")->click();
    EXPECT_EQ(f.s().pretrig_period, 4);
    ASSERT_FALSE(f.prompt.shown.empty());
    EXPECT_NE(f.prompt.shown.back().text.find("pre-trigger"), std::string::npos);
    pre->setText("5");
    // A response end beyond the shorter sweep is refused too.
    dlg.findChild<QPushButton*>("OKButton")->click();
    EXPECT_EQ(f.s().pretrig_period, 4);
    EXPECT_NE(f.prompt.shown.back().text.find("cursor time"), std::string::npos);
    dlg.findChild<QLineEdit*>("RespEnd")->setText("12");
    dlg.findChild<QPushButton*>("OKButton")->click();
    EXPECT_EQ(f.s().waveform_period, 20);
    EXPECT_EQ(f.s().pretrig_period, 5);
}

// The window, its set-up dialog and the export window open the evoked-potential page:
// from F1 anywhere in them, and from the dialogs' Help buttons.
TEST(EpWindows, F1AndHelpOpenTheEvokedPotentialPage) {
    StationFixture f;
    OpenedHelpPages opened;
    const std::string exported = f.user("ep.exp");
    std::ofstream(exported) << "Sweep\tLatency\n1\t2.5\n";
    TEPDisplay display(*f.station, f.prompt, nullptr);
    Teprecmenu setup(f.ctx(), f.prompt);
    TEPResults results(exported, f.prompt);
    const QString page = QString::fromStdString(HelpPageFor(help::kEvokedPotentials));
    for (QWidget* w : std::initializer_list<QWidget*>{&display, &setup, &results}) {
        opened.pages.clear();
        w->show();
        QApplication::setActiveWindow(w);
        QTest::keyClick(w, Qt::Key_F1);
        QStringList expected{page};
        if (auto* button = w->findChild<QPushButton*>("HelpButton")) {
            button->click();
            expected << page;
        }
        EXPECT_EQ(opened.pages, expected) << w->objectName().toStdString();
        w->hide();
    }
    EXPECT_NE(setup.findChild<QPushButton*>("HelpButton"), nullptr);
    EXPECT_NE(results.findChild<QPushButton*>("HelpButton"), nullptr);
}

}  // namespace
}  // namespace zorv::test
