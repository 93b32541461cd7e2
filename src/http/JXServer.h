#pragma once

#include "foundation/FMSingleton.h"
#include "foundation/FMSubject.h"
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
// and relaunch the application. Main thread only.
class JXServer : public FMSingleton, public JXConnectionDelegate {
    Q_GADGET
    FM_SINGLETON(JXServer)
public:
    ~JXServer() override;

    // Session state --------------------------------------------------------
    std::vector<std::shared_ptr<JXConnection>> arrayConnections;
    QString access_token;
    QString loginToken;
    QString loginKey;
    QString httpKey;                        // Base64 of the signing key
    std::shared_ptr<JXUserObject> myself;
    double latitude = 0;
    double longitude = 0;
    bool isLogin = false;
    QString temporaryPWD;
    double serverCurrentTime = 0;           // ms
    double timeDifference = 0;              // ms, server minus local
    std::vector<std::shared_ptr<void>> fileManagerArray; // running object-storage uploads

    double lastOfflineTime() const { return m_lastOfflineTime; }
    void setLastOfflineTime(double seconds) { m_lastOfflineTime = seconds; }
    void setTemporaryPWD(const QString& pwd) { temporaryPWD = pwd; }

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

    double m_lastOfflineTime = 0;
    OssUploader m_ossUploader;
    FMSubscription m_ossCancelObservation;
};

Q_DECLARE_METATYPE(std::shared_ptr<JXConnection>)
