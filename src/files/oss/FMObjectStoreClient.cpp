/*
 * Talks to an OSS-style object store over HTTP: single uploads, server-side image processing saved
 * to another object, and multipart uploads that can resume after an interruption. Requests are
 * built by makeRequest(), which signs the same header values and subresources that it sends, and
 * outcomes reach the caller through a continuation that gets null on success. A resumable upload
 * is a state machine held in one shared run object. It reads a record, starts an upload or lists
 * the parts already stored, sends the missing ones, and completes. Pool threads read and hash the
 * parts, and a mailbox posts the results back to the client's thread, where the run's state
 * changes. The run lives as long as a reply handler or the open mailbox holds it, and finish() is
 * its single way out.
 */
#include "files/oss/FMObjectStoreClient.h"

#include "foundation/FMDispatch.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMLog.h"
#include "http/FMHTTPTransport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQueue>
#include <QSaveFile>
#include <QUrl>
#include <QXmlStreamReader>

#include <openssl/evp.h>

#include <mutex>
#include <optional>

namespace {

// Upper bound of one read in fileMd5(), so hashing a large file needs one buffer of this size and
// not the whole file in memory.
constexpr qint64 kReadSlice = 1024 * 1024;

QByteArray httpDate() {
    // The local clock is shifted by the account's time difference, in milliseconds, so that a
    // wrong clock on this machine does not put the signed date away from the server's time.
    const QDateTime serverNow = QDateTime::currentDateTimeUtc().addMSecs(qint64(FMAccount::get().timeDifference()));
    // The C locale keeps day and month names in English whatever the user's language; the header's
    // date format allows no others.
    return QLocale::c().toString(serverNow, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

// Element text as it may stand in an XML body.
QByteArray xmlEscaped(const QString& text) {
    QString out = text;
    // The ampersand goes first. Replaced later, it would also hit the ampersands that the other
    // two replacements bring in and escape them twice. Quotes may stand unescaped in element text,
    // so quoted ETags pass through as they are.
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return out.toUtf8();
}

// Text of the first element `name` of an XML body; empty when absent.
QString xmlText(const QByteArray& body, const QString& name) {
    QXmlStreamReader xml(body);
    // atEnd() also turns true on a parse error, so a broken body or one that is not XML ends the
    // loop and gives the empty result.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == name)
            return xml.readElementText(QXmlStreamReader::SkipChildElements);
    }
    return {};
}

struct StoredPart {
    // Stays 0 when a part element names no number; parseParts() drops such a part.
    int number = 0;
    QString etag;
    qint64 size = 0;
};

// One page of a list-parts reply.
struct PartsPage {
    QList<StoredPart> parts;
    bool truncated = false;
    // Stays 0 when the reply gives no marker. For a truncated page listParts() then fails, as 0
    // does not lie beyond the marker it asked with.
    int nextMarker = 0;
};

// The parts a list-parts reply names; nullopt when it cannot be read.
std::optional<PartsPage> parseParts(const QByteArray& body) {
    PartsPage page;
    QList<StoredPart>& parts = page.parts;
    QXmlStreamReader xml(body);
    StoredPart current;
    // Tells the fields of a part from those of the list itself: the truncation flag and the next
    // marker count outside a part, while number, ETag and size count inside one.
    bool inPart = false;
    // Tells an empty but valid list, which starts a resume with no parts, from some other
    // well-formed XML document, which is refused.
    bool sawRoot = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const auto name = xml.name();
            if (name == QLatin1String("ListPartsResult")) sawRoot = true;
            else if (name == QLatin1String("Part")) { inPart = true; current = {}; }
            else if (!inPart && name == QLatin1String("IsTruncated"))
                page.truncated = xml.readElementText().trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            else if (!inPart && name == QLatin1String("NextPartNumberMarker"))
                page.nextMarker = xml.readElementText().trimmed().toInt();
            else if (inPart && name == QLatin1String("PartNumber")) current.number = xml.readElementText().toInt();
            else if (inPart && name == QLatin1String("ETag")) current.etag = xml.readElementText();
            else if (inPart && name == QLatin1String("Size")) current.size = xml.readElementText().toLongLong();
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("Part")) {
            // readElementText() has already consumed the end tags of the fields, so the part's own
            // end tag still arrives here and closes it.
            inPart = false;
            if (current.number > 0) parts.append(current);
        }
    }
    // A body cut off half-way is refused as a whole, even if some parts were read, because a
    // partial list could pass for the full one.
    if (xml.hasError() || !sawRoot) return std::nullopt;
    return page;
}

// Brings an ETag into the form of toHex() for comparison: a quoted "9A0F" becomes 9a0f. The result
// is for comparing; the completion request uses the ETag as the store gave it.
QString bareEtag(QString etag) {
    etag = etag.trimmed();
    if (etag.startsWith('"')) etag.remove(0, 1);
    if (etag.endsWith('"')) etag.chop(1);
    return etag.toLower();
}

// OpenSSL's MD5 is markedly faster than the portable one; the parts of a
// large upload are all hashed, so it counts.
QByteArray md5Digest(const char* data, qint64 size) {
    // The result is the raw 16 bytes, not hex. Zero bytes of input still give a full digest, so
    // callers can take an empty array as failure.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data, size_t(size), digest, &length, EVP_md5(), nullptr) != 1) return {};
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

// An IP address or localhost cannot carry the bucket as a subdomain, so for these hosts
// makeRequest() puts the bucket into the path.
bool isPathStyleHost(const QString& host) {
    return host == QLatin1String("localhost") || !QHostAddress(host).isNull();
}

} // namespace

