#pragma once

#include "http/JXServer.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <memory>

class FMUserModel;

// Builds, signs and encrypts the automatic login ("user/login/auto/v1") and
// the older registration, sends them through the older facade and hands the
// decrypted reply to the caller's completion (the login manager's).
//
// Every request keeps its own salt and keys with it, so a reply is always
// read with the keys of the request it answers, even when a second request
// was started in between. A success whose "data" neither decrypts nor
// parses as JSON is an error reply for the caller (code 0); it never reaches
// the caller as a success. Failures are reported (FMReports).
class JXLoginServer {
public:
    // Automatic login with the stored login token and key (session secrets
    // "myLoginToken" and "myLoginKey") and the stored user id ("myUserId").
    void autoLogin(JXServer::Completion done);
    // The older registration: sealed under the client API key's digest.
    void registerUserV1(const std::shared_ptr<FMUserModel>& user, const QString& inviteCode, int workexp,
                        int diploma, bool isSmsRegister, const QString& smsCode, const QString& password,
                        JXServer::Completion done);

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
};
