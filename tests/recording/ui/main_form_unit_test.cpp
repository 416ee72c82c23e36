// The main window with a unit: arrival on the status line, the hardware initialisation on
// the second tick of Timer2 with the message panel, and the question when there is no unit.
#include "recording/ui/Main.h"
#include "settings/configuration.h"
#include "sim/sim_images.h"
#include "sim/sim_unit.h"
#include "support/scripted_prompt.h"
#include "support/test_support.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace zorv::test {
namespace {

// Sleeper that never actually waits. It only passes each requested delay to onSleep, so a test can
// inspect the window at the moment the form would pause, and a pause costs nothing while onSleep
// is empty.
struct CallbackSleep final : Sleeper {
    std::function<void(int)> onSleep;
    void sleepMs(int ms) override {
        if (onSleep) onSleep(ms);
    }
};

// Members are built in declaration order, so dir exists before device, and the constructor body
// then fills dir with the simulated unit's images and starts a settings session over it.
struct Rig {
    explicit Rig(bool plugged = true) : device(config(plugged)) {
        std::filesystem::create_directories(dir / "prog");
        std::string why;
        EXPECT_TRUE(sim::WriteUnitImages(dir / "prog", why)) << why;
        session = std::make_unique<SettingsSession>(Locations::At(dir / "prog", dir / "user"),
                                                    SettingsStore(dir / "store.ini"));
        session->StartUp();
    }
    static sim::SimConfig config(bool plugged) {
        sim::SimConfig c;
        c.clock = sim::ClockMode::Stepped;
        c.pluggedIn = plugged;
        return c;
    }
    // Reads the StatusLine label, which the form rewrites when the unit arrives or is removed.
    QString status(TMainForm& f) { return f.findChild<QLabel*>("StatusLine")->text(); }

    TempDir dir;
    sim::SimUnit device;
    std::unique_ptr<SettingsSession> session;
    ScriptedPrompt prompt;
    CallbackSleep sleep;
};

TEST(MainFormUnit, ArrivesAndInitialisesOnTheSecondTick) {
    Rig r;
    TMainForm form(*r.session, &r.prompt, nullptr, &r.device, &r.sleep);
    EXPECT_EQ(r.status(form), "ZorvUSB loader");
    form.show();
    // Timer2 is found by object name; the test expects it running at a 2000 ms interval as soon as
    // the form is shown.
    auto* timer = form.findChild<QTimer*>("Timer2");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 2000);
    // The firmware's arrival comes through the queued notices.
    QTRY_COMPARE(r.status(form), QString("ZorvUSB hardware connected"));
    EXPECT_TRUE(form.unit().HardwareConnected.load());

    // While the clock is measured the panel shows with its progress bar.
    bool panelSeen = false;
    // The hook runs on every sleep but acts only on 100 ms sleeps and only until the panel has
    // been seen once, so later sleeps neither reset panelSeen nor save more screenshots.
    r.sleep.onSleep = [&](int ms) {
        if (ms != 100 || panelSeen) return;
        auto* panel = form.findChild<QWidget*>("MessagePanel");
        panelSeen = panel && panel->isVisible() &&
                    form.findChild<QLabel*>("MessageText")->text() == "Initializing zorvUSB hardware, please wait...";
        form.grab().save(QString::fromStdString((outputDir() / "main-window-initialising.png").string()));
    };
    // Ticks are called directly rather than waited for: the first leaves the unit uninitialised,
    // the second initialises it, stops Timer2 and hides the panel again.
    form.Timer2Timer();
    EXPECT_FALSE(form.unit().HardwareInitialised.load());
    form.Timer2Timer();
    EXPECT_TRUE(panelSeen);
    EXPECT_TRUE(form.unit().HardwareInitialised.load());
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(form.findChild<QWidget*>("MessagePanel")->isVisible());
    EXPECT_TRUE(r.prompt.shown.empty());
    ASSERT_TRUE(form.grab().save(QString::fromStdString((outputDir() / "main-window-unit-ready.png").string())));

    // Removal travels the same queued path as arrival, so QTRY_COMPARE polls until the status line
    // changes.
    r.device.unplug();
    QTRY_COMPARE(r.status(form), QString("ZorvUSB hardware disconnected"));
    EXPECT_FALSE(form.unit().HardwareConnected.load());
    EXPECT_EQ(form.unit().USBDeviceName, "");
}

TEST(MainFormUnit, WithoutAUnitTheInitialisationAsksRetryOrCancel) {
    // Both passes use an unplugged simulated unit; the second gives the form no device at all.
    for (bool noLibrary : {false, true}) {
        Rig r(false);
        // No library at all (--unit none) behaves like an unplugged unit.
        TMainForm form(*r.session, &r.prompt, nullptr, noLibrary ? nullptr : &r.device, &r.sleep);
        form.show();
        // One scripted answer for each of the two expected prompts: Retry first, then Cancel,
        // after which Timer2 must be stopped and the unit still uninitialised.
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
