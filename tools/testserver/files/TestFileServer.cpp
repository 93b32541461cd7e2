/*
 * Serves byte arrays over HTTP and misbehaves on request, so that a client's downloads can be
 * tested against failures, stalls and broken connections. A new socket's bytes are gathered until
 * the request head is complete; handle then picks the reply from the path's script, and pump feeds
 * the body to the socket, called again as bytes leave, until finish closes it. m_mutex guards the
 * scripts, the request log and the byte counts, which other threads may use; the pending heads and
 * running streams have no lock and belong to the server's thread.
 */
#include "files/TestFileServer.h"

#include "foundation/FMString.h"
#include "storage/FMAvatarAddress.h"
#include "storage/FMMessageTexts.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSaveFile>
#include <QMetaObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <functional>
#include <utility>

namespace quibtest {

namespace {
constexpr qint64 kWriteChunk = 256 * 1024;
// Limits what a slow client makes the socket hold: pump adds a piece only below this mark, so
// about 1.25 MiB of body can wait at most.
constexpr qint64 kHighWater = 1024 * 1024;

QByteArray reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}
} // namespace

// A body being sent: the whole of it, or up to a stall or a drop.
struct TestFileServer::Connection {
    QTcpSocket* socket = nullptr;
    QString path;
    QByteArray body;
    // Counts within this reply's body, not within the object, as do the marks below: with a range
    // from 1000 and a stall after 500, sending stops at byte 1500 of the object.
    qint64 offset = 0;
    qint64 end = 0;          // send up to here
    qint64 stallAt = -1;     // stop here and wait
    qint64 dropAt = -1;      // close here
    bool chunked = false;
    bool stalled = false;
};

TestFileServer::TestFileServer(QObject* parent) : QObject(parent) {}

TestFileServer::~TestFileServer() {
    if (m_server) m_server->close();
}

// Must run on the thread this object lives on, since the listening socket becomes its child. The
// port is read back because port 0 lets the system choose; before that, baseUrl names port 0.
bool TestFileServer::start(quint16 port) {
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &TestFileServer::onNewConnection);
    if (!HeldPort::listen(*m_server, m_portHold, port)) return false;
    m_port = m_server->serverPort();
    return true;
}

QString TestFileServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }
QString TestFileServer::fileUrl(const QString& path) const { return baseUrl() + path; }

QByteArray TestFileServer::md5Etag(const QByteArray& bytes) {
    // The quotes are part of an ETag's value in HTTP.
    return '"' + QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex() + '"';
}

void TestFileServer::setFile(const QString& path, const QByteArray& bytes, const QByteArray& contentType) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A fresh script replaces the old one, so stalls, failures and statuses set earlier for the
    // path are gone: call setFile first, script afterwards. The path's count of sent bytes goes
    // on.
    FileScript s;
    s.bytes = bytes;
    s.contentType = contentType;
    m_files.insert(path, s);
}

void TestFileServer::script(const QString& path, const std::function<void(FileScript&)>& change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An unknown path gets an empty entry here, so scripting a status needs no file. The change
    // runs with the mutex held and must not call a method of this server that locks it, such as
    // setFile, or it waits forever.
    change(m_files[path]);
}

void TestFileServer::removeFile(const QString& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files.remove(path);
}

// The folder the client works out: the id's leading integer, 32-bit, rem 10000.
static qint32 avatarFolder(const QString& userId) {
    const qint64 wide = FMMessageTexts::leadingInteger(userId);
    // Clamped, not cut to 32 bits: 3000000000 becomes 2147483647 and lands in folder 3647. A
    // negative number keeps its sign, so -12345 gives -2345.
    const qint32 value = qint32(std::clamp<qint64>(wide, std::numeric_limits<qint32>::min(),
                                                   std::numeric_limits<qint32>::max()));
    return value % 10000;
}

QString TestFileServer::avatarPath(const QString& userId, bool large) {
    return QStringLiteral("avatar/%1/%2/%3.jpg")
        .arg(large ? QStringLiteral("o") : QStringLiteral("t"))
        .arg(avatarFolder(userId))
        .arg(FMAvatarAddress::pathSegment(userId));
}