// Requests ------------------------------------------------------------------------

void FMObjectStoreRequest::cancel() {
    // The flag goes up before the abort, because aborting can run the reply's handler at once and
    // the handlers ask isCancelled() to tell a cancel from a network failure.
    m_cancelled = true;
    if (m_reply) FMHTTPTransport::abortForGood(m_reply);
    // Reaches what the single reply pointer cannot: a resumable run has several replies
    // travelling. The hook is looked up after the abort, since a run that ended during it has
    // cleared the hook.
    if (onCancel) onCancel();
}

void FMObjectStoreRequest::attach(QNetworkReply* reply) {
    // A later reply replaces the earlier one here, so with parallel parts this is just the latest;
    // the run keeps its own list of the rest.
    m_reply = reply;
    // Every request of an upload goes through here: tied to the account session.
    FMHTTPTransport::belongsToSession(reply);
}

// Client --------------------------------------------------------------------------------

FMObjectStoreClient::FMObjectStoreClient(const QString& endpoint, FMObjectStoreCredentialProvider provider,
                                         QNetworkAccessManager* network)
    : m_endpoint(endpoint), m_provider(std::move(provider)), m_network(network) {
    // A manager passed in stays the caller's; one made here is marked as owned so that the
    // destructor lets go of it.
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        m_ownsNetwork = true;
    }
}

FMObjectStoreClient::~FMObjectStoreClient() {
    // The last holder may let go from inside one of the manager's own signals.
    if (m_ownsNetwork && m_network) {
        // Taken out of the parent's children first, as the QObject destructor would otherwise
        // delete it on the spot; deleteLater() waits for the event loop instead.
        m_network->setParent(nullptr);
        m_network->deleteLater();
    }
}

QByteArray FMObjectStoreClient::stringToSign(const QByteArray& verb, const QByteArray& contentMd5,
                                             const QByteArray& contentType, const QByteArray& date,
                                             const QMap<QByteArray, QByteArray>& ossHeaders, const QString& bucket,
                                             const QString& key, const QMap<QString, QString>& subresources) {
    // The store rebuilds this text from the request it receives, so each field must equal the
    // header sent, byte for byte. An absent MD5 or type still leaves its empty line.
    QByteArray s = verb + '\n' + contentMd5 + '\n' + contentType + '\n' + date + '\n';
    // QMap keeps the lower-case names sorted.
    for (auto it = ossHeaders.cbegin(); it != ossHeaders.cend(); ++it) s += it.key().toLower() + ':' + it.value().trimmed() + '\n';
    // The resource is the bucket and the raw key, not percent-encoded, with the bucket in the path
    // even when the URL has it in the host. Bucket b, key a.txt, partNumber 2 and uploadId X give
    // /b/a.txt?partNumber=2&uploadId=X.
    QString resource(QLatin1Char('/'));
    if (!bucket.isEmpty()) resource += bucket + QLatin1Char('/') + key;
    QStringList sub;
    // A null value gives the bare name, as in "uploads", while an empty but non-null one gives
    // "uploads=". The map's sorted order is part of what is signed.
    for (auto it = subresources.cbegin(); it != subresources.cend(); ++it)
        sub << (it.value().isNull() ? it.key() : it.key() + QLatin1Char('=') + it.value());
    if (!sub.isEmpty()) resource += QLatin1Char('?') + sub.join(QLatin1Char('&'));
    return s + resource.toUtf8();
}

QByteArray FMObjectStoreClient::signature(const QString& secret, const QByteArray& stringToSign) {
    // HMAC-SHA1 keyed with the secret, in Base64 as the Authorization header carries it.
    return QMessageAuthenticationCode::hash(stringToSign, secret.toUtf8(), QCryptographicHash::Sha1).toBase64();
}

QByteArray FMObjectStoreClient::fileMd5(const QString& path, qint64 offset, qint64 length) {
    QFile f(path);
    // An empty result means failure here and below; a range of zero bytes gives the normal digest
    // of no input.
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset)) return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return {};
    // A negative length means from the offset to the end of the file.
    qint64 left = length < 0 ? f.size() - offset : length;
    // Sized for the smaller of the range and one slice. The lower bound of 0 covers an offset past
    // the end, where the remainder would be negative.
    QByteArray slice(std::min(std::max<qint64>(left, 0), kReadSlice), Qt::Uninitialized);
    while (left > 0) {
        const qint64 got = f.read(slice.data(), std::min(left, kReadSlice));
        // The file ended before the range did, or reading failed. The digest of a shorter range
        // must not pass for that of the one asked for.
        if (got <= 0) return {};
        EVP_DigestUpdate(ctx.get(), slice.constData(), size_t(got));
        left -= got;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) return {};
    return QByteArray(reinterpret_cast<const char*>(digest), int(size));
}

