/*
 * Builds API, upload and media requests, keeps them in a list while pending, and turns their
 * outcomes into completion calls, receiver callbacks or reports. addTask() chooses the base
 * address and registers the request; media downloads start at once, while other requests wait for
 * the caller to add parameters and call go(). Replies come back through requestSuccess() or
 * requestError(), and a reply whose resultCode is not 1 goes on to doError(). A file upload is a
 * pair: an MD5 check that carries the waiting upload in its connection field, and the upload,
 * which starts or is settled when the check ends.
 */
#include "http/JXServer.h"

#include "foundation/FMNotificationNames.h"
#include "foundation/FMSafeName.h"
#include "foundation/FMLog.h"

#include "storage/FMAccountProfile.h"
#include "storage/JXUserObject.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMNotificationCenter.h"
#include "foundation/FMString.h"
#include "foundation/JXConstant.h"
#include "foundation/versionManage.h"
#include "foundation/FMReports.h"
#include "http/FMHTTPTransport.h"
#include "http/FMRequestSigning.h"
#include "security/MD5Util.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

QString localized(const QString& key) { return JXConstant::sharedInstance()->LocalizedWithStr(key); }

// The MD5 check belongs here as well, so it is sent to the upload address and not to the API
// address.
bool isUploadAction(const QString& action) {
    return action == QLatin1String("upload/uploadServlet") || action == QLatin1String("upload/UploadAvatarServlet") ||
           action == QLatin1String("file/v1/check/md5");
}

const QString kCheckMd5 = QStringLiteral("file/v1/check/md5");

// The image formats a media download can name (".jpg", ".png", ".gif").
bool looksLikeImage(const QByteArray& bytes) {
    // Judges the leading bytes and not the name, so an HTML error page delivered under a ".jpg"
    // address is not stored as a picture.
    return bytes.startsWith("\xFF\xD8\xFF") || bytes.startsWith("\x89PNG\r\n\x1A\n") || bytes.startsWith("GIF87a") ||
           bytes.startsWith("GIF89a");
}

// QSaveFile writes to a temporary file and renames it in commit(), so readers see the old content
// or the complete new content. After a failure a file already at the path is left as it was.
bool writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

JXServer::JXServer() {
    // Placeholders until the saved session is read; neither is ever sent. A
    // new sign-in's session starts a fresh account record (the account
    // session holds it from its start).
    setAccessToken(QStringLiteral("00000000000000000000000000000000"));
    FMAccountProfile::reset();
    readDefaultSetting();
}

JXServer::~JXServer() {
    // A stopped request reports nothing, so none of these calls back into the facade while it is
    // being destroyed; their completions are dropped without being called.
    for (const auto& c : arrayConnections) c->stop();
}

qint32 JXServer::resultCodeValue(const QVariant& code) {
    if (FMRequestSigning::isNumber(code)) {
        const double d = code.toDouble();
        // Converting NaN or infinity to an integer is undefined in C++. They read as 0, which
        // counts as a failed reply.
        if (!std::isfinite(d)) return 0;
        return static_cast<qint32>(static_cast<qint64>(std::trunc(d)));
    }
    if (code.typeId() == QMetaType::QString) {
        // Reads the leading integer and ignores the rest: " 12abc" gives 12, "1.5" gives 1, and a
        // text without leading digits gives 0.
        const QString text = code.toString().trimmed();
        int end = 0;
        if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
        while (end < text.size() && text[end].isDigit()) ++end;
        return static_cast<qint32>(text.left(end).toLongLong());
    }
    return 0;
}

bool JXServer::endsLogin(qint64 code) {
    switch (code) {
    // In doError() these codes lead to a LoginEnded report in place of the ordinary failure.
    case 1030101: case 1030102: case 1030112: case 1030113: case 104332: case 1030105:
        return true;
    default:
        return false;
    }
}

