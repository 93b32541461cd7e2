#pragma once

#include "api/ApiSigning.h"
#include "net/HeldPort.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTcpSocket>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

namespace quibtest {

// One file part of a multipart upload as the server received it.
struct UploadedPart {
    QString name;
    QString fileName;
    QString contentType;
    QByteArray content;
};

// Outcome of the server's check of "salt" and "secret".
enum class SignatureVerdict {
    Valid,       // salt and secret as the client signs them
    Unsigned,    // no "secret" at all (allowed only where configured)
    BadSalt,     // not a decimal number, or too far from the server's clock
    BadSecret,   // does not match
    UnknownToken // signed with a session token the server never issued
};
const char* verdictName(SignatureVerdict v);

// Everything the server saw of one request, for the tests to inspect.
struct RecordedRequest {
    QString method;            // "GET", "POST"
    QString base;              // "api", "upload" or "file"
    QString action;            // the path below its base, e.g. "user/get"
    QString path;              // the full URL path
    ParamList query;           // decoded URL query pairs, in order
    ParamList params;          // the request's parameters: the body for a POST, the query for a GET
    QList<UploadedPart> files; // multipart file parts
    QMap<QString, QString> headers; // lower-case names
    QString contentType;       // media type of the body, lower case
    QByteArray body;
    SignatureVerdict verdict = SignatureVerdict::Unsigned;
    QString signedValueString; // what the server signed when the secret matched

    QString param(const QString& key) const; // last value, or a null text
    bool hasParam(const QString& key) const;
    QString header(const QString& name) const { return headers.value(name.toLower()); }
};

// What the server answers. By default the envelope {"resultCode", "resultMsg",
// "data", "currentTime"}; a raw body replaces it.
struct CannedReply {
    int httpStatus = 200;
    QByteArray contentType = "application/json;charset=UTF-8";
    QJsonValue resultCode = 1;
    QString resultMsg;
    QJsonValue data = QJsonValue::Undefined;        // undefined: no "data" key
    QJsonValue currentTime = QJsonValue::Undefined; // undefined: the server's clock; null: no key
    std::optional<QByteArray> rawBody;
    QList<QPair<QByteArray, QByteArray>> extraHeaders;
    int delayMs = 0;

    static CannedReply ok(const QJsonValue& data = QJsonValue::Undefined);
    static CannedReply error(const QJsonValue& code, const QString& msg = {});
    static CannedReply raw(const QByteArray& body, const QByteArray& contentType = "application/json",
                           int httpStatus = 200);
    CannedReply& after(int ms) { delayMs = ms; return *this; }
};

// The API server's side on 127.0.0.1 over real HTTP. It checks the salt and the
// signature of every request, answers with the reply envelope and can be
// scripted per action: canned replies (lasting or one-shot), handlers, delays,
// HTTP errors, non-JSON bodies. The API base is "http://127.0.0.1:<port>/",
// the upload base "http://127.0.0.1:<port>/upload-base/"; other paths serve
// the media files registered with setFile().
class TestApiServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Handler = std::function<CannedReply(const RecordedRequest&)>;

    explicit TestApiServer(QObject* parent = nullptr);
    ~TestApiServer() override;

    // Starts listening on 127.0.0.1; port 0 picks a free one. False on
    // failure. The port stays held while the server lives: stopped, it
    // refuses, and no other server takes it.
    bool start(quint16 port = 0);
    quint16 port() const { return m_port; }
    // The server going down: it stops listening and drops its connections.
    // resume() listens on the same port again.
    void stop();
    bool resume();
    QString apiBaseUrl() const;
    QString uploadBaseUrl() const;
    QString fileUrl(const QString& path) const; // path without leading "/"

    // The client API key both sides sign with (the build's by default).
    void setApiKey(const QString& key) { m_apiKey = key; }
    QString apiKey() const { return m_apiKey; }

