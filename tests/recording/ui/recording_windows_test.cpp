// The start dialog and the raw recording window, offscreen, on a real trial.
#include "support/station_fixture.h"
#include "recording/ui/health_strip.h"
#include "recording/ui/recordstatus.h"
#include "recording/ui/startrecording.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "settings/setup_file.h"

namespace zorv::test {
namespace {

void shoot(QWidget& w, const char* name) {
    QTest::qWait(20);
    ASSERT_TRUE(w.grab().save(QString::fromStdString((outputDir() / name).string())));
}

TEST(StartRecordingForm, ScreenshotAndRemoteStartClosesAsOk) {
    StartDialogSpec spec{"Start raw recording", 120, true, true};
    int polls = 0;
    TStartRecordingForm dlg(spec, [&] { return ++polls > 30; });
    dlg.show();
    shoot(dlg, "start-recording.png");
    EXPECT_TRUE(dlg.findChild<QLabel*>("SampleRateWarning")->isVisible());
    EXPECT_TRUE(dlg.findChild<QLabel*>("Label2")->isVisible());
    dlg.findChild<QLineEdit*>("Edit1")->setText("45");
    EXPECT_EQ(dlg.Run(), 45);  // closed by the remote-start input, not by a click
    EXPECT_GT(polls, 30);

    StartDialogSpec plain{"Start raw recording", 120, false, false};
    TStartRecordingForm cancelled(plain, {});
    QTimer::singleShot(10, [&] { cancelled.findChild<QPushButton*>("CancelButton")->click(); });
    EXPECT_EQ(cancelled.Run(), std::nullopt);
}

TEST(RecordStatusForm, ShowsTheTrialAndEscEndsIt) {
    RecordingRig r;
    r.setup().defaultTime = 30;
    TRecordStatusForm form(*r.control, r.unit().usb());
    ASSERT_TRUE(r.control->StartRawRecording(false));
    form.Open("Raw Recording");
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

    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(r.control->Recording());
    const auto packets = std::filesystem::file_size(r.user("data.bin")) / kRawPacketBytes;
    EXPECT_GE(packets, 3u * 16000u);
    EXPECT_LT(packets, 30u * 16000u);
    EXPECT_TRUE(IsTrialSetupFile(r.user("data.set")));
}

}  // namespace
}  // namespace zorv::test
