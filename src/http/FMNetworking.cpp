/*
 * Builds an HTTP request from chained settings, sends it and hands the decoded reply to the
 * caller's blocks. request() chooses the verb; send() merges common and own parameters, signs them
 * and puts them in the query for GET or in the body for POST. When the reply finishes, transport
 * errors go to the failed block, and the body is decoded, a large one on a worker thread.
 * deliver() then gives a custom request its value directly, while a default request first has its
 * result envelope tested. The callbacks hold a shared pointer to the request, which keeps it alive
 * until they are done.
 */
#include "http/FMNetworking.h"

#include "foundation/FMAccountScope.h"
#include "foundation/FMDispatch.h"
#include "foundation/FMString.h"
#include "foundation/FMThread.h"
#include "foundation/FMReports.h"
#include "http/FMDownloadService.h"
#include "http/FMHTTPTransport.h"
#include "http/FMNetworkingConfig.h"
#include "http/FMRequestSigning.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <utility>

namespace {

// Only texts and numbers travel in a query or a header.
bool isScalar(const QVariant& v) {
    // Booleans count as numbers here; lists, maps, byte arrays and null do not, so a query or
    // header leaves them out.
    return v.typeId() == QMetaType::QString || FMRequestSigning::isNumber(v);
}

QVariant parseJSON(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // An invalid QVariant stands for failure, so callers can tell broken text from an empty but
    // valid "{}" or "[]".
    if (error.error != QJsonParseError::NoError || doc.isNull()) return {};
    return doc.isArray() ? QVariant(doc.array().toVariantList()) : QVariant(doc.object().toVariantMap());
}

QVariant decodeJSONText(QString text) {
    // JSON forbids a raw line feed inside a string, so one left there would fail the whole parse.
    // An escaped one is a backslash and an "n" and stays.
    text.remove('\n');
    return parseJSON(text.trimmed().toUtf8());
}

} // namespace

std::shared_ptr<FMNetworking> FMNetworking::sharedInstance() {
    // The pointer is allocated once and never deleted, so no destructor runs for it at exit. Every
    // caller gets the same request object, with the settings of earlier calls still in it.
    static auto& instance = *new std::shared_ptr<FMNetworking>(std::make_shared<FMNetworking>());
    return instance;
}

std::shared_ptr<FMNetworking> FMNetworking::defaultRequest() {
    auto r = std::make_shared<FMNetworking>();
    r->fmIsDefault = true;
    return r;
}

std::shared_ptr<FMNetworking> FMNetworking::customRequest() {
    auto r = std::make_shared<FMNetworking>();
    r->fmIsDefault = false;
    return r;
}

// The chain passes on a plain reference and owns nothing. In a one-statement chain the factory's
// temporary shared pointer lasts to the end of the statement, and by then send() has taken a share
// of its own.
FMNetworking& FMNetworking::GET(const QString& url) { fmMethodType = 0; fmStrUrl = url; return *this; }
FMNetworking& FMNetworking::POST(const QString& url) { fmMethodType = 1; fmStrUrl = url; return *this; }
FMNetworking& FMNetworking::DOWNLOAD(const QString& url, const QString& savePath) {
    fmMethodType = 2;
    fmStrUrl = url;
    fmDownloadSavePath = savePath;
    return *this;
}
FMNetworking& FMNetworking::headerParams(const QVariantMap& p) { fmHeaderParamsDict = p; return *this; }
FMNetworking& FMNetworking::urlParams(const QVariantMap& p) { fmUrlParamsDict = p; return *this; }
FMNetworking& FMNetworking::bodyParams(const QVariantMap& p) { fmBodyParamsDict = p; return *this; }
FMNetworking& FMNetworking::isJSONSerializer(bool on) { fmIsJSONSerializer = on; return *this; }
FMNetworking& FMNetworking::reportsWaiting(bool on) { fmReportsWaiting = on; return *this; }
FMNetworking& FMNetworking::reportsFailure(bool on) { fmReportsFailure = on; return *this; }
FMNetworking& FMNetworking::sessionManager(const std::shared_ptr<FMSessionManager>& manager) {
    if (manager) fmSessionManager = manager;
    return *this;
}
FMNetworking& FMNetworking::progressBlock(ProgressBlock b) { fmProgressBlock = std::move(b); return *this; }
FMNetworking& FMNetworking::successBlock(ResponseBlock b) { fmSuccessBlock = std::move(b); return *this; }
FMNetworking& FMNetworking::errorBlock(ResponseBlock b) { fmErrorBlock = std::move(b); return *this; }
FMNetworking& FMNetworking::failedBlock(ResponseBlock b) { fmFailedBlock = std::move(b); return *this; }
FMNetworking& FMNetworking::start() {
    FM_ASSERT_MAIN_THREAD();
    request();
    return *this;
}

