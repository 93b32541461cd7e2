#include "app/FMSingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {

const QByteArray kShow = QByteArrayLiteral("show\n");

QString absoluteFolder(const QString& folder) {
    const QString path = QDir(folder).absolutePath();
    QDir().mkpath(path);
    return QDir(path).canonicalPath().isEmpty() ? path : QDir(path).canonicalPath();
}

} // namespace

FMSingleInstance::FMSingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(absoluteFolder(folder)), m_lock(QDir(m_folder).filePath(QStringLiteral("instance.lock"))) {
    // The socket's name comes from the folder: short enough for a socket
    // path wherever the profile lies, and one per profile.
    const QByteArray digest = QCryptographicHash::hash(m_folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    m_socketName = QStringLiteral("quib-%1").arg(QString::fromLatin1(digest));
    // Only a lock whose process is gone is stale, however old.
    m_lock.setStaleLockTime(0);
}

FMSingleInstance::~FMSingleInstance() {
    if (m_server) m_server->close();
}

QString FMSingleInstance::profileFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

bool FMSingleInstance::claim() {
    if (m_server) return true;
    if (!m_lock.tryLock(0)) return false;
    m_server = new QLocalServer(this);
    // Other users on the machine may not ask this client for anything.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a client that ended without closing it.
    QLocalServer::removeServer(m_socketName);
    m_server->listen(m_socketName);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // One word is all a later launch says; anything else is ignored.
                if (peer->bytesAvailable() > 64) {
                    peer->abort();
                    return;
                }
                if (!peer->canReadLine()) return;
                const bool show = peer->readLine() == kShow;
                peer->disconnectFromServer();
                if (show) Q_EMIT showRequested();
            });
        }
    });
    return true;
}

bool FMSingleInstance::askRunningToShow(int waitMs) const {
    QElapsedTimer clock;
    clock.start();
    // The running client may not listen yet when it is starting too.
    do {
        QLocalSocket socket;
        socket.connectToServer(m_socketName);
        if (socket.waitForConnected(500)) {
            socket.write(kShow);
            if (!socket.waitForBytesWritten(1000)) return false;
            socket.waitForDisconnected(1000);
            return true;
        }
        QThread::msleep(100);
    } while (clock.elapsed() < waitMs);
    return false;
}
