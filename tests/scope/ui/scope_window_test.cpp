// The oscilloscope window offscreen on the simulated unit: what a user sees after start-up,
// keys that reach the picture, a popup open, the field-potential layout, and a screen
// dump read back as the screen's indices.
#include "scope/gif_dump.h"
#include "scope/ui/scope_window.h"
#include "support/station_fixture.h"

#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace zorv::test {
namespace {

struct ScopeRig : StationFixture {
    std::unique_ptr<TScopeDisplay> scope;
    ScopeRig() : StationFixture(steppedSim()) {
        EXPECT_TRUE(bringUp());
        // As the main window does before it shows the scope: the scope's stream, streaming on.
        unit().registers().SetRegister(kTargetMaster, reg::StreamFormat, 0);
        unit().registers().SetRegister(kTargetMaster, reg::Streaming, 1);
        scope = std::make_unique<TScopeDisplay>(*station);
    }
    void save(const char* name) {
        ASSERT_TRUE(scope->grab().save(QString::fromStdString((outputDir() / name).string())));
    }
    void run(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            device.step(2);
            scope->Tick();
        }
        QTest::qWait(5);
    }
};

// White pixels in a slot's band: its trace.
int tracePixels(const QImage& img, int slot) {
    int n = 0;
    for (int y = 73 * slot; y < 73 * slot + 64; ++y)
        for (int x = 0; x < 960; ++x) n += img.pixel(x, y) == PaletteColour(15);
    return n;
}

TEST(ScopeWindow, ShowsTheScopeAndFollowsItsKeys) {
    ScopeRig f;
    f.scope->ShowScope(ScopeKind::SingleUnit, false);
    f.run(200);
    f.save("scope-single-unit.png");
    // The unit's frames reach the picture: a trace across each slot that shows a channel.
    for (int slot = 0; slot < 10; ++slot) {
        if (f.s().slot_chan[static_cast<std::size_t>(slot)] < 0) EXPECT_EQ(tracePixels(f.scope->picture(), slot), 0) << slot;
        else EXPECT_GE(tracePixels(f.scope->picture(), slot), 900) << slot;
    }
    // Right: a longer time base, shown in the status bar and sent to the unit.
    const int before = f.s().sweeprate;
    QTest::keyClick(f.scope.get(), Qt::Key_Right);
    EXPECT_GT(f.s().sweeprate, before);
    EXPECT_EQ(f.device.registerValue(0, 0x00), SweepRateValue(f.s().sweeprate));
    // Insert: signal triggering with its marker beside the trigger slot.
    QTest::keyClick(f.scope.get(), Qt::Key_Insert);
    EXPECT_EQ(f.scope->controller().source(), TriggerSource::Signal);
    f.run(100);
    const QImage& img = f.scope->picture();
    bool marker = false;
    for (int y = 0; y < 722; ++y) marker |= img.pixel(965, y) == PaletteColour(12);
    EXPECT_TRUE(marker);
    EXPECT_GE(tracePixels(img, 0), 900);
    f.save("scope-signal-trigger.png");
}

TEST(ScopeWindow, APopupOpenAndTheFieldPotentialLayout) {
    ScopeRig f;
    f.scope->ShowScope(ScopeKind::SingleUnit, false);
    // The main menu from its button: shot while open, then left.
    QTimer::singleShot(50, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            const QPixmap shot = f.scope->grab();
            QPixmap withMenu = shot;
            {
                QPainter p(&withMenu);
                p.drawPixmap(menu->mapTo(f.scope.get(), QPoint(0, 0)), menu->grab());
            }
            withMenu.save(QString::fromStdString((outputDir() / "scope-main-menu.png").string()));
            menu->close();
        }
    });
    QTest::mouseClick(f.scope.get(), Qt::LeftButton, {}, QPoint(20, 735));
    EXPECT_TRUE(std::filesystem::exists(outputDir() / "scope-main-menu.png"));

    f.scope->ShowScope(ScopeKind::FieldPotential, false);
    f.run(200);
    f.save("scope-field-potentials.png");
    EXPECT_EQ(f.s().chan_group, 17);
    // Slot 0 is hidden: nothing of it is drawn, and the group keys do nothing here.
    QTest::keyClick(f.scope.get(), Qt::Key_3);
    EXPECT_EQ(f.s().chan_group, 17);
}

TEST(ScopeWindow, TheScreenDumpHoldsTheScreen) {
    ScopeRig f;
    f.scope->ShowScope(ScopeKind::SingleUnit, false);
    f.run(100);
    const auto path = outputDir() / "scope-dump.gif";
    f.prompt.files.push_back(path.string());
    // The screen as the dump finds it: the key's own redraw may change it after the dump.
    const QImage screen = f.scope->picture().copy();
    QTest::keyClick(f.scope.get(), Qt::Key_H);
    ASSERT_TRUE(std::filesystem::exists(path));
    QImage back(QString::fromStdString(path.string()));
    ASSERT_EQ(back.size(), QSize(1024, 768));
    // The dump's colour table maps each index to its printed colour; the indices match the screen.
    const auto table = DumpColourTable(false);
    for (int y = 0; y < 768; y += 7)
        for (int x = 0; x < 1024; x += 5) {
            const QRgb c = back.pixel(x, y);
            int index = 15;
            for (int i = 0; i < 16; ++i)
                if (PaletteColour(i) == (screen.pixel(x, y) | 0xFF000000u)) {
                    index = i;
                    break;
                }
            const auto k = static_cast<std::size_t>(index);
            ASSERT_EQ(c & 0xFFFFFF, static_cast<QRgb>(table[3 * k] << 16 | table[3 * k + 1] << 8 | table[3 * k + 2]))
                << x << "," << y;
        }
}

TEST(ScopeWindow, ARawTrialShowsItsOwnStream) {
    RecordingRig r;
    r.s().defaultTime = 1;
    r.s().RawScope = 1;
    r.s().RawScopeMode = 0;
    TScopeDisplay scope(*r.station);
    scope.Initialise(ScopeKind::SingleUnit);
    ASSERT_TRUE(r.control->StartRawRecording(true));
    r.station->PumpPending();
    EXPECT_TRUE(scope.isVisible());
    EXPECT_EQ(scope.windowTitle(), "Oscilloscope *** RECORDING IN PROGRESS ***");
    bool shot = false;
    r.runWhile([&] {
        if (!shot && scope.framesDrawn() >= 3) {
            shot = scope.grab().save(QString::fromStdString((outputDir() / "scope-raw-recording.png").string()));
        }
        return r.control->Recording();
    });
    EXPECT_GE(scope.framesDrawn(), 3u);  // a second of stream at 2 ms/div gives many sweeps
    EXPECT_TRUE(shot);
    // The trial's health line sat under the picture while it ran.
    auto* health = scope.findChild<QLabel*>("Health");
    ASSERT_TRUE(health);
    EXPECT_TRUE(health->text().startsWith("Ring ")) << health->text().toStdString();
    EXPECT_FALSE(scope.isVisible());  // it goes with the recording
    EXPECT_EQ(scope.windowTitle(), "Oscilloscope");
}

}  // namespace
}  // namespace zorv::test