std::shared_ptr<JXConnection> JXServer::addTask(const QString& action, const QString& param, JXServerResult* toView) {
    // Callers must expect null, both for an empty action and for a refused address. No receiver
    // has been told anything in that case.
    if (action.isEmpty()) return nullptr;
    QString base;
    // A full address stands for itself, whether plain or secure HTTP; any
    // other scheme ("file://" and the like) is never fetched.
    if (FMHTTPTransport::isWebAddress(action)) {
        base.clear();
    } else if (action.contains(QLatin1String("://"))) {
        qCWarning(lcHttp) << "JXServer: an address that is not http(s) was refused";
        return nullptr;
    }
    else if (isUploadAction(action)) base = versionManage::sharedInstance()->uploadUrl();
    else base = versionManage::sharedInstance()->apiUrl();

    auto request = std::make_shared<JXConnection>();
    request->url = base + action + param;
    request->param = param;
    request->delegate = this;
    request->action = action;
    request->toView = toView;
    if (JXServerResult* receiver = request->toView.get()) receiver->didServerConnectStart(request);
    // Media needs no parameters, so it starts here, before the request is listed. That order holds
    // because outcomes arrive on a later turn of the event loop; an immediate one would try to
    // remove an entry that does not exist yet.
    if (request->isImage() || request->isAudio() || request->isVideo()) request->go();
    arrayConnections.push_back(request);
    return request;
}

std::shared_ptr<JXConnection> JXServer::addCall(const QString& action, const QString& param, Call call) {
    auto request = addTask(action, param, nullptr);
    // For a refused action the completion is dropped and never called, so the null result is the
    // caller's sole sign of failure.
    if (!request) return nullptr;
    request->completion = std::move(call.completion);
    request->reportsFailure = call.reportsFailure;
    return request;
}

void JXServer::requestWithUrl(const QString& action, JXServerResult* toView) {
    if (auto request = addTask(action, QString(), toView)) request->go();
}

void JXServer::stopConnection(JXServerResult* toView) {
    // Catalogue calls have no receiver, so a null argument would match them in the comparison
    // below and stop them all.
    if (!toView) return;
    // Runs backwards so that erasing an entry does not shift those still to be visited. The local
    // shared_ptr keeps the request alive between the erase and stop().
    for (auto i = static_cast<qsizetype>(arrayConnections.size()) - 1; i >= 0; --i) {
        auto request = arrayConnections[i];
        if (request->toView.get() == toView) {
            arrayConnections.erase(arrayConnections.begin() + i);
            request->stop();
        }
    }
}

void JXServer::removeConnection(const std::shared_ptr<JXConnection>& request) {
    // Removing a request that is no longer listed does nothing, so overlapping paths may both call
    // this.
    arrayConnections.erase(std::remove(arrayConnections.begin(), arrayConnections.end(), request),
                           arrayConnections.end());
}

