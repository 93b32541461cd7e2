#pragma once

#include "api/TestApiServer.h"
#include "api/TestLoginService.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace quibtest {

// The account server's side of registration, passwords and key lists,
// plugged into a TestApiServer next to a TestLoginService (whose accounts it
// creates and changes):
//   "user/register/v1"             opens the sealed block (AES under the MD5 of
//                                  the client API key), checks its MAC, its
//                                  fields (5, or 9 with key pairs, and an
//                                  optional "nickname" and "sex"), the SMS
//                                  code and that the password is a digest;
//                                  creates the account (named as sent, else
//                                  by its phone number; sex -1 unless sent),
//                                  issues a session and answers the result
//                                  sealed the same way
//   "user/password/reset"          plain reset: areaCode, telephone, randcode,
//                                  newPassword (a digest); exactly those
//   "user/password/reset/v1"       the same plus new key pairs and "serial"
//   "user/setHideChatPassword"     signed; keeps the password as sent (the
//                                  typed text, which the account's devices
//                                  compare with what is typed), refuses an
//                                  empty one; login and "user/get" hand it back
//   "authkeys/getDHMsgKeyList"     signed; a user's DH key history
//   "room/getMemberRsaPublicKey"   signed; a member's RSA public key
// A reset makes the server forget the login key pair (it was wrapped under
// the old password), so the next login uploads a new one.
class TestAccountService {
public:
    static constexpr int kBadRequest = 1040103;
    static constexpr int kWrongSmsCode = 1040104;
    static constexpr int kPhoneTaken = 1040105;
    static constexpr int kUnknownPhone = 1040106;
    static constexpr int kNotRoomMember = 1040305;
    // The SMS code every phone number gets unless a test sets another.
    static constexpr char kDefaultSmsCode[] = "246810";

    TestAccountService(TestApiServer& server, TestLoginService& accounts);

    void setSmsCode(const QString& areaCode, const QString& telephone, const QString& code);
    // The user id the next registration gets (else one counted up from this process's id).
    void setNextUserId(const QString& userId) { m_nextUserId = userId; }

    // A user's DH key history as "authkeys/getDHMsgKeyList" answers it:
    // items {"key", "time"}, in the order given.
    void setDHKeyHistory(const QString& userId, const QJsonArray& items) { m_dhHistory.insert(userId, items); }
    QJsonArray dhKeyHistory(const QString& userId) const { return m_dhHistory.value(userId); }
    // A member's RSA public key (else the account's current one).
    void setMemberRsaPublicKey(const QString& userId, const QString& key) { m_rsaKeys.insert(userId, key); }
    // Whether a user is a member of a room (server id); when set, a member's
    // RSA key is handed out only for a member of the room and only to one.
    std::function<bool(const QString& roomId, const QString& userId)> isRoomMember;

    // The hidden-chat password as the server keeps it.
    QString hideChatPassword(const QString& userId) const { return m_hideChat.value(userId); }
    // The opened block of the last accepted registration, and its user id.
    QJsonObject lastRegistration() const { return m_lastRegistration; }
    QString lastRegisteredUserId() const { return m_lastUserId; }
    // Why requests were refused, in order ("<action>: <reason>").
    const QStringList& refusals() const { return m_refusals; }

    // The registration block's key: the MD5 bytes of the client API key.
    QByteArray blockKey() const;
    QString seal(const QJsonObject& object) const;

    // Message keys and hidden-chat passwords, kept across a restart.
    QJsonObject state() const;
    void restoreState(const QJsonObject& state);

private:
    CannedReply registerUser(const RecordedRequest& r);
    CannedReply resetPassword(const RecordedRequest& r, bool withKeys);
    CannedReply setHideChatPassword(const RecordedRequest& r);
    CannedReply dhKeyList(const RecordedRequest& r);
    CannedReply memberRsaKey(const RecordedRequest& r);

    CannedReply refuse(const QString& action, int code, const QString& message, const QString& reason,
                       bool sealed = false);
    QString smsCodeFor(const QString& areaCode, const QString& telephone) const;
    TestLoginService::Account* accountByPhone(const QString& areaCode, const QString& telephone);
    QString sessionUser(const RecordedRequest& r) const;
    void storeKeys(TestLoginService::Account& a, const QJsonObject& fields);

    TestApiServer& m_server;
    TestLoginService& m_accounts;
    QHash<QString, QString> m_smsCodes; // areaCode + ":" + telephone
    QHash<QString, QJsonArray> m_dhHistory;
    QHash<QString, QString> m_rsaKeys;
    QHash<QString, QString> m_hideChat;
    QJsonObject m_lastRegistration;
    QString m_lastUserId;
    QString m_nextUserId;
    QStringList m_refusals;
    int m_counter = 0;
};

} // namespace quibtest