QNetworkRequest FMObjectStoreClient::makeRequest(const Call& call) const {
    // The provider is asked anew for each request, so credentials renewed during a long upload
    // take effect from the next part on.
    const FMObjectStoreCredential credential = m_provider ? m_provider() : FMObjectStoreCredential{};
    QUrl base(m_endpoint.contains(QLatin1String("://")) ? m_endpoint : QStringLiteral("https://") + m_endpoint);
    // Slashes stay as they are so that the key keeps its folders: "a/b c" becomes a/b%20c.
    const QByteArray encodedKey = QUrl::toPercentEncoding(call.key, "/");
    QString path;
    if (isPathStyleHost(base.host())) {
        path = QLatin1Char('/') + call.bucket + QLatin1Char('/') + QString::fromLatin1(encodedKey);
    } else {
        // setHost() leaves a port in the endpoint alone, and authority() below carries it into the
        // URL.
        base.setHost(call.bucket + QLatin1Char('.') + base.host());
        path = QLatin1Char('/') + QString::fromLatin1(encodedKey);
    }
    QStringList query;
    // Subresources go into both the URL and the signature. The entries of call.query, added next,
    // go into the URL alone, so a parameter the signature must cover belongs in the subresources.
    for (auto it = call.subresources.cbegin(); it != call.subresources.cend(); ++it)
        query << (it.value().isNull() ? it.key()
                                      : it.key() + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(it.value())));
    for (auto it = call.query.cbegin(); it != call.query.cend(); ++it)
        query << it.key() + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(it.value()));
    QString text = base.scheme() + QStringLiteral("://") + base.authority() + path;
    if (!query.isEmpty()) text += QLatin1Char('?') + query.join(QLatin1Char('&'));
    // The text is already encoded, and strict mode keeps QUrl from correcting it into something
    // other than what was signed.
    QNetworkRequest request(QUrl(text, QUrl::StrictMode));

    // A body always names its type: the network layer would otherwise add one
    // the signature does not cover.
    QByteArray contentType = call.contentType;
    if (contentType.isEmpty() && (call.verb == "POST" || call.verb == "PUT")) contentType = "application/octet-stream";
    QMap<QByteArray, QByteArray> ossHeaders = call.extraHeaders;
    // Inserted before signing because the token header is one of those the signature covers.
    if (!credential.securityToken.isEmpty()) ossHeaders.insert("x-oss-security-token", credential.securityToken.toUtf8());
    // Taken once and used for both the header and the signature; a second call could fall into the
    // next second and the two would no longer agree.
    const QByteArray date = httpDate();
    request.setRawHeader("Date", date);
    if (!contentType.isEmpty()) request.setRawHeader("Content-Type", contentType);
    if (!call.contentMd5.isEmpty()) request.setRawHeader("Content-MD5", call.contentMd5);
    for (auto it = ossHeaders.cbegin(); it != ossHeaders.cend(); ++it) request.setRawHeader(it.key(), it.value());
    const QByteArray toSign = stringToSign(call.verb, call.contentMd5, contentType, date, ossHeaders, call.bucket,
                                           call.key, call.subresources);
    request.setRawHeader("Authorization",
                         "OSS " + credential.accessKeyId.toUtf8() + ':' + signature(credential.accessKeySecret, toSign));
    // With HTTP/2 the parallel parts of an upload could share one connection; without it each
    // takes its own.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return request;
}

// For failures found on this side. The error domain and code tell them apart from a status the
// store answered with.
std::shared_ptr<FMError> FMObjectStoreClient::clientError(qint64 code, const QString& text) {
    auto e = std::make_shared<FMError>();
    e->kind = FMError::Kind::Transport;
    e->domain = QString::fromLatin1(kFMObjectStoreClientErrorDomain);
    e->code = code;
    e->localizedDescription = text;
    return e;
}

std::shared_ptr<FMError> FMObjectStoreClient::replyError(QNetworkReply* reply, const QByteArray& body) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The status attribute is missing when no HTTP response arrived, and toInt() then gives 0.
    // Such a failure is a cancel or a transport error and has no body worth parsing.
    if (status == 0) {
        if (reply->error() == QNetworkReply::OperationCanceledError)
            return clientError(FMObjectStoreError::kCancelled, QStringLiteral("The request was cancelled."));
        return clientError(FMObjectStoreError::kNetwork, reply->errorString());
    }
    auto e = std::make_shared<FMError>();
    e->kind = FMError::Kind::HTTPStatus;
    e->domain = QString::fromLatin1(kFMObjectStoreServerErrorDomain);
    e->code = status;
    e->httpStatus = status;
    // The body is passed in because the caller has already drained the reply. A 403 whose XML says
    // AccessDenied and "No rights" reads "AccessDenied: No rights"; without a code in the body the
    // text falls back to the status number.
    e->serverMessage = xmlText(body, QStringLiteral("Code"));
    const QString message = xmlText(body, QStringLiteral("Message"));
    e->localizedDescription = e->serverMessage.isEmpty() ? QStringLiteral("The store answered %1.").arg(status)
                                                         : e->serverMessage + QStringLiteral(": ") + message;
    return e;
}

// Put object -----------------------------------------------------------------------------

