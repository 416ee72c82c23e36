/*
 * Turns the screen saver off for the object's lifetime through the session bus service: the
 * constructor calls Inhibit and keeps the cookie it returns, and the destructor hands that cookie
 * back with UnInhibit.
 */
#include "platform/ui/screen_saver.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>

namespace zorv {

namespace {
constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";

bool serviceThere() {
    auto bus = QDBusConnection::sessionBus();
    // Each check guards the next: the bus interface is asked only once the bus is connected, and a
    // missing interface also means no service.
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kService).value();
}
}  // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(const QString& reason) {
    if (!serviceThere()) return;
    QDBusInterface saver(kService, kPath, kService, QDBusConnection::sessionBus());
    QDBusReply<uint> reply = saver.call("Inhibit", QString("zorvUSB"), reason);
    // Only a valid reply marks the object active, so a failed call leaves the destructor with
    // nothing to undo.
    if (reply.isValid()) {
        cookie_ = reply.value();
        active_ = true;
    }
}

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
    // A lost bus connection skips the call.
    if (!active_ || !QDBusConnection::sessionBus().isConnected()) return;
    QDBusInterface saver(kService, kPath, kService, QDBusConnection::sessionBus());
    saver.call("UnInhibit", cookie_);
}

}  // namespace zorv
