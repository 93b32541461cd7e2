#pragma once

#include "api/TestApiServer.h"
#include "api/TestLoginService.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace quibtest {

class TestAccountService;

// The sign-in actions around the password login, plugged into a TestApiServer
// next to a TestLoginService (whose accounts and sessions it uses):
//   "user/login/auto/v1"   the automatic login: finds the session by its login
//                          token, decrypts "data" under its login key, checks
//                          the MAC (API key, user id, login token, the values
//                          in key order, salt) and the fields; issues a new
//                          session and answers it encrypted under the key
//   "getQRCodeKey"         a new QR-code key
//   "qrCodeLoginCheck"     1040307 while waiting, 1040308 once scanned, 1040310
//                          for an unknown or expired key; once confirmed the
//                          login data of a new session ("loginToken",
//                          "loginKey", "httpKey", "userId") and "QRCodeToken"
//   "basic/randcode/sendSms"  a new six-digit code for the phone, logged and
//                          kept (also handed to the registration service);
//                          refused without a captcha verification
//   "verify/smsCode"       checks a code sent before
//   "user/logout"          ends the signed session
//   "test/qrCodeScan", "test/qrCodeConfirm"  local control actions standing
//                          in for the phone app (qrCodeKey, userId)
class TestSignInService {
public:
    static constexpr int kQRWaiting = 1040307;
    static constexpr int kQRScanned = 1040308;
    static constexpr int kQRConfirmedAsError = 1040309;
    static constexpr int kQRExpired = 1040310;
    static constexpr int kBadRequest = 1040103;
    static constexpr int kBadSmsCode = 1040104;

    TestSignInService(TestApiServer& server, TestLoginService& accounts, TestAccountService* registrations = nullptr);

    // --- QR-code keys (what the phone app would do) ---
    enum class QRState { Waiting, Scanned, Confirmed, Expired };
    QString newQRCodeKey();
    bool scanQRCodeKey(const QString& key);
    // Confirms the key as the account; false for an unknown key or account.
    bool confirmQRCodeKey(const QString& key, const QString& userId);
    void expireQRCodeKey(const QString& key);
    QStringList qrCodeKeys() const { return m_qrOrder; }
    // Answer confirmations as error 1040309 carrying the data (instead of success).
    bool confirmAsError = false;

    // --- SMS codes ---
    QString smsCode(const QString& areaCode, const QString& telephone) const;
    // Judges the captcha verification of an SMS request; default: not empty.
    std::function<bool(const QString& verification)> captchaCheck;

    // --- Automatic login ---
    // The decrypted data of the last accepted automatic login.
    QJsonObject lastAutoLoginData() const { return m_lastAutoLogin; }
    // Send the result as plain JSON text instead of encrypted.
    bool plainAutoLoginReply = false;
    const QStringList& refusals() const { return m_refusals; }
    // Session tokens that logged out.
    const QStringList& loggedOut() const { return m_loggedOut; }

private:
    struct QRKey {
        QRState state = QRState::Waiting;
        QString userId;
    };

    CannedReply autoLogin(const RecordedRequest& r);
    CannedReply qrCodeKey(const RecordedRequest& r);
    CannedReply qrCodeCheck(const RecordedRequest& r);
    CannedReply sendSms(const RecordedRequest& r);
    CannedReply verifySms(const RecordedRequest& r);
    CannedReply refuse(const QString& action, int code, const QString& message, const QString& reason);

    TestApiServer& m_server;
    TestLoginService& m_accounts;
    TestAccountService* m_registrations = nullptr;
    QHash<QString, QRKey> m_qr;
    QStringList m_qrOrder;
    QHash<QString, QString> m_sms; // "areaCode:telephone" -> code
    QJsonObject m_lastAutoLogin;
    QStringList m_refusals;
    QStringList m_loggedOut;
    int m_counter = 0;
};

} // namespace quibtest
