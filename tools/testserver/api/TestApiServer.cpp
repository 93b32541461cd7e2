/*
 * Runs a scripted HTTP server on the local host that stands in for the API, upload and file
 * servers. Each request passes through handleRequest(): record() turns it into a base, an action
 * and parameters, checkSignature() gives it a verdict, and answer() picks the reply, which send()
 * writes at once, after a delay, or when a test releases it. Sessions, scripts and files are
 * looked up at that moment, so a test has to set them before the request arrives. start() must
 * come before the base URLs are used, because they contain the port.
 */
#include "api/TestApiServer.h"

#include "foundation/FMBuildSettings.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <cstdlib>

namespace quibtest {

namespace {

// uploadBaseUrl() adds this prefix and record() strips it again, so both have to use the same
// text.
const QString kUploadPrefix = "upload-base/";

// application/x-www-form-urlencoded: "+" is a space, the rest percent-decoded.
ParamList parseForm(const QByteArray& text) {
    // Order and repeated names are kept, since checkSignature() tries tails of this list. A name
    // without "=" gets an empty value.
    ParamList out;
    if (text.isEmpty()) return out;
    for (const QByteArray& pair : text.split('&')) {
        if (pair.isEmpty()) continue;
        const int eq = pair.indexOf('=');
        QByteArray k = eq < 0 ? pair : pair.left(eq);
        QByteArray v = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // The plus signs must go before percent-decoding, or an encoded plus would turn into a
        // space as well: "a%2Bb+c" has to become "a+b c".
        k.replace('+', ' ');
        v.replace('+', ' ');
        out.append({QString::fromUtf8(QByteArray::fromPercentEncoding(k)),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(v))});
    }
    return out;
}

// Gives JSON body values the text that enters the signature. Null becomes empty, and arrays and
// objects become compact JSON.
QString jsonText(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Bool: return v.toBool() ? "1" : "0";
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // A whole number is written without fraction or exponent: 5.0 gives "5", while 2.5 falls
        // through and gives "2.5".
        if (d == static_cast<double>(static_cast<qint64>(d))) return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Null: return QString();
    default: return QString::fromUtf8(QJsonDocument(v.isArray() ? QJsonDocument(v.toArray())
                                                               : QJsonDocument(v.toObject())).toJson(QJsonDocument::Compact));
    }
}

QString headerParam(const QString& header, const QString& name) {
    // The name must follow the start, a semicolon or white space, so that asking for "name" does
    // not hit the end of "filename". It goes into the pattern unescaped, so it has to be a plain
    // word.
    const QRegularExpression re(QStringLiteral("(?:^|[;\\s])") + name + R"re(\s*=\s*(?:"([^"]*)"|([^;\s]*)))re",
                                QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(header);
    if (!m.hasMatch()) return {};
    // Group 1 is the quoted form, group 2 the bare one.
    return m.captured(1).isNull() ? m.captured(2) : m.captured(1);
}

// multipart/form-data: fields become parameters, parts with a file name files.
void parseMultipart(const QByteArray& body, const QString& boundary, ParamList& fields, QList<UploadedPart>& files) {
    // Walks from delimiter to delimiter. If the body breaks off, the parts completed so far are
    // kept and the unfinished one is dropped.
    const QByteArray delimiter = "--" + boundary.toUtf8();
    int pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        // Two dashes right after a delimiter mark the end of the whole body.
        if (body.mid(pos, 2) == "--") break;
        if (body.mid(pos, 2) == "\r\n") pos += 2;
        const int headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0) break;
        // The line break before a delimiter belongs to the delimiter. Searching for both together
        // keeps it out of the content, while a line break of the content's own stays in.
        const int next = body.indexOf("\r\n" + delimiter, headerEnd + 4);
        if (next < 0) break;
        const QByteArray headerBlock = body.mid(pos, headerEnd - pos);
        const QByteArray content = body.mid(headerEnd + 4, next - headerEnd - 4);
        QString disposition, type;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes.
        for (const QByteArray& line : headerBlock.split('\n')) {
            const QByteArray l = line.trimmed();
            const int colon = l.indexOf(':');
            if (colon < 0) continue;
            const QByteArray key = l.left(colon).trimmed().toLower();
            const QString value = QString::fromUtf8(l.mid(colon + 1).trimmed());
            if (key == "content-disposition") disposition = value;
            else if (key == "content-type") type = value;
        }
        const QString name = headerParam(disposition, "name");
        const QString fileName = headerParam(disposition, "filename");
        // Tests for the word and not for a value, so a part with an empty file name still counts
        // as a file.
        if (disposition.contains("filename", Qt::CaseInsensitive))
            files.append({name, fileName, type, content});
        else
            fields.append({name, QString::fromUtf8(content)});
        // Skips the line break, so that pos stands on the delimiter, as the top of the loop
        // expects.
        pos = next + 2;
    }
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

