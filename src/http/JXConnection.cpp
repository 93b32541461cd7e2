/*
 * Signs one API call and sends it as a form POST, a multipart upload or a GET, then hands the
 * outcome to a delegate. go() picks the route from the action's text and from whether upload bytes
 * are present. The API routes sign first, because signing writes the salt, the secret and the
 * numbers as text into the same params that are then encoded. Routes that reach the network meet
 * in send(), which stores the reply, arms the timeout and connects finished(). A shared_ptr must
 * own the object before go() is called, since the reply's handler takes a share in it.
 */
#include "http/JXConnection.h"

#include "foundation/FMDispatch.h"
#include "foundation/FMString.h"
#include "foundation/FMThread.h"
#include "foundation/JXConstant.h"
#include "http/FMHTTPTransport.h"
#include "http/FMRequestSigning.h"
#include "http/JXServer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {

qint64& downloadTimeoutSetting() {
    static qint64 seconds = 0;
    return seconds;
}

// Media downloads run in a session of their own, without the API headers.
QNetworkAccessManager* downloadSession() {
    // The QPointer turns null when the manager is destroyed, so the next call builds a new one
    // instead of returning a dangling pointer.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = FMHTTPTransport::newApplicationManager();
    return manager;
}

} // namespace

JXConnection::JXConnection() = default;

JXConnection::~JXConnection() {
    FMHTTPTransport::abortForGood(m_reply);
}

QNetworkAccessManager* JXConnection::sharedHttpSessionManager() {
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = FMHTTPTransport::newApplicationManager();
    return manager;
}

void JXConnection::setPostValue(const QVariant& value, const QString& key) {
    // Missing values and null strings are left out of the request; an empty but non-null string is
    // kept and sent as an empty field.
    if (!value.isValid() || key.isEmpty()) return;
    if (value.typeId() == QMetaType::QString && value.toString().isNull()) return;
    params.insert(key, value);
}

void JXConnection::setData(const QByteArray& data, const QString& key) {
    // Null is refused but empty is accepted, so a file of zero bytes can still be uploaded.
    if (data.isNull() || key.isEmpty()) return;
    uploadDataDic.insert(key, data);
}

void JXConnection::setFilePath(const QString& path, const QString& key, const QString& messageIdValue) {
    if (path.isNull()) return;
    uploadFilePath = path;
    uploadFilePathDic.insert(key, path);
    messageId = messageIdValue;
}

bool JXConnection::isUploadFileWithFileName(const QString& path) const {
    // The folder plays no part: "/a/x.png" matches an entry stored under "x.png".
    return uploadDataDic.contains(QFileInfo(path).fileName());
}

bool JXConnection::isImage() const {
    // The extension may stand anywhere in the action, so a query string after it does not hide it.
    // Case counts here, unlike in isVideo().
    return action.contains(".jpg") || action.contains(".png") || action.contains(".gif");
}

bool JXConnection::isVideo() const {
    const QString lower = action.toLower();
    return lower.contains(".mp4") || lower.contains(".qt") || lower.contains(".mpg") || lower.contains(".avi");
}

bool JXConnection::isAudio() const { return action.contains(".mp3") || action.contains(".amr"); }

QString JXConnection::getUploadDataMimeType(const QString& fileName) {
    if (fileName.contains(".jpg") || fileName.contains("image")) return "image/jpeg";
    if (fileName.contains(".png")) return "image/png";
    if (fileName.contains(".mp3")) return "audio/mpeg";
    if (fileName.contains(".qt")) return "video/quicktime";
    if (fileName.contains(".mp4")) return "video/mp4";
    if (fileName.contains(".amr")) return "audio/amr";
    if (fileName.contains(".gif")) return "image/gif";
    // With an empty type the upload part goes out without a Content-Type header.
    return {};
}

const QStringList& JXConnection::uploadAcceptableContentTypes() {
    static const QStringList types{"application/json", "text/html", "image/jpeg", "image/png", "image/gif",
                                   "application/octet-stream", "text/json", "video/mp4", "video/quicktime"};
    return types;
}

qint64 JXConnection::uploadTimeoutForBytes(qint64 totalBytes) {
    // The threshold is 61 times 20480, so the first size past the flat 60 s gets 61 s and the
    // limit never drops as the size grows; 20480000 bytes get 1000 s.
    return totalBytes >= 1249280 ? totalBytes / 20480 : 60;
}

qint64 JXConnection::downloadTimeout() {
    return downloadTimeoutSetting() > 0 ? downloadTimeoutSetting() : 60;
}

void JXConnection::setDownloadTimeout(qint64 seconds) { downloadTimeoutSetting() = seconds; }

qint64 JXConnection::uploadByteCount() const {
    qint64 total = 0;
    for (const QByteArray& data : uploadDataDic) total += data.size();
    return total;
}

