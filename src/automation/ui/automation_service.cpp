/*
 * Serves the controller on the session bus as a virtual object. Every incoming call passes
 * handleMessage, which drops foreign interfaces and unknown methods, moves calls to the object's
 * thread, and checks the caller's user id. It then passes property calls to properties() and
 * method calls to method(). The member table drives lookup, GetAll, write permission and signature
 * checks. Changes in State leave as PropertiesChanged signals through the controller's watch.
 */
#include "automation/ui/automation_service.h"

#include "automation/ui/interface_xml.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QThread>
#include <QVariantMap>

#include <array>
#include <cstdlib>
#include <unistd.h>

namespace zorv {

namespace {

using K = BusMember::Kind;
// Each entry gives kind, name, input signature, output signature and whether it can be written.
// Every property named here needs a branch in readProperty, because GetAll and Get dereference its
// result.
constexpr std::array kMembers{
    BusMember{K::Property, "State", "i", "", false},
    BusMember{K::Property, "HardwareAvailable", "i", "", false},
    BusMember{K::Property, "StoredDataDir", "s", "", true},
    BusMember{K::Property, "StoredDataFilePrefix", "s", "", true},
    BusMember{K::Method, "StartUnitRecording", "x", "b", false},
    BusMember{K::Method, "StopUnitRecording", "", "", false},
    BusMember{K::Method, "Quit", "", "", false},
    BusMember{K::Property, "Version", "s", "", false},
    BusMember{K::Property, "RecordWithScript", "i", "", true},
    BusMember{K::Property, "ControlScriptName", "s", "", true},
    BusMember{K::Property, "LastError", "s", "", false},
    BusMember{K::Property, "HardwareInitialised", "i", "", false},
    BusMember{K::Method, "StartRawRecording", "x", "b", false},
    BusMember{K::Method, "StopRawRecording", "", "", false},
    BusMember{K::Method, "RecordKeyPress", "s", "", false},
};

const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

const BusMember* findMember(const QString& name, K kind) {
    for (const BusMember& m : kMembers)
        if (m.kind == kind && name == QLatin1String(m.name)) return &m;
    return nullptr;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

std::optional<QVariant> readProperty(const AutomationController& c, const QString& name) {
    if (name == "State") return c.State();
    if (name == "HardwareAvailable") return c.HardwareAvailable();
    if (name == "HardwareInitialised") return c.HardwareInitialised();
    if (name == "Version") return qs(c.Version());
    if (name == "LastError") return qs(c.LastError());
    if (name == "StoredDataDir") return qs(c.StoredDataDir());
    if (name == "StoredDataFilePrefix") return qs(c.StoredDataFilePrefix());
    if (name == "RecordWithScript") return c.RecordWithScript();
    if (name == "ControlScriptName") return qs(c.ControlScriptName());
    return std::nullopt;
}

QDBusMessage errorFor(const QDBusMessage& message, const AutomationReply& r) {
    switch (r.kind) {
    case AutomationReply::Kind::Busy:
        return message.createErrorReply(QString::fromLatin1(kBusyError), qs(r.message));
    case AutomationReply::Kind::AccessDenied:
        return message.createErrorReply(QDBusError::AccessDenied, qs(r.message));
    case AutomationReply::Kind::InvalidArgs:
    // Ok never reaches this point from the callers here, since they send errors only for replies
    // that are not ok.
    case AutomationReply::Kind::Ok:
        break;
    }
    return message.createErrorReply(QDBusError::InvalidArgs, qs(r.message));
}

}  // namespace

std::span<const BusMember> AutomationMembers() { return kMembers; }

const char* AutomationInterfaceXml() { return generated::kInterfaceXml; }

AutomationService::AutomationService(AutomationController& controller) : controller_(controller) {
    controller_.WatchState([](int state) {
        QDBusMessage changed = QDBusMessage::createSignal(QString::fromLatin1(kAutomationPath), kPropertiesInterface,
                                                          QStringLiteral("PropertiesChanged"));
        // The arguments follow the standard Properties signal: interface name, changed values, and
        // an empty list of invalidated names.
        changed << QString::fromLatin1(kAutomationInterface) << QVariantMap{{QStringLiteral("State"), state}}
                << QStringList{};
        QDBusConnection::sessionBus().send(changed);
    });
}

AutomationService::~AutomationService() {
    // The watch is cleared first, so state changes stop producing signals once the service is
    // gone.
    controller_.WatchState({});
    if (!registered_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(QString::fromLatin1(kAutomationPath));
    bus.unregisterService(QString::fromLatin1(kAutomationService));
}

std::optional<std::string> AutomationService::Register() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // The address is checked before any connection is made; an unset variable counts as the
    // default local socket.
    if (!BusAddressIsLocal(address ? address : ""))
        return "the session bus is not a local socket; the automation service is offered on local sockets only";
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return "no session bus: " + bus.lastError().message().toStdString();
    // The object path is registered before the name, so the name never points at a path with no
    // object behind it.
    if (!bus.registerVirtualObject(QString::fromLatin1(kAutomationPath), this))
        return "the object path is taken: " + bus.lastError().message().toStdString();
    const auto reply = bus.interface()->registerService(QString::fromLatin1(kAutomationService),
                                                        QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        // A failed Register leaves nothing registered, so the destructor's unregistering is
        // skipped because registered_ stays false.
        bus.unregisterObject(QString::fromLatin1(kAutomationPath));
        return std::string("the name ") + kAutomationService + " is held by another running copy";
    }
    registered_ = true;
    return std::nullopt;
}

QString AutomationService::introspect(const QString&) const {
    const QString xml = QString::fromUtf8(generated::kInterfaceXml);
    const auto from = xml.indexOf(QStringLiteral("<interface"));
    const auto to = xml.lastIndexOf(QStringLiteral("</interface>"));
    if (from < 0 || to < from) return {};
    // The closing tag is 12 characters (sizeof counts the terminating NUL), so the cut ends just
    // after "</interface>".
    return xml.mid(from, to - from + static_cast<qsizetype>(sizeof("</interface>") - 1)) + QLatin1Char('\n');
}

bool AutomationService::callerAllowed(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString sender = message.service();
    // Results are cached by the sender's unique bus name, so the daemon is asked only once per
    // client connection.
    auto it = callerUids_.constFind(sender);
    if (it == callerUids_.constEnd()) {
        // The bus daemon knows who is on the other end of the caller's socket.
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixUser"));
        ask << sender;
        const QDBusMessage answer = connection.call(ask, QDBus::Block, 5000);
        // A failed or empty answer refuses the call and caches nothing, so the next call asks
        // again.
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return false;
        it = callerUids_.insert(sender, answer.arguments().first().toUInt());
    }
    return AutomationController::CheckCaller(*it, static_cast<std::uint32_t>(::getuid())).ok();
}

bool AutomationService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    const QString iface = message.interface();
    const bool isProperties = iface == kPropertiesInterface;
    // A call with no interface is allowed and is matched by member name alone.
    if (!isProperties && !iface.isEmpty() && iface != QLatin1String(kAutomationInterface)) return false;
    // Returning false leaves messages this object does not handle for the bus layer to answer.
    if (!isProperties && !findMember(message.member(), K::Method)) return false;
    if (QThread::currentThread() != thread()) {
        // Every call runs where the station runs, between the window system's events.
        QMetaObject::invokeMethod(
            this, [this, message, connection] { handleMessage(message, connection); }, Qt::QueuedConnection);
        return true;
    }
    if (!callerAllowed(message, connection)) {
        // CheckCaller with two different ids only builds the AccessDenied reply and its text.
        connection.send(errorFor(message, AutomationController::CheckCaller(1, 0)));
        return true;
    }
    if (isProperties) properties(message, connection);
    else method(message, connection);
    return true;
}

void AutomationService::properties(const QDBusMessage& message, const QDBusConnection& connection) {
    const QVariantList args = message.arguments();
    const QString member = message.member();
    const QString sig = message.signature();
    auto fail = [&](QDBusError::ErrorType type, const QString& text) {
        connection.send(message.createErrorReply(type, text));
    };
    // Every Properties method takes the interface name first; any other interface is refused
    // before the member is looked at.
    if (args.isEmpty() || args[0].toString() != QLatin1String(kAutomationInterface)) {
        fail(QDBusError::UnknownInterface, QStringLiteral("No such interface"));
        return;
    }
    if (member == "GetAll" && sig == "s") {
        QVariantMap all;
        for (const BusMember& m : kMembers)
            if (m.kind == K::Property) all.insert(QString::fromLatin1(m.name), *readProperty(controller_, m.name));
        connection.send(message.createReply(QVariant::fromValue(all)));
        return;
    }
    if ((member != "Get" || sig != "ss") && (member != "Set" || sig != "ssv")) {
        fail(QDBusError::UnknownMethod, QStringLiteral("No such method"));
        return;
    }
    const QString name = args[1].toString();
    const BusMember* prop = findMember(name, K::Property);
    if (!prop) {
        fail(QDBusError::UnknownProperty, QStringLiteral("No such property: ") + name);
        return;
    }
    if (member == "Get") {
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(*readProperty(controller_, name)))));
        return;
    }
    if (!prop->writable) {
        fail(QDBusError::PropertyReadOnly, QStringLiteral("Read-only property: ") + name);
        return;
    }
    const QVariant value = qvariant_cast<QDBusVariant>(args[2]).variant();
    // Types must match exactly: a RecordWithScript value sent as 'u' or 'x' is refused, not
    // converted.
    const bool isInt = value.metaType().id() == QMetaType::Int;
    const bool isString = value.metaType().id() == QMetaType::QString;
    if ((prop->in[0] == 'i' && !isInt) || (prop->in[0] == 's' && !isString)) {
        fail(QDBusError::InvalidSignature, QStringLiteral("%1 takes type '%2'").arg(name, QLatin1String(prop->in)));
        return;
    }
    AutomationReply r;
    const std::string text = value.toString().toStdString();
    // These four names are exactly the writable entries in kMembers; r starts as Ok.
    if (name == "StoredDataDir") r = controller_.SetStoredDataDir(text);
    else if (name == "StoredDataFilePrefix") r = controller_.SetStoredDataFilePrefix(text);
    else if (name == "RecordWithScript") r = controller_.SetRecordWithScript(value.toInt());
    else if (name == "ControlScriptName") r = controller_.SetControlScriptName(text);
    connection.send(r.ok() ? message.createReply() : errorFor(message, r));
}