const char* verdictName(SignatureVerdict v) {
    switch (v) {
    case SignatureVerdict::Valid: return "Valid";
    case SignatureVerdict::Unsigned: return "Unsigned";
    case SignatureVerdict::BadSalt: return "BadSalt";
    case SignatureVerdict::BadSecret: return "BadSecret";
    case SignatureVerdict::UnknownToken: return "UnknownToken";
    }
    return "?";
}

// The last occurrence wins, as in ApiSigning::valueString(). A missing parameter and an empty one
// look the same here; hasParam() tells them apart.
QString RecordedRequest::param(const QString& key) const {
    QString out;
    for (const auto& p : params)
        if (p.first == key) out = p.second;
    return out;
}

bool RecordedRequest::hasParam(const QString& key) const {
    for (const auto& p : params)
        if (p.first == key) return true;
    return false;
}

CannedReply CannedReply::ok(const QJsonValue& data) {
    CannedReply r;
    r.data = data;
    return r;
}

CannedReply CannedReply::error(const QJsonValue& code, const QString& msg) {
    CannedReply r;
    r.resultCode = code;
    r.resultMsg = msg;
    return r;
}

// With a raw body set, envelope() sends these bytes as they are and builds no JSON around them.
CannedReply CannedReply::raw(const QByteArray& body, const QByteArray& contentType, int httpStatus) {
    CannedReply r;
    r.rawBody = body;
    r.contentType = contentType;
    r.httpStatus = httpStatus;
    return r;
}

TestApiServer::TestApiServer(QObject* parent)
    : QAbstractHttpServer(parent), m_apiKey(FMBuildSettings::clientApiKey()) {
    m_allowUnsigned.insert("config", true);
}

TestApiServer::~TestApiServer() = default;

bool TestApiServer::start(quint16 port) {
    // The port has to be known before resetConfig(), which writes it into the URLs. A port of 0
    // stands for not listening.
    m_port = listenHeld(port);
    if (m_port == 0) return false;
    resetConfig();
    return true;
}

// Returns the port actually in use, or 0 on failure, in which case the listener is deleted and
// nothing is bound.
quint16 TestApiServer::listenHeld(quint16 port) {
    auto* listener = new QTcpServer(this);
    if (!HeldPort::listen(*listener, m_portHold, port)) {
        delete listener;
        return 0;
    }
    bind(listener);
    return listener->serverPort();
}

// m_port keeps its value, so resume() can listen on the same port again.
void TestApiServer::stop() {
    // Deleting a listener deletes the connections it accepted.
    for (QTcpServer* listener : servers()) {
        listener->close();
        delete listener;
    }
}

bool TestApiServer::resume() {
    // Fails if start() never succeeded. It insists on the old port, because the URLs already
    // handed out contain it.
    return m_port != 0 && listenHeld(m_port) == m_port;
}

QString TestApiServer::apiBaseUrl() const { return QString("http://127.0.0.1:%1/").arg(m_port); }
QString TestApiServer::uploadBaseUrl() const { return apiBaseUrl() + kUploadPrefix; }
QString TestApiServer::fileUrl(const QString& path) const { return apiBaseUrl() + path; }

