#pragma once

#include "net/HeldPort.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class QTcpServer;
class QTcpSocket;
class QThread;

namespace quibtest {

// How the file server answers GET and HEAD for one path.
struct FileScript {
    QByteArray bytes;                               // the object
    QByteArray contentType = "application/octet-stream";
    QByteArray etag;                                // empty: "\"<md5 of bytes>\""
    bool sendEtag = true;
    bool honourRange = true;  // false: a ranged GET gets 200 with the whole object
    int status = 0;           // non-zero: answer GET with this status and `body` (404, 403, 416, ...)
    QByteArray body;          // the body of a scripted status
    bool chunked = false;     // no Content-Length: chunked transfer coding
    qint64 stallAfter = -1;   // >= 0: stop sending after this many body bytes of the next GET, keep the
                              // connection open (once)
    qint64 dropAfter = -1;    // >= 0: close after this many body bytes of the next GET (once)
    int failTimes = 0;        // the next n GETs get `failStatus` with a text body
    int failStatus = 500;
};

// One request the server saw.
struct FileRequest {
    QString method;
    QString path;                    // without the leading "/", still encoded
    QMap<QString, QString> headers;  // lower-case names
    QString header(const QString& name) const { return headers.value(name.toLower()); }
};

// The file server's side for tests and try-outs: plain HTTP/1.1 on
// 127.0.0.1, one request per connection. GET honours "Range: bytes=n-"
// (206 with Content-Length, Content-Range and Etag; 416 past the end), HEAD
// answers the headers; everything is scriptable per path (status with a
// body, chunked without a length, another content type, no range support,
// a stall or a drop in the middle of the body). Unknown paths get 404.
// Avatars lie at "avatar/o/<id mod 10000>/<id>.jpg" and "avatar/t/...".
// Thread-safe: it may serve from its own thread while a test scripts it.
class TestFileServer : public QObject {
    Q_OBJECT
public:
    explicit TestFileServer(QObject* parent = nullptr);
    ~TestFileServer() override;

    // Listens on 127.0.0.1 (0: any free port, a held one: beside its
    // holder); false on failure.
    bool start(quint16 port = 0);
    quint16 port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:<port>/"
    QString fileUrl(const QString& path) const;

    void setFile(const QString& path, const QByteArray& bytes,
                 const QByteArray& contentType = "application/octet-stream");
    // Changes a path's script under the server's lock.
    void script(const QString& path, const std::function<void(FileScript&)>& change);
    void removeFile(const QString& path);
    // Both avatar sizes of a user id.
    void setAvatar(const QString& userId, const QByteArray& jpeg);
    static QString avatarPath(const QString& userId, bool large);
    // A group's avatar at "avatar_group/t/<a>/<b>/<id>.jpg" (a, b from the id's hash).
    void setGroupAvatar(const QString& roomId, const QByteArray& jpeg);
    static QString groupAvatarPath(const QString& roomId);
    // Every file of a folder by its name (the standalone server's --files).
    int serveFolder(const QString& folder);
    // Lets the stalled replies go on (of `path` only, when given).
    void releaseStalls(const QString& path = QString());
    // Replies of `path` held by a stall whose client is still connected (on
    // the server's thread: a server run on the caller's).
    int stalledReplies(const QString& path) const;

    // Every served file's path and content type, its bytes kept in `folder`
    // under their MD5 (written once); and them back, kept across a restart.
    QJsonObject state(const QString& folder) const;
    void restoreState(const QJsonObject& state, const QString& folder);

    QList<FileRequest> requests() const;
    QList<FileRequest> requestsFor(const QString& path) const;
    void clearRequests();
    // Body bytes sent so far for a path (all replies).
    qint64 bytesSent(const QString& path) const;

    static QByteArray md5Etag(const QByteArray& bytes);

private:
    struct Connection;
    void onNewConnection();
    void onReadable(QTcpSocket* socket);
    void handle(QTcpSocket* socket, const FileRequest& request);
    void pump(const std::shared_ptr<Connection>& c);
    void finish(QTcpSocket* socket);

    QTcpServer* m_server = nullptr;
    std::unique_ptr<HeldPort> m_portHold;
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    QHash<QString, FileScript> m_files;
    QHash<QString, qint64> m_sent;
    QList<FileRequest> m_requests;
    QHash<QTcpSocket*, QByteArray> m_pending;
    QHash<QTcpSocket*, std::shared_ptr<Connection>> m_streams;
};

// A file server on a thread of its own, for transfers measured against it.
class TestFileServerThread {
public:
    TestFileServerThread();
    ~TestFileServerThread();
    TestFileServer& server() { return *m_server; }

private:
    QThread* m_thread = nullptr;
    TestFileServer* m_server = nullptr;
};

} // namespace quibtest