void FMObjectStoreClient::putObject(const std::shared_ptr<FMPutObjectRequest>& request, FMObjectStoreContinuation done) {
    // Early failures call the continuation before this method returns, so a caller must be ready
    // for that.
    auto finish = [done](const std::shared_ptr<FMError>& e) { if (done) done(e); };
    if (request->bucketName.isEmpty() || request->objectKey.isEmpty())
        return finish(clientError(FMObjectStoreError::kInvalidArgument, QStringLiteral("No bucket or object key.")));
    if (request->isCancelled()) return finish(clientError(FMObjectStoreError::kCancelled, QStringLiteral("The request was cancelled.")));
    // Null, not empty, decides: an empty but non-null array uploads an object of zero bytes, while
    // a null one means the file is to be sent.
    const bool fromData = !request->uploadingData.isNull();
    std::unique_ptr<QFile> file;
    qint64 total = request->uploadingData.size();
    if (!fromData) {
        file = std::make_unique<QFile>(request->uploadingFile);
        if (!file->open(QIODevice::ReadOnly))
            return finish(clientError(FMObjectStoreError::kFileError, QStringLiteral("The file cannot be read.")));
        total = file->size();
    }
    // A digest from the caller is used as it stands and must already be Base64 of the raw MD5, the
    // form computed below.
    QByteArray md5 = request->contentMd5;
    if (md5.isEmpty())
        md5 = (fromData ? QCryptographicHash::hash(request->uploadingData, QCryptographicHash::Md5)
                        : fileMd5(request->uploadingFile))
                  .toBase64();
    QNetworkRequest r = makeRequest({"PUT", request->bucketName, request->objectKey, {}, request->contentType.toUtf8(), md5, {}});
    r.setHeader(QNetworkRequest::ContentLengthHeader, total);
    QNetworkReply* reply = fromData ? m_network->put(r, request->uploadingData) : m_network->put(r, file.get());
    // The network layer reads the file while sending, so it must live as long as the reply; as its
    // child it is deleted with it. Until here the unique_ptr cleans up on an early return.
    if (file) file.release()->setParent(reply);
    request->attach(reply);
    // The finished handler's copy keeps the client alive until the reply is done, even if the
    // caller lets go of it at once.
    auto self = shared_from_this();
    auto last = std::make_shared<qint64>(0);
    // Qt reports running totals, the request's hook also wants the step. Totals of 300 and then
    // 500 out of 1000 give (300, 300, 1000) and (200, 500, 1000). Signals with no known total, or
    // with no advance, are skipped.
    connect(reply, &QNetworkReply::uploadProgress, this, [request, last](qint64 sent, qint64 all) {
        if (all <= 0 || sent == *last) return;
        if (request->uploadProgress) request->uploadProgress(sent - *last, sent, all);
        *last = sent;
    });
    connect(reply, &QNetworkReply::finished, this, [self, reply, finish] {
        reply->deleteLater();
        const QByteArray body = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Both tests are needed: a redirect that is not followed, for one, counts as no network
        // error yet has stored nothing.
        if (reply->error() == QNetworkReply::NoError && status / 100 == 2) return finish(nullptr);
        finish(replyError(reply, body));
    });
}

// Image persist -------------------------------------------------------------------------

void FMObjectStoreClient::imagePersist(const std::shared_ptr<FMImagePersistRequest>& request, FMObjectStoreContinuation done) {
    auto finish = [done](const std::shared_ptr<FMError>& e) { if (done) done(e); };
    if (request->fromBucket.isEmpty() || request->fromObject.isEmpty() || request->toObject.isEmpty() ||
        request->action.isEmpty())
        return finish(clientError(FMObjectStoreError::kInvalidArgument, QStringLiteral("No source, target or action.")));
    // Without a target bucket the result is saved beside the source.
    const QString toBucket = request->toBucket.isEmpty() ? request->fromBucket : request->toBucket;
    // Names go in as URL-safe Base64 without padding, which keeps '+', '/' and '=' out of the
    // instruction. Target a.jpg in bucket b with the action image/resize,w_100 gives
    // x-oss-process=image/resize,w_100|sys/saveas,o_YS5qcGc,b_Yg.
    const QByteArray body = "x-oss-process=" + request->action.toUtf8() + "|sys/saveas,o_" +
                            request->toObject.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) +
                            ",b_" + toBucket.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QByteArray md5 = QCryptographicHash::hash(body, QCryptographicHash::Md5).toBase64();
    // The null value puts the bare name x-oss-process into the URL and the signature; the
    // instruction itself travels in the body.
    QNetworkRequest r = makeRequest({"POST", request->fromBucket, request->fromObject, {{QStringLiteral("x-oss-process"), QString()}},
                                     "application/x-www-form-urlencoded", md5, {}});
    QNetworkReply* reply = m_network->post(r, body);
    request->attach(reply);
    auto self = shared_from_this();
    connect(reply, &QNetworkReply::finished, this, [self, reply, finish] {
        reply->deleteLater();
        const QByteArray answer = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status / 100 == 2) return finish(nullptr);
        finish(replyError(reply, answer));
    });
}

// Resumable upload ------------------------------------------------------------------------

namespace {

// One run of a resumable upload: record, initiate, list, parts, complete.
class ResumableRun : public std::enable_shared_from_this<ResumableRun> {
public:
    ResumableRun(FMObjectStoreClientPtr client, std::shared_ptr<FMResumableUploadRequest> request,
                 FMObjectStoreContinuation done)
        : m_client(std::move(client)), m_request(std::move(request)), m_done(std::move(done)) {}