void TestApiServer::resetConfig() {
    // Replaces the whole config, so a port given to setImPort() before start() is lost and
    // "tcpPort" is 0 again.
    m_config = QJsonObject{
        {"apiUrl", apiBaseUrl()},
        {"uploadUrl", uploadBaseUrl()},
        {"downloadUrl", apiBaseUrl() + "download/"},
        {"downloadAvatarUrl", apiBaseUrl() + "avatar-base/"},
        {"XMPPHost", "127.0.0.1"},
        {"XMPPDomain", "quib.test"},
        {"tcpPort", 0},
        {"xmppPingTime", 30},
        {"website", apiBaseUrl() + "site/"},
        {"h5Url", apiBaseUrl() + "h5/"},
        {"jitsiServer", apiBaseUrl() + "meet/"},
        {"uploadType", "local"},
        {"isOpenSecureChat", true},
        {"ios", QJsonObject{{"version", "1.0.0"}, {"versionRemark", ""}, {"disableVersion", ""}, {"message", ""}}},
        {"money", QJsonObject{{"isCanChange", 0}, {"videoMaxLen", 20}, {"audioMaxLen", 60}}},
    };
}

void TestApiServer::setImPort(quint16 port) { m_config.insert("tcpPort", port); }

// Empty when the signature is not Valid or the token has no session. The header's token comes
// before the parameter, the same choice checkSignature() makes.
QString TestApiServer::sessionUserId(const RecordedRequest& r) const {
    if (r.verdict != SignatureVerdict::Valid) return {};
    const QString token = r.headers.contains("access_token") ? r.header("access_token") : r.param("access_token");
    const auto session = m_sessions.constFind(token);
    return session == m_sessions.constEnd() ? QString() : session->userId;
}

void TestApiServer::addSession(const QString& token, const QString& userId, const QByteArray& httpKey) {
    m_sessions.insert(token, {userId, httpKey});
}

void TestApiServer::removeSession(const QString& token) {
    // The user id is copied to m_ended before the session is removed, because the iterator is not
    // valid afterwards.
    if (const auto session = m_sessions.constFind(token); session != m_sessions.constEnd())
        m_ended.insert(token, session->userId);
    m_sessions.remove(token);
}

void TestApiServer::setAllowUnsigned(const QString& action, bool allowed) { m_allowUnsigned.insert(action, allowed); }

qint64 TestApiServer::nowMs() const {
    // The offset is added to a test's own clock as well. This time is used both for judging salts
    // and for "currentTime" in replies.
    return (m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch()) + m_clockOffsetMs;
}

void TestApiServer::setReply(const QString& action, const CannedReply& reply) { m_replies.insert(action, reply); }

// Each queued reply is used once, in the order queued, whereas one from setReply() stays in force.
void TestApiServer::queueReply(const QString& action, const CannedReply& reply) { m_queued[action].push_back(reply); }

void TestApiServer::setHandler(const QString& action, Handler handler) { m_handlers.insert(action, std::move(handler)); }

// Handlers that services such as TestAccountService registered in their constructors go too and
// must be set again. Sessions, config, recorded requests and the permissions for unsigned actions
// stay.
void TestApiServer::clearScripts() {
    m_replies.clear();
    m_queued.clear();
    m_handlers.clear();
    m_files.clear();
}

void TestApiServer::setFile(const QString& path, const QByteArray& bytes, const QByteArray& contentType,
                            const QString& suggestedName, int delayMs) {
    // The path is compared with the request path without its leading slash, so it has to be given
    // without one.
    m_files.insert(path, {bytes, contentType, suggestedName, delayMs});
}

QList<RecordedRequest> TestApiServer::requestsFor(const QString& action) const {
    QList<RecordedRequest> out;
    for (const auto& r : m_requests)
        if (r.action == action) out.append(r);
    return out;
}

std::optional<RecordedRequest> TestApiServer::lastRequest(const QString& action) const {
    // Requests are appended as they arrive, so the first match from the back is the newest.
    for (auto it = m_requests.crbegin(); it != m_requests.crend(); ++it)
        if (it->action == action) return *it;
    return std::nullopt;
}

