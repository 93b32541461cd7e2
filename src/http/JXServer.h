#pragma once

#include "foundation/FMSingleton.h"
#include "foundation/FMSubject.h"
#include "http/FMSigningContext.h"
#include "http/JXConnection.h"
#include "http/JXServerResult.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class JXUserObject;

// The older facade to the API server: one object for the process. It holds
// the session (tokens, signing key, the signed-in user, the server clock
// offset), turns each API call into a JXConnection, applies the reply
// envelope and tells the caller's receiver; login-ending codes show an alert
// and relaunch the application. The account session fills and empties its
// slot. Main thread only.
class JXServer : public FMSingleton, public JXConnectionDelegate {
    Q_GADGET
    FM_SINGLETON(JXServer)
public:
    ~JXServer() override;

private:
    // Declared first: the members below that read it are bound to it.
    FMSigningContext m_signing;

public:
    // Session state --------------------------------------------------------
    std::vector<std::shared_ptr<JXConnection>> arrayConnections;
    std::shared_ptr<JXUserObject> myself;
    double latitude = 0;
    double longitude = 0;
    bool isLogin = false;
    double serverCurrentTime = 0;           // ms
    std::vector<std::shared_ptr<void>> fileManagerArray; // running object-storage uploads

    // What requests are signed with (user id, token, signing key, clock
    // offset); the account session sets the user id.
    FMSigningContext& signingContext() { return m_signing; }
    const FMSigningContext& signingContext() const { return m_signing; }

    // The session token and the login's token and key.
    QString accessToken() const { return m_signing.accessToken(); }
    void setAccessToken(const QString& token) { m_signing.setAccessToken(token); }
    QString loginToken() const { return m_loginToken; }
    void setLoginToken(const QString& token) { m_loginToken = token; }
    QString loginKey() const { return m_loginKey; }
    void setLoginKey(const QString& key) { m_loginKey = key; }
    // Base64 of the signing key and the server clock offset (ms, server minus
    // local): both read and written through the signing context.
    FMSigningValue<QString, &FMSigningContext::httpKey, &FMSigningContext::setHttpKey> httpKey{&m_signing};
    FMSigningValue<double, &FMSigningContext::timeDifference, &FMSigningContext::setTimeDifference> timeDifference{
        &m_signing};

    // The password typed for this login, until the keys are unwrapped.
    QString temporaryPWD() const { return m_temporaryPWD; }
    void setTemporaryPWD(const QString& pwd) { m_temporaryPWD = pwd; }

    double lastOfflineTime() const { return m_lastOfflineTime; }
    void setLastOfflineTime(double seconds) { m_lastOfflineTime = seconds; }

    // Requests -------------------------------------------------------------
    // A new request for the action (a path, or a full http/https URL), or
    // null for an empty action. Media files are downloaded at once; other
    // requests are started by the caller with go().
    std::shared_ptr<JXConnection> addTask(const QString& action, const QString& param, JXServerResult* toView);
    void requestWithUrl(const QString& action, JXServerResult* toView);
    // Stops and forgets every request of the receiver.
    void stopConnection(JXServerResult* toView);

    void requestSuccess(const std::shared_ptr<JXConnection>& request) override;
    void requestError(const std::shared_ptr<JXConnection>& request) override;
    void doError(const std::shared_ptr<JXConnection>& request, const std::optional<QVariantMap>& dict,
                 const QString& resultMsg, const QString& errorMsg);

    // Upload after an MD5 check ("file/v1/check/md5", then "upload/uploadServlet").
    void uploadFile(const QString& path, const QString& key, JXServerResult* toView);
    void checkFileMd5(const QString& md5, const std::shared_ptr<JXConnection>& connection, JXServerResult* toView);
    static QString getMIMETypeAtFilePath(const QString& path);

    void doSaveImage(const std::shared_ptr<JXConnection>& request);
    void doSaveVideoAudio(const std::shared_ptr<JXConnection>& request);
    void ossUpdateCancelNoti();

    // The object-storage upload of one file of an upload request
    // (updateOssWithConnection:file:key:), installed by the file transfers.
    using OssUploader = std::function<void(const std::shared_ptr<JXConnection>& request, const QVariant& file,
                                           const QString& key)>;
    void setOssUploader(OssUploader uploader) { m_ossUploader = std::move(uploader); }

    // Endpoint: the client configuration (a GET of "config").
    void getSetting(JXServerResult* toView);

    // Login state -------------------------------------------------------------
    void doLoginOK(const QVariantMap& dict, const std::shared_ptr<JXUserObject>& user);
    void doSaveUser(const QVariantMap& dict);
    void saveDefaultSetting();
    void readDefaultSetting();
    static QString getMD5String(const QString& text);

    // The shared file cache folder (created when missing).
    static QString fileCachePath();

    // The integer value of a "resultCode" as a 32-bit number: numbers cut
    // toward zero, texts by their leading integer, anything else 0.
    static qint32 resultCodeValue(const QVariant& code);

    // The text of a login-ending code, or empty for any other code.
    static QString loginEndingText(qint64 code);

private:
    JXServer();
    void removeConnection(const std::shared_ptr<JXConnection>& request);
    void continueUploadAfterCheck(const std::shared_ptr<JXConnection>& check, const QVariant& data);
    void startUploadAnyway(const std::shared_ptr<JXConnection>& check);

    QString m_loginToken;
    QString m_loginKey;
    QString m_temporaryPWD;
    double m_lastOfflineTime = 0;
    OssUploader m_ossUploader;
    FMSubscription m_ossCancelObservation;
};

Q_DECLARE_METATYPE(std::shared_ptr<JXConnection>)