void FMNetworking::request() {
    // fmIsJSONSerializer matters only here: a manager given by the caller keeps its own style. The
    // shared manager's style is overwritten by later requests, which is why send() copies it at
    // once.
    if (!fmSessionManager && fmMethodType <= 1) {
        auto manager = FMHTTPSessionManager::sharedInstance();
        manager->setSerializerStyle(fmIsJSONSerializer ? 1 : 0);
        fmSessionManager = manager;
    }
    switch (fmMethodType) {
    case 0: requestGet(); break;
    case 1: requestPost(); break;
    case 2: download(); break;
    default: break;
    }
}

void FMNetworking::requestGet() { send("GET"); }
void FMNetworking::requestPost() { send("POST"); }

void FMNetworking::download() {
    // Ranged downloads belong to the installed download service; without it
    // the caller hears of a failure instead of waiting for ever.
    FMDownloads::get().download(shared_from_this());
}

namespace {
class NoDownloads final : public FMDownloadService {
public:
    // Reports at once, so the failed block runs before the call returns. Without a failed block
    // nothing happens.
    void download(const std::shared_ptr<FMNetworking>& request) override {
        if (request->fmFailedBlock)
            request->fmFailedBlock(QVariant(), std::make_shared<FMError>(FMError::transport(
                                                   FMErrorCode::kUnknown, QStringLiteral("Downloads are not available."))));
    }
};
} // namespace

FMDownloadService& FMDownloadService::fallback() {
    static NoDownloads none;
    return none;
}

QString FMNetworking::handleRequestURL() const {
    QString base = fmStrUrl;
    QVariantMap query;
    if (fmIsDefault) {
        // The two texts are joined as they are: the slash between host and path has to come from
        // one of them.
        if (!base.startsWith(QLatin1String("http"))) base = FMNetworkingConfig::sharedInstance()->apiHost() + base;
        query = FMNetworkingConfig::sharedInstance()->publicUrlParams();
    }
    // Own parameters are inserted after the common ones and replace those of the same name. The
    // map also puts the query in key order.
    for (auto it = fmUrlParamsDict.cbegin(); it != fmUrlParamsDict.cend(); ++it) query.insert(it.key(), it.value());
    FMHTTPTransport::Pairs pairs;
    for (auto it = query.cbegin(); it != query.cend(); ++it)
        if (isScalar(it.value())) pairs.append({it.key(), FMRequestSigning::valueText(it.value())});
    const QByteArray text = FMHTTPTransport::encodePairs(pairs);
    if (text.isEmpty()) return base;
    // With y=2 to add, "a" becomes "a?y=2" and "a?x=1" becomes "a?x=1&y=2". Latin-1 is enough
    // because percent-encoded text is plain ASCII.
    return base + (base.contains('?') ? QLatin1Char('&') : QLatin1Char('?')) + QString::fromLatin1(text);
}

QVariantMap FMNetworking::handleRequestHeaderParams() const {
    QVariantMap headers = fmIsDefault ? FMNetworkingConfig::sharedInstance()->publicHeaderParams() : QVariantMap();
    for (auto it = fmHeaderParamsDict.cbegin(); it != fmHeaderParamsDict.cend(); ++it) headers.insert(it.key(), it.value());
    return headers;
}

QVariantMap FMNetworking::handleRequestParams() const {
    // Nested maps, lists and nulls stay in, unlike in the query; send() decides how they travel.
    QVariantMap params = fmIsDefault ? FMNetworkingConfig::sharedInstance()->publicBodyParams() : QVariantMap();
    for (auto it = fmBodyParamsDict.cbegin(); it != fmBodyParamsDict.cend(); ++it) params.insert(it.key(), it.value());
    return params;
}