void JXServer::requestSuccess(const std::shared_ptr<JXConnection>& request) {
    // Media is sorted out first because its responseData holds raw bytes, which must not be parsed
    // as JSON.
    if (request->isImage()) {
        doSaveImage(request);
        return;
    }
    if (request->isAudio() || request->isVideo()) {
        doSaveVideoAudio(request);
        return;
    }

    const QString body = request->responseData.toString();
    const QVariant json = FMString::fm_JSONValue(body);
    const bool isObject = json.typeId() == QMetaType::QVariantMap;
    const QVariantMap reply = json.toMap();
    // Success needs a JSON object with resultCode 1. Other JSON, or none, becomes a parse error
    // with the raw body in userInfo, and doError() then gets no dictionary.
    if (!isObject || resultCodeValue(reply.value("resultCode")) != 1) {
        FMError error;
        if (isObject) {
            error = FMError::server(request->action, resultCodeValue(reply.value("resultCode")),
                                    FMRequestSigning::valueText(reply.value("resultMsg")), reply);
        } else {
            error = FMError::parse(QStringLiteral("The reply is not a result envelope."), request->action, 0);
            error.userInfo = body;
        }
        qCInfo(lcHttp).noquote() << "JXServer:" << request->action << "failed with code"
                          << (isObject ? FMRequestSigning::valueText(reply.value("resultCode")) : QString("-"));
        doError(request, isObject ? std::optional<QVariantMap>(reply) : std::nullopt, error);
        // Needed for the login-ended path of doError(), which returns without removing the
        // request; after the other paths it finds nothing left to remove.
        removeConnection(request);
        return;
    }

    // The clock is updated before the callbacks run, so a request started from one of them is
    // already signed with the new offset.
    if (reply.contains("currentTime")) {
        double v = reply.value("currentTime").toDouble();
        // A value in this range is taken as seconds and scaled: 1700000000 becomes 1700000000000.
        // A value of 13 digits lies above the range and is kept as milliseconds.
        if (v >= 1e9 && v <= 9999999999.0) v *= 1000.0;
        serverCurrentTime = v;
        // A reply handed in without a round trip of its own counts as read now.
        const double now = FMRequestSigning::localTimeSeconds() * 1000.0;
        const double answered = request->answeredAt > 0 ? request->answeredAt : now;
        // Without stamps both local readings are the same, so the reply allows exactly one offset,
        // the server's time minus now.
        m_signing.takeServerTime(v, request->sentAt > 0 ? request->sentAt : answered, answered);
    }

    const QVariant data = reply.value("data");
    // A completion takes precedence over a receiver. A receiver gets data as a dictionary or as a
    // list; for a plain value or null both arguments stay empty.
    if (request->completion) complete(request, FMAPIResult{data, {}});
    else if (JXServerResult* receiver = request->toView.get()) {
        std::optional<QVariantMap> dict;
        std::optional<QVariantList> array;
        if (data.typeId() == QMetaType::QVariantMap) dict = data.toMap();
        else if (data.typeId() == QMetaType::QVariantList) array = data.toList();
        receiver->didServerResultSucces(request, dict, array);
    }
    if (request->action == kCheckMd5) continueUploadAfterCheck(request, data);
    removeConnection(request);
}

void JXServer::doError(const std::shared_ptr<JXConnection>& request, const std::optional<QVariantMap>& dict,
                       const FMError& error) {
    // Without a dictionary the code is 0, which is not among the login-ending codes, so an
    // unreadable reply cannot end the login.
    const qint32 code = dict ? resultCodeValue(dict->value("resultCode")) : 0;
    // Replies to these two actions never end the login, whatever code they carry.
    const bool mayEndLogin = request->action != QLatin1String("user/logout") &&
                             request->action != QLatin1String("user/outtime");
    if (mayEndLogin && endsLogin(code)) {
        // Leaves before the ordinary path, so no CatalogueFailed report follows the LoginEnded
        // one. The code is set on the copy that goes to both the report and the completion.
        FMAPIResult ended{{}, error};
        ended.error.serverCode = code;
        FMReports::send({FMReport::Kind::LoginEnded, ended});
        complete(request, ended);
        return;
    }
    if (request->completion) {
        if (request->reportsFailure && request->action != QLatin1String("user/outtime"))
            FMReports::send({FMReport::Kind::CatalogueFailed, FMAPIResult{{}, error}, request->action});
        complete(request, FMAPIResult{{}, error});
        removeConnection(request);
        return;
    }
    // The check can merely spare a transfer, so its failure does not hold the upload back.
    if (request->action == kCheckMd5) startUploadAnyway(request);
    std::optional<int> answer;
    if (JXServerResult* receiver = request->toView.get()) answer = receiver->didServerResultFailed(request, dict);
    // Here silence means yes: the failure is reported unless the receiver answers exactly 0, and
    // also when there is no receiver. requestError() works the other way round.
    if (request->action != QLatin1String("user/outtime") && !(answer && *answer == 0))
        FMReports::send({FMReport::Kind::CatalogueFailed, FMAPIResult{{}, error}, request->action});
    removeConnection(request);
}

