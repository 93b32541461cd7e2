#pragma once

#include "http/JXServerResult.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <memory>

class FMUserModel;

// Builds, signs and encrypts the automatic login ("user/login/auto/v1") and
// the older registration, sends them through the older facade and hands the
// decrypted reply to the receiver (`toView`, the login manager).
//
// Every request keeps its own salt and keys with it, so a reply is always
// read with the keys of the request it answers, even when a second request
// was started in between. A success whose "data" neither decrypts nor
// parses as JSON is a failure for the receiver (its failed operation gets
// the reply); it never reaches the receiver as a success.
class JXLoginServer : public JXServerResult {
public:
    JXLoginServer();
    ~JXLoginServer() override;

    // Automatic login with the stored login token and key (session secrets
    // "myLoginToken" and "myLoginKey") and the stored user id ("myUserId").
    void autoLoginWithToView(JXServerResult* toView);
    // The older registration: sealed under the client API key's digest.
    void registerUserV1(const std::shared_ptr<FMUserModel>& user, const QString& inviteCode, int workexp,
                        int diploma, bool isSmsRegister, const QString& smsCode, const QString& password,
                        JXServerResult* toView);

    // --- Building blocks (public for the tests and the test server) ----------
    // The automatic login's parameters: appId, latitude, longitude,
    // xmppVersion = 1, and "area" when clustering is on and an area is known.
    static QVariantMap getAutoLoginParam();
    // Values in case-insensitive key order, nothing between; numbers as
    // their decimal text.
    static QString getParamStr(const QVariantMap& param);
    // Base64 HMAC-MD5 of the UTF-8 text under the key.
    static QString mac(const QString& text, const QByteArray& key);
    // Base64 of AES-128-CBC (the fixed IV) of the JSON of param + "mac"; the
    // values travel as texts.
    static QString getDataString(const QVariantMap& param, const QString& mac, const QByteArray& key);
    // The reply's "data" text decrypted under the key and parsed; when that
    // gives nothing, the text itself parsed as JSON; nullopt when neither.
    static std::optional<QVariantMap> readReplyData(const QString& data, const QByteArray& key);

    // --- Older-facade receiver -------------------------------------------------
    void didServerConnectStart(const Request& request) override;
    void didServerResultSucces(const Request& request, const std::optional<QVariantMap>& dict,
                               const std::optional<QVariantList>& array) override;
    std::optional<int> didServerResultFailed(const Request& request, const std::optional<QVariantMap>& dict) override;
    std::optional<int> didServerConnectError(const Request& request, const FMError& error) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