    void start() {
        auto& r = *m_request;
        // Lists the parts sent by this run, so those found in the store from an earlier one do not
        // appear in it.
        r.sentParts.clear();
        if (r.bucketName.isEmpty() || r.objectKey.isEmpty() || r.partSize <= 0)
            return fail(FMObjectStoreClient::clientError(FMObjectStoreError::kInvalidArgument,
                                                         QStringLiteral("No bucket, object key or part size.")));
        const QFileInfo info(r.uploadingFile);
        if (!info.isFile())
            return fail(FMObjectStoreClient::clientError(FMObjectStoreError::kFileError, QStringLiteral("The file cannot be read.")));
        // Size and modification time are taken once. They go into the record and decide on a later
        // run whether the file is still the one whose parts are stored.
        m_size = info.size();
        m_mtime = info.lastModified().toMSecsSinceEpoch();
        m_file.setFileName(r.uploadingFile);
        if (!m_file.open(QIODevice::ReadOnly))
            return fail(FMObjectStoreClient::clientError(FMObjectStoreError::kFileError, QStringLiteral("The file cannot be read.")));
        // Rounded up: 250 bytes in parts of 100 give (250 + 99) / 100 = 3. An empty file still
        // gets one part of zero bytes, so that the completion has a part to name.
        m_parts = m_size == 0 ? 1 : int((m_size + r.partSize - 1) / r.partSize);
        // A strong pointer would make a cycle, as the run holds the request and the request holds
        // this hook.
        std::weak_ptr<ResumableRun> weak = weak_from_this();
        r.onCancel = [weak] {
            if (auto run = weak.lock()) run->cancelled();
        };
        // Asked after the hook is in place: a cancel before this point shows in the flag, a later
        // one comes through the hook.
        if (r.isCancelled()) return cancelled();

        switch (readRecord()) {
        case Record::None:
            initiate();
            break;
        case Record::Usable:
            listParts();
            break;
        case Record::Unusable:
            // The run fails instead of quietly starting over. With the record gone, the next call
            // for the same file finds none and begins a new upload.
            QFile::remove(recordPath());
            fail(FMObjectStoreClient::clientError(FMObjectStoreError::kRecordUnusable,
                                                  QStringLiteral("The stored upload no longer fits the file.")));
            break;
        }
    }

private:
    enum class Record { None, Usable, Unusable };

    QString recordPath() const {
        const auto& r = *m_request;
        // The name depends on bucket, key and absolute path, so the same upload finds its record
        // again. The part size is left out: a changed one still finds the old record, which
        // readRecord() then judges unusable.
        const QByteArray id = QCryptographicHash::hash(
            (r.bucketName + QLatin1Char('\n') + r.objectKey + QLatin1Char('\n') + QFileInfo(r.uploadingFile).absoluteFilePath())
                .toUtf8(),
            QCryptographicHash::Md5);
        return QDir(r.recordDirectoryPath).filePath(QString::fromLatin1(id.toHex()) + QStringLiteral(".upload"));
    }

    Record readRecord() {
        if (m_request->recordDirectoryPath.isEmpty()) return Record::None;
        QFile f(recordPath());
        if (!f.exists()) return Record::None;
        if (!f.open(QIODevice::ReadOnly)) return Record::Unusable;
        // Malformed JSON gives an empty object and so an empty id, which lands in Unusable below.
        const QJsonObject o = QJsonDocument::fromJson(f.read(64 * 1024)).object();
        const auto& r = *m_request;
        const QString id = o.value("uploadId").toString();
        // Everything that fixes the part boundaries and the content must match, or the stored
        // parts would belong to other slices. A missing number reads as -1, which no file size or
        // valid part size equals.
        if (id.isEmpty() || o.value("bucket").toString() != r.bucketName || o.value("key").toString() != r.objectKey ||
            o.value("size").toInteger(-1) != m_size || o.value("mtime").toInteger(-1) != m_mtime ||
            o.value("partSize").toInteger(-1) != r.partSize)
            return Record::Unusable;
        m_uploadId = id;
        m_request->uploadId = id;
        return Record::Usable;
    }

    bool writeRecord() {
        const auto& r = *m_request;
        // Without a directory there is nothing to keep, which counts as success; such an upload
        // cannot be resumed by a later run.
        if (r.recordDirectoryPath.isEmpty()) return true;
        QDir().mkpath(r.recordDirectoryPath);
        // QSaveFile puts the file in place at commit(), so an interrupted write leaves no half
        // record, and commit() also reports an earlier failed write.
        QSaveFile f(recordPath());
        if (!f.open(QIODevice::WriteOnly)) return false;
        const QJsonObject o{{"uploadId", m_uploadId}, {"bucket", r.bucketName}, {"key", r.objectKey},
                            {"size", m_size}, {"mtime", m_mtime}, {"partSize", r.partSize}};
        f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
        return f.commit();
    }

    using Handler = std::function<void(QNetworkReply* reply, const QByteArray& body)>;
    void send(const FMObjectStoreClient::Call& call, const QByteArray& body, Handler handler) {
        QNetworkRequest r = m_client->makeRequest(call);
        // Verbs other than POST and PUT go out as GET; the DELETE in cancelled() therefore takes
        // its own way.
        QNetworkReply* reply = call.verb == "POST"  ? m_client->network()->post(r, body)
                               : call.verb == "PUT" ? m_client->network()->put(r, body)
                                                    : m_client->network()->get(r);
        m_request->attach(reply);
        m_replies.append(reply);
        // Holding the run here is what lets the handlers passed in capture a bare this.
        auto self = shared_from_this();
        QObject::connect(reply, &QNetworkReply::finished, m_client.get(), [self, reply, handler] {
            reply->deleteLater();
            self->m_replies.removeAll(reply);
            // Once the run has finished, late answers are dropped, including those caused by the
            // abort in finish().
            if (self->m_finished) return;
            handler(reply, reply->readAll());
        });
    }