void FMNetworking::send(const QByteArray& verb) {
    // The flag is shared because either the finished reply or the end of the session may close the
    // waiting.
    const auto waiting = std::make_shared<bool>(fmReportsWaiting);
    if (*waiting) FMReports::send(FMReport::Kind::Waiting);
    auto manager = fmSessionManager;
    const quint64 style = manager->serializerStyle(); // this request's choice, whatever starts later
    QString url = handleRequestURL();
    // Signing comes after merging, so that the signature covers common and own body parameters
    // alike; a change to them after this line would no longer match it. The URL parameters are not
    // part of it.
    QVariantMap params = FMNetworkingConfig::sharedInstance()->secretParams(handleRequestParams());
    QByteArray body;
    // A GET has no body, so its signed parameters follow whatever query the URL already has.
    if (verb == "GET") {
        const QByteArray query = FMHTTPTransport::encodePairs(FMHTTPTransport::pairs(params));
        if (!query.isEmpty()) url += (url.contains('?') ? QLatin1Char('&') : QLatin1Char('?')) + QString::fromLatin1(query);
    } else if (style == 1) {
        // JSON keeps the value types, while the signature uses their text form: true is sent as
        // true but signed as "1".
        body = QJsonDocument(QJsonObject::fromVariantMap(params)).toJson(QJsonDocument::Compact);
    } else {
        body = FMHTTPTransport::encodePairs(FMHTTPTransport::pairs(params));
    }

    QUrl target(url);
    // Resolving follows the URL rules, so the base's trailing slash matters: "room" against "/v1/"
    // gives "/v1/room", against "/v1" it gives "/room".
    if (target.isRelative() && manager->baseURL().isValid()) target = manager->baseURL().resolved(target);
    QNetworkRequest request(target);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    const QVariantMap headers = handleRequestHeaderParams();
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        if (isScalar(it.value())) request.setRawHeader(it.key().toUtf8(), FMRequestSigning::valueText(it.value()).toUtf8());
    // Set after the raw headers, so it replaces a content type the caller gave for a POST and
    // always agrees with how the body was encoded.
    if (verb == "POST")
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          style == 1 ? QByteArray("application/json")
                                     : QByteArray("application/x-www-form-urlencoded; charset=utf-8"));

    // The handlers can be connected after this call because the reply signals its progress and end
    // from the event loop, not from within get() or post().
    QNetworkReply* reply = verb == "GET" ? manager->manager()->get(request) : manager->manager()->post(request, body);
    auto self = shared_from_this();
    // A time-out ends the reply through an abort, which looks like any other cancelling; this
    // flag, set just before, lets finished() tell them apart.
    auto timedOut = std::make_shared<bool>(false);
    FMHTTPTransport::armIdleTimeout(reply, manager->timeoutInterval(), [timedOut] { *timedOut = true; });
    // Connected only if a block is set by now; one added after the start is not heard. GET counts
    // bytes received, POST bytes sent.
    if (fmProgressBlock) {
        auto report = [self](qint64 done, qint64 total) {
            if (self->fmProgressBlock) self->fmProgressBlock(FMProgress{done, total});
        };
        QObject::connect(reply, verb == "GET" ? &QNetworkReply::downloadProgress : &QNetworkReply::uploadProgress,
                         reply, report);
    }
    // Cancelled with its account session: its waiting ends too.
    FMHTTPTransport::countInFlight(reply, [waiting] { endWaiting(waiting); });
    // The manager and style are captured, so changing the request's settings while it runs does
    // not affect how this reply is read. With the reply as context, the lambda and its share of
    // the request go when the reply does.
    QObject::connect(reply, &QNetworkReply::finished, reply, [self, reply, manager, style, timedOut, url, waiting] {
        self->finished(reply, manager, style, *timedOut, url, waiting);
    });
}

void FMNetworking::endWaiting(const std::shared_ptr<bool>& waiting) {
    // Reads and clears the flag in one step: the first call sends the report, a second one or that
    // of a quiet request returns.
    if (!std::exchange(*waiting, false)) return;
    FMReports::send(FMReport::Kind::WaitingEnded);
}

void FMNetworking::fail(const FMError& error) {
    if (fmFailedBlock) fmFailedBlock(QVariant(), std::make_shared<FMError>(error));
}