void JXServer::requestError(const std::shared_ptr<JXConnection>& request) {
    // Removed before anyone is told, so a callback that looks at or changes the list no longer
    // meets this request.
    removeConnection(request);
    qCInfo(lcHttp).noquote() << "JXServer:" << request->action << "transport error" << request->error.code;
    if (request->completion) {
        if (request->reportsFailure)
            FMReports::send({FMReport::Kind::CatalogueUnreachable, FMAPIResult{{}, request->error}, request->action});
        complete(request, FMAPIResult{{}, request->error});
    } else if (JXServerResult* receiver = request->toView.get()) {
        const std::optional<int> answer = receiver->didServerConnectError(request, request->error);
        // Reported just when a receiver answers with a non-zero value; no receiver or no answer
        // means no report, unlike in doError().
        if (answer && *answer != 0)
            FMReports::send({FMReport::Kind::CatalogueUnreachable, FMAPIResult{{}, request->error}, request->action});
    }
    if (request->action == kCheckMd5) startUploadAnyway(request);
}

// Upload with an MD5 check -----------------------------------------------------

QString JXServer::getMIMETypeAtFilePath(const QString& path) {
    // Goes by the extension alone and does not open the file. An unknown extension gives the
    // generic binary type.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return QStringLiteral("application/octet-stream");
    return type.name();
}

void JXServer::uploadFile(const QString& path, const QString& key, JXServerResult* toView) {
    // An empty path or a folder ends here silently: no request is made and the receiver hears
    // nothing.
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    auto upload = addTask(QStringLiteral("upload/uploadServlet"), QString(), toView);
    if (!upload) return;
    const QString fileName = QFileInfo(path).fileName();
    upload->setPostValue(FMAccountProfile::current()->value("userId").toString(), "userId");
    // Besides being sent, this parameter makes getSecret() sign the upload with the session key.
    upload->setPostValue(accessToken(), "access_token");
    QFile file(path);
    const bool readable = file.open(QIODevice::ReadOnly);
    QByteArray bytes = readable ? file.readAll() : QByteArray();
    // setData() ignores a null array. Without this line an empty file would leave the upload
    // without data, and go() would send a form POST instead of a multipart upload.
    if (readable && bytes.isNull()) bytes = QByteArray(""); // an empty file is still a file
    upload->setData(bytes, key);
    upload->setFilePath(path, fileName, QString());
    upload->setMimeType(getMIMETypeAtFilePath(path));
    upload->setUserData(fileName);
    if (!readable) {
        // Nothing to send: say so instead of leaving the request waiting.
        removeConnection(upload);
        upload->error = FMError::transport(FMErrorCode::kFileError, QStringLiteral("The file could not be read."));
        if (JXServerResult* receiver = upload->toView.get()) {
            const std::optional<int> answer = receiver->didServerConnectError(upload, upload->error);
            if (answer && *answer != 0)
                FMReports::send({FMReport::Kind::CatalogueUnreachable, FMAPIResult{{}, upload->error}, upload->action});
        }
        return;
    }
    // The check gets no receiver of its own, so toView hears about the upload alone. Until the
    // check ends, the upload sits in the list unsent.
    checkFileMd5(MD5Util::getMD5StringWithData(bytes), upload, nullptr);
}

void JXServer::checkFileMd5(const QString& md5, const std::shared_ptr<JXConnection>& connection, JXServerResult* toView) {
    auto check = addTask(kCheckMd5, QString(), toView);
    if (!check) return;
    check->setPostValue(md5, "md5Code");
    // Must be set before go(), since the handlers of the check find the waiting upload through
    // this field, which also shares its ownership.
    check->connection = connection;
    check->go();
}