QString TestFileServer::groupAvatarPath(const QString& roomId) {
    const qint32 h = qint32(FMString::fm_hashCodeValue(roomId));
    return QStringLiteral("avatar_group/t/%1/%2/%3.jpg")
        .arg(std::abs(h % 10000))
        .arg(std::abs(h % 20000))
        .arg(FMAvatarAddress::pathSegment(roomId));
}

void TestFileServer::setGroupAvatar(const QString& roomId, const QByteArray& jpeg) {
    setFile(groupAvatarPath(roomId), jpeg, "image/jpeg");
}

void TestFileServer::setAvatar(const QString& userId, const QByteArray& jpeg) {
    setFile(avatarPath(userId, true), jpeg, "image/jpeg");
    setFile(avatarPath(userId, false), jpeg, "image/jpeg");
}

int TestFileServer::serveFolder(const QString& folder) {
    int n = 0;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        // Request paths are looked up still encoded, so the name is encoded too: "a b.txt" is
        // served as "a%20b.txt".
        setFile(QString::fromLatin1(QUrl::toPercentEncoding(name)), f.readAll());
        ++n;
    }
    return n;
}

QList<FileRequest> TestFileServer::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

QList<FileRequest> TestFileServer::requestsFor(const QString& path) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<FileRequest> out;
    for (const auto& r : m_requests)
        if (r.path == path) out << r;
    return out;
}

void TestFileServer::clearRequests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

// Counts body bytes handed to the socket, which the client may not have received yet. Error texts
// count, chunk framing does not, and clearRequests leaves the sum alone.
qint64 TestFileServer::bytesSent(const QString& path) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent.value(path);
}

void TestFileServer::releaseStalls(const QString& path) {
    QMetaObject::invokeMethod(this, [this, path] {
        // A copy of the list, since pump removes finished streams from m_streams during the loop.
        // Only replies already stalled are let go; one still on its way to its mark will stop
        // there.
        const auto streams = m_streams.values();
        for (const auto& c : streams) {
            if (!c->stalled || (!path.isEmpty() && c->path != path)) continue;
            c->stalled = false;
            c->stallAt = -1;
            pump(c);
        }
    });
}

int TestFileServer::stalledReplies(const QString& path) const {
    int n = 0;
    for (const auto& c : m_streams)
        if (c->stalled && c->path == path) ++n;
    return n;
}

void TestFileServer::onNewConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        // Both maps are keyed by the socket's address, so its entries must go before the socket
        // does. deleteLater, because the socket is still emitting this signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            m_streams.remove(socket);
            socket->deleteLater();
        });
    }
}

void TestFileServer::onReadable(QTcpSocket* socket) {
    if (m_streams.contains(socket)) {
        socket->readAll(); // one request per connection
        return;
    }
    // A request head may arrive in several pieces; it is kept here until its blank line comes, or
    // dropped with the connection beyond 64 KiB.
    QByteArray& buffer = m_pending[socket];
    buffer += socket->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer.size() > 64 * 1024) socket->abort();
        return;
    }
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    // Ends the life of the buffer reference, so the lines have to be copied out before.
    m_pending.remove(socket);
    FileRequest r;
    // value() gives empty strings for a malformed first line, which then goes on as an ordinary
    // request for an empty path.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    r.method = QString::fromLatin1(first.value(0));
    QString target = QString::fromLatin1(first.value(1));
    const int q = target.indexOf(QLatin1Char('?'));
    if (q >= 0) target.truncate(q);
    r.path = target.startsWith(QLatin1Char('/')) ? target.mid(1) : target;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0) continue;
        r.headers.insert(QString::fromLatin1(line.left(colon)).trimmed().toLower(),
                         QString::fromLatin1(line.mid(colon + 1)).trimmed());
    }
    {
        // Logged before the answer, so a client that has its reply finds its request in
        // requests(). The lock is let go before handle, which takes it again.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.append(r);
    }
    handle(socket, r);
}