qint64 JXConnection::effectiveTimeout() const {
    if (timeout > 0) return timeout;
    // Media is tested before upload bytes, in the same order as in go(), so the limit fits the
    // route that is taken.
    if (isImage() || isVideo() || isAudio()) return downloadTimeout();
    if (!uploadDataDic.isEmpty()) return uploadTimeoutForBytes(uploadByteCount());
    return kNormalTimeout;
}

QString JXConnection::getParamStr() {
    // keys() returns a copy of the keys, so writing into params inside the loop does not disturb
    // the iteration. A boolean true, for example, is replaced by the text "1" before the value
    // string is built.
    for (const QString& key : params.keys()) {
        if (key == QLatin1String("salt") || key == QLatin1String("access_token")) continue;
        const QVariant v = params.value(key);
        // The request sends exactly the texts that were signed.
        if (FMRequestSigning::isNumber(v)) params.insert(key, FMRequestSigning::valueText(v));
    }
    return FMRequestSigning::valueString(params, false);
}

QString JXConnection::getSecret() {
    const FMSigningContext& signing = JXServer::sharedInstance()->signingContext();
    QString salt = params.contains("salt") ? FMRequestSigning::valueText(params.value("salt")) : QString();
    if (!params.contains("salt")) {
        // A salt is the server's time in whole milliseconds: a local clock of 1700000000.25 s with
        // an offset of 4000 gives "1700000004250". The format avoids both a fraction and an
        // exponent.
        salt = QString::asprintf("%.0lf", FMRequestSigning::localTimeSeconds() * 1000.0 + signing.timeDifference());
    }
    const QString values = getParamStr();
    QString signedText;
    QByteArray key;
    // The presence of "access_token" among the parameters selects session signing, not whether the
    // context holds a token. A caller that wants a session request must therefore set that
    // parameter before go().
    if (params.contains("access_token")) {
        signedText = FMRequestSigning::clientApiKey() + signing.userId() + signing.accessToken() + values + salt;
        key = signing.sessionKey();
    } else {
        signedText = FMRequestSigning::clientApiKey() + values + salt;
        key = FMRequestSigning::anonymousKey();
    }
    const QString secret = FMRequestSigning::secret(signedText, key);
    if (!params.contains("salt")) params.insert("salt", salt);
    // The secret goes in after the value string has been built, so it is not part of the text it
    // signs.
    params.insert("secret", secret);
    return secret;
}

void JXConnection::setCommonHeaders(QNetworkRequest& request) const {
    request.setRawHeader("language", JXConstant::sharedInstance()->sysLanguage().toUtf8());
    request.setRawHeader("clientVersion", FMRequestSigning::shortVersionString().toUtf8());
    const QString token = JXServer::sharedInstance()->accessToken();
    if (!token.isEmpty()) request.setRawHeader("access_token", token.toUtf8());
}

void JXConnection::go() {
    FM_ASSERT_MAIN_THREAD();
    if (m_stopped) return;
    // Lets a finished request be sent again. A stopped one stays stopped, because nothing resets
    // m_stopped.
    m_done = false;
    if (isImage() || isVideo() || isAudio()) {
        isUpload = false;
        downloadRequestData();
        return;
    }
    // Must come before getSecret(), so that the language is among the signed values; added later,
    // it would be sent but not signed.
    params.insert("language", JXConstant::sharedInstance()->sysLanguage());
    if (uploadDataDic.isEmpty()) {
        isUpload = false;
        getSecret();
        normalRequestData();
    } else {
        isUpload = true;
        getSecret();
        upLoadRequestData();
    }
}

void JXConnection::normalRequestData() {
    if (action == QLatin1String("config")) {
        // The configuration is fetched without parameters; `param` is the
        // whole query (empty for the configuration request).
        QNetworkRequest request{QUrl(url)};
        setCommonHeaders(request);
        send(sharedHttpSessionManager(), request, "GET", {}, nullptr, Kind::Normal);
        return;
    }
    QNetworkRequest request{QUrl(url)};
    setCommonHeaders(request);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded; charset=utf-8");
    send(sharedHttpSessionManager(), request, "POST", FMHTTPTransport::encodePairs(FMHTTPTransport::pairs(params)), nullptr,
         Kind::Normal);
}

