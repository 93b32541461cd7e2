#pragma once

#include "api/TestApiServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace quibtest {

// The group server's side on a TestApiServer, with shared state: groups,
// their members (with each member's copy of a secret group's chat key),
// notices, follows and shared files. Every action is signed with a session;
// the requester is the session's user; "room/get" answers members only
// unless told otherwise.
//   "room/add" "room/list/his" "room/get" "room/update" "room/updateEncryptType"
//   "room/notices/read" "room/notice/delete" "room/inviteJoinRoom"
// Notices are written by the owner and administrators only; an invitation
// is accepted only when one is waiting for the asker. An invitee whose
// setting asks to approve invitations (`needsInviteApproval`) is not added
// by "room/member/update": an invitation waits for them instead.
//   "room/member/update" "room/member/delete" "room/member/list"
//   "room/member/get/follow" "room/member/follow" "room/member/delete/follow"
//   "room/member/setOfflineNoPushMsg" "room/member/setHideChatSwitch"
//   "room/member/setBeginMsgTime"
// Rights are checked here, not trusted to the client: only the owner or an
// administrator sets the expiry, writes a notice or removes a member, and
// only a member of a lower rank.
//   "room/share/find" "room/add/share" "room/share/delete" "room/share/get"
// Who is in which room is told through `membershipChanged` (the IM server's
// room membership follows it).
class TestRoomService {
public:
    static constexpr int kNoSuchRoom = 100411;
    static constexpr int kNotMember = 1040305;
    static constexpr int kNoSuchFile = 1010101;
    static constexpr int kNoRight = 1040304;
    static constexpr int kBusy = 1040103;

    struct Member {
        QString userId;
        QString nickname;
        int role = 3;
        QString keyCopy; // the chat key under this member's RSA key
        bool offlineNoPushMsg = false;
        bool hideChatSwitch = false;
        qint64 talkTime = 0;
        qint64 createTime = 0;
        bool readNotice = false; // the group's notices read ("room/notices/read")
        qint64 joinSeqNo = 0;    // the room's last number when it (last) joined
    };
    struct Room {
        QString id;
        QString jid;
        QString name;
        QString desc;
        QString creator;
        bool secret = false;
        int encryptType = 0;
        bool dissolved = false;
        QString chatRecordTimeOut;
        QJsonArray notices;
        QList<Member> members;
        QStringList invited; // invitations not yet accepted
        QMap<QString, QString> invitedKeys; // a waiting invitee's copy of the chat key
        QList<QJsonObject> files;
        QList<QJsonObject> follows; // {"id", "userId", "toUserId"}
        Member* member(const QString& userId);
    };

    explicit TestRoomService(TestApiServer& server);

    // jid, user id, joined (true) or left (false).
    std::function<void(const QString&, const QString&, bool)> membershipChanged;
    // Members an existing member just added ("room/member/update" with
    // "text"): the room, who added them, and the new ids.
    std::function<void(const Room&, const QString&, const QStringList&)> membersInvited;
    // A shared file added ("room/add/share", 401) or deleted ("room/share/delete",
    // 402): the room, the member who did it, the event type and the file's name.
    std::function<void(const Room&, const QString&, int, const QString&)> filesChanged;
    // A member who left ("room/member/delete" of oneself) or was removed by
    // another: the room (the member still listed), who did it, who went.
    std::function<void(const Room&, const QString&, const QString&)> memberRemoved;
    // A change a room's members are told of, as the service tells them:
    // "room/update" renaming the group (902, `content` the name), writing a
    // notice (905, `content` its text, `fileName` its id) or setting the
    // messages' lifetime (932, `content` the days); "room/member/update"
    // with a member's name in the group (901, `toUserId` the member,
    // `content` the name).
    struct RoomChange {
        int type = 0;
        QString toUserId;
        QString content;
        QString fileName;
    };
    // Called once the room holds the change: the room, who made it, what.
    std::function<void(const Room&, const QString& by, const RoomChange&)> roomChanged;
    // The room's last message number (its IM room's); a member's "joinSeqNo"
    // is the number when it joined. Unset: 0.
    std::function<qint64(const QString& jid)> sequenceOf;
    // The name of a user the rooms have none for (an account's nickname).
    std::function<QString(const QString&)> nicknameOf;
    // Whether a user approves invitations before being added (unset: nobody does).
    std::function<bool(const QString&)> needsInviteApproval;
    // An invitation now waits for `invitee`'s approval: the room, who invited.
    std::function<void(const Room&, const QString& by, const QString& invitee)> invitationWaiting;
    // A waiting invitation accepted ("room/inviteJoinRoom"): the room, now
    // listing the new member.
    std::function<void(const Room&, const QString& who)> invitationAccepted;

