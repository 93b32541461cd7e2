/*
 * An HTTP object store for tests: it reads requests from loopback sockets, checks their HMAC-SHA1
 * signature against credentials it issued, and keeps objects and multipart parts as files. The
 * listening server hands each descriptor to accept(), which picks a worker thread; there
 * onReadable() parses the headers and collects the body, and finishRequest() runs handle() and
 * sends the reply. Tests call the public methods from their own threads to inject failures, hold
 * parts back or inspect what arrived. That state is shared under m_mutex, which is not recursive,
 * so a method that locks it must not be called with it held. The thread count has to be set before
 * start().
 */
#include "oss/TestObjectStore.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QHostAddress>
#include <QImage>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdlib>

#if defined(Q_OS_LINUX)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace quibtest {

namespace {

// An injected status outside this list goes out with the phrase "Status"; the number is what tells
// the client the outcome.
QByteArray reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Gives two hex digits per byte, so randomHex(8) is 16 characters long.
QString randomHex(int bytes) {
    QByteArray b(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i) b[i] = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(b.toHex());
}

// Also turns double quotes into &quot;, so a quoted ETag comes back intact once an XML reader has
// decoded it.
QByteArray xmlEscape(const QString& s) { return s.toHtmlEscaped().toUtf8(); }

// Acknowledges what arrived at once. Over loopback a segment may be 64 KiB,
// so a client's 16 KiB writes all count as small ones: with delayed
// acknowledgements, the tail of a request body then sits behind the sender's
// small-segment rule for 40 ms, about once in every few requests. A store
// across a real link sees full-size segments and acknowledges every second
// one, so answering promptly here is what the client would meet there.
// Linux resets the flag after a while, hence once per read.
void acknowledgeAtOnce(QTcpSocket* socket) {
#if defined(Q_OS_LINUX) && defined(TCP_QUICKACK)
    const int one = 1;
    ::setsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
#else
    Q_UNUSED(socket);
#endif
}

// Sub-resources that belong to the signed resource.
// A part's ETag as such stores give it: the MD5 in upper-case hex, quoted.
QByteArray partEtag(const QString& md5Hex) { return '"' + md5Hex.toUpper().toLatin1() + '"'; }

// Query names that enter the string to sign. Others, such as max-parts or part-number-marker, are
// left out of it, so a client must not sign them either.
const QSet<QString>& signedSubresources() {
    static const QSet<QString> names{"uploads", "uploadId", "partNumber", "x-oss-process"};
    return names;
}

} // namespace

// One connection: the request being read and, for bodies, where they go.
struct TestObjectStore::Conn {
    // Null once the peer has disconnected. A held request can outlive its socket, so code that
    // answers later must check this first.
    QTcpSocket* socket = nullptr;
    // Bytes received but not yet consumed; may already contain the start of the next request.
    QByteArray buffer;
    bool inBody = false;
    StoreRequest req;
    // The path as sent, still percent-encoded and without its query.
    QString rawPath;
    // Body bytes still to come; the request is complete when this reaches 0.
    qint64 remaining = 0;
    QByteArray body;          // small bodies
    std::unique_ptr<QFile> file; // PUT bodies
    // Running digest of the body, fed chunk by chunk so that a large upload need not be read again
    // for its ETag or its Content-MD5 check.
    std::unique_ptr<QCryptographicHash> md5;
    bool keepAlive = true;
    QObject* home = nullptr;             // lives on the thread serving this connection
    std::atomic<int>* load = nullptr;    // its worker's count of connections
};

// Takes connections itself, so each can be opened on the thread that serves it.
class TestObjectStore::Server : public QTcpServer {
public:
    explicit Server(TestObjectStore* store) : QTcpServer(store), m_store(store) {}

protected:
    void incomingConnection(qintptr descriptor) override { m_store->accept(descriptor); }

private:
    TestObjectStore* m_store;
};

TestObjectStore::TestObjectStore(QObject* parent) : QObject(parent) {}

// Stops taking connections first, then drops the held requests, then ends the workers one by one,
// so no handler is still using the store when its members go.
TestObjectStore::~TestObjectStore() {
    if (m_server) m_server->close();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.clear();
    }
    // Each worker's connections end on its own thread.
    for (const auto& w : m_workers) {
        // The sockets are children of home and have to be destroyed on the thread they live on.
        // The blocking call waits for that, and the Worker record is still there if a disconnect
        // lowers its connection count meanwhile.
        QMetaObject::invokeMethod(w->home, [home = w->home] { delete home; }, Qt::BlockingQueuedConnection);
        w->thread->quit();
        w->thread->wait();
        delete w->thread;
    }
}

// Read by start(), which creates the workers. With 0 or a negative number, connections are served
// on the store's own thread.
void TestObjectStore::setConnectionThreads(int threads) { m_threads = std::max(0, threads); }

