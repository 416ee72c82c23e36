// The evoked-potential window on the simulated unit, offscreen: set-up, recording and
// playback of what was recorded, a parameter plot, the set-up dialog and the export
// window, each saved as a screenshot.
#include "ep/ui/ep_display.h"
#include "ep/ui/ep_results.h"
#include "ep/ui/eprecmenu.h"
#include "platform/help_topics.h"
#include "settings/stim_settings.h"
#include "support/gui_helpers.h"
#include "support/station_fixture.h"

#include <QPlainTextEdit>
#include <QTabWidget>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fstream>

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