void TestFileServer::handle(QTcpSocket* socket, const FileRequest& r) {
    FileScript s;
    bool known = false;
    int failStatus = 0;
    qint64 stallAfter = -1;
    qint64 dropAfter = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_files.find(r.path);
        if (it != m_files.end()) {
            known = true;
            // A HEAD uses up no failure, stall or drop. A failing GET takes the marks as well:
            // with failTimes 1 and stallAfter 10, the 15 bytes of "try again later" stall after 10
            // and the next GET runs through.
            if (r.method == QLatin1String("GET")) {
                if (it->failTimes > 0) {
                    --it->failTimes;
                    failStatus = it->failStatus;
                }
                stallAfter = std::exchange(it->stallAfter, -1);
                dropAfter = std::exchange(it->dropAfter, -1);
            }
            s = *it;
        }
    }
    const bool head = r.method == QLatin1String("HEAD");
    auto c = std::make_shared<Connection>();
    c->socket = socket;
    c->path = r.path;
    QByteArray headers;
    int status = 200;
    QByteArray type = s.contentType;
    if (!known) {
        status = 404;
        type = "text/plain";
        c->body = "Not Found";
    } else if (failStatus != 0) {
        status = failStatus;
        type = "text/plain";
        c->body = "try again later";
    } else if (s.status != 0 && !head) {
        status = s.status;
        type = "text/plain";
        c->body = s.body;
    } else {
        c->body = s.bytes;
        static const QRegularExpression range(QStringLiteral("^bytes=(\\d+)-$"));
        const auto m = range.match(r.header(QStringLiteral("range")));
        const qint64 size = s.bytes.size();
        if (m.hasMatch() && s.honourRange && !head) {
            const qint64 from = m.captured(1).toLongLong();
            if (from >= size && size > 0) {
                status = 416;
                type = "text/plain";
                c->body = "Range Not Satisfiable";
                headers += "Content-Range: bytes */" + QByteArray::number(size) + "\r\n";
            } else if (from > 0) {
                status = 206;
                c->body = s.bytes.mid(from);
                headers += "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(size - 1) +
                           '/' + QByteArray::number(size) + "\r\n";
            }
        }
        // Worked out only when sent: hashing a large object delays every answer.
        if (s.sendEtag) headers += "ETag: " + (s.etag.isEmpty() ? md5Etag(s.bytes) : s.etag) + "\r\n";
        c->chunked = s.chunked;
    }
    QByteArray head_ = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    head_ += "Content-Type: " + type + "\r\n";
    head_ += headers;
    // A HEAD sends no body to be chunked, so it states the length even for a chunked path.
    if (c->chunked && !head)
        head_ += "Transfer-Encoding: chunked\r\n";
    else
        head_ += "Content-Length: " + QByteArray::number(c->body.size()) + "\r\n";
    head_ += "Connection: close\r\n\r\n";
    socket->write(head_);
    if (head) {
        finish(socket);
        return;
    }
    c->end = c->body.size();
    c->stallAt = stallAfter;
    c->dropAt = dropAfter;
    m_streams.insert(socket, c);
    // Looks the stream up instead of holding it: once the reply is over nothing is found, late
    // signals do nothing and the body's memory is not kept by the connection.
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
        if (auto c2 = m_streams.value(socket)) pump(c2);
    });
    pump(c);
}