// Returns false when the port cannot be listened on or the data folder is not usable. Connections
// are taken by this thread's event loop, so none is served before start() returns, although the
// server already listens while the folder is being made.
bool TestObjectStore::start(quint16 port) {
    for (int i = 0; i < m_threads; ++i) {
        auto w = std::make_unique<Worker>();
        w->thread = new QThread();
        w->thread->setObjectName(QStringLiteral("store connection %1").arg(i + 1));
        // Stands for the worker thread: calls posted to it run there, and the sockets are its
        // children. It has no parent, since an object with a parent cannot be moved to another
        // thread.
        w->home = new QObject();
        w->home->moveToThread(w->thread);
        w->thread->start();
        m_workers.push_back(std::move(w));
    }
    m_server = new Server(this);
    if (!HeldPort::listen(*m_server, m_portHold, port)) return false;
    // Read back from the server because port 0 lets the system choose.
    m_port = m_server->serverPort();
    return m_storage.isEmpty() ? m_dir.isValid() : QDir().mkpath(m_storage);
}

QString TestObjectStore::endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

// The credential lasts validMs from now. The ISO text given to the client has whole seconds, while
// the stored limit keeps its milliseconds, so the store may accept the credential up to a second
// longer than the text says.
StoreCredential TestObjectStore::issueCredential(qint64 validMs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    StoreCredential c;
    c.accessKeyId = QStringLiteral("STS.") + randomHex(8);
    c.accessKeySecret = randomHex(16);
    c.securityToken = randomHex(24);
    const qint64 expires = nowMs() + validMs;
    c.expiration = QDateTime::fromMSecsSinceEpoch(expires).toUTC().toString(Qt::ISODate);
    m_creds.insert(c.accessKeyId, {c.accessKeySecret, c.securityToken, expires});
    return c;
}

void TestObjectStore::expireCredentials() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // One millisecond in the past, because checkAuth() refuses when the limit is below the current
    // time; a limit equal to it would still pass.
    for (auto& c : m_creds) c.expiresMs = nowMs() - 1;
}

bool TestObjectStore::hasObject(const QString& bucket, const QString& key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_objects.contains(bucket + '/' + key);
}

// An object is either one file or, when completed from parts, a list of files read in order. A
// file that cannot be opened adds nothing, so the default Object that stands for an unknown key
// reads as empty bytes.
QByteArray TestObjectStore::readObject(const Object& o) {
    QByteArray out;
    for (const QString& path : o.parts.isEmpty() ? QStringList{o.path} : o.parts) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) out += f.readAll();
    }
    return out;
}

// The caller must hold m_mutex. Objects completed from parts are stored without a digest; the
// first request for it reads the parts in 1 MiB pieces and keeps the result in the entry. Empty
// for an unknown object or when a part cannot be opened, and in the latter case nothing is kept,
// so a later call tries again.
QString TestObjectStore::md5Of(const QString& id) const {
    auto it = m_objects.find(id);
    if (it == m_objects.end()) return {};
    if (it->md5.isEmpty()) {
        QCryptographicHash whole(QCryptographicHash::Md5);
        for (const QString& path : it->parts) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) return {};
            while (!f.atEnd()) whole.addData(f.read(1 << 20));
        }
        it->md5 = QString::fromLatin1(whole.result().toHex());
    }
    return it->md5;
}

QByteArray TestObjectStore::object(const QString& bucket, const QString& key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return readObject(m_objects.value(bucket + '/' + key));
}

QString TestObjectStore::objectMd5(const QString& bucket, const QString& key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return md5Of(bucket + '/' + key);
}

// Bypasses HTTP and signatures. It locks m_mutex itself, so imagePersist() calls it after giving
// the lock up. If the file cannot be created, the object is not stored and an earlier one under
// the same key stays.
void TestObjectStore::putObjectDirect(const QString& bucket, const QString& key, const QByteArray& bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString path = dataPath(QStringLiteral("o-%1").arg(++m_seq));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(bytes);
    m_objects.insert(bucket + '/' + key,
                     {path, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()), bytes.size()});
}

QStringList TestObjectStore::uploadIds() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uploads.keys();
}

// An unknown upload gives an empty list, the same as one without parts.
QList<int> TestObjectStore::storedParts(const QString& uploadId) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uploads.value(uploadId).parts.keys();
}

// Makes the store behave as if the uploads had lapsed: a later part, listing or completion for one
// of them gets 404 NoSuchUpload, and the client has to initiate again.
void TestObjectStore::forgetUploads() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_uploads.clear();
}

// handle() uses up one count per initiation it refuses. A request that fails authentication does
// not reach the counter.
void TestObjectStore::failInitiations(int count, int status) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failInitiations = count;
    m_failInitiationStatus = status;
}

// These initiations answer 200 but carry no UploadId. Refusals set by failInitiations() are used
// up first.
void TestObjectStore::failInitiationsWithoutId(int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failInitiationsWithoutId = count;
}

// Counts down on parts whose upload exists and whose number is valid; others are refused for their
// own reason without using up a count.
void TestObjectStore::failParts(int count, int status) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failParts = count;
    m_failPartStatus = status;
}

