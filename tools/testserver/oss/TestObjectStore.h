#pragma once

#include "net/HeldPort.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QThread;

namespace quibtest {

// One request the store saw (bodies are not kept).
struct StoreRequest {
    QString method;
    QString bucket;
    QString key;
    QMap<QString, QString> query;   // decoded; a bare name maps to a null text
    QMap<QString, QString> headers; // lower-case names
    qint64 bodySize = 0;
    int status = 0;                 // what the store answered
    QString errorCode;              // the store's error code, when it refused
    QString header(const QString& name) const { return headers.value(name.toLower()); }
    bool isPart() const { return method == "PUT" && query.contains("partNumber"); }
};

// A temporary credential the store issued.
struct StoreCredential {
    QString accessKeyId;
    QString accessKeySecret;
    QString securityToken;
    QString expiration; // "yyyy-MM-ddThh:mm:ssZ"
};

// An object store on 127.0.0.1 for tests, the standalone server and the
// upload benchmark. Plain HTTP/1.1 with keep-alive; bodies are streamed to
// files on disk (hashed on the way), so a large object costs no memory.
//
// Every request must be signed with a credential the store issued: the
// "Authorization: OSS <id>:<signature>" header, HMAC-SHA1 under the secret over
// verb, Content-MD5, Content-Type, Date, the sorted "x-oss-" headers and the
// resource "/bucket/key" with its sub-resources; the security token must come
// as "x-oss-security-token" and must not have expired. A Content-MD5 that does
// not match the body is refused ("InvalidDigest").
//
// Operations (path-style "/bucket/key"):
//   PUT key                               store an object
//   GET key                               read it back
//   POST key?uploads                      initiate a multipart upload
//   PUT key?partNumber=n&uploadId=u        store a part (ETag: the part's MD5 in upper-case hex, quoted)
//   GET key?uploadId=u                    list the stored parts, a page at a time ("max-parts",
//                                         "part-number-marker"; IsTruncated, NextPartNumberMarker)
//   POST key?uploadId=u                   complete (the XML list of parts, each named by the
//                                         ETag its upload returned, compared exactly)
//   DELETE key?uploadId=u                 abort
//   POST key?x-oss-process                image persist: "x-oss-process=image/resize,w_N|sys/saveas,o_<key>,b_<bucket>"
//                                         (Base64url) stores a copy N pixels wide
// A request whose Date is more than 15 minutes from the store's clock is
// refused ("RequestTimeTooSkewed"); the store's clock may be set apart from
// the machine's.
// Injected failures drive the client's error codes: refused initiations (no
// upload id), forgotten uploads (the stored record no longer fits), parts held
// back (so a test can cancel), failing parts, expired credentials.
// Thread-safe: it may serve from its own thread while a test scripts it.
class TestObjectStore : public QObject {
    Q_OBJECT
public:
    explicit TestObjectStore(QObject* parent = nullptr);
    ~TestObjectStore() override;

    // Before start(): connections are served on up to `threads` threads of
    // their own (a connection keeps its thread), as a real store serves
    // clients side by side; 0 (the default) serves all on the store's thread.
    void setConnectionThreads(int threads);
    bool start(quint16 port = 0);
    quint16 port() const { return m_port; }
    // Before start(): objects are kept as files in this folder (made when
    // missing) instead of a temporary one, so state() and restoreState()
    // carry them across a restart.
    void setStorageDirectory(const QString& folder) { m_storage = folder; }
    // The stored objects (by file name in the storage folder) and the
    // credentials issued; open multipart uploads are not kept.
    QJsonObject state() const;
    void restoreState(const QJsonObject& state);
    QString endpoint() const; // "http://127.0.0.1:<port>"

    // Issues a credential valid for `validMs` from now.
    StoreCredential issueCredential(qint64 validMs = 3600 * 1000);
    // Every credential issued so far expires now.
    void expireCredentials();

    // Objects.
    bool hasObject(const QString& bucket, const QString& key) const;
    QByteArray object(const QString& bucket, const QString& key) const;
    QString objectMd5(const QString& bucket, const QString& key) const; // hex, empty when absent
    void putObjectDirect(const QString& bucket, const QString& key, const QByteArray& bytes);

