/*
 * Implements the companion clients and their connector over the D-Bus session bus: every request
 * goes through one blocking call with its own timeout, and an error reply counts the same as no
 * reply. The connector makes sure a service has an owner, or gets the bus to start it, and then
 * hands out a tracker or viewer client. Each client keeps only the timeouts and makes every call
 * afresh. When the bus cannot start the viewer, it is launched from the program folder and polled
 * for until its name appears.
 */
#include "companions/ui/bus_companions.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <type_traits>

#include "platform/settings_store.h"

namespace zorv {
namespace {

// Latin-1 is enough for the fixed service, path, interface and member names; text held in a
// std::string is taken as UTF-8.
QString qs(const char* s) { return QString::fromLatin1(s); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// One bounded call on the session bus; nothing when it failed or timed out.
std::optional<QList<QVariant>> call(const char* service, const char* path, const char* iface, const char* member,
                                    const QList<QVariant>& args, int timeoutMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage m = QDBusMessage::createMethodCall(qs(service), qs(path), qs(iface), qs(member));
    m.setArguments(args);
    // QDBus::Block waits on the calling thread, so the caller is held for at most timeoutMs; an
    // error reply or a timeout is not a ReplyMessage and gives nothing.
    const QDBusMessage r = bus.call(m, QDBus::Block, timeoutMs);
    if (r.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    return r.arguments();
}

bool hasOwner(const char* service) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    const auto r = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                        {qs(service)}, 2000);
    // A failed or empty reply counts as no owner.
    return r && !r->isEmpty() && r->first().toBool();
}

bool activatable(const char* service) {
    const auto r = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                        "ListActivatableNames", {}, 2000);
    // The bus lists every name it can start; the service counts only when it is among them.
    return r && !r->isEmpty() && r->first().toStringList().contains(qs(service));
}

// The bus starts an activatable companion; bounded like every other call.
bool reachable(const char* service, int timeoutMs) {
    if (hasOwner(service)) return true;
    if (!activatable(service)) return false;
    // This uses the caller's timeout rather than the fixed 2000 ms, since starting a program can
    // take longer; only a start that leaves the name owned counts.
    const auto r = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                        "StartServiceByName", {qs(service), 0u}, timeoutMs);
    return r.has_value() && hasOwner(service);
}

class BusTracker final : public CompanionTracker {
public:
    explicit BusTracker(CompanionTimeouts t) : t_(t) {}

    std::optional<std::string> Version() override { return text("Version", t_.controlMs); }
    std::optional<CompanionGeometry> Geometry() override {
        const auto r = tracker("Geometry", {}, t_.controlMs);
        // Exactly seven values are required: whether a window is used, then left, width, top,
        // height, image width and image height, matching the order of the fields array.
        if (!r || r->size() != 7) return std::nullopt;
        CompanionGeometry g;
        g.windowInUse = r->at(0).toBool();
        int* fields[] = {&g.left, &g.width, &g.top, &g.height, &g.imageWidth, &g.imageHeight};
        for (int i = 0; i < 6; ++i) {
            bool ok = false;
            *fields[i] = r->at(i + 1).toInt(&ok);
            // One value that does not convert to int rejects the whole geometry, so no half-filled
            // result is returned.
            if (!ok) return std::nullopt;
        }
        return g;
    }
    // Positions alone uses positionsMs (100 ms by default), so a slow answer is dropped instead of
    // holding up the caller.
    std::optional<std::string> Positions() override { return text("Positions", t_.positionsMs); }
    bool PrepareRecording() override { return plain("PrepareRecording"); }
    std::optional<double> FrameRate() override { return number<double>("FrameRate"); }
    bool SetFrameRate(double fps) override { return tracker("SetFrameRate", {fps}, t_.controlMs).has_value(); }
    bool SetVideoFile(const std::string& p) override {
        return tracker("SetVideoFile", {qs(p)}, t_.controlMs).has_value();
    }
    bool StartRecording() override { return plain("StartRecording"); }
    bool StopRecording() override { return plain("StopRecording"); }
    bool FinishRecording() override { return plain("FinishRecording"); }
    bool SaveVideo() override { return plain("SaveVideo"); }
    bool PrepareDisplay() override { return plain("PrepareDisplay"); }
    std::optional<int> TrackingMode() override { return number<int>("TrackingMode"); }

private:
    std::optional<QList<QVariant>> tracker(const char* member, const QList<QVariant>& args, int ms) {
        return call(kTrackerService, kTrackerPath, kTrackerInterface, member, args, ms);
    }
    // For commands whose only answer is done or not, any reply at all counts as success.
    bool plain(const char* member) { return tracker(member, {}, t_.controlMs).has_value(); }
    std::optional<std::string> text(const char* member, int ms) {
        const auto r = tracker(member, {}, ms);
        if (!r || r->size() != 1) return std::nullopt;
        return r->first().toString().toStdString();
    }
    // One number as the answer; anything else is no answer.
    template <class T>
    std::optional<T> number(const char* member) {
        const auto r = tracker(member, {}, t_.controlMs);
        if (!r || r->size() != 1) return std::nullopt;
        bool ok = false;
        const T v = std::is_same_v<T, int> ? static_cast<T>(r->first().toInt(&ok)) : static_cast<T>(r->first().toDouble(&ok));
        return ok ? std::optional<T>(v) : std::nullopt;
    }
    CompanionTimeouts t_;
};

