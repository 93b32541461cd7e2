/*
 * Talks JSON with the captcha service: one request fetches a puzzle, another submits the answer,
 * and both go through post(), which builds the request, judges the reply and calls the caller's
 * block with success or failure. A reply counts only when transport, HTTP status, media type, JSON
 * and the service's own code all agree; then its data becomes the reactor's current model. The
 * remaining helpers convert text for the answer and the pictures, and the time-out is one setting
 * shared by all reactors.
 */
#include "api/FMImageCaptchaReactor.h"

#include "foundation/FMLog.h"
#include "foundation/FMString.h"
#include "foundation/versionManage.h"
#include "security/FMEncryption.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

// Reply media types the captcha service may answer JSON with.
const QStringList kAcceptable = {"application/json", "text/json", "text/javascript", "text/plain", "text/html"};

// Parameters after the semicolon and letter case are ignored, so "Application/JSON; charset=utf-8"
// is matched as "application/json". A reply without a Content-Type gives an empty text and is
// turned down.
bool acceptableType(const QNetworkReply* reply) {
    const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    const QString media = type.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return kAcceptable.contains(media);
}

int& timeoutSetting() {
    static int ms = FMImageCaptchaReactor::kTimeoutMs;
    return ms;
}

} // namespace

// The value is read when a request is posted, so a change leaves requests already under way with
// their old limit.
void FMImageCaptchaReactor::setTimeoutMs(int ms) { timeoutSetting() = ms > 0 ? ms : kTimeoutMs; }
int FMImageCaptchaReactor::timeoutMs() { return timeoutSetting(); }

FMImageCaptchaReactor::FMImageCaptchaReactor() = default;
FMImageCaptchaReactor::~FMImageCaptchaReactor() = default;

QNetworkAccessManager* FMImageCaptchaReactor::httpManager() {
    if (!m_manager) m_manager = std::make_unique<QNetworkAccessManager>();
    return m_manager.get();
}

QString FMImageCaptchaReactor::typeName(quint64 type) {
    return type == 1 ? QStringLiteral("clickWord") : QStringLiteral("blockPuzzle");
}

void FMImageCaptchaReactor::requestCaptcha(quint64 type, FinishedBlock finished) {
    post(QStringLiteral("captcha/get"),
         QJsonObject{{"captchaType", typeName(type)}, {"distinguishSignatureVerificationMethod", "mac"}},
         std::move(finished));
}

void FMImageCaptchaReactor::checkCaptcha(quint64 type, const QString& pointJson, const QString& token,
                                         FinishedBlock finished) {
    post(QStringLiteral("captcha/check"),
         QJsonObject{{"captchaType", typeName(type)},
                     {"pointJson", pointJson},
                     {"token", token},
                     {"distinguishSignatureVerificationMethod", "mac"}},
         std::move(finished));
}

void FMImageCaptchaReactor::post(const QString& action, const QJsonObject& body, FinishedBlock finished) {
    QNetworkRequest request(QUrl(versionManage::sharedInstance()->apiUrl() + action));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(timeoutMs());
    QNetworkReply* reply = httpManager()->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // The reply keeps the reactor: an answer after the screen closed is still
    // read. The hold ends on a later turn, never inside the reply's own
    // teardown (the reply belongs to the reactor's network manager).
    auto hold = std::make_shared<std::shared_ptr<FMImageCaptchaReactor>>(shared_from_this());
    // The hold is boxed in a second shared pointer because this lambda is const: it can't move
    // from its own capture, but it can empty the box.
    QObject::connect(reply, &QNetworkReply::finished, reply, [hold, reply, action, finished = std::move(finished)] {
        reply->deleteLater();
        std::shared_ptr<FMImageCaptchaReactor> self = std::move(*hold);
        if (!self) return;
        // The empty functor carries a reference into the event loop, so even if this is the last
        // owner, the manager, and with it this reply, outlives the handler.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {}, Qt::QueuedConnection);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300 && acceptableType(reply);
        QJsonObject envelope;
        if (ok) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll(), &error);
            ok = error.error == QJsonParseError::NoError && doc.isObject();
            if (ok) envelope = doc.object();
        }
        const QJsonValue code = envelope.value(QStringLiteral("repCode"));
        // A failed check above leaves the envelope empty. The code must be the string itself: a
        // numeric 0 is not accepted. The former model stays in place on this path.
        if (!ok || !code.isString() || code.toString() != QLatin1String(kSuccessCode)) {
            qCInfo(lcApi) << "captcha" << action << "not accepted";
            if (finished) finished(false, nullptr);
            return;
        }
        const QJsonValue data = envelope.value(QStringLiteral("repData"));
        auto model = std::make_shared<FMCaptchaModel>();
        // Success without an object in repData still hands on a model, with its fields at their
        // defaults, so a caller given true has a non-null pointer.
        if (data.isObject()) model->setFromJSON(data.toObject());
        self->m_model = model;
        if (finished) finished(true, model);
    });
}

QByteArray FMImageCaptchaReactor::base64ImageData(const QString& base64) {
    if (base64.isEmpty()) return {};
    return FMString::fm_base64DataValue(base64);
}

QString FMImageCaptchaReactor::pointJson(double x) {
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"x", x}, {"y", 5}}).toJson(QJsonDocument::Compact));
}

QString FMImageCaptchaReactor::encipher(const QString& text, const QString& secretKey) {
    if (secretKey.isEmpty()) return text;
    return FMString::fm_encryptAES256WithKey(text, secretKey);
}

// For token "abc" and x = 120 the text before enciphering is abc---{"x":120,"y":5}.
QString FMImageCaptchaReactor::verificationText(const QString& token, const QString& pointJson,
                                                const QString& checkKey) {
    return encipher(token + QStringLiteral("---") + pointJson, checkKey);
}
