// The single-unit recording window from hand-over data, offscreen.
#include "support/station_fixture.h"
#include "display/eeg_scale.h"
#include "recording/bpf_recorder.h"
#include "recording/ui/unitrecording.h"
#include "support/fake_acquisition_context.h"
#include "units/engine_fixture.h"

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

// The window in BPF mode, fed by the BPF recorder's own hand-over from a second of packets:
// spikes on two tetrodes, a slow wave on the displayed EEG slot.
TEST(UnitRecordingForm, BpfModeDrawsWhatTheBpfRecorderHandsOver) {
    RecordingRig r;
    SystemSetup& s = r.setup();
    s.collectMask = {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    s.saveEEG_ch = {};
    s.saveEEG_ch[1] = 1;
    s.EEG_ch[1] = 16;
    s.EEGdisplay = 0;
    UnitDisplayData data;
    TUnitRecordingForm form(*r.control, data);
    form.Open("Unit Recording (BPF mode)", true, 16000, -1);

    PacketRun run(16000);
    for (std::size_t f = 0; f < 48000; ++f) {
        const double t = static_cast<double>(f) / 48000.0;
        run.sample(15, f, static_cast<std::int16_t>(20000 * std::sin(2 * 3.14159265 * 3 * t)));
        const std::size_t phase = f % 4000;
        if (phase < 30) {
            const double w = std::sin(3.14159265 * static_cast<double>(phase) / 30.0);
            for (int c : {0, 1, 2, 3}) run.sample(c, f, static_cast<std::int16_t>((12000 - 2500 * c) * w));
            for (int c : {4, 5, 6, 7}) run.sample(c, f + 1000, static_cast<std::int16_t>((5000 + 2500 * (c - 4)) * w));
        }
    }
    BpfTrial trial;
    trial.layout = BpfLayoutFrom(s, 1000, 1);
    trial.header = BuildBpfHeader(s, trial.layout, CivilTime{});
    trial.path = (r.dir / "window.bpf").string();
    BpfUnitConsumer consumer(trial, data);
    FakeAcquisitionContext ctx;
    ASSERT_TRUE(consumer.OnStart(ctx));
    for (std::size_t p = 0; p < run.packets(); p += 100) {
        consumer.OnBlock(run.at(p), 100, ctx);
        form.OnUpdateSpikeDisplay();  // as each 1026 would
    }
    consumer.OnEnd(ctx);
    EXPECT_GT(consumer.SpikesCollected(), 20u);

    const QImage& img = form.surface();
    auto anyLit = [&](QRect box) {
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (img.pixelColor(x, y) != QColor(0, 0, 0)) return true;
        return false;
    };
    // Where positions would be, the mode's notice; no tracking window is framed.
    EXPECT_TRUE(anyLit(QRect(s.xmax / 4 + 435, s.ymax / 4 + 400, 300, 20)));
    // One second of EEG fills the strip to its last column (96 points a batch, ten batches).
    EXPECT_TRUE(anyLit(QRect(950, 308, 10, 65)));
    EXPECT_EQ(img.pixelColor(760, 745), QColor(255, 255, 0));  // progress drawn
    QTest::qWait(20);
    ASSERT_TRUE(form.grab().save(QString::fromStdString((outputDir() / "unit-recording-bpf.png").string())));
}

}  // namespace
}  // namespace zorv::test