class BusViewer final : public RawViewer {
public:
    explicit BusViewer(CompanionTimeouts t) : t_(t) {}
    bool OpenLive(const std::string& rawFile) override {
        return call(kViewerService, kViewerPath, kViewerInterface, "OpenLive", {qs(rawFile)}, t_.controlMs)
            .has_value();
    }
    bool EndLive() override {
        return call(kViewerService, kViewerPath, kViewerInterface, "EndLive", {}, t_.controlMs).has_value();
    }

private:
    CompanionTimeouts t_;
};

}  // namespace

BusCompanionConnector::BusCompanionConnector(const SettingsStore* store, std::string programFolder,
                                             CompanionTimeouts t)
    : store_(store), programFolder_(std::move(programFolder)), t_(t) {}

bool BusCompanionConnector::TrackerInstalled() {
    // A text stored under that entry of the tracker's settings key counts as installed without
    // asking the bus; otherwise the service must be owned now or be startable.
    if (store_ && store_->RegistryReadText(kZorvTrackKey, "tbrZoom.Position")) return true;
    return hasOwner(kTrackerService) || activatable(kTrackerService);
}

std::unique_ptr<CompanionTracker> BusCompanionConnector::ConnectTracker() {
    if (!reachable(kTrackerService, t_.controlMs)) return nullptr;
    return std::make_unique<BusTracker>(t_);
}

std::unique_ptr<RawViewer> BusCompanionConnector::ConnectViewer() {
    if (reachable(kViewerService, t_.controlMs)) return std::make_unique<BusViewer>(t_);
    // Not known to the bus: the viewer beside the program offers its name once it runs.
    const QString program = qs(programFolder_ + kRawViewerProgram);
    // A file that is not executable, or a failed launch, gives no viewer at once, without waiting.
    if (!QFileInfo(program).isExecutable() || !QProcess::startDetached(program, {})) return nullptr;
    const QDeadlineTimer deadline(t_.viewerStartMs);
    // Checks every 50 ms until viewerStartMs runs out; with 10000 ms that is at most about 200
    // checks, and fewer when a check itself waits out its 2000 ms bound.
    while (!deadline.hasExpired()) {
        if (hasOwner(kViewerService)) return std::make_unique<BusViewer>(t_);
        QThread::msleep(50);
    }
    return nullptr;
}

bool QProcessLauncher::StartDetached(const std::string& program, const std::vector<std::string>& args) {
    QStringList list;
    for (const auto& a : args) list << qs(a);
    return QProcess::startDetached(qs(program), list);
}

}  // namespace zorv