// Shifts the clock that request dates are compared with; credential expiry is not affected. An
// offset of 1,200,000 ms (20 minutes) gets a client with the right time refused, as it exceeds the
// 900,000 ms allowed.
void TestObjectStore::setClockOffset(qint64 ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clockOffsetMs = ms;
}

void TestObjectStore::setListPageSize(int parts) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // At least 1: a page of 0 parts would be reported as truncated without ever moving the marker,
    // and handle() uses this value as the upper bound of a clamp that starts at 1.
    m_listPageSize = std::max(1, parts);
}

// Compares part numbers, not how many parts are stored: with 2, parts 3 and up wait and parts 1
// and 2 are answered. A negative value turns holding off.
void TestObjectStore::holdPartsAfter(int stored) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holdAfter = stored;
}

// Called from another thread this only posts the work, so the parts may still be held when it
// returns.
void TestObjectStore::releaseHeldParts() {
    QMetaObject::invokeMethod(this, [this] {
        QList<std::shared_ptr<Conn>> held;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Has to be reset before the parts are answered, or finishRequest() would put them
            // straight back into m_held. The list is swapped out so that the lock is free by then,
            // as finishRequest() takes it too.
            m_holdAfter = -1;
            held.swap(m_held);
        }
        // Each is answered on the thread serving its connection.
        for (const auto& c : held)
            QMetaObject::invokeMethod(c->home, [this, c] {
                // The client may have gone while its part was held; such a part is then neither
                // stored nor recorded.
                if (c->socket) finishRequest(c);
            });
    });
}

int TestObjectStore::heldParts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_held.size());
}

// A copy, in the order the requests were handled. A held part appears in it after its release.
QList<StoreRequest> TestObjectStore::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void TestObjectStore::clearRequests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

// Counts part uploads answered with 200, a repeated part number each time. clearRequests() does
// not reset it.
int TestObjectStore::partRequests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_partOk;
}

// Connections ---------------------------------------------------------------------------

void TestObjectStore::accept(qintptr descriptor) {
    if (m_workers.empty()) {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) return delete socket;
        return serve(socket, this, nullptr);
    }
    // The worker with the fewest connections, so connections side by side
    // get threads of their own.
    Worker* w = m_workers.front().get();
    for (const auto& candidate : m_workers)
        if (candidate->connections < w->connections) w = candidate.get();
    // Counted here rather than on the worker, so that several connections arriving together
    // already see each other's choice. With counts 2, 0 and 1 the second worker is chosen; on a
    // tie the earlier one wins.
    ++w->connections;
    // The socket is created inside the posted call because it must belong to the worker's thread,
    // like its parent.
    QMetaObject::invokeMethod(w->home, [this, w, descriptor] {
        auto* socket = new QTcpSocket(w->home);
        if (!socket->setSocketDescriptor(descriptor)) {
            --w->connections;
            return delete socket;
        }
        serve(socket, w->home, &w->connections);
    });
}

// Runs on the thread that serves the socket from now on.
void TestObjectStore::serve(QTcpSocket* socket, QObject* home, std::atomic<int>* load) {
    // Replies go out at once: a delayed small write would stall every part.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Shared by the two handlers below and, while a part is held, by m_held, so the request data
    // stays valid after the socket is gone.
    auto c = std::make_shared<Conn>();
    c->socket = socket;
    c->home = home;
    c->load = load;
    connect(socket, &QTcpSocket::readyRead, socket, [this, c] { onReadable(c); });
    connect(socket, &QTcpSocket::disconnected, socket, [c, socket] {
        // Cleared first, so that a held request released later finds no socket to write to. The
        // socket itself goes through deleteLater() because it is still emitting this signal.
        c->socket = nullptr;
        if (c->load) --*c->load;
        socket->deleteLater();
    });
}