void JXConnection::upLoadRequestData() {
    // Keys of a QMap are sorted, so the guess comes from the alphabetically first file name, and
    // that one type is then used for each file part.
    if (mimeType.isEmpty() && !uploadDataDic.isEmpty()) mimeType = getUploadDataMimeType(uploadDataDic.firstKey());
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto& p : FMHTTPTransport::pairs(params)) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QString("form-data; name=\"%1\"").arg(p.first).toUtf8());
        part.setBody(p.second.toUtf8());
        multipart->append(part);
    }
    for (auto it = uploadDataDic.cbegin(); it != uploadDataDic.cend(); ++it) {
        QHttpPart part;
        QString fileName = it.key();
        // A quote would end the quoted file name early and a line break would end the header line,
        // so both become underscores: a"b.png is sent as a_b.png.
        fileName.replace('"', '_').replace('\r', '_').replace('\n', '_');
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QString("form-data; name=\"files\"; filename=\"%1\"").arg(fileName).toUtf8());
        if (!mimeType.isEmpty()) part.setHeader(QNetworkRequest::ContentTypeHeader, mimeType.toUtf8());
        part.setBody(it.value());
        multipart->append(part);
    }
    QNetworkRequest request{QUrl(url)};
    setCommonHeaders(request);
    send(sharedHttpSessionManager(), request, "POST", {}, multipart, Kind::Upload);
}

void JXConnection::downloadRequestData() {
    if (!FMHTTPTransport::isWebAddress(action)) {
        // Only the server's files are fetched; the failure arrives like any other.
        m_done = true;
        // The failure is deferred because addTask() calls go() before it puts the request into its
        // list. Reported at once, the removal would find nothing and the request would then be
        // listed for good. The stop flag is checked again, as stop() may be called in between.
        auto self = shared_from_this();
        FMDispatch::mainAsync([self] {
            if (self->m_stopped) return;
            self->error = FMError::refused();
            if (JXConnectionDelegate* target = self->delegate.get()) target->requestError(self);
        });
        return;
    }
    QNetworkRequest request{QUrl(action)};
    send(downloadSession(), request, "GET", {}, nullptr, Kind::Download);
}

void JXConnection::send(QNetworkAccessManager* manager, const QNetworkRequest& requestIn, const QByteArray& verb,
                        const QByteArray& body, QHttpMultiPart* multipart, Kind kind) {
    QNetworkRequest request = requestIn;
    // A reply from a local cache would carry an old "currentTime" and shift the clock offset that
    // later requests are signed with.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = nullptr;
    if (multipart) {
        reply = manager->post(request, multipart);
        // post() does not take ownership of the multipart, which has to outlive the transfer; as a
        // child of the reply it is deleted together with it.
        multipart->setParent(reply);
    } else if (verb == "GET") {
        reply = manager->get(request);
    } else {
        reply = manager->post(request, body);
    }
    m_reply = reply;
    m_timedOut = false;
    sentAt = FMRequestSigning::localTimeSeconds() * 1000.0;
    // Weak, so that this callback does not prolong the life of the request. Once it has run,
    // finished() reports nothing.
    std::weak_ptr<JXConnection> weak = weak_from_this();
    FMHTTPTransport::countInFlight(reply, [weak] {
        if (auto me = weak.lock()) me->m_stopped = true;
    });
    // The reply keeps the request alive until it has reported.
    auto self = shared_from_this();
    // The raw this stays valid because the handler connected below holds a share until the reply
    // is destroyed. The flag is handed to transportError(), which could not otherwise know that
    // the timer ended the transfer.
    FMHTTPTransport::armIdleTimeout(reply, static_cast<double>(effectiveTimeout()), [this] { m_timedOut = true; });
    // The reply owns a share of the request through this handler, while m_reply is a plain
    // QPointer, so no ownership cycle arises.
    QObject::connect(reply, &QNetworkReply::finished, reply, [self, reply, kind] { self->finished(reply, kind); });
}

void JXConnection::finished(QNetworkReply* reply, Kind kind) {
    answeredAt = FMRequestSigning::localTimeSeconds() * 1000.0;
    // Comes before the early return so that stopped requests free their reply too. Deletion is
    // deferred because the reply is still emitting its signal.
    reply->deleteLater();
    // After a second go() m_reply may already point to a newer reply, which must not be forgotten
    // here.
    if (m_reply == reply) m_reply = nullptr;
    if (m_stopped || m_done) return;
    m_done = true;
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    const auto failure = FMHTTPTransport::transportError(reply, body, m_timedOut,
                                                         kind == Kind::Upload ? &uploadAcceptableContentTypes() : nullptr);
    auto self = shared_from_this();
    JXConnectionDelegate* target = delegate.get();
    if (failure) {
        error = *failure;
        if (target) target->requestError(self);
        return;
    }
    if (kind == Kind::Download) {
        responseData = body;
    } else {
        // Text that comes back null is stored as an invalid QVariant; the facade reads that as an
        // empty body and reports a parse error.
        const QString text = FMString::initWithUTF8Data(body);
        responseData = text.isNull() ? QVariant() : QVariant(text);
    }
    if (target) target->requestSuccess(self);
}

void JXConnection::stop() {
    // Set before the transfer is cancelled, so a finished signal raised by the cancelling finds
    // the flag and stays silent. The pointer is likewise emptied before the call.
    m_stopped = true;
    // The reply ends here: nothing of it reports, and it goes on the next turn.
    FMHTTPTransport::cancelSilently(std::exchange(m_reply, nullptr));
}
