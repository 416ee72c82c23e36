/*
 * Decides which start of an executable keeps running. The constructor turns the key into a fixed
 * socket and lock name. claim() then takes a lock file of that name: the winner listens on a local
 * socket of the same name, and a loser connects, sends "raise" and drops its lock attempt. Each
 * connection the server accepts emits activateRequested; the server does not read what the client
 * sends.
 */
#include "platform/ui/single_instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace zorv {

SingleInstance::SingleInstance(QString key, QObject* parent) : QObject(parent) {
    if (key.isEmpty()) key = QCoreApplication::applicationFilePath();
    // The first 16 hex digits of the SHA-1 give a short name with no path characters, and the same
    // key always gives the same name.
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    name_ = "zorvusb-" + QString::fromLatin1(hash);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    lock_ = std::make_unique<QLockFile>(dir + "/" + name_ + ".lock");
    lock_->setStaleLockTime(0);  // a lock is stale only when its process is gone
    if (!lock_->tryLock(100)) {
        QLocalSocket socket;
        socket.connectToServer(name_);
        if (socket.waitForConnected(1000)) {
            socket.write("raise\n");
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
        }
        lock_.reset();
        return false;
    }
    // This runs only once the lock is held, so the socket it removes cannot belong to a running
    // copy.
    QLocalServer::removeServer(name_);  // a socket left by a copy that crashed
    server_ = new QLocalServer(this);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            // Each accepted socket deletes itself when the other side disconnects.
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            emit activateRequested();
        }
    });
    server_->listen(name_);
    return true;
}

}  // namespace zorv