void JXServer::continueUploadAfterCheck(const std::shared_ptr<JXConnection>& check, const QVariant& data) {
    const auto upload = check->connection;
    if (!upload) return;
    const QVariantMap dict = data.toMap();
    // A non-empty text under this key means that no transfer is needed; a missing key, an empty
    // text or another type lets the upload go on.
    const QVariant known = dict.value("resultObject");
    if (known.typeId() == QMetaType::QString && !known.toString().isEmpty()) {
        // The server has the file already.
        removeConnection(upload);
        // The data of the check is passed on as the upload's own result, so the receiver sees a
        // finished upload although no file bytes were sent.
        if (JXServerResult* receiver = upload->toView.get()) receiver->didServerResultSucces(upload, dict, std::nullopt);
        return;
    }
    if (versionManage::sharedInstance()->uploadType() != QLatin1String("oss")) {
        upload->go();
        return;
    }
    // An object storage upload does not run through go() from here, so no reply of its own would
    // take it off the list later.
    removeConnection(upload);
    if (!m_ossUploader) {
        upload->error =
            FMError::transport(FMErrorCode::kUnknown, QStringLiteral("Object storage uploads are not available."));
        if (JXServerResult* receiver = upload->toView.get()) receiver->didServerConnectError(upload, upload->error);
        return;
    }
    // Local paths are preferred to the bytes in memory, and the uploader is called once per entry
    // with the map key as its last argument.
    if (!upload->uploadFilePathDic.isEmpty()) {
        for (auto it = upload->uploadFilePathDic.cbegin(); it != upload->uploadFilePathDic.cend(); ++it)
            m_ossUploader(upload, it.value(), it.key());
    } else {
        for (auto it = upload->uploadDataDic.cbegin(); it != upload->uploadDataDic.cend(); ++it)
            m_ossUploader(upload, it.value(), it.key());
    }
}

void JXServer::startUploadAnyway(const std::shared_ptr<JXConnection>& check) {
    // Takes the ordinary go() route, whatever upload type is configured.
    if (check->connection) check->connection->go();
}

// Media downloads ----------------------------------------------------------------

// The file manager's folder: the message records of downloaded files point
// there, so the download must land there too.
QString JXServer::fileCachePath() { return FMFileManager::sharedManager()->fileCachePath(); }

void JXServer::doSaveVideoAudio(const std::shared_ptr<JXConnection>& request) {
    // QUrl::fileName() yields the last path segment without the query: ".../a/b.mp3?x=1" is stored
    // as "b.mp3".
    const QString name = QUrl(request->url).fileName();
    bool saved = false;
    if (FMSafeName::isSafeFileName(name)) {
        request->downloadFile = QDir(fileCachePath()).filePath(name);
        saved = writeAtomically(request->downloadFile, request->responseData.toByteArray());
    }
    // The file is complete and downloadFile is set before anyone is told, so listeners can open it
    // straight away.
    if (saved) {
        if (JXServerResult* receiver = request->toView.get())
            receiver->didServerResultSucces(request, std::nullopt, std::nullopt);
        FMNotificationCenter::defaultCenter().postNotificationName(FMNotificationNames::audiaoDownloadFinished,
                                                                   QVariant::fromValue(request));
    }
    removeConnection(request);
}

void JXServer::doSaveImage(const std::shared_ptr<JXConnection>& request) {
    // Taken off the list first because several checks below return early.
    removeConnection(request);
    const QByteArray bytes = request->responseData.toByteArray();
    if (!looksLikeImage(bytes)) return;
    if (!FMSafeName::isSafeFileName(QUrl(request->action).fileName())) return;
    // One rule for where a download lands, shared with the avatar cache removal.
    const QString path = cachedImagePath(request->action);
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).path())) return;
    if (!writeAtomically(path, bytes)) return;
    // The receiver is given the bytes read back from the disk, so what it shows is what the cache
    // holds.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray stored = file.readAll();
    if (JXServerResult* receiver = request->toView.get()) receiver->setImage(stored, path);
}

// Endpoints ------------------------------------------------------------------------

void JXServer::getSetting(Call call) { send(QStringLiteral("config"), {}, std::move(call)); }

void JXServer::complete(const std::shared_ptr<JXConnection>& request, const FMAPIResult& result) {
    // The completion is moved out before it runs, so it is called at most once even if it leads
    // back here, and whatever it captured is released afterwards.
    if (auto completion = std::exchange(request->completion, nullptr)) completion(result);
}

// False covers an empty path, data that is not PNG, a failed write and also a file that already
// exists, so it does not by itself mean that no image is there.
bool JXServer::saveImageToFile(const QByteArray& png, const QString& path) {
    static const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);
    if (path.isEmpty() || !png.startsWith(kPngSignature)) return false;
    // An image already there is kept.
    if (QFileInfo::exists(path)) return false;
    return writeAtomically(path, png);
}