    // Multipart uploads.
    QStringList uploadIds() const;
    QList<int> storedParts(const QString& uploadId) const;
    void forgetUploads(); // every open upload is gone (NoSuchUpload)

    // The store's clock runs `ms` apart from the machine's.
    void setClockOffset(qint64 ms);
    // Objects of `bucket` may be read (plain GET of a key) without a
    // signature, as the service's public download address serves them.
    void setPublicRead(const QString& bucket);
    // At most `parts` parts per list page (1000 unless set).
    void setListPageSize(int parts);

    // Injected failures.
    void failInitiations(int count, int status = 500); // the next `count` initiations fail
    void failInitiationsWithoutId(int count);          // 200 with no upload id
    void failParts(int count, int status = 500);       // the next `count` parts fail
    void holdPartsAfter(int number);                   // parts numbered above this wait for release
    void releaseHeldParts();
    int heldParts() const;

    QList<StoreRequest> requests() const;
    void clearRequests();
    int partRequests() const; // part uploads answered 200 so far

private:
    struct Conn;
    class Server;
    // A thread connections are handed to; `home` lives on it.
    struct Worker {
        QThread* thread = nullptr;
        QObject* home = nullptr;
        std::atomic<int> connections{0};
    };
    // One stored file, or (a completed multipart upload) its parts in order;
    // the MD5 of a multipart object is worked out when first asked for.
    struct Object { QString path; QString md5; qint64 size = 0; QStringList parts; };
    static QByteArray readObject(const Object& o);
    QString md5Of(const QString& id) const;
    struct Upload { QString bucket; QString key; QMap<int, Object> parts; };
    struct Cred { QString secret; QString token; qint64 expiresMs = 0; };
    struct Reply { int status = 200; QByteArray body; QByteArray contentType = "application/xml"; QList<QPair<QByteArray, QByteArray>> headers; QString errorCode; };

    void accept(qintptr descriptor);
    void serve(QTcpSocket* socket, QObject* home, std::atomic<int>* load);
    void onReadable(const std::shared_ptr<Conn>& c);
    void startBody(const std::shared_ptr<Conn>& c);
    void finishRequest(const std::shared_ptr<Conn>& c);
    Reply handle(const std::shared_ptr<Conn>& c);
    Reply checkAuth(const std::shared_ptr<Conn>& c);
    void send(QTcpSocket* socket, const Reply& reply, bool close);
    static Reply error(int status, const QString& code, const QString& message);
    QString storeFile(const QString& from);
    bool imagePersist(const std::shared_ptr<Conn>& c, Reply& reply);

    QTcpServer* m_server = nullptr;
    std::unique_ptr<HeldPort> m_portHold;
    quint16 m_port = 0;
    QTemporaryDir m_dir;
    QString m_storage; // the objects' folder when kept; else m_dir
    QString dataPath(const QString& name) const;
    quint64 m_seq = 0;
    mutable std::mutex m_mutex;
    QHash<QString, Cred> m_creds;
    mutable QHash<QString, Object> m_objects; // "bucket/key"
    QHash<QString, Upload> m_uploads;
    QList<StoreRequest> m_requests;
    int m_failInitiations = 0;
    int m_failInitiationStatus = 500;
    int m_failInitiationsWithoutId = 0;
    int m_failParts = 0;
    int m_failPartStatus = 500;
    int m_holdAfter = -1;
    int m_partOk = 0;
    qint64 m_clockOffsetMs = 0;
    QSet<QString> m_publicBuckets; // under m_mutex
    int m_listPageSize = 1000;
    QList<std::shared_ptr<Conn>> m_held;
    int m_threads = 0;
    std::vector<std::unique_ptr<Worker>> m_workers;
};

// A store on a thread of its own, for transfers measured against it.
class TestObjectStoreThread {
public:
    TestObjectStoreThread();
    ~TestObjectStoreThread();
    TestObjectStore& store() { return *m_store; }

private:
    QThread* m_thread = nullptr;
    TestObjectStore* m_store = nullptr;
};

} // namespace quibtest
