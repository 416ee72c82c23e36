// The screen saver is inhibited through the session bus while the program runs, and the
// inhibition is handed back at the end. A stand-in service plays the desktop.
#include "platform/ui/screen_saver.h"

#include <QDBusConnection>
#include <QObject>
#include <gtest/gtest.h>

namespace zorv {
namespace {

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    int inhibited = 0;
    QString lastReason;
public slots:
    uint Inhibit(const QString&, const QString& reason) {
        ++inhibited;
        lastReason = reason;
        return 42;
    }
    void UnInhibit(uint cookie) {
        if (cookie == 42) --inhibited;
    }
};

TEST(ScreenSaver, InhibitedWhileTheObjectLives) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) GTEST_SKIP() << "no session bus (./test runs under dbus-run-session)";
    FakeScreenSaver fake;
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/ScreenSaver", &fake, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService("org.freedesktop.ScreenSaver"));
    {
        ScreenSaverInhibitor inhibitor("Recording");
        EXPECT_TRUE(inhibitor.active());
        EXPECT_EQ(fake.inhibited, 1);
        EXPECT_EQ(fake.lastReason, "Recording");
    }
    EXPECT_EQ(fake.inhibited, 0);
    bus.unregisterService("org.freedesktop.ScreenSaver");
    bus.unregisterObject("/org/freedesktop/ScreenSaver");
}

TEST(ScreenSaver, NoServiceIsNotAnError) {
    ScreenSaverInhibitor inhibitor("Recording");
    EXPECT_FALSE(inhibitor.active());
}

}  // namespace
}  // namespace zorv

#include "screen_saver_test.moc"