    static bool ok(QNetworkReply* reply) {
        return reply->error() == QNetworkReply::NoError &&
               reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() / 100 == 2;
    }
    static int status(QNetworkReply* reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    // The last member of the call, the extra headers, stays empty; the security token is added in
    // makeRequest().
    FMObjectStoreClient::Call call(const QByteArray& verb, QMap<QString, QString> sub, const QByteArray& md5 = {},
                                   const QByteArray& type = {}) const {
        return {verb, m_request->bucketName, m_request->objectKey, std::move(sub), type, md5, {}};
    }

    void initiate() {
        send(call("POST", {{QStringLiteral("uploads"), QString()}}), QByteArray(), [this](QNetworkReply* reply, const QByteArray& body) {
            // Comes before the reply is judged, since an aborted reply also has no id and would be
            // reported as a failure to get one. The other handlers keep the same order.
            if (m_request->isCancelled()) return cancelled();
            const QString id = ok(reply) ? xmlText(body, QStringLiteral("UploadId")) : QString();
            if (id.isEmpty()) {
                // A refusal by the store is reported as it is; anything else
                // (no reply, a server failure, no id in the reply) is code 4.
                if (!ok(reply) && status(reply) / 100 == 4) return fail(FMObjectStoreClient::replyError(reply, body));
                auto e = FMObjectStoreClient::clientError(FMObjectStoreError::kNoUploadId,
                                                          QStringLiteral("No upload id could be obtained."));
                return fail(e);
            }
            m_uploadId = id;
            m_request->uploadId = id;
            // Written before the first part goes out, so that an interruption from here on can be
            // resumed. A failed write costs just that, and the upload goes on.
            if (!writeRecord()) qCWarning(lcFiles) << "object store: the upload record could not be written";
            m_stored.clear();
            nextPart(1);
        });
    }

    // The stored parts, page after page while the store says the list goes on.
    void listParts(int marker = 0) {
        // A marker of 0 is the first page and starts the collection afresh; later pages add to it.
        if (marker == 0) m_stored.clear();
        auto c = call("GET", {{QStringLiteral("uploadId"), m_uploadId}});
        if (marker > 0) c.query.insert(QStringLiteral("part-number-marker"), QString::number(marker));
        send(c, QByteArray(), [this, marker](QNetworkReply* reply, const QByteArray& body) {
            if (m_request->isCancelled()) return cancelled();
            if (!ok(reply)) {
                return failReply(reply, body);
            }
            const auto page = parseParts(body);
            if (!page) return fail(FMObjectStoreClient::clientError(FMObjectStoreError::kBadReply, QStringLiteral("Unreadable part list.")));
            for (const StoredPart& p : page->parts) {
                // A part outside the range or of the wrong length comes from another division of
                // the file. With 250 bytes in parts of 100, part 3 must have 50. What is skipped
                // here is missing from m_stored, so pump() sends it again.
                if (p.number < 1 || p.number > m_parts || p.size != partLength(p.number)) continue;
                // Kept only when the store holds exactly this slice of the file.
                if (bareEtag(p.etag) != QString::fromLatin1(FMObjectStoreClient::fileMd5(m_request->uploadingFile,
                                                                                        partOffset(p.number), p.size)
                                                                 .toHex()))
                    continue;
                m_stored.insert(p.number, p.etag); // as the store gave it
            }
            if (page->truncated) {
                // A marker that does not move on would ask for the same page for ever.
                if (page->nextMarker <= marker)
                    return fail(FMObjectStoreClient::clientError(FMObjectStoreError::kBadReply,
                                                                 QStringLiteral("Unreadable part list.")));
                return listParts(page->nextMarker);
            }
            // Counted once all pages are in. If parts 1 and 3 of the 250-byte file are stored, the
            // hook starts with (150, 150, 250) and part 2 brings the remaining 100.
            qint64 sent = 0;
            for (auto it = m_stored.cbegin(); it != m_stored.cend(); ++it) sent += partLength(it.key());
            m_sent = sent;
            if (m_request->uploadProgress && sent > 0) m_request->uploadProgress(sent, sent, m_size);
            nextPart(1);
        });
    }

    // Part numbers start at 1. The part size is read from the request each time, so it must not
    // change while the run is open.
    qint64 partOffset(int number) const { return qint64(number - 1) * m_request->partSize; }
    qint64 partLength(int number) const {
        // The last part takes what is left: for part 3 of 250 bytes in parts of 100, min(100, 250
        // - 200) = 50. An empty file gives 0.
        return std::max<qint64>(0, std::min(m_request->partSize, m_size - partOffset(number)));
    }

    // Up to kParallel parts travel at once, each on its own connection, and
    // up to kAhead more are read and hashed on pool threads meanwhile, so the
    // next part is ready the moment a connection frees up and this thread
    // (which also feeds the bodies to the network) never hashes. Memory stays
    // at (kParallel + kAhead) parts whatever the file's size.
    static constexpr int kParallel = 3;
    static constexpr int kAhead = 2;

    // A part read and hashed off this thread.
    struct Prepared {
        int number = 0;
        QByteArray data;
        QByteArray digest; // raw MD5; empty when the part could not be read whole
        // Separates a file that could not be opened from one that turned out too short, for the
        // error text.
        bool opened = false;
    };

    // Where pool threads hand their parts back: posted to the client's
    // thread while the run is open. It holds the run until the run ends
    // (parts being hashed are all that may keep it alive); the run itself is
    // only ever let go on the client's thread.
    struct Mailbox {
        // Keeps post() and close() apart: a pool thread either queues its part while the run is
        // open or finds it closed and drops the part.
        std::mutex mutex;
        QObject* target = nullptr;
        std::shared_ptr<ResumableRun> run;
        void post(Prepared part) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!target || !run) return;
            // The queued call has its own hold on the run, so the run is still there when the call
            // arrives, even if the mailbox was closed meanwhile; prepared() then returns at once.
            auto deliver = [run = run, part = std::move(part)]() mutable { run->prepared(std::move(part)); };
            QMetaObject::invokeMethod(target, std::move(deliver), Qt::QueuedConnection);
        }
        std::shared_ptr<ResumableRun> close() {
            std::lock_guard<std::mutex> lock(mutex);
            target = nullptr;
            // The pointer is handed out, not reset here, so that the run cannot be destroyed while
            // the lock is held.
            return std::exchange(run, nullptr);
        }
    };

