#pragma once

#include "api/TestApiServer.h"
#include "api/TestSeedTexts.h"

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

namespace quibtest {

class TestLoginService;

// The service's side of friendships and friend tags, plugged into a
// TestApiServer, with state per account so that two signed-in accounts see
// each other's changes:
//   "friends/attention/list"   the asker's friends, one-way and blacklisted users
//   "friends/attention/add"    type 1 (a request is waiting), 2 (friends at
//                              once: the peer asked first or needs no
//                              verification), 4 (already friends), 5 (the
//                              peer blacklisted the asker); 100526 while busy
//   "friends/delete"           both sides; 100510 when there is no friendship
//   "friends/remark"           sets remark and description, a missing one
//                              to empty (as the service reads it); 100510
//                              without a friendship (as is the phone remark)
//   "friends/blacklist/add", "friends/blacklist/delete",
//   "friends/blacklist"        the asker's blacklist, one page
//   "nearby/user"              accounts of the login service (and users with
//                              a set nickname) whose nickname contains
//                              "nickname", or whose phone number it is when
//                              they allow that ("phoneSearch"), or all of
//                              them without it; one page
//   "friends/update/OfflineNoPushMsg", "friends/member/setHideChatSwitch",
//   "friends/modify/encryptType", "friends/modify/phoneRemark"
//   "friendGroup/list", "/add", "/update", "/delete", "/updateFriend",
//   "/updateGroupUserList"     the asker's tags
// Requests must be signed with a session the server knows (its own table or
// the login service's sessions). The control messages (500-509) travel
// between the clients over the IM server, as the clients send them.
class TestFriendsService {
public:
    static constexpr int kNoSession = 1030101;
    static constexpr int kBadRequest = 1040103;
    static constexpr int kBusy = 100526;
    static constexpr int kNotFriends = 100510;

    struct Relation {
        int status = 0;             // 1 one-way / asked, 2 friend, -1 blacklisted by the owner
        bool blacklist = false;
        bool isBeenBlack = false;   // the peer blacklisted the owner
        QString remarkName;
        QString describe;
        QString phoneRemark;
        bool offlineNoPushMsg = false;
        bool isOpenSnapchat = false;
        // The owner's chat with the peer sends read receipts (on unless the
        // owner turned them off).
        bool isSendMsgState = true;
        qint64 openTopChatTime = 0;
        bool hideChatSwitch = false;
        int encryptType = 0;
        QString chatRecordTimeOut;
        qint64 createTime = 0;
    };
    struct Tag {
        QString groupId;
        QString groupName;
        QStringList userIds;
        qint64 createTime = 0;
    };

    // With a login service, its sessions identify the askers and its
    // "user/get" replies carry the asker's friendship ("friends").
    explicit TestFriendsService(TestApiServer& server, TestLoginService* accounts = nullptr);

    // The service's own accounts ("10000", the team; "1100", payment
    // notices; "1300", the news flash, whose row is the way to its screen)
    // as the friend list gives them to every user: service
    // accounts (type 6) followed by all. Off unless set.
    bool listsServiceAccounts = false;
    // The language of those accounts' names.
    SeedLanguage serviceAccountLanguage = SeedLanguage::English;

    void addSession(const QString& token, const QString& userId) { m_sessions.insert(token, userId); }
    void setNickname(const QString& userId, const QString& nickname) { m_nicknames.insert(userId, nickname); }
    // Whether adding this user needs the user's approval: an account's
    // "friendsVerify" switch of the login service (a new account's: yes),
    // else what was set here (default: yes).
    bool needsApproval(const QString& userId) const;
    void setFriendsVerify(const QString& userId, bool verify);
    // The next `times` add requests are answered "busy" (100526).
    void setBusy(int times) { m_busy = times; }

    // The owner's relation to the peer, or null.
    const Relation* relation(const QString& owner, const QString& peer) const;
    Relation& setRelation(const QString& owner, const QString& peer, int status);
    // What "friends/delete" asked by `owner` does: the friendship goes on
    // both sides.
    void endFriendship(const QString& owner, const QString& peer);
    QList<Tag> tags(const QString& owner) const { return m_tags.value(owner).values(); }
    // The "friends" object of a "user/get" reply for this asker.
    QJsonObject friendsObject(const QString& asker, const QString& asked) const;
    // Why requests were refused, in order ("<action>: <reason>").
    const QStringList& refusals() const { return m_refusals; }

    // Names, friendships and tags, kept across a restart.
    QJsonObject state() const;
    void restoreState(const QJsonObject& state);

private:
    using Handler = CannedReply (TestFriendsService::*)(const QString& me, const RecordedRequest& r);
    void route(const char* action, Handler handler);
    QString asker(const RecordedRequest& r) const;
    CannedReply refuse(const RecordedRequest& r, int code, const QString& message, const QString& reason);
    QString nicknameOf(const QString& userId) const;
    QJsonObject tagJson(const QString& owner, const Tag& tag) const;

    CannedReply list(const QString& me, const RecordedRequest& r);
    CannedReply add(const QString& me, const RecordedRequest& r);
    CannedReply remove(const QString& me, const RecordedRequest& r);
    CannedReply remark(const QString& me, const RecordedRequest& r);
    CannedReply phoneRemark(const QString& me, const RecordedRequest& r);
    CannedReply blacklistAdd(const QString& me, const RecordedRequest& r);
    CannedReply blacklistDelete(const QString& me, const RecordedRequest& r);
    CannedReply blacklist(const QString& me, const RecordedRequest& r);
    CannedReply nearby(const QString& me, const RecordedRequest& r);
    CannedReply noPush(const QString& me, const RecordedRequest& r);
    CannedReply hideChat(const QString& me, const RecordedRequest& r);
    CannedReply encryptType(const QString& me, const RecordedRequest& r);
    CannedReply expiry(const QString& me, const RecordedRequest& r);
    CannedReply clearHistory(const QString& me, const RecordedRequest& r);
    CannedReply tagList(const QString& me, const RecordedRequest& r);
    CannedReply tagAdd(const QString& me, const RecordedRequest& r);
    CannedReply tagUpdate(const QString& me, const RecordedRequest& r);
    CannedReply tagDelete(const QString& me, const RecordedRequest& r);
    CannedReply tagUpdateFriend(const QString& me, const RecordedRequest& r);
    CannedReply tagUpdateUserList(const QString& me, const RecordedRequest& r);

    TestApiServer& m_server;
    TestLoginService* m_accounts;
    QHash<QString, QString> m_sessions;                    // token -> user
    QHash<QString, QString> m_nicknames;
    QHash<QString, bool> m_verify;
    QHash<QString, QMap<QString, Relation>> m_relations;   // owner -> peer -> relation
    QHash<QString, QMap<QString, Tag>> m_tags;             // owner -> tag id -> tag
    int m_nextTagId = 101;
    int m_busy = 0;
    QStringList m_refusals;
};

} // namespace quibtest