// Called whenever bytes arrive, at any point of a request. Each round of the loop parses the
// headers once they are complete, takes what there is of the body, and finishes the request when
// nothing remains; it returns to wait for more bytes, and inBody and remaining say where to go on.
void TestObjectStore::onReadable(const std::shared_ptr<Conn>& c) {
    QTcpSocket* socket = c->socket;
    if (!socket) return;
    c->buffer += socket->readAll();
    acknowledgeAtOnce(socket);
    for (;;) {
        if (!c->inBody) {
            const int end = c->buffer.indexOf("\r\n\r\n");
            if (end < 0) return;
            const QByteArray head = c->buffer.left(end);
            c->buffer.remove(0, end + 4);
            // Split at the line feed alone; trimming the pieces removes the carriage return left
            // at their ends.
            const QList<QByteArray> lines = head.split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            c->req = StoreRequest{};
            c->req.method = QString::fromLatin1(first.value(0));
            const QByteArray target = first.value(1);
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines[i].indexOf(':');
                if (colon <= 0) continue;
                // Names are put in lower case so that lookups and the x-oss- headers in the signed
                // text do not depend on how the client wrote them.
                c->req.headers.insert(QString::fromLatin1(lines[i].left(colon).trimmed()).toLower(),
                                      QString::fromUtf8(lines[i].mid(colon + 1).trimmed()));
            }
            const int q = target.indexOf('?');
            c->rawPath = QString::fromLatin1(q < 0 ? target : target.left(q));
            if (q >= 0) {
                for (const QByteArray& pair : target.mid(q + 1).split('&')) {
                    if (pair.isEmpty()) continue;
                    const int eq = pair.indexOf('=');
                    const QString name = QUrl::fromPercentEncoding(eq < 0 ? pair : pair.left(eq));
                    // A name without "=" is kept with a null value, which checkAuth() signs as the
                    // bare name, as in "?uploads".
                    c->req.query.insert(name, eq < 0 ? QString() : QUrl::fromPercentEncoding(pair.mid(eq + 1)));
                }
            }
            const QString path = QUrl::fromPercentEncoding(c->rawPath.toLatin1());
            // The first segment is the bucket and the rest is the key, slashes included:
            // "/photos/a/b.png" has its second slash at 7 and gives "photos" and "a/b.png".
            // Without a second slash the key is empty and handle() refuses the request.
            const int slash = path.indexOf('/', 1);
            c->req.bucket = slash < 0 ? path.mid(1) : path.mid(1, slash - 1);
            c->req.key = slash < 0 ? QString() : path.mid(slash + 1);
            c->keepAlive = c->req.header("connection").compare("close", Qt::CaseInsensitive) != 0;
            // A value that is no number counts as 0, so the request then ends with its headers.
            // The body is measured by this header alone; chunked transfer is not decoded.
            c->remaining = c->req.header("content-length").toLongLong();
            c->req.bodySize = c->remaining;
            c->inBody = true;
            startBody(c);
        }
        if (c->remaining > 0) {
            // Takes no more than this request's share: with 100 bytes remaining and 130 in the
            // buffer, 100 are used and 30 stay as the start of the next request.
            const qint64 take = std::min<qint64>(c->remaining, c->buffer.size());
            if (take > 0) {
                const QByteArray chunk = c->buffer.left(take);
                c->buffer.remove(0, take);
                c->remaining -= take;
                if (c->md5) c->md5->addData(chunk);
                if (c->file) c->file->write(chunk);
                else c->body += chunk;
            }
            if (c->remaining > 0) return;
        }
        c->inBody = false;
        finishRequest(c);
        // Sending a reply with "Connection: close" can end the connection at once, so the socket
        // is checked before going on to a request already in the buffer.
        if (!c->socket || c->buffer.isEmpty()) return;
    }
}

// Clears what the previous request on this connection left behind. A PUT body goes to a file of
// its own, named from m_seq under the lock so that two connections never share one; other bodies
// stay in memory.
void TestObjectStore::startBody(const std::shared_ptr<Conn>& c) {
    c->body.clear();
    c->file.reset();
    c->md5 = std::make_unique<QCryptographicHash>(QCryptographicHash::Md5);
    if (c->req.method == "PUT") {
        std::lock_guard<std::mutex> lock(m_mutex);
        c->file = std::make_unique<QFile>(dataPath(QStringLiteral("in-%1").arg(++m_seq)));
        c->file->open(QIODevice::WriteOnly);
    }
}

// Runs when the body is complete, and a second time for a part that was held and then released.
void TestObjectStore::finishRequest(const std::shared_ptr<Conn>& c) {
    if (c->file) c->file->flush();
    // A part held back is answered when the test releases it.
    if (c->req.isPart()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto up = m_uploads.constFind(c->req.query.value("uploadId"));
        // A part for an unknown upload is not held, so its 404 goes out at once.
        if (m_holdAfter >= 0 && up != m_uploads.constEnd() && c->req.query.value("partNumber").toInt() > m_holdAfter &&
            !m_held.contains(c)) {
            m_held.append(c);
            return;
        }
    }
    Reply reply = handle(c);
    // storeFile() renames by path, so c->file still carries its old "in-" name. After a successful
    // PUT nothing is left under that name; after a refused one this removes the body.
    const QString leftover = c->file ? c->file->fileName() : QString();
    c->file.reset();
    if (!leftover.isEmpty()) QFile::remove(leftover); // stored copies were renamed away
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        StoreRequest r = c->req;
        r.status = reply.status;
        r.errorCode = reply.errorCode;
        // Recorded before the reply is sent, so a test whose client has its answer already finds
        // the request in requests().
        m_requests.append(r);
        if (r.isPart() && reply.status == 200) ++m_partOk;
    }
    if (c->socket) send(c->socket, reply, !c->keepAlive);
}

// The code goes into the XML for the client and into errorCode, from where finishRequest() copies
// it to the recorded request.
TestObjectStore::Reply TestObjectStore::error(int status, const QString& code, const QString& message) {
    Reply r;
    r.status = status;
    r.errorCode = code;
    r.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + xmlEscape(code) + "</Code><Message>" +
             xmlEscape(message) + "</Message></Error>";
    return r;
}