// The caller must hold its own pointer, not pass the one inside m_streams: the removals below
// would destroy that one while it is in use.
void TestFileServer::pump(const std::shared_ptr<Connection>& c) {
    QTcpSocket* socket = c->socket;
    while (socket->bytesToWrite() < kHighWater) {
        // Tested first, so a mark at or past the body's end has no effect: 100 bytes with
        // stallAfter 100 are sent whole. An empty body ends here at once.
        if (c->offset >= c->end) {
            if (c->chunked) socket->write("0\r\n\r\n");
            m_streams.remove(socket);
            finish(socket);
            return;
        }
        if (c->dropAt >= 0 && c->offset >= c->dropAt) {
            m_streams.remove(socket);
            // abort throws away what is still queued, so flush first passes on what the system
            // will take. The client then sees the body break off.
            socket->flush();
            socket->abort();
            return;
        }
        if (c->stallAt >= 0 && c->offset >= c->stallAt) {
            c->stalled = true;
            return;
        }
        qint64 n = std::min(kWriteChunk, c->end - c->offset);
        // Cuts the piece so that sending stops exactly at the mark: a stall after 300000 sends
        // 262144 bytes, then 37856.
        if (c->stallAt >= 0) n = std::min(n, c->stallAt - c->offset);
        if (c->dropAt >= 0) n = std::min(n, c->dropAt - c->offset);
        const QByteArray piece = QByteArray::fromRawData(c->body.constData() + c->offset, n);
        if (c->chunked) {
            // Chunk sizes are hexadecimal: a full piece is announced as 40000.
            socket->write(QByteArray::number(n, 16) + "\r\n");
            socket->write(piece.data(), n);
            socket->write("\r\n");
        } else {
            socket->write(piece.data(), n);
        }
        c->offset += n;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent[c->path] += n;
    }
}

// Unlike abort, this closes only after the queued bytes are written, so the end of the body is not
// lost.
void TestFileServer::finish(QTcpSocket* socket) { socket->disconnectFromHost(); }

TestFileServerThread::TestFileServerThread() {
    m_thread = new QThread();
    m_thread->start();
    // Made without a parent, since an object with one cannot be moved to another thread.
    m_server = new TestFileServer();
    m_server->moveToThread(m_thread);
    // Blocks until start has run on the new thread, so the port is known when the constructor
    // returns.
    QMetaObject::invokeMethod(m_server, [this] { m_server->start(0); }, Qt::BlockingQueuedConnection);
}

TestFileServerThread::~TestFileServerThread() {
    // The server and its sockets must be destroyed on their own thread, and while its event loop
    // still runs, so this comes before quit. Called from that thread itself, the blocking call
    // would never return.
    QMetaObject::invokeMethod(m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

// --- kept state ---------------------------------------------------------------

QJsonObject TestFileServer::state(const QString& folder) const {
    // A snapshot, so hashing and disk writes happen without the lock and serving goes on. Only
    // bytes and content type are kept, not the rest of a script.
    QHash<QString, QPair<QByteArray, QByteArray>> files;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) files.insert(it.key(), {it->bytes, it->contentType});
    }
    QJsonObject out;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(it->first, QCryptographicHash::Md5).toHex());
        const QString blob = QDir(folder).filePath(md5);
        // The name is the hash of the content, so an existing file needs no rewrite and equal
        // objects, such as both sizes of an avatar, share one.
        if (!QFile::exists(blob)) {
            QDir().mkpath(folder);
            // Appears under its final name only on commit; a half-written file would otherwise
            // pass the exists test next time. A path whose bytes cannot be stored is left out of
            // the result.
            QSaveFile f(blob);
            if (!f.open(QIODevice::WriteOnly)) continue;
            f.write(it->first);
            if (!f.commit()) continue;
        }
        out.insert(it.key(), QJsonObject{{"md5", md5}, {"contentType", QString::fromLatin1(it->second)}});
    }
    return out;
}

void TestFileServer::restoreState(const QJsonObject& state, const QString& folder) {
    static const QRegularExpression kMd5(QStringLiteral("^[0-9a-f]{32}$"));
    for (auto it = state.begin(); it != state.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        const QString md5 = o.value("md5").toString();
        // Lets only a plain hash become a file name, so a value like "../x" cannot lead out of the
        // folder. Entries without a readable file are skipped, and paths the state does not name
        // stay as they are.
        if (!kMd5.match(md5).hasMatch()) continue;
        QFile f(QDir(folder).filePath(md5));
        if (!f.open(QIODevice::ReadOnly)) continue;
        setFile(it.key(), f.readAll(), o.value("contentType").toString().toLatin1());
    }
}

} // namespace quibtest