RecordedRequest TestApiServer::record(const QHttpServerRequest& request) const {
    RecordedRequest r;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get: r.method = "GET"; break;
    case QHttpServerRequest::Method::Post: r.method = "POST"; break;
    case QHttpServerRequest::Method::Put: r.method = "PUT"; break;
    case QHttpServerRequest::Method::Delete: r.method = "DELETE"; break;
    case QHttpServerRequest::Method::Head: r.method = "HEAD"; break;
    default: r.method = "OTHER"; break;
    }
    const QUrl url = request.url();
    r.path = url.path(QUrl::FullyDecoded);
    // The order of these tests decides who answers: the upload prefix comes first, then stored
    // files, so a file stored under "h5/" is served in place of the 404 page. What is left is an
    // API action.
    QString relative = r.path.startsWith('/') ? r.path.mid(1) : r.path;
    if (relative.startsWith(kUploadPrefix)) {
        r.base = "upload";
        r.action = relative.mid(kUploadPrefix.size());
    } else if (m_files.contains(relative)) {
        r.base = "file";
        r.action = relative;
    } else if (r.method == "GET" && (relative.startsWith("h5/") || relative.startsWith("mp/"))) {
        // A web page that is not there: a page saying so, as a web server answers.
        r.base = "page";
        r.action = relative;
    } else {
        r.base = "api";
        r.action = relative;
    }
    // The query is taken still encoded, because parseForm() must split it before decoding;
    // otherwise an encoded "&" inside a value would cut it in two.
    r.query = parseForm(url.query(QUrl::FullyEncoded).toUtf8());
    for (const auto& h : request.headers())
        r.headers.insert(QString::fromLatin1(h.first).toLower(), QString::fromUtf8(h.second));
    // The full header is kept beside the lower-cased type, since a multipart boundary is
    // case-sensitive.
    const QString fullType = r.header("content-type");
    r.contentType = fullType.section(';', 0, 0).trimmed().toLower();
    r.body = request.body();

    // For other methods than GET the parameters come from the body, and the query stays in r.query
    // only. A body of another type gives no parameters, so such a request counts as unsigned.
    if (r.method == "GET") {
        r.params = r.query;
    } else if (r.contentType == "application/x-www-form-urlencoded") {
        r.params = parseForm(r.body);
    } else if (r.contentType == "multipart/form-data") {
        parseMultipart(r.body, headerParam(fullType, "boundary"), r.params, r.files);
    } else if (r.contentType == "application/json") {
        // A body that is not a JSON object yields an empty object and so no parameters.
        const QJsonObject o = QJsonDocument::fromJson(r.body).object();
        for (auto it = o.begin(); it != o.end(); ++it) r.params.append({it.key(), jsonText(it.value())});
    }
    return r;
}