void TestObjectStore::send(QTcpSocket* socket, const Reply& reply, bool close) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (!reply.body.isEmpty()) out += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& h : reply.headers) out += h.first + ": " + h.second + "\r\n";
    out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    out += reply.body;
    socket->write(out);
    // Closes after the bytes written above have been sent.
    if (close) socket->disconnectFromHost();
}

// Returns a default Reply, which handle() takes as accepted because its status is 200, or the
// first error found. The credential is checked first, then the signature, the clock and last the
// body digest. It locks m_mutex briefly, so the caller must not hold it.
TestObjectStore::Reply TestObjectStore::checkAuth(const std::shared_ptr<Conn>& c) {
    const StoreRequest& r = c->req;
    const QString auth = r.header("authorization");
    static const QRegularExpression form(QStringLiteral("^OSS ([^:]+):(.+)$"));
    const auto m = form.match(auth);
    if (!m.hasMatch()) return error(403, "AccessDenied", "Missing signature.");
    // Copied out so that the signature is computed without the lock.
    Cred cred;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_creds.contains(m.captured(1))) return error(403, "InvalidAccessKeyId", "Unknown access key.");
        cred = m_creds.value(m.captured(1));
    }
    if (r.header("x-oss-security-token") != cred.token) return error(403, "InvalidSecurityToken", "Bad security token.");
    if (cred.expiresMs < nowMs()) return error(403, "SecurityTokenExpired", "The security token has expired.");
    // The text to sign is the method, Content-MD5, Content-Type and Date, each ending in a line
    // feed, then the x-oss- headers one per line, then the resource. A header that was not sent
    // leaves an empty line. The headers follow the container's own order, which must be the order
    // the client signed them in.
    QByteArray toSign = r.method.toLatin1() + '\n' + r.header("content-md5").toLatin1() + '\n' +
                        r.header("content-type").toLatin1() + '\n' + r.header("date").toLatin1() + '\n';
    for (auto it = r.headers.cbegin(); it != r.headers.cend(); ++it)
        if (it.key().startsWith("x-oss-")) toSign += it.key().toUtf8() + ':' + it.value().toUtf8() + '\n';
    // Built from the decoded bucket and key, not from rawPath. Part 3 of upload "ab" for key k in
    // bucket b signs as "/b/k?partNumber=3&uploadId=ab".
    QString resource = '/' + r.bucket + '/' + r.key;
    QStringList sub;
    for (auto it = r.query.cbegin(); it != r.query.cend(); ++it)
        if (signedSubresources().contains(it.key())) sub << (it.value().isNull() ? it.key() : it.key() + '=' + it.value());
    if (!sub.isEmpty()) resource += '?' + sub.join('&');
    toSign += resource.toUtf8();
    const QByteArray expected =
        QMessageAuthenticationCode::hash(toSign, cred.secret.toUtf8(), QCryptographicHash::Sha1).toBase64();
    if (expected != m.captured(2).toLatin1()) return error(403, "SignatureDoesNotMatch", "The signature does not match.");
    {
        // The C locale is needed for the English day and month names. The text is first read as
        // local time; setTimeSpec() then declares the same clock reading to be UTC without
        // converting it.
        QDateTime date = QLocale::c().toDateTime(r.header("date"), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
        date.setTimeSpec(Qt::UTC);
        qint64 offset = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            offset = m_clockOffsetMs;
        }
        // The limit is 900,000 ms either way, and a difference of exactly that passes. A date that
        // cannot be read gets the same answer.
        if (!date.isValid() || std::llabs(date.toMSecsSinceEpoch() - (nowMs() + offset)) > 15 * 60 * 1000)
            return error(403, "RequestTimeTooSkewed", "The difference between the request time and the current time is too large.");
    }
    // Checked only when the client sent the header, which holds the base64 form of the raw digest,
    // not of its hex text.
    if (r.headers.contains("content-md5")) {
        const QByteArray got = c->md5->result().toBase64();
        if (got != r.header("content-md5").toLatin1()) return error(400, "InvalidDigest", "Content-MD5 does not match the body.");
    }
    return {};
}

// Moves a received body from its "in-" name to a lasting "o-" name and returns the new path, or an
// empty string if the rename fails. Both names are in the same folder, so nothing is copied. It
// locks m_mutex for the counter, so callers must have released it.
QString TestObjectStore::storeFile(const QString& from) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString to = dataPath(QStringLiteral("o-%1").arg(++m_seq));
    return QFile::rename(from, to) ? to : QString();
}

// Opens the bucket to unsigned GETs that have no query; other requests to it still need a
// signature.
void TestObjectStore::setPublicRead(const QString& bucket) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_publicBuckets.insert(bucket);
}