    void nextPart(int from) {
        m_next = from;
        pump();
    }

    void pump() {
        // A progress hook may cancel the request just before a call to this, and the run has then
        // already finished.
        if (m_finished) return;
        // Send in part order, as soon as the next one is ready: a part read
        // early waits for its predecessors, so a run that stops has sent a
        // prefix of the missing parts, as a one-at-a-time run would have.
        while (m_inFlight < kParallel && !m_order.isEmpty() && m_ready.contains(m_order.head())) {
            sendPart(m_ready.take(m_order.dequeue()));
        }
        // Keep the window full.
        while (m_inFlight + int(m_order.size()) < kParallel + kAhead) {
            while (m_next <= m_parts && m_stored.contains(m_next)) ++m_next;
            // Nothing is left to prepare; without the break the window would stay short of full
            // and the loop would not end.
            if (m_next > m_parts) break;
            m_order.enqueue(m_next);
            prepare(m_next++);
        }
        // All three conditions are needed: no upload travelling, none being read or waiting, and
        // none left to begin. The completion's own reply does not come back here, so it is sent
        // once.
        if (m_inFlight == 0 && m_order.isEmpty() && m_next > m_parts) complete();
    }

    void prepare(int number) {
        // Made with the first part. From here the run and the mailbox hold each other until
        // finish() closes the mailbox.
        if (!m_mailbox) {
            m_mailbox = std::make_shared<Mailbox>();
            m_mailbox->target = m_client.get();
            m_mailbox->run = shared_from_this();
        }
        // Copied into locals so that the pool thread works on its own values and does not touch
        // the run, whose members have no lock.
        const QString path = m_request->uploadingFile;
        const qint64 offset = partOffset(number);
        const qint64 length = partLength(number);
        // The buffer is made here and let go here once sent, so part buffers
        // come and go in one allocator arena and memory stays flat.
        Prepared part;
        part.number = number;
        part.data = QByteArray(length, Qt::Uninitialized);
        FMDispatch::background([mailbox = m_mailbox, path, offset, length, part = std::move(part)]() mutable {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly) && f.seek(offset)) {
                part.opened = true;
                // An empty part needs no read and still gets a valid digest. A short read leaves
                // the digest empty, which prepared() reports as a file that changed.
                if (length == 0 || f.read(part.data.data(), length) == length)
                    part.digest = md5Digest(part.data.constData(), length);
            }
            // A part that failed carries no buffer back; the empty digest is the whole message.
            if (part.digest.isEmpty()) part.data.clear();
            mailbox->post(std::move(part));
        });
    }

    void prepared(Prepared part) {
        if (m_finished) return;
        // One unreadable part ends the run, and finish() aborts the parts still travelling. The
        // record stays, so a later run can resume if the file is unchanged.
        if (part.digest.isEmpty())
            return fail(FMObjectStoreClient::clientError(FMObjectStoreError::kFileError,
                                                         part.opened ? QStringLiteral("The file changed while uploading.")
                                                                     : QStringLiteral("The file cannot be read.")));
        m_ready.insert(part.number, std::move(part));
        pump();
    }

    void sendPart(Prepared part) {
        const int number = part.number;
        const QByteArray digest = part.digest;
        // The digest goes along as Content-MD5, so the store can refuse a part damaged on the way.
        auto c = call("PUT", {{QStringLiteral("partNumber"), QString::number(number)}, {QStringLiteral("uploadId"), m_uploadId}},
                      digest.toBase64(), "application/octet-stream");
        ++m_inFlight;
        send(c, part.data, [this, number, digest](QNetworkReply* reply, const QByteArray& body) {
            // Counted down before any return, as pump() relies on this number for both the window
            // and the completion.
            --m_inFlight;
            if (m_request->isCancelled()) return cancelled();
            if (!ok(reply)) {
                return failReply(reply, body);
            }
            // The completion names each part by the ETag its upload returned, as returned.
            const QByteArray etag = reply->rawHeader("ETag");
            // Without an ETag in the answer the quoted hex MD5 of the part stands in, the same
            // value that listParts() compares stored ETags with.
            m_stored.insert(number, etag.isEmpty() ? QLatin1Char('"') + QString::fromLatin1(digest.toHex()) + QLatin1Char('"')
                                                   : QString::fromLatin1(etag));
            // Follows the order in which uploads finish, which can differ from the part order.
            m_request->sentParts.append(number);
            m_sent += partLength(number);
            // Progress moves by whole parts, and m_sent includes those taken over from an earlier
            // run.
            if (m_request->uploadProgress) m_request->uploadProgress(partLength(number), m_sent, m_size);
            pump();
        });
    }

    void complete() {
        QByteArray xml = "<CompleteMultipartUpload>";
        // The map runs in ascending part number, the order a multipart completion has to list its
        // parts in, whatever order they finished in.
        for (auto it = m_stored.cbegin(); it != m_stored.cend(); ++it)
            xml += "<Part><PartNumber>" + QByteArray::number(it.key()) + "</PartNumber><ETag>" + xmlEscaped(it.value()) +
                   "</ETag></Part>";
        xml += "</CompleteMultipartUpload>";
        const QByteArray md5 = QCryptographicHash::hash(xml, QCryptographicHash::Md5).toBase64();
        send(call("POST", {{QStringLiteral("uploadId"), m_uploadId}}, md5, "application/xml"), xml,
             [this](QNetworkReply* reply, const QByteArray& body) {
                 if (m_request->isCancelled()) return cancelled();
                 if (!ok(reply)) {
                     return failReply(reply, body);
                 }
                 // Removed after the store has confirmed. When completion fails for a reason other
                 // than 404, the record stays and the next run can list the parts and complete
                 // again.
                 QFile::remove(recordPath());
                 finish(nullptr);
             });
    }

    void cancelled() {
        if (m_finished || m_cancelling) return;
        m_cancelling = true; // aborting answers the replies' handlers, which come back here
        abortAll();
        // Without this option the upload id and the record both stay, and a later call can resume
        // where this one stopped.
        if (m_request->deleteUploadIdOnCancelling && !m_uploadId.isEmpty()) {
            // Forget the upload on both sides.
            QNetworkRequest r = m_client->makeRequest(call("DELETE", {{QStringLiteral("uploadId"), m_uploadId}}));
            QNetworkReply* abortReply = m_client->network()->deleteResource(r);
            QObject::connect(abortReply, &QNetworkReply::finished, abortReply, &QObject::deleteLater);
            QFile::remove(recordPath());
        }
        fail(FMObjectStoreClient::clientError(FMObjectStoreError::kCancelled, QStringLiteral("The upload was cancelled.")));
    }

    void fail(const std::shared_ptr<FMError>& e) { finish(e); }

    // A refused upload request; a 404 means the store has forgotten the
    // upload, so the stored record is useless.
    void failReply(QNetworkReply* reply, const QByteArray& body) {
        if (status(reply) == 404) {
            QFile::remove(recordPath());
            return fail(FMObjectStoreClient::clientError(FMObjectStoreError::kRecordUnusable,
                                                         QStringLiteral("The stored upload is gone.")));
        }
        fail(FMObjectStoreClient::replyError(reply, body));
    }

    void abortAll() {
        // A copy, because aborting can run the finished handlers at once and they remove entries
        // from m_replies during the loop.
        const auto replies = m_replies;
        for (const auto& r : replies)
            if (r) FMHTTPTransport::abortForGood(r);
    }

    void finish(const std::shared_ptr<FMError>& e) {
        if (m_finished) return;
        // Set before the abort below, so that the handlers it sets off return early and the
        // continuation is called once.
        m_finished = true;
        // The mailbox's hold on this run ends here; the caller's keeps it alive.
        const auto keep = m_mailbox ? m_mailbox->close() : nullptr;
        abortAll(); // parts still travelling after a failure; their answers are dropped
        // Cleared before the continuation runs, which may start another upload with the same
        // request; clearing it afterwards would wipe the new run's hook.
        m_request->onCancel = nullptr;
        m_ready.clear();
        m_order.clear();
        m_file.close();
        // Moved out so that the callback and what it captured are released when this returns. It
        // is called last, when the run is already closed.
        auto done = std::move(m_done);
        if (done) done(e);
    }

    FMObjectStoreClientPtr m_client;
    std::shared_ptr<FMResumableUploadRequest> m_request;
    FMObjectStoreContinuation m_done;
    // Opened in start(), so that an unreadable file fails before any request is sent, and closed
    // in finish(). The pool threads open the path for themselves.
    QFile m_file;
    qint64 m_size = 0;
    qint64 m_mtime = 0;
    int m_parts = 0;
    // Bytes known to be in the store, from earlier runs and this one.
    qint64 m_sent = 0;
    QString m_uploadId;
    QMap<int, QString> m_stored; // part number -> the store's ETag of it
    // Guarded pointers, so a reply deleted elsewhere reads as null in abortAll().
    QList<QPointer<QNetworkReply>> m_replies;
    // The next part number to look at; lower ones are stored, in flight or queued.
    int m_next = 1;
    int m_inFlight = 0;
    QQueue<int> m_order;           // parts being read or ready, in the order they go
    // Parts read and hashed that wait for their turn; their numbers also stand in m_order until
    // they are sent.
    QMap<int, Prepared> m_ready;
    std::shared_ptr<Mailbox> m_mailbox;
    bool m_finished = false;
    bool m_cancelling = false;
};

} // namespace

void FMObjectStoreClient::resumableUpload(const std::shared_ptr<FMResumableUploadRequest>& request,
                                          FMObjectStoreContinuation done) {
    request->rearm();
    // Nothing here keeps the run after return: the handler of its first reply does. If start()
    // fails at once, the continuation has already been called and the run goes away with this
    // pointer.
    auto run = std::make_shared<ResumableRun>(shared_from_this(), request, std::move(done));
    run->start();
}