// The signed parameters are the whole body of a POST. A GET of the request
// builder carries its own URL parameters unsigned before the signed ones, so
// for a GET the signature may cover any tail of the query that holds it.
void TestApiServer::checkSignature(RecordedRequest& r) const {
    if (!r.hasParam("secret")) {
        r.verdict = SignatureVerdict::Unsigned;
        return;
    }
    const QString salt = r.param("salt");
    bool ok = false;
    const qint64 saltMs = salt.toLongLong(&ok);
    // The pattern refuses a sign, which toLongLong() would accept. The salt is a time in
    // milliseconds and may be off in either direction: with a tolerance of 2000 and a clock at
    // 4000, salt 1000 is 3000 away and gives BadSalt.
    if (!ok || salt.isEmpty() || !salt.contains(QRegularExpression("^[0-9]+$")) ||
        std::llabs(saltMs - nowMs()) > m_saltToleranceMs) {
        r.verdict = SignatureVerdict::BadSalt;
        return;
    }
    const QString secret = r.param("secret");
    QList<ParamList> candidates;
    if (r.method == "GET") {
        // For a=1&b=2&salt=5&secret=x the tails give the value strings "12", "2" and an empty one.
        // The fourth tail holds just the secret and is skipped below for its missing salt.
        for (int start = 0; start < r.params.size(); ++start) candidates.append(r.params.mid(start));
    } else {
        candidates.append(r.params);
    }
    bool sawUnknownToken = false;
    for (const ParamList& c : candidates) {
        QString cSalt, cSecret, cToken;
        bool hasToken = false;
        for (const auto& p : c) {
            if (p.first == "salt") cSalt = p.second;
            if (p.first == "secret") cSecret = p.second;
            if (p.first == "access_token") { hasToken = true; cToken = p.second; }
        }
        if (cSalt != salt || cSecret != secret) continue;
        const QString values = ApiSigning::valueString(c);
        QString expected;
        // A token only in the header may sign too (the upload server's calls);
        // an unsigned token beside an anonymous signature is still anonymous.
        const bool headerOnly = !hasToken && r.headers.contains("access_token");
        // If this attempt does not match, the code goes on and tries the anonymous secret for the
        // same tail.
        if (headerOnly) {
            const auto session = m_sessions.constFind(r.header("access_token"));
            if (session != m_sessions.constEnd() &&
                ApiSigning::sessionSecret(m_apiKey, session->userId, r.header("access_token"), values, salt,
                                          session->httpKey) == secret) {
                r.verdict = SignatureVerdict::Valid;
                r.signedValueString = values;
                return;
            }
        }
        if (hasToken) {
            // The token inside the signature is the session's; the header names
            // it where the client sends one.
            const QString token = r.headers.contains("access_token") ? r.header("access_token") : cToken;
            const auto session = m_sessions.constFind(token);
            // Does not end the search, as a later tail that starts behind the token may still
            // match an anonymous signature.
            if (session == m_sessions.constEnd()) {
                sawUnknownToken = true;
                continue;
            }
            expected = ApiSigning::sessionSecret(m_apiKey, session->userId, token, values, salt, session->httpKey);
        } else {
            expected = ApiSigning::anonymousSecret(m_apiKey, values, salt);
        }
        if (expected == secret) {
            r.verdict = SignatureVerdict::Valid;
            r.signedValueString = values;
            return;
        }
    }
    // An unknown token is reported in preference to a wrong secret, so the client hears that its
    // session has expired.
    r.verdict = sawUnknownToken ? SignatureVerdict::UnknownToken : SignatureVerdict::BadSecret;
}

CannedReply TestApiServer::answer(const RecordedRequest& r) {
    if (r.base == "file") {
        // Files and pages return before the verdict is looked at; handleRequest() does not check
        // their signatures.
        const StoredFile f = m_files.value(r.action);
        CannedReply reply = CannedReply::raw(f.bytes, f.contentType);
        if (!f.suggestedName.isEmpty())
            reply.extraHeaders.append({"Content-Disposition", "attachment; filename=\"" + f.suggestedName.toUtf8() + "\""});
        reply.delayMs = f.delayMs;
        return reply;
    }
    if (r.base == "page")
        return CannedReply::raw("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>404</title></head>"
                                "<body><h1>404</h1><p>页面不存在 / Page not found</p></body></html>",
                                "text/html; charset=utf-8", 404);
    // The permission for unsigned requests covers a missing secret only. A request that brings a
    // wrong one is refused for those actions too.
    switch (r.verdict) {
    case SignatureVerdict::Valid: break;
    case SignatureVerdict::Unsigned:
        if (!m_allowUnsigned.value(r.action, false)) return CannedReply::error(1010101, "secret missing");
        break;
    case SignatureVerdict::BadSalt: return CannedReply::error(1010101, "salt invalid");
    case SignatureVerdict::BadSecret: return CannedReply::error(1010101, "secret invalid");
    case SignatureVerdict::UnknownToken: return CannedReply::error(1030101, "access_token expired");
    }
    // The first source that has something wins: queued reply, handler, standing reply, built-in
    // config. A queued reply can thus override a handler once, and setReply() can replace the
    // config. The reply is copied before pop_front() destroys the original.
    if (auto it = m_queued.find(r.action); it != m_queued.end() && !it->empty()) {
        CannedReply reply = it->front();
        it->pop_front();
        return reply;
    }
    if (auto it = m_handlers.constFind(r.action); it != m_handlers.constEnd()) return (*it)(r);
    if (auto it = m_replies.constFind(r.action); it != m_replies.constEnd()) return *it;
    if (r.action == "config") return CannedReply::ok(m_config);
    return CannedReply::raw("no such action", "text/plain", 404);
}