// Chooses the operation by method and query after authentication. The order matters: a PUT without
// partNumber and a GET without uploadId are whole-object requests, so the uploadId block further
// down sees just the multipart ones.
TestObjectStore::Reply TestObjectStore::handle(const std::shared_ptr<Conn>& c) {
    const StoreRequest& r = c->req;
    if (r.bucket.isEmpty() || r.key.isEmpty()) return error(400, "InvalidObjectName", "No bucket or key.");
    bool publicRead = false;
    if (r.method == "GET" && r.query.isEmpty()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        publicRead = m_publicBuckets.contains(r.bucket);
    }
    Reply auth = publicRead ? Reply() : checkAuth(c);
    if (auth.status != 200) return auth;
    const QString objectId = r.bucket + '/' + r.key;
    const QString md5 = QString::fromLatin1(c->md5->result().toHex());

    if (r.method == "PUT" && !r.query.contains("partNumber")) {
        // Closed before the rename, so that the buffered bytes are on file under the lasting name.
        // The lock is taken after storeFile(), which needs it itself.
        if (c->file) c->file->close();
        const QString path = storeFile(c->file->fileName());
        std::lock_guard<std::mutex> lock(m_mutex);
        m_objects.insert(objectId, {path, md5, r.bodySize});
        Reply ok;
        // The lower-case digest; parts get the upper-case form from partEtag().
        ok.headers.append({"ETag", '"' + md5.toLatin1() + '"'});
        return ok;
    }
    if (r.method == "GET" && !r.query.contains("uploadId")) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_objects.contains(objectId)) return error(404, "NoSuchKey", "No such object.");
        Reply ok;
        ok.contentType = "application/octet-stream";
        ok.body = readObject(m_objects.value(objectId));
        return ok;
    }
    if (r.method == "POST" && r.query.contains("uploads")) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failInitiations > 0) {
            --m_failInitiations;
            return error(m_failInitiationStatus, "InternalError", "Initiation refused (injected).");
        }
        Reply ok;
        if (m_failInitiationsWithoutId > 0) {
            --m_failInitiationsWithoutId;
            ok.body = "<?xml version=\"1.0\"?><InitiateMultipartUploadResult></InitiateMultipartUploadResult>";
            return ok;
        }
        const QString id = randomHex(16);
        m_uploads.insert(id, {r.bucket, r.key, {}});
        ok.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><InitiateMultipartUploadResult><Bucket>" + xmlEscape(r.bucket) +
                  "</Bucket><Key>" + xmlEscape(r.key) + "</Key><UploadId>" + id.toLatin1() +
                  "</UploadId></InitiateMultipartUploadResult>";
        return ok;
    }
    if (r.query.contains("uploadId")) {
        const QString id = r.query.value("uploadId");
        // A unique_lock, because the part branch has to let go of it around storeFile().
        std::unique_lock<std::mutex> lock(m_mutex);
        auto up = m_uploads.find(id);
        // The id has to be used with the bucket and key it was issued for; any other pair is
        // answered as if the upload did not exist.
        if (up == m_uploads.end() || up->bucket != r.bucket || up->key != r.key)
            return error(404, "NoSuchUpload", "The upload does not exist.");
        if (r.method == "PUT") {
            const int number = r.query.value("partNumber").toInt();
            // A missing or unreadable number converts to 0 and is refused here too.
            if (number < 1 || number > 10000) return error(400, "InvalidArgument", "Bad part number.");
            if (m_failParts > 0) {
                --m_failParts;
                return error(m_failPartStatus, "InternalError", "Part refused (injected).");
            }
            lock.unlock();
            if (c->file) c->file->close();
            const QString path = storeFile(c->file->fileName());
            lock.lock();
            // While the lock was free another connection may have completed or aborted the upload,
            // or forgetUploads() may have run, so the old iterator cannot be used and the upload
            // is looked up again.
            up = m_uploads.find(id);
            if (up == m_uploads.end()) return error(404, "NoSuchUpload", "The upload does not exist.");
            // A part sent again replaces the earlier one, whose file is no longer needed.
            if (up->parts.contains(number)) QFile::remove(up->parts.value(number).path);
            up->parts.insert(number, {path, md5, r.bodySize});
            Reply ok;
            ok.headers.append({"ETag", partEtag(md5)});
            return ok;
        }
        if (r.method == "GET") {
            Reply ok;
            ok.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListPartsResult><Bucket>" + xmlEscape(r.bucket) +
                      "</Bucket><Key>" + xmlEscape(r.key) + "</Key><UploadId>" + id.toLatin1() + "</UploadId>";
            // Lists parts with numbers above the marker; an absent marker counts as 0 and starts
            // at the beginning. With parts 1 to 5 and a page size of 2, marker 0 gives 1 and 2,
            // marker 2 gives 3 and 4, and marker 4 gives 5 with IsTruncated false.
            const int marker = r.query.value("part-number-marker").toInt();
            int pageSize = m_listPageSize;
            // The client can make the page smaller but not larger: with a page size of 2,
            // max-parts=1000 still gives 2.
            if (r.query.contains("max-parts")) pageSize = std::clamp(r.query.value("max-parts").toInt(), 1, pageSize);
            QByteArray parts;
            int listed = 0, last = 0;
            bool more = false;
            const auto& stored = up->parts;
            for (auto it = stored.upperBound(marker); it != stored.cend(); ++it) {
                // Checked before adding, so IsTruncated is true only if a further part really
                // exists, not merely because the page is full.
                if (listed == pageSize) {
                    more = true;
                    break;
                }
                parts += "<Part><PartNumber>" + QByteArray::number(it.key()) + "</PartNumber><ETag>" +
                         xmlEscape(QString::fromLatin1(partEtag(it->md5))) + "</ETag><Size>" + QByteArray::number(it->size) +
                         "</Size></Part>";
                ++listed;
                last = it.key();
            }
            ok.body += "<PartNumberMarker>" + QByteArray::number(marker) + "</PartNumberMarker><NextPartNumberMarker>" +
                       QByteArray::number(last) + "</NextPartNumberMarker><MaxParts>" + QByteArray::number(pageSize) +
                       "</MaxParts><IsTruncated>" + (more ? "true" : "false") + "</IsTruncated>" + parts;
            ok.body += "</ListPartsResult>";
            return ok;
        }
        if (r.method == "DELETE") {
            // Aborting deletes the stored parts together with the upload.
            for (const Object& p : up->parts) QFile::remove(p.path);
            m_uploads.erase(up);
            Reply ok;
            ok.status = 204;
            return ok;
        }
        if (r.method == "POST") {
            // The list must name stored parts, in ascending order, with their ETags.
            QXmlStreamReader xml(c->body);
            QList<QPair<int, QString>> named;
            int number = 0;
            while (!xml.atEnd()) {
                if (xml.readNext() != QXmlStreamReader::StartElement) continue;
                // The number is remembered until the ETag that follows it, so within a Part
                // element PartNumber has to come first.
                if (xml.name() == QLatin1String("PartNumber")) number = xml.readElementText().toInt();
                else if (xml.name() == QLatin1String("ETag"))
                    named.append({number, xml.readElementText()});
            }
            if (xml.hasError() || named.isEmpty()) return error(400, "MalformedXML", "The part list cannot be read.");
            int last = 0;
            for (const auto& p : named) {
                // Strictly ascending from above 0, so a repeated number, as in 1, 3, 3, is refused
                // as well. Nothing is changed until the whole list has passed, and a refused
                // completion leaves the upload as it was.
                if (p.first <= last) return error(400, "InvalidPartOrder", "Parts out of order.");
                last = p.first;
                // Compared as text with the quotes and upper-case digits, so the client must
                // return the ETag exactly as it received it.
                if (!up->parts.contains(p.first) || QString::fromLatin1(partEtag(up->parts.value(p.first).md5)) != p.second)
                    return error(400, "InvalidPart", "A named part is not stored.");
            }
            // The object is its parts in order (no copy); unnamed parts go.
            Object object;
            // The object's md5 is left empty here; md5Of() works it out when it is first asked
            // for.
            QSet<int> kept;
            for (const auto& p : named) {
                object.parts << up->parts.value(p.first).path;
                object.size += up->parts.value(p.first).size;
                kept.insert(p.first);
            }
            for (auto it = up->parts.cbegin(); it != up->parts.cend(); ++it)
                if (!kept.contains(it.key())) QFile::remove(it->path);
            m_objects.insert(objectId, object);
            m_uploads.erase(up);
            Reply ok;
            ok.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CompleteMultipartUploadResult><Bucket>" +
                      xmlEscape(r.bucket) + "</Bucket><Key>" + xmlEscape(r.key) + "</Key></CompleteMultipartUploadResult>";
            return ok;
        }
    }
    if (r.method == "POST" && r.query.contains("x-oss-process")) {
        Reply reply;
        imagePersist(c, reply);
        return reply;
    }
    return error(400, "InvalidRequest", "Unsupported request.");
}

