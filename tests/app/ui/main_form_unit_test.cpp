// The main window with a unit: arrival on the status line, the hardware initialisation on
// the second tick of Timer2 with the message panel, and the question when there is no unit.
#include "app/ui/Main.h"
#include "support/station_fixture.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace zorv::test {
namespace {

struct Rig : StationFixture {
    explicit Rig(bool plugged = true, bool library = true) : StationFixture(config(plugged), false, library) {}
    static sim::SimConfig config(bool plugged) {
        sim::SimConfig c;
        c.clock = sim::ClockMode::Stepped;
        c.pluggedIn = plugged;
        return c;
    }
    QString status(TMainForm& f) { return f.findChild<QLabel*>("StatusLine")->text(); }
};

TEST(MainFormUnit, ArrivesAndInitialisesOnTheSecondTick) {
    Rig r;
    TMainForm form(*r.station, &r.prompt);
    EXPECT_EQ(r.status(form), "ZorvUSB loader");
    form.show();
    auto* timer = form.findChild<QTimer*>("Timer2");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 2000);
    // The firmware's arrival comes through the queued notices.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.status(form) == QString("ZorvUSB hardware connected"); })) << r.status(form).toStdString();
    EXPECT_TRUE(form.unit().HardwareConnected.load());

    // While the clock is measured the panel shows with its progress bar.
    bool panelSeen = false;
    r.sleep.onSleep = [&](int ms) {
        if (ms != 100 || panelSeen) return;
        auto* panel = form.findChild<QWidget*>("MessagePanel");
        panelSeen = panel && panel->isVisible() &&
                    form.findChild<QLabel*>("MessageText")->text() == "Initializing zorvUSB hardware, please wait...";
        form.grab().save(QString::fromStdString((outputDir() / "main-window-initialising.png").string()));
    };
    form.Timer2Timer();
    EXPECT_FALSE(form.unit().HardwareInitialised.load());
    form.Timer2Timer();
    EXPECT_TRUE(panelSeen);
    EXPECT_TRUE(form.unit().HardwareInitialised.load());
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(form.findChild<QWidget*>("MessagePanel")->isVisible());
    EXPECT_TRUE(r.prompt.shown.empty());
    ASSERT_TRUE(form.grab().save(QString::fromStdString((outputDir() / "main-window-unit-ready.png").string())));

    r.device.unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.status(form) == QString("ZorvUSB hardware disconnected"); })) << r.status(form).toStdString();
    EXPECT_FALSE(form.unit().HardwareConnected.load());
    EXPECT_EQ(form.unit().USBDeviceName, "");
}

TEST(MainFormUnit, WithoutAUnitTheInitialisationAsksRetryOrCancel) {
    for (bool noLibrary : {false, true}) {
        // No library at all (--unit none) behaves like an unplugged unit.
        Rig r(false, !noLibrary);
        TMainForm form(*r.station, &r.prompt);
        form.show();
        r.prompt.answers = {MsgResult::Retry, MsgResult::Cancel};
        form.Timer2Timer();
        form.Timer2Timer();
        ASSERT_EQ(r.prompt.shown.size(), 2u);
        EXPECT_EQ(r.prompt.shown[0].caption, "Error");
        EXPECT_EQ(r.prompt.shown[0].text, "ZorvUSB hardware not connected.");
        EXPECT_EQ(r.prompt.shown[0].buttons, MsgButtons::RetryCancel);
        EXPECT_FALSE(form.unit().HardwareInitialised.load());
        EXPECT_FALSE(form.findChild<QTimer*>("Timer2")->isActive());
    }
}

}  // namespace
}  // namespace zorv::test
