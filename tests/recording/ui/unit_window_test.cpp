// The single-unit recording window from hand-over data, offscreen.
#include "support/station_fixture.h"
#include "display/eeg_scale.h"
#include "recording/ui/unitrecording.h"

#include <QTest>
#include <cmath>

namespace zorv::test {
namespace {

TEST(UnitRecordingForm, EegScaleLabel) {
    EXPECT_EQ(EegRangeText(10000), "150\xc2\xb5V");
    EXPECT_EQ(EegRangeText(1000), "1.5mV");
    EXPECT_EQ(EegRangeText(200000), "7.5\xc2\xb5V");
}

TEST(UnitRecordingForm, LayoutFollowsTheRecordedTetrodesAndDrawsWhatIsHandedOver) {
    RecordingRig r;
    UnitDisplayData data;
    TUnitRecordingForm form(*r.control, data);
    r.setup().collectMask = {0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    form.Open("Unit Recording (Mosk mode)", false, 16000 * 60, 5);
    // Eight columns of 120 pixels: the boxes' frames sit at 120q + 55.
    const QImage& img = form.surface();
    EXPECT_EQ(img.pixelColor(55, 30), QColor(0, 128, 0));
    EXPECT_EQ(img.pixelColor(120 + 55, 73 + 30), QColor(255, 255, 0));  // channel 6 (index 5) is the trigger

    // Hand over a spike on channel 2, an EEG batch, positions and some progress.
    {
        std::lock_guard l(data.spikeMutex);
        for (int j = 0; j < 50; ++j)
            data.spikes[1][static_cast<std::size_t>(j)] = static_cast<std::int8_t>(60 * std::sin(j / 8.0));
        data.spikeNew[1] = true;
    }
    {
        std::lock_guard l(data.eegMutex);
        for (int i = 0; i < 25; ++i) data.eegBatch[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(20 * std::sin(i / 4.0));
        data.eegCount = 25;
        data.eegReady = true;
    }
    {
        std::lock_guard l(data.positionMutex);
        data.positions = {200, 300, 1023, 40, 0, 0, 0, 0};
        data.positionsReady = true;
    }
    data.packetsDone = 68 * 7500;  // 68 of the bar's 128 steps of a minute's trial
    data.trialMs = 65000;
    data.redrawDone = false;
    form.OnUpdateSpikeDisplay();
    EXPECT_TRUE(data.redrawDone.load());
    EXPECT_FALSE(data.spikeNew[1]);
    EXPECT_EQ(img.pixelColor(760, 745), QColor(255, 255, 0));  // progress drawn
    const QPoint dot(r.setup().xmin / 2 + 577 + 100, r.setup().ymin / 2 + 413 + 150);
    EXPECT_EQ(img.pixelColor(dot), QColor(255, 0, 0));  // pair 1 in red
    QTest::qWait(20);
    ASSERT_TRUE(form.grab().save(QString::fromStdString((outputDir() / "unit-recording.png").string())));

    // Recording tetrode 9 switches to sixteen columns of 64 pixels.
    r.setup().collectMask[9] = 1;
    form.Open("Unit Recording (Mosk mode)", false, 16000 * 60, -1);
    EXPECT_EQ(img.pixelColor(64, 30), QColor(0, 128, 0));
    EXPECT_EQ(img.pixelColor(55, 30), QColor(0, 0, 0));
}

}  // namespace
}  // namespace zorv::test