// Scales a stored image and saves the result as a PNG under another key. The body must match the
// pattern completely: "w_100" with "o_YS5wbmc" and "b_Yg" means width 100, key "a.png" and bucket
// "b", both names being URL-safe base64. The outcome is in reply; the return value only says
// whether it worked.
bool TestObjectStore::imagePersist(const std::shared_ptr<Conn>& c, Reply& reply) {
    const StoreRequest& r = c->req;
    const QString body = QString::fromUtf8(c->body);
    static const QRegularExpression form(
        QStringLiteral("^x-oss-process=image/resize,w_(\\d+)\\|sys/saveas,o_([A-Za-z0-9_-]+),b_([A-Za-z0-9_-]+)$"));
    const auto m = form.match(body);
    if (!m.hasMatch()) {
        reply = error(400, "InvalidArgument", "Unknown process.");
        return false;
    }
    const auto decode = [](const QString& s) {
        return QString::fromUtf8(QByteArray::fromBase64(s.toLatin1(), QByteArray::Base64UrlEncoding));
    };
    const int width = m.captured(1).toInt();
    const QString toKey = decode(m.captured(2));
    const QString toBucket = decode(m.captured(3));
    QByteArray source;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_objects.contains(r.bucket + '/' + r.key)) {
            reply = error(404, "NoSuchKey", "No such object.");
            return false;
        }
        // Read into memory under the lock, so that decoding and scaling do not block other
        // connections.
        source = readObject(m_objects.value(r.bucket + '/' + r.key));
    }
    const QImage image = QImage::fromData(source);
    // A width too large for an int converts to 0 and ends up here as well.
    if (image.isNull() || width <= 0) {
        reply = error(400, "ImageDecodeError", "The object is not an image.");
        return false;
    }
    // The height follows the proportions, so 400 by 300 at width 100 becomes 100 by 75. A narrower
    // image is enlarged.
    const QImage scaled = image.scaledToWidth(width, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    scaled.save(&buffer, "PNG");
    putObjectDirect(toBucket, toKey, png);
    reply = Reply{};
    reply.body = "<?xml version=\"1.0\"?><ProcessResult><Object>" + xmlEscape(toKey) + "</Object></ProcessResult>";
    return true;
}

