#include "app/FMSingleInstance.h"

#include "foundation/FMLog.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {

const QByteArray kShow = QByteArrayLiteral("show\n");
const QByteArray kShown = QByteArrayLiteral("shown\n");
// Longest socket path the system takes is 107 bytes.
constexpr int kMaxSocketPath = 100;

QString absoluteFolder(const QString& folder) {
    const QString path = QDir(folder).absolutePath();
    QDir().mkpath(path);
    return QDir(path).canonicalPath().isEmpty() ? path : QDir(path).canonicalPath();
}

} // namespace

FMSingleInstance::FMSingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(absoluteFolder(folder)), m_lock(QDir(m_folder).filePath(QStringLiteral("instance.lock"))) {
    // The socket's name comes from the folder: short enough for a socket
    // path wherever the profile lies, and one per profile. It lies in the
    // user's runtime folder (private to the user), where no other user can
    // take the name first or listen on it; only when that path is too long
    // does it go to the temporary folder.
    const QByteArray digest = QCryptographicHash::hash(m_folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    const QString name = QStringLiteral("quib-%1").arg(QString::fromLatin1(digest));
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString inRuntime = QDir(runtime).filePath(name);
    m_socketName = !runtime.isEmpty() && inRuntime.toLocal8Bit().size() <= kMaxSocketPath ? inRuntime : name;
    // Only a lock whose process is gone is stale, however old.
    m_lock.setStaleLockTime(0);
}

FMSingleInstance::~FMSingleInstance() {
    // Closing removes the socket's file; the lock goes with m_lock.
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
    // A socket left by a client that ended without closing it (killed): the
    // lock says it is gone.
    QLocalServer::removeServer(m_socketName);
    if (!m_server->listen(m_socketName))
        qCWarning(lcApp) << "later launches cannot reach this client:" << m_server->errorString();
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
                // The answer tells the launch a running client heard it.
                if (show) peer->write(kShown);
                peer->disconnectFromServer();
                if (show) Q_EMIT showRequested();
            });
        }
    });
    return true;
}

bool FMSingleInstance::askOnce(int waitMs) const {
    QDeadlineTimer deadline(waitMs);
    QLocalSocket socket;
    socket.connectToServer(m_socketName);
    // A connection alone is no answer: the system accepts it for a client
    // that is ending and will never read it.
    if (!socket.waitForConnected(std::max<qint64>(1, deadline.remainingTime()))) return false;
    socket.write(kShow);
    if (!socket.waitForBytesWritten(std::max<qint64>(1, deadline.remainingTime()))) return false;
    while (!socket.canReadLine() && socket.bytesAvailable() <= 64) {
        if (deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState) break;
        socket.waitForReadyRead(std::max<qint64>(1, deadline.remainingTime()));
    }
    return socket.canReadLine() && socket.readLine() == kShown;
}

bool FMSingleInstance::askRunningToShow(int waitMs) const {
    QDeadlineTimer deadline(waitMs);
    // The running client may not listen yet when it is starting too.
    do {
        if (askOnce(std::min<qint64>(1500, std::max<qint64>(1, deadline.remainingTime())))) return true;
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return false;
}

FMSingleInstance::Launch FMSingleInstance::claimOrShowRunning(int waitMs) {
    QDeadlineTimer deadline(waitMs);
    do {
        if (claim()) return Launch::Claimed;
        if (askOnce(std::min<qint64>(1500, std::max<qint64>(1, deadline.remainingTime())))) return Launch::ShownRunning;
        qCInfo(lcApp) << "the client holding this profile does not answer: waiting for it";
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return claim() ? Launch::Claimed : Launch::NoAnswer;
}