void FMNetworking::finished(QNetworkReply* reply, const std::shared_ptr<FMSessionManager>& manager, quint64 style,
                            bool timedOut, const QString& url, const std::shared_ptr<bool>& waiting) {
    // This runs inside the reply's own signal, so the reply may only be deleted once control is
    // back in the event loop; until then it can still be read.
    reply->deleteLater();
    // Ended before any block runs, so a block that starts another request reports its waiting
    // after this one is closed.
    endWaiting(waiting);
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    if (auto error = FMHTTPTransport::transportError(reply, body, timedOut, &manager->acceptableContentTypes())) {
        fail(*error);
        return;
    }
    // The limit itself goes to the worker: 262143 bytes are decoded here, 262144 are not.
    if (body.size() < kDecodedAside) {
        deliver(decodeBody(body, style), url);
        return;
    }
    // A large reply (a friend list of tens of thousands) is decoded on a
    // worker while the main thread serves its loop; the rest of its handling
    // is the main thread's. A session that ends meanwhile drops it.
    auto self = shared_from_this();
    auto cancelled = std::make_shared<bool>(false);
    const FMAccountScope::Ticket ticket = FMAccountScope::track([cancelled] { *cancelled = true; });
    // The worker gets its own share of the body, as the reply may be deleted before it runs.
    // decodeBody() is static and touches no request state.
    FMDispatch::background([self, body, style, url, cancelled, ticket] {
        auto decoded = std::make_shared<std::optional<QVariant>>(decodeBody(body, style));
        FMDispatch::mainAsync([self, decoded, url, cancelled, ticket] {
            // Tested in the main-thread step, right before delivery, so a session that ended
            // during decoding gets no block called.
            if (*cancelled) return;
            FMAccountScope::untrack(ticket);
            self->deliver(*decoded, url);
        });
    });
}

// Nothing is returned only for a non-empty JSON body that fails to parse. An empty one gives an
// invalid value, and so do undecodable bytes in the other style; deliver() treats these as a
// reply, not as a format failure.
std::optional<QVariant> FMNetworking::decodeBody(const QByteArray& body, quint64 style) {
    QVariant response = body;
    if (style == 1) {
        response = QVariant();
        if (!body.isEmpty()) {
            response = parseJSON(body);
            if (!response.isValid()) return std::nullopt;
        }
    }
    return responseAnalysisWithJSONData(response);
}

void FMNetworking::deliver(const std::optional<QVariant>& decodedBody, const QString& url) {
    if (!decodedBody) {
        fail(FMError::parse(QStringLiteral("The data couldn't be read because it isn't in the correct format.")));
        return;
    }
    const QVariant& decoded = *decodedBody;
    if (!fmIsDefault) {
        if (fmSuccessBlock) fmSuccessBlock(decoded, nullptr);
        return;
    }
    // responseHandle() calls back before it returns, which is what lets the lambda capture locals
    // by reference.
    FMNetworkingConfig::responseHandle(decoded, [&](bool success, const QVariant& replyValue) {
        if (success) {
            const QVariantMap map = replyValue.toMap();
            // {"resultCode":1,"data":[5]} delivers [5]; without a "data" key the whole envelope is
            // delivered.
            const QVariant payload = map.contains("data") ? map.value("data") : replyValue;
            if (fmSuccessBlock) fmSuccessBlock(payload, nullptr);
            return;
        }
        const QVariantMap map = replyValue.toMap();
        const QVariant code = map.value("resultCode");
        // A code sent as text appears as 0 in the error; the original stays readable in userInfo.
        const qint64 resultCode = FMRequestSigning::isNumber(code) ? static_cast<qint32>(code.toLongLong()) : 0;
        // A body that is no envelope at all is a format error of the reply.
        auto error = std::make_shared<FMError>(
            replyValue.typeId() == QMetaType::QVariantMap
                ? FMError::server(url, resultCode, map.value("resultMsg").toString(), replyValue)
                : FMError::parse(QStringLiteral("The reply is not a result envelope."), url, 0));
        error->localizedDescription = map.value("resultMsg").toString();
        error->userInfo = replyValue;
        // The general report goes out before the request's own error block runs.
        if (fmReportsFailure) FMReports::send({FMReport::Kind::RequestFailed, FMAPIResult{{}, *error}});
        if (fmErrorBlock) fmErrorBlock(replyValue, error);
    });
}

QVariant FMNetworking::responseAnalysisWithJSONData(const QVariant& raw) {
    if (raw.typeId() == QMetaType::QByteArray) {
        const QString text = FMString::initWithUTF8Data(raw.toByteArray());
        if (text.isNull()) return {};
        // Bytes have to be JSON: a plain "ok" gives an invalid value here, while the same word as
        // a QString comes back unchanged below.
        return decodeJSONText(text);
    }
    if (raw.typeId() == QMetaType::QString) {
        const QString text = raw.toString();
        // Three characters are the minimum, so the texts "{}" and "[]" are returned as text, as is
        // one with a space before its bracket.
        if (text.size() >= 3 && ((text.startsWith('{') && text.endsWith('}')) ||
                                 (text.startsWith('[') && text.endsWith(']'))))
            return decodeJSONText(text);
        return raw;
    }
    return raw;
}
