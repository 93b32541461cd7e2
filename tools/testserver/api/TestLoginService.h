#pragma once

#include "api/TestApiServer.h"
#include "api/TestSeedTexts.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quibtest {

// The account server's side of the password login and the profile calls,
// plugged into a TestApiServer:
//   "auth/getLoginCode"           checks the password MAC; answers the user id
//                                 and a fresh login code RSA-encrypted under
//                                 the account's login public key (no code
//                                 while the account has no key pair)
//   "authkeys/getLoginPrivateKey" checks the MAC; answers the wrapped private key
//   "authkeys/uploadLoginKey"     checks the MAC and that the wrapped private
//                                 key unwraps to the uploaded public key's pair
//   "user/login/v1"               decrypts the login data under the login code,
//                                 checks its MAC and fields; issues a session
//                                 and answers the login result encrypted under
//                                 the code
//   "user/get", "user/settings/update"  signed with the session
//   "user/settings"               the account's privacy switches (unset: as a
//                                 new account has them), only to the
//                                 session's own account
// Its crypto is written directly on OpenSSL and Qt's digests, apart from the
// client's helpers, so it checks them independently.
class TestLoginService {
public:
    // Result codes of refusals (none of them is handled specially by the client).
    static constexpr int kUnknownAccount = 1040101;
    static constexpr int kWrongPassword = 1040102;
    static constexpr int kBadRequest = 1040103;

    struct Account {
        QString areaCode;
        QString telephone;
        QString password; // the test knows it; the server uses only what derives from it
        QString userId;
        QString nickname;
        bool numericUserId = false; // send "userId" as a JSON number
        QByteArray loginPublicKey;  // X.509 SubjectPublicKeyInfo DER; empty: no login key pair
        QString wrappedLoginPrivateKey; // Base64 of AES(PKCS#1 DER, MD5(password))
        QJsonObject profile;        // extra fields of its "user/get" reply (message keys, ...)
        QJsonObject settings;       // privacy switches set through "user/settings/update"
        QString digest;             // the password digest when the server knows only that
                                    // (registered or reset accounts); empty: from `password`
        QString hideChatPassword;   // as the service holds it; handed back at login and in
                                    // the account's own "user/get" when set
    };

    struct Session {
        QString userId;
        QString token;
        QByteArray httpKey;
        QString loginToken;
        QByteArray loginKey;
    };

    explicit TestLoginService(TestApiServer& server);

    // A new account; with a login key pair made here when asked.
    Account& addAccount(const QString& areaCode, const QString& telephone, const QString& password,
                        const QString& userId, bool withLoginKeyPair);
    Account* account(const QString& userId);
    Account* accountByPhone(const QString& areaCode, const QString& telephone);
    // Every account as JSON, and accounts read back from it (an account of
    // the same user id is replaced): what a server keeps between runs.
    QJsonArray accountsJson() const;
    void addAccountsFromJson(const QJsonArray& accounts);
    // Accounts, profiles and the sessions the API server still honours, and
    // them back (each restored session is issued again to `sessionIssued`).
    QJsonObject state() const;
    void restoreState(const QJsonObject& state);
    // A privacy switch of the account as the service holds it: the value set
    // through "user/settings/update", else a new account's ("friendsVerify"
    // on, the others off); 0 for an unknown account. The friends and rooms
    // services decide by these.
    int privacySwitch(const QString& userId, const QString& key) const;
    void setPrivacySwitch(const QString& userId, const QString& key, bool on);
    // The "user/get" reply of a user who has no account here.
    void setProfile(const QString& userId, const QJsonObject& profile);
    // The profiles of the service's own accounts, named in `language`
    // (English from the start).
    void nameServiceAccounts(SeedLanguage language);

    // The digest the server checks the account's MACs with.
    static QString digestOf(const Account& a);
    // A new session for the account, as a successful login issues it.
    Session issueSession(const QString& userId);

    // Told of every session a login issues (the IM server learns its token).
    std::function<void(const Session&)> sessionIssued;
    // When the account's IM session last ended (ms on the servers' clock, 0:
    // it never had one), which the login answers as its offline time;
    // unset, a minute before the login.
    std::function<qint64(const QString& userId)> lastOffline;
    // Adds to a "user/get" reply what other services know (the asker's
    // friendship with the user asked about).
    std::function<void(const RecordedRequest&, QJsonObject& profile)> decorateProfile;

    // Sessions issued by successful logins, newest last.
    const QList<Session>& sessions() const { return m_sessions; }
    std::optional<Session> sessionOf(const QString& userId) const;
    // The decrypted login data of the last accepted login.
    QJsonObject lastLoginData() const { return m_lastLoginData; }
    // Why requests were refused, in order ("<action>: <reason>").
    const QStringList& refusals() const { return m_refusals; }

    // Helpers the tests share with the server (own implementations).
    static QString passwordDigest(const QString& password);
    static QByteArray aesEncrypt(const QByteArray& data, const QByteArray& key);
    static QByteArray aesDecrypt(const QByteArray& data, const QByteArray& key);
    static QString hmacBase64(const QString& text, const QByteArray& key);

private:
    struct Pending {
        QByteArray code;
        QString salt;
    };

    CannedReply getLoginCode(const RecordedRequest& r);
    CannedReply getLoginPrivateKey(const RecordedRequest& r);
    CannedReply uploadLoginKey(const RecordedRequest& r);
    CannedReply login(const RecordedRequest& r);
    CannedReply getUser(const RecordedRequest& r);
    CannedReply updateSettings(const RecordedRequest& r);
    CannedReply getSettings(const RecordedRequest& r);

    CannedReply refuse(const QString& action, int code, const QString& message, const QString& reason);
    bool saltFresh(const QString& salt) const;
    Account* accountFor(const RecordedRequest& r); // by "userId"
    QJsonValue idValue(const Account& a) const;
    QJsonObject publicProfile(const Account& a) const;
    // The account's settings with every privacy switch as privacySwitch gives it.
    QJsonObject settingsOf(const Account& a) const;

    TestApiServer& m_server;
    QMap<QString, Account> m_accounts; // by user id
    QHash<QString, QJsonObject> m_profiles;
    QHash<QString, Pending> m_pending; // by user id
    QList<Session> m_sessions;
    QJsonObject m_lastLoginData;
    QStringList m_refusals;
    int m_sessionCounter = 0;
};

} // namespace quibtest
