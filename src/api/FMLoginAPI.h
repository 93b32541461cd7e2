#pragma once

#include "api/FMAPIRequest.h"

#include <QByteArray>
#include <functional>

class FMEncryptGetLoginCodeAPI;

// The password login: a chained handshake that never sends the password.
//   "auth/getLoginCode" -> "authkeys/getLoginPrivateKey" -> "user/login/v1"
//   -> "user/get", with "authkeys/uploadLoginKey" and a second
//   "auth/getLoginCode" first when the account has no login key pair yet.
// All requests of one handshake carry the same salt. The caller sets
// areaCode, telephone and password (and JXServer's temporaryPWD, which the
// key installation of "user/get" reads), then runs `request`; the completion
// gets the login reply's encrypted "data" dictionary once "user/get" has
// ended. A handshake that cannot go on ends in an error (an error reply after
// the common error handling, or a failure), and leaves no session behind.
class FMLoginAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMLoginAPI)
public:
    QString areaCode;  // without "+"
    QString telephone; // sent as "account"
    QString password;  // in clear: only derives keys and MACs
    QString salt;      // taken when the handshake starts
    QString userId;    // from the login-code reply
    QString loginCode; // Base64 of the RSA-encrypted code, as received
    QByteArray loginCodeData; // the decrypted code: key of the login MAC and cipher
    // Told the account once the login-code reply has named it (the password
    // checked), while the rest of the handshake is still out.
    std::function<void(const QString& userId)> accountKnown;

    QString apiUrl() const override { return QStringLiteral("user/login/v1"); }
    // Starts the handshake; the login request itself goes out at its end.
    void apiRequest() override;
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    // The session it opens is kept outside the account's store.
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::Nothing; }
    void apiDoError(const QVariant& reply) override;
    void apiDoFailed(const FMError& error) override;

    // The "data" field: the login data and its MAC, AES-encrypted under the
    // login code, Base64. The handshake passes false; true builds the same.
    QString getDataParam(bool flag) const;
    // The login data without its MAC.
    QVariantMap loginData() const;

    // A login code must be able to key AES-128.
    static constexpr int kMinLoginCodeLength = 16;

private:
    std::shared_ptr<FMLoginAPI> selfRef();
    void didReceiveLoginCode(const QVariant& data, const std::shared_ptr<FMEncryptGetLoginCodeAPI>& codeRequest);
    void requestLoginPrivateKey();
    void uploadLoginKey(const std::shared_ptr<FMEncryptGetLoginCodeAPI>& codeRequest);
    void didReceiveLoginCodeData(const QVariant& result);
    // The handshake ends: an error or failure of a request before the login.
    // A sub-request's outcome: its success to `succeeded`, its end otherwise
    // to the login's own end.
    static Completion subOutcome(const std::shared_ptr<FMLoginAPI>& login,
                                 std::function<void(const QVariant& data)> succeeded);
    void endWithError(const QVariant& reply);
    void endWithFailure(const FMError& error);
    // The handshake cannot go on with what the server answered.
    void failLocally();
    void forgetTypedPassword();

    bool m_keyUploaded = false;
};