QByteArray TestApiServer::envelope(const CannedReply& reply) const {
    if (reply.rawBody) return *reply.rawBody;
    QJsonObject o{{"resultCode", reply.resultCode}, {"resultMsg", reply.resultMsg}};
    // Undefined data leaves the field out, while null is sent as null. For "currentTime" undefined
    // means the server's clock and null means no such field.
    if (!reply.data.isUndefined()) o.insert("data", reply.data);
    if (reply.currentTime.isUndefined()) o.insert("currentTime", double(nowMs()));
    else if (!reply.currentTime.isNull()) o.insert("currentTime", reply.currentTime);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void TestApiServer::dropConnections(const QString& action, bool on) {
    if (on) m_dropping.insert(action);
    else m_dropping.remove(action);
}

// Switching this off affects later requests only; replies already held wait for
// releaseHeldReplies().
void TestApiServer::holdReplies(const QString& action, bool on) {
    if (on) m_holding.insert(action);
    else m_holding.remove(action);
}

int TestApiServer::releaseHeldReplies(const QString& action) {
    // take() empties the list, so a second call returns 0. The result counts the replies taken,
    // including those whose client has gone and which are not sent.
    const QList<Held> held = m_held.take(action);
    for (const Held& h : held)
        if (h.socket && h.socket->state() == QAbstractSocket::ConnectedState) send(h.socket, h.reply);
    return int(held.size());
}

void TestApiServer::send(QTcpSocket* socket, const CannedReply& reply) {
    // The envelope is built at sending time, so a delayed or held reply without its own
    // "currentTime" carries the time it leaves.
    const QByteArray body = envelope(reply);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.httpStatus) + " " + reasonPhrase(reply.httpStatus) + "\r\n";
    if (!reply.contentType.isEmpty()) out += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& h : reply.extraHeaders) out += h.first + ": " + h.second + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += body;
    socket->write(out);
    // Qt writes the pending bytes before it closes the connection, so the reply is not cut off.
    socket->disconnectFromHost();
}

bool TestApiServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    RecordedRequest r = record(request);
    if (r.base != "file" && r.base != "page") checkSignature(r);
    // Recorded before any reply is chosen, so refused and dropped requests show up in the list
    // too, and a handler already finds its own request there.
    m_requests.append(r);
    if (m_dropping.contains(r.action)) {
        // Read, never answered: the connection goes.
        socket->disconnectFromHost();
        return true;
    }
    // The reply is worked out on arrival even if it is held or delayed: a handler has run and a
    // queued reply is used up by then.
    const CannedReply reply = answer(r);
    if (m_holding.contains(r.action)) {
        // The QPointer becomes null when the socket is deleted, which releaseHeldReplies() checks
        // before sending.
        m_held[r.action].append(Held{QPointer<QTcpSocket>(socket), reply});
        return true;
    }
    if (reply.delayMs <= 0) {
        send(socket, reply);
        return true;
    }
    // The client may give up first; then the socket is gone and nothing is sent.
    QPointer<QTcpSocket> guard(socket);
    // With this as the timer's context, the call is dropped if the server is destroyed first.
    QTimer::singleShot(reply.delayMs, this, [this, guard, reply] {
        if (guard && guard->state() == QAbstractSocket::ConnectedState) send(guard, reply);
    });
    return true;
}

void TestApiServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
    // The same answer an unknown action gets from answer(), but without recording the request.
    send(socket, CannedReply::raw("no such action", "text/plain", 404));
}

} // namespace quibtest
