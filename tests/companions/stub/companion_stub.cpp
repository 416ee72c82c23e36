// A stand-in for both companion programs on the session bus, for tests: it serves the
// tracker and the viewer names, answers every member with fixed values and appends each
// call to a log file, one line per call ("member arg..."), flushed at once.
//
//   companion_stub --log FILE [--hang MEMBER]... [--only tracker|viewer]
//
// A member named with --hang is logged but never answered, so callers meet their timeout.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

class Stub final : public QDBusVirtualObject {
public:
    Stub(QString logPath, QStringList hang) : log_(std::move(logPath)), hang_(std::move(hang)) {
        log_.open(QIODevice::Append | QIODevice::Text);
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
        if (m.type() != QDBusMessage::MethodCallMessage) return false;
        QString line = m.member();
        for (const QVariant& a : m.arguments()) line += QLatin1Char(' ') + a.toString();
        log_.write((line + QLatin1Char('\n')).toUtf8());
        log_.flush();
        if (hang_.contains(m.member())) return true;
        QList<QVariant> out;
        const QString& n = m.member();
        if (n == QLatin1String("Version")) out << QStringLiteral("3.0");
        else if (n == QLatin1String("Geometry")) out << true << 100 << 700 << 20 << 300 << 640 << 480;
        else if (n == QLatin1String("Positions")) out << QStringLiteral("11;12;13;14;15;16;17;18");
        else if (n == QLatin1String("FrameRate")) out << 25.0;
        else if (n == QLatin1String("TrackingMode")) out << 2;
        c.send(m.createReply(out));
        return true;
    }

private:
    QFile log_;
    QStringList hang_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString logPath, only;
    QStringList hang;
    const QStringList a = app.arguments();
    for (qsizetype i = 1; i + 1 < a.size(); i += 2) {
        if (a[i] == QLatin1String("--log")) logPath = a[i + 1];
        else if (a[i] == QLatin1String("--hang")) hang << a[i + 1];
        else if (a[i] == QLatin1String("--only")) only = a[i + 1];
    }
    if (logPath.isEmpty()) {
        std::fprintf(stderr, "companion_stub: --log FILE is required\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "companion_stub: no session bus\n");
        return 1;
    }
    Stub stub(logPath, hang);
    const struct {
        const char* kind;
        const char* service;
        const char* path;
    } names[] = {{"tracker", "org.quarn.ZorvTrack", "/ZorvTrackController"},
                 {"viewer", "org.quarn.Plivet", "/PlivetController"}};
    for (const auto& n : names) {
        if (!only.isEmpty() && only != QLatin1String(n.kind)) continue;
        if (!bus.registerVirtualObject(QString::fromLatin1(n.path), &stub) ||
            !bus.registerService(QString::fromLatin1(n.service))) {
            std::fprintf(stderr, "companion_stub: cannot offer %s\n", n.service);
            return 1;
        }
    }
    return app.exec();
}
