// The start dialog and the raw recording window, offscreen, on a real trial.
#include "support/station_fixture.h"
#include "recording/ui/health_strip.h"
#include "recording/ui/recordstatus.h"
#include "recording/ui/startrecording.h"
#include "recording/ui/unitrecording.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "settings/setup_file.h"

namespace zorv::test {
namespace {

// The short wait lets pending paints finish before the widget is grabbed into the output folder.
void shoot(QWidget& w, const char* name) {
    QTest::qWait(20);
    ASSERT_TRUE(w.grab().save(QString::fromStdString((outputDir() / name).string())));
}

TEST(StartRecordingForm, ScreenshotAndRemoteStartClosesAsOk) {
    StartDialogSpec spec{"Start raw recording", 120, true, true};
    int polls = 0;
    // The poll returns true from its 31st call on; Run then closes as OK and returns the value
    // typed into Edit1, 45.
    TStartRecordingForm dlg(spec, [&] { return ++polls > 30; });
    dlg.show();
    shoot(dlg, "start-recording.png");
    // With both flags set in the spec, SampleRateWarning and Label2 are expected to be visible.
    EXPECT_TRUE(dlg.findChild<QLabel*>("SampleRateWarning")->isVisible());
    EXPECT_TRUE(dlg.findChild<QLabel*>("Label2")->isVisible());
    dlg.findChild<QLineEdit*>("Edit1")->setText("45");
    EXPECT_EQ(dlg.Run(), 45);  // closed by the remote-start input, not by a click
    EXPECT_GT(polls, 30);

    StartDialogSpec plain{"Start raw recording", 120, false, false};
    TStartRecordingForm cancelled(plain, {});
    // The click is scheduled 10 ms ahead so that it lands inside Run's loop; Cancel makes Run
    // return no value.
    QTimer::singleShot(10, [&] { cancelled.findChild<QPushButton*>("CancelButton")->click(); });
    EXPECT_EQ(cancelled.Run(), std::nullopt);
}

TEST(RecordStatusForm, ShowsTheTrialAndEscEndsIt) {
    RecordingRig r;
    r.setup().defaultTime = 30;
    TRecordStatusForm form(*r.control, r.unit().usb());
    ASSERT_TRUE(r.control->StartRawRecording(false));
    form.Open("Raw Recording");
    // Drives the rig until 3000 ms of the 30 s trial have passed, so the bar should be near 3/30 =
    // 10 %; the check for at least 9 leaves room for rounding.
    r.runWhile([&] { return r.control->Status().elapsedMs.load() < 3000; });
    form.OnUpdateScriptDisplay();
    EXPECT_EQ(form.findChild<QLabel*>("Recording")->text(), "running");
    EXPECT_EQ(form.findChild<QLabel*>("RecordingTime")->text(), "00:00:03");
    EXPECT_GE(form.findChild<QProgressBar*>("ProgressBar1")->value(), 9);
    // The health line: the stream's rate, nothing lost, the disk of the data folder.
    auto* health = form.findChild<HealthStrip*>("Health");
    ASSERT_TRUE(health);
    health->Refresh();
    const QString line = health->text();
    EXPECT_TRUE(line.startsWith("Ring ")) << line.toStdString();
    EXPECT_TRUE(line.contains("Lost 0")) << line.toStdString();
    EXPECT_TRUE(line.contains(" GB")) << line.toStdString();
    shoot(form, "raw-recording.png");

    // Esc ends the trial. The packet count in data.bin must lie between 3 and 30 seconds' worth at
    // 16000 packets a second, the elapsed time and the trial length.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(r.control->Recording());
    const auto packets = std::filesystem::file_size(r.user("data.bin")) / kRawPacketBytes;
    EXPECT_GE(packets, 3u * 16000u);
    EXPECT_LT(packets, 30u * 16000u);
    EXPECT_TRUE(IsTrialSetupFile(r.user("data.set")));
}

// Counts pure white pixels in r, including its right and bottom edges; a count above 100 is taken
// as proof that text was drawn.
int whitePixels(const QImage& img, QRect r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += img.pixelColor(x, y) == QColor(255, 255, 255);
    return n;
}

// What a control script prints shows in both recording windows' text areas, taken on the
// windows' own timer; a trial without a script keeps the raw window small.
TEST(RecordingWindows, ShowWhatTheScriptPrints) {
    using K = script::ConsoleItem::Kind;
    // Two complete lines followed by "key: _", which has no end of line.
    const std::vector<script::ConsoleItem> items = {
        {K::Text, "Waiting for the rat"}, {K::EndOfLine, {}},  {K::Text, "STIM", 0, 0, true},
        {K::EndOfLine, {}, 0, 0, true},   {K::Text, "key: "}, {K::Text, "_"},
    };
    RecordingRig r;
    script::ScriptConsole console;
    // Each of the six items must be accepted by the console.
    auto print = [&] {
        for (const auto& item : items) ASSERT_TRUE(console.TryPut(item));
    };

    TRecordStatusForm raw(*r.control, r.unit().usb());
    raw.SetScriptConsole(&console);
    raw.Open("Raw Recording", true);
    auto* pane = raw.findChild<QWidget*>("ScriptWindow");
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->size(), QSize(511, 384));
    print();
    // The checked area is the 511×384 pane inset by one pixel on every side.
    ASSERT_TRUE(QTest::qWaitFor([&] { return whitePixels(pane->grab().toImage(), QRect(1, 1, 509, 382)) > 100; }));
    // The window's own timer has drained every item from the console.
    EXPECT_TRUE(console.TakeAll().empty());
    shoot(raw, "raw-recording-script.png");
    raw.hide();
    // Opened without a script, the pane is hidden and the window stays 350 px high.
    raw.Open("Raw Recording", false);
    EXPECT_FALSE(pane->isVisible());
    EXPECT_EQ(raw.height(), 350);
    raw.hide();

    UnitDisplayData data;
    TUnitRecordingForm unit(*r.control, data);
    unit.SetScriptConsole(&console);
    unit.Open("Unit Recording (Mosk mode)", false, 16000 * 60, 0, true);
    print();
    // The unit window's text area starts at y = 385 and uses the same 509×382 inset as the raw
    // pane.
    const QRect area(1, 385, 509, 382);
    ASSERT_TRUE(QTest::qWaitFor([&] { return whitePixels(unit.surface(), area) > 100; }));
    EXPECT_EQ(whitePixels(unit.surface(), QRect(1, 385 + 60, 509, 382 - 60)), 0);  // three lines, no more
    shoot(unit, "unit-recording-script.png");
    // A new trial starts with an empty area.
    unit.hide();
    // Reopening for a new trial must clear what the previous script printed.
    unit.Open("Unit Recording (Mosk mode)", false, 16000 * 60, 0, true);
    EXPECT_EQ(whitePixels(unit.surface(), area), 0);
}

}  // namespace
}  // namespace zorv::test