void AutomationService::method(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString member = message.member();
    // handleMessage already found this method, so the lookup cannot be null here.
    const BusMember& m = *findMember(member, K::Method);
    // The signature is checked before args is indexed, so args[0] exists for the 'x' and 's'
    // methods.
    if (message.signature() != QLatin1String(m.in)) {
        connection.send(message.createErrorReply(
            QDBusError::InvalidArgs, QStringLiteral("%1 takes '%2'").arg(member, QLatin1String(m.in))));
        return;
    }
    const QVariantList args = message.arguments();
    AutomationReply r;
    if (member == "StartUnitRecording") r = controller_.StartUnitRecording(args[0].toLongLong());
    else if (member == "StartRawRecording") r = controller_.StartRawRecording(args[0].toLongLong());
    else if (member == "StopUnitRecording") r = controller_.StopUnitRecording();
    else if (member == "StopRawRecording") r = controller_.StopRawRecording();
    else if (member == "Quit") r = controller_.Quit();
    else if (member == "RecordKeyPress") r = controller_.RecordKeyPress(args[0].toString().toStdString());
    if (!r.ok()) connection.send(errorFor(message, r));
    else if (m.out[0] == 'b') connection.send(message.createReply(QVariant(r.started)));
    else connection.send(message.createReply());
    // Runs after every method, failed ones included, so a state change the call caused, such as an
    // abort, is signalled right after the reply.
    controller_.CheckState();
}

}  // namespace zorv