    // Sessions the server has issued: token -> user id and signing key.
    void addSession(const QString& token, const QString& userId, const QByteArray& httpKey);
    void removeSession(const QString& token);
    // The user a session token belongs to; empty when the server never issued it.
    QString sessionUserId(const QString& token) const { return m_sessions.value(token).userId; }
    // The same for a session that has ended since, too.
    QString everSessionUserId(const QString& token) const {
        return m_sessions.contains(token) ? sessionUserId(token) : m_ended.value(token);
    }
    // The user of the session a request was signed with (empty when none).
    QString sessionUserId(const RecordedRequest& r) const;

    // Actions that may arrive without "salt" and "secret" ("config" from the start).
    void setAllowUnsigned(const QString& action, bool allowed);
    // How far a salt may lie from the server's clock.
    void setSaltToleranceMs(qint64 ms) { m_saltToleranceMs = ms; }
    // The server's clock: local time plus this offset.
    void setClockOffsetMs(qint64 ms) { m_clockOffsetMs = ms; }
    // A clock of the test's own in place of local time (the offset still added).
    void setClock(std::function<qint64()> nowMs) { m_clock = std::move(nowMs); }
    qint64 nowMs() const;

    // Scripting per action (the path below its base).
    void setReply(const QString& action, const CannedReply& reply);   // every time
    void queueReply(const QString& action, const CannedReply& reply); // once, before the lasting one
    void setHandler(const QString& action, Handler handler);
    // While on, every request for the action has its connection dropped
    // before any reply (a crashed worker behind the server): the client's
    // tries, its own retries included, all get no answer.
    void dropConnections(const QString& action, bool on);
    // While on, each request for the action is answered as things stand
    // when it comes, and the answer is held back until released: a reply
    // the client is still waiting for while the person goes on.
    void holdReplies(const QString& action, bool on);
    // Sends the action's held answers in the order they were asked (to the
    // connections still open); answers how many were held.
    int releaseHeldReplies(const QString& action);
    int heldReplies(const QString& action) const { return int(m_held.value(action).size()); }
    // The action's handler (empty if none), e.g. to answer as it does, later.
    Handler handler(const QString& action) const { return m_handlers.value(action); }
    void clearScripts();

    // The "config" reply's data; starts pointing at this server.
    QJsonObject& configData() { return m_config; }
    void setImPort(quint16 port);

    // A media file served by GET at the path (no signature).
    void setFile(const QString& path, const QByteArray& bytes, const QByteArray& contentType,
                 const QString& suggestedName = {}, int delayMs = 0);

    const QList<RecordedRequest>& requests() const { return m_requests; }
    QList<RecordedRequest> requestsFor(const QString& action) const;
    std::optional<RecordedRequest> lastRequest(const QString& action) const;
    void clearRequests() { m_requests.clear(); }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Session { QString userId; QByteArray httpKey; };
    struct StoredFile { QByteArray bytes; QByteArray contentType; QString suggestedName; int delayMs = 0; };

    RecordedRequest record(const QHttpServerRequest& request) const;
    // A listener on `port` (0: any free one) beside the held port; its port, 0 on failure.
    quint16 listenHeld(quint16 port);
    void checkSignature(RecordedRequest& r) const;
    CannedReply answer(const RecordedRequest& r);
    QByteArray envelope(const CannedReply& reply) const;
    void send(QTcpSocket* socket, const CannedReply& reply);
    void resetConfig();

    std::unique_ptr<HeldPort> m_portHold;
    quint16 m_port = 0;
    QString m_apiKey;
    qint64 m_saltToleranceMs = 5 * 60 * 1000;
    qint64 m_clockOffsetMs = 0;
    std::function<qint64()> m_clock;
    QHash<QString, Session> m_sessions;
    QHash<QString, QString> m_ended; // ended sessions' tokens -> user id
    QHash<QString, bool> m_allowUnsigned;
    QHash<QString, CannedReply> m_replies;
    QHash<QString, std::deque<CannedReply>> m_queued;
    QHash<QString, Handler> m_handlers;
    QSet<QString> m_dropping;
    QSet<QString> m_holding;
    struct Held {
        QPointer<QTcpSocket> socket;
        CannedReply reply;
    };
    QHash<QString, QList<Held>> m_held;
    QHash<QString, StoredFile> m_files;
    QJsonObject m_config;
    QList<RecordedRequest> m_requests;
};

} // namespace quibtest