// Thread --------------------------------------------------------------------------------

TestObjectStoreThread::TestObjectStoreThread() {
    // Gives the store a thread with an event loop of its own, apart from its four connection
    // workers, so a test can block its own thread while requests are served.
    m_thread = new QThread();
    m_thread->start();
    m_store = new TestObjectStore();
    m_store->setConnectionThreads(4);
    m_store->moveToThread(m_thread);
    // Run on the store's thread because the server must be created where its events are handled.
    // The call blocks, so the attempt to listen is over and endpoint() can be read when the
    // constructor returns.
    QMetaObject::invokeMethod(m_store, [this] { m_store->start(0); }, Qt::BlockingQueuedConnection);
}

TestObjectStoreThread::~TestObjectStoreThread() {
    // The store is deleted on the thread it lives on, which must still be running for that. Its
    // destructor waits for the workers, which are other threads, so the wait can end.
    QMetaObject::invokeMethod(m_store, [this] { delete m_store; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

// --- kept state ---------------------------------------------------------------

QString TestObjectStore::dataPath(const QString& name) const {
    // With no storage folder set, files go to the temporary directory.
    return m_storage.isEmpty() ? m_dir.filePath(name) : QDir(m_storage).filePath(name);
}

// Holds bare file names rather than paths, so the folder may be at another place when the state is
// restored. Unfinished uploads are not included. An md5 that was never worked out is kept empty,
// and md5Of() can still compute it later.
QJsonObject TestObjectStore::state() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto name = [](const QString& path) { return QFileInfo(path).fileName(); };
    QJsonObject objects;
    for (auto it = m_objects.cbegin(); it != m_objects.cend(); ++it) {
        QJsonArray parts;
        for (const QString& p : it->parts) parts.append(name(p));
        objects.insert(it.key(), QJsonObject{{"file", name(it->path)}, {"md5", it->md5}, {"size", double(it->size)},
                                             {"parts", parts}});
    }
    QJsonObject creds;
    for (auto it = m_creds.cbegin(); it != m_creds.cend(); ++it)
        creds.insert(it.key(), QJsonObject{{"secret", it->secret}, {"token", it->token}, {"expires", double(it->expiresMs)}});
    return QJsonObject{{"objects", objects}, {"credentials", creds}, {"seq", double(m_seq)}};
}

// Adds the kept objects and credentials to those already here. The storage folder has to be set
// beforehand, since names are resolved against it, and requests must not be arriving yet, because
// the cleanup at the end would delete a body being received.
void TestObjectStore::restoreState(const QJsonObject& state) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only names inside the folder: a kept name never points elsewhere.
    const auto path = [this](const QJsonValue& v) {
        const QString n = v.toString();
        // A refused name becomes an empty path, which does not exist, so an object that depends on
        // it is dropped below.
        return n.isEmpty() || n.contains(QLatin1Char('/')) || n.startsWith(QLatin1Char('.')) ? QString() : dataPath(n);
    };
    const QJsonObject objects = state.value("objects").toObject();
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        Object object;
        object.path = path(o.value("file"));
        object.md5 = o.value("md5").toString();
        object.size = o.value("size").toInteger();
        bool whole = true;
        for (const QJsonValue& p : o.value("parts").toArray()) {
            object.parts << path(p);
            // One missing part drops the whole object, as its content could no longer be put
            // together.
            whole = whole && QFile::exists(object.parts.last());
        }
        // An object made of parts has no file of its own, so that path is checked only when there
        // are no parts.
        if (object.parts.isEmpty()) whole = QFile::exists(object.path);
        if (whole) m_objects.insert(it.key(), object);
    }
    const QJsonObject creds = state.value("credentials").toObject();
    for (auto it = creds.begin(); it != creds.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        m_creds.insert(it.key(), {o.value("secret").toString(), o.value("token").toString(), o.value("expires").toInteger()});
    }
    // Continues above the kept counter so that new files do not overwrite kept ones: with 12 kept
    // and a fresh store at 0, the next number is 13.
    m_seq = std::max<quint64>(m_seq, quint64(state.value("seq").toInteger()));
    // Bodies of requests a kill cut short.
    if (!m_storage.isEmpty())
        for (const QString& n : QDir(m_storage).entryList({QStringLiteral("in-*")}, QDir::Files)) QFile::remove(dataPath(n));
}

} // namespace quibtest
