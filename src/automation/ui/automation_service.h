#pragma once
// The automation controller on the D-Bus session bus: service org.quarn.ZorvUSB, object
// /ZorvUSBController, interface org.quarn.IZorvUSBController (described in
// dbus/org.quarn.IZorvUSBController.xml). It only turns messages into controller calls and
// results into replies; the rules are the controller's. Messages are handled on the main
// thread, between the window system's other events.
//
// Threads: main thread only.

#include "automation/automation_controller.h"

#include <QDBusVirtualObject>
#include <QHash>
#include <QString>

#include <optional>
#include <span>
#include <string>

namespace zorv {

inline constexpr const char* kAutomationService = "org.quarn.ZorvUSB";
inline constexpr const char* kAutomationPath = "/ZorvUSBController";
inline constexpr const char* kAutomationInterface = "org.quarn.IZorvUSBController";
inline constexpr const char* kBusyError = "org.quarn.ZorvUSB.Error.Busy";

// One member of the interface as the service serves it.
struct BusMember {
    enum class Kind { Method, Property };
    Kind kind;
    const char* name;
    const char* in;   // methods: argument signature; properties: the value's type
    const char* out;  // methods: reply signature
    bool writable;    // properties
};
// Every member the service answers, for the comparison with the interface file.
std::span<const BusMember> AutomationMembers();
// The interface file's text, as built into the program.
const char* AutomationInterfaceXml();

class AutomationService final : public QDBusVirtualObject {
public:
    explicit AutomationService(AutomationController& controller);
    ~AutomationService() override;

    // Puts the object and the name on the session bus. A name another copy holds is not
    // taken from it. The reason when the service could not be offered.
    std::optional<std::string> Register();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    bool callerAllowed(const QDBusMessage& message, const QDBusConnection& connection);
    void properties(const QDBusMessage& message, const QDBusConnection& connection);
    void method(const QDBusMessage& message, const QDBusConnection& connection);

    AutomationController& controller_;
    QHash<QString, uint> callerUids_;  // unique names are never reused on a bus
    bool registered_ = false;
};

}  // namespace zorv