    // The clock the service dates memberships and notices by (ms since
    // 1970): the API server's unless set.
    void setClock(std::function<qint64()> nowMs) { m_clock = std::move(nowMs); }
    qint64 nowMs() const { return m_clock ? m_clock() : m_server.nowMs(); }

    // Names the members carry in replies.
    void setNickname(const QString& userId, const QString& nickname) { m_nicknames.insert(userId, nickname); }
    // The set name, else the account's, else the id.
    QString nicknameFor(const QString& userId) const;
    // A group made directly (tests); the creator is its owner.
    Room& addRoom(const QString& name, const QString& creator, const QStringList& members = {}, bool secret = false);
    Room* room(const QString& roomId);
    Room* roomByJid(const QString& jid);
    // "room/get" answers members only, as the service does; a test of a
    // reply that no longer lists the asker turns this on.
    void setAnswersNonMembers(bool answers) { m_answersNonMembers = answers; }
    // While on, "room/get" asked by `userId` is answered "busy", as an
    // overloaded service answers; how many it answered so since turned on.
    void setBusyFor(const QString& userId, bool on);
    int busyAnswered(const QString& userId) const { return m_busyFor.value(userId, -1); }
    // An invitation of `userId` waiting for acceptance: the invitee sees the
    // group ("room/get") and may join it ("room/inviteJoinRoom") once.
    void invite(const QString& roomId, const QString& userId);
    // "msg" of the next invitation's reply data.
    void setInviteMessage(const QString& text) { m_inviteMessage = text; }

    // Groups, their members and files, and the names, kept across a restart
    // (the IM server keeps its own room membership).
    QJsonObject state() const;
    void restoreState(const QJsonObject& state);

private:
    using Handler = CannedReply (TestRoomService::*)(const RecordedRequest&, const QString& me);
    void on(const QString& action, Handler handler);

    CannedReply add(const RecordedRequest& r, const QString& me);
    CannedReply list(const RecordedRequest& r, const QString& me);
    CannedReply get(const RecordedRequest& r, const QString& me);
    CannedReply update(const RecordedRequest& r, const QString& me);
    CannedReply updateEncryptType(const RecordedRequest& r, const QString& me);
    CannedReply readNotices(const RecordedRequest& r, const QString& me);
    CannedReply deleteNotice(const RecordedRequest& r, const QString& me);
    CannedReply inviteConfirm(const RecordedRequest& r, const QString& me);
    CannedReply memberUpdate(const RecordedRequest& r, const QString& me);
    // The invitees of a "room/member/update" who approve first: each gets a
    // waiting invitation (with its key copy) instead of a membership.
    QStringList holdForApproval(Room& room, const QString& by, const QStringList& invitees, const QJsonObject& keys);
    static QString awaitingApprovalText(const RecordedRequest& r);
    CannedReply memberDelete(const RecordedRequest& r, const QString& me);
    CannedReply memberList(const RecordedRequest& r, const QString& me);
    CannedReply followList(const RecordedRequest& r, const QString& me);
    CannedReply follow(const RecordedRequest& r, const QString& me);
    CannedReply unfollow(const RecordedRequest& r, const QString& me);
    CannedReply setNoPush(const RecordedRequest& r, const QString& me);
    CannedReply setHideChat(const RecordedRequest& r, const QString& me);
    CannedReply clearHistory(const RecordedRequest& r, const QString& me);
    CannedReply shareFind(const RecordedRequest& r, const QString& me);
    CannedReply shareAdd(const RecordedRequest& r, const QString& me);
    CannedReply shareDelete(const RecordedRequest& r, const QString& me);
    CannedReply shareGet(const RecordedRequest& r, const QString& me);

    // The room of the request's "roomId" when the requester is a member;
    // else the refusal in `refusal`.
    Room* memberRoom(const RecordedRequest& r, const QString& me, CannedReply& refusal);
    void addMember(Room& room, const QString& userId, int role, const QString& keyCopy);
    QJsonObject roomJson(const Room& room) const;
    QJsonObject memberJson(const Member& m) const;
    static QJsonValue idValue(const QString& id);

    TestApiServer& m_server;
    QMap<QString, Room> m_rooms; // by room id
    QMap<QString, QString> m_nicknames;
    QString m_inviteMessage;
    bool m_answersNonMembers = false;
    QHash<QString, int> m_busyFor; // "room/get" answered busy, by asker
    int m_counter = 0;
    std::function<qint64()> m_clock;
};

} // namespace quibtest
