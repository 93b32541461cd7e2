/*
 * Keeps group rooms in memory and answers the "room/..." actions on them: creating, reading and
 * changing groups, inviting and removing members, and sharing files. Each request passes through a
 * common wrapper that finds the signed-in user, and most handlers then call memberRoom(), which
 * yields the room or the refusal to send back. Handlers change the stored room in place and tell
 * the rest of the test server through optional hooks, each tested before it is called. Roles are
 * numbers where lower means more rights: 1 for the creator, 3 for an ordinary member, and 2 or
 * less to manage. The whole state can be written to JSON and read back.
 */
#include "api/TestRoomService.h"

#include "state/StateJson.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace quibtest {

namespace {

// A refusal in the asker's language, as the service words it: English for
// "en", else Chinese ("zh", "big5").
CannedReply refusedIn(const RecordedRequest& r, int code, const char* english, const char* chinese) {
    return CannedReply::error(code, QString::fromUtf8(r.param("language") == QLatin1String("en") ? english : chinese));
}

// One UUID gives 32 hex digits, so the lengths of 24 and 32 used here need a single round; a
// longer id would join several and cut the rest.
QString newHexId(int length) {
    QString id;
    while (id.size() < length) id += QUuid::createUuid().toString(QUuid::Id128);
    return id.left(length);
}

} // namespace

// Points into the member list, so the result must not be used after a member is added or removed.
// Null means that the user is not in the room.
TestRoomService::Member* TestRoomService::Room::member(const QString& userId) {
    for (Member& m : members)
        if (m.userId == userId) return &m;
    return nullptr;
}

TestRoomService::TestRoomService(TestApiServer& server) : m_server(server) {
    on("room/add", &TestRoomService::add);
    on("room/list/his", &TestRoomService::list);
    on("room/get", &TestRoomService::get);
    on("room/update", &TestRoomService::update);
    on("room/updateEncryptType", &TestRoomService::updateEncryptType);
    on("room/notices/read", &TestRoomService::readNotices);
    on("room/notice/delete", &TestRoomService::deleteNotice);
    on("room/inviteJoinRoom", &TestRoomService::inviteConfirm);
    on("room/member/update", &TestRoomService::memberUpdate);
    on("room/member/delete", &TestRoomService::memberDelete);
    on("room/member/list", &TestRoomService::memberList);
    on("room/member/get/follow", &TestRoomService::followList);
    on("room/member/follow", &TestRoomService::follow);
    on("room/member/delete/follow", &TestRoomService::unfollow);
    on("room/member/setOfflineNoPushMsg", &TestRoomService::setNoPush);
    on("room/member/setHideChatSwitch", &TestRoomService::setHideChat);
    on("room/member/setBeginMsgTime", &TestRoomService::clearHistory);
    on("room/share/find", &TestRoomService::shareFind);
    on("room/add/share", &TestRoomService::shareAdd);
    on("room/share/delete", &TestRoomService::shareDelete);
    on("room/share/get", &TestRoomService::shareGet);
}

// The session check sits here once for all actions, so each handler can rely on `me` being a real,
// non-empty user id. A new action should be registered through this method to get the same check.
void TestRoomService::on(const QString& action, Handler handler) {
    m_server.setHandler(action, [this, handler](const RecordedRequest& r) {
        const QString me = m_server.sessionUserId(r);
        if (me.isEmpty()) return CannedReply::error(1030101, "access_token expired");
        return (this->*handler)(r, me);
    });
}

// Sends numeric ids as JSON numbers and others as text: "10001" becomes 10001, while "abc" stays
// "abc". Use it for answers only, because toString() on a JSON number gives an empty string.
QJsonValue TestRoomService::idValue(const QString& id) {
    bool ok = false;
    const qint64 n = id.toLongLong(&ok);
    return ok ? QJsonValue(n) : QJsonValue(id);
}

// Gives the stored room, so changes made through the pointer last. Dissolved rooms are found as
// well; callers have to look at that flag themselves.
TestRoomService::Room* TestRoomService::room(const QString& roomId) {
    auto it = m_rooms.find(roomId);
    return it == m_rooms.end() ? nullptr : &it.value();
}

// Rooms are keyed by id, so a jid needs a walk through them all. Dissolved rooms count too, which
// means that add() will not hand out their jid again.
TestRoomService::Room* TestRoomService::roomByJid(const QString& jid) {
    for (Room& r : m_rooms)
        if (r.jid == jid) return &r;
    return nullptr;
}

// Takes the first source that has an answer: the nickname stored here, then the hook if it gives a
// non-empty name, and finally the user id, so that a member has something to show.
QString TestRoomService::nicknameFor(const QString& userId) const {
    if (const auto it = m_nicknames.constFind(userId); it != m_nicknames.constEnd()) return it.value();
    if (nicknameOf) {
        const QString name = nicknameOf(userId);
        if (!name.isEmpty()) return name;
    }
    return userId;
}

// Adding someone who is already a member is harmless: role, nickname and join time stay, and only
// a non-empty key copy replaces the old one. Adding the creator again with role 3 therefore leaves
// role 1 in place, and the hook is not called a second time.
void TestRoomService::addMember(Room& room, const QString& userId, int role, const QString& keyCopy) {
    if (userId.isEmpty()) return;
    if (Member* m = room.member(userId)) {
        if (!keyCopy.isEmpty()) m->keyCopy = keyCopy;
        return;
    }
    Member m;
    m.userId = userId;
    m.nickname = nicknameFor(userId);
    m.role = role;
    m.keyCopy = keyCopy;
    // On the service's clock, as its replies' "currentTime".
    m.createTime = nowMs();
    // The room's sequence number at the time of joining marks where this membership begins;
    // without the hook it is 0.
    m.joinSeqNo = sequenceOf ? sequenceOf(room.jid) : 0;
    room.members << m;
    // Called after the member is in the list, so a listener that looks at the room finds it there.
    if (membershipChanged) membershipChanged(room.jid, userId, true);
}

TestRoomService::Room& TestRoomService::addRoom(const QString& name, const QString& creator,
                                                const QStringList& members, bool secret) {
    Room room;
    room.id = newHexId(24);
    room.jid = newHexId(32);
    room.name = name;
    room.creator = creator;
    room.secret = secret;
    room.encryptType = secret ? 3 : 0;
    // The room is stored before members are added, and they are added to the stored copy. The
    // hooks in addMember() can then already find the room by its jid, and no member ends up in the
    // local variable.
    Room& stored = m_rooms[room.id] = room;
    addMember(stored, creator, 1, {});
    for (const QString& id : members) addMember(stored, id, 3, {});
    return stored;
}

void TestRoomService::invite(const QString& roomId, const QString& userId) {
    // Only notes the invitation and tells nobody. An unknown room is ignored, and a user is listed
    // once, so a single removeOne() in inviteConfirm() is enough to use it up.
    if (Room* r = room(roomId); r && !r->invited.contains(userId)) r->invited << userId;
}

// The common gate of the handlers. It returns the room when it exists, is not dissolved and has
// `me` as a member; otherwise it returns null and fills `refusal`, which the caller sends back.
// After a non-null result room->member(me) cannot be null, which is why handlers use it without a
// check.
TestRoomService::Room* TestRoomService::memberRoom(const RecordedRequest& r, const QString& me, CannedReply& refusal) {
    Room* found = room(r.param("roomId"));
    if (!found || found->dissolved) {
        refusal = refusedIn(r, kNoSuchRoom, "the group does not exist", "群组不存在");
        return nullptr;
    }
    if (!found->member(me)) {
        refusal = refusedIn(r, kNotMember, "not a member of the group", "你不是该群组的成员");
        return nullptr;
    }
    return found;
}

// What other members may see of a member. The key copy, the read mark and the join number are left
// out here; get() adds them for the asker's own membership only.
QJsonObject TestRoomService::memberJson(const Member& m) const {
    return {{"userId", idValue(m.userId)},
            {"nickname", m.nickname},
            {"role", m.role},
            {"talkTime", m.talkTime},
            {"offlineNoPushMsg", m.offlineNoPushMsg ? 1 : 0},
            {"createTime", m.createTime}};
}

QJsonObject TestRoomService::roomJson(const Room& room) const {
    QJsonObject o{{"id", room.id},
                  {"jid", room.jid},
                  {"name", room.name},
                  {"desc", room.desc},
                  {"userId", idValue(room.creator)},
                  {"nickname", nicknameFor(room.creator)},
                  {"isSecretGroup", room.secret ? 1 : 0},
                  {"encryptType", room.encryptType},
                  {"userSize", int(room.members.size())},
                  {"maxUserSize", 2000},
                  {"notices", room.notices}};
    // update() appends notices, so the last one is the current one. The key is absent when there
    // are none.
    if (!room.notices.isEmpty()) o.insert("notice", room.notices.last());
    if (!room.chatRecordTimeOut.isEmpty()) o.insert("chatRecordTimeOut", room.chatRecordTimeOut);
    return o;
}

// --- groups ----------------------------------------------------------------------------------

CannedReply TestRoomService::add(const RecordedRequest& r, const QString& me) {
    const QString jid = r.param("jid");
    // The client chooses the jid, so it has to be present and unused; the room's id is made here.
    if (jid.isEmpty() || roomByJid(jid)) return refusedIn(r, 1040301, "bad jid", "群组标识无效");
    Room room;
    room.id = newHexId(24);
    room.jid = jid;
    room.name = r.param("name");
    room.desc = r.param("desc");
    room.creator = me;
    room.secret = r.param("isSecretGroup") == "1";
    room.encryptType = room.secret ? 3 : 0;
    // Maps user ids to their copies of the group key. Text that is not a JSON object parses to an
    // empty one, and the creator then simply has no key copy.
    const QJsonObject keys = QJsonDocument::fromJson(r.param("keys").toUtf8()).object();
    Room& stored = m_rooms[room.id] = room;
    // Only the creator joins here. Other users come in through "room/member/update" or by
    // accepting an invitation.
    addMember(stored, me, 1, keys.value(me).toString());
    return CannedReply::ok(roomJson(stored));
}

CannedReply TestRoomService::list(const RecordedRequest&, const QString& me) {
    QJsonArray out;
    for (Room& room : m_rooms) {
        // Dissolved rooms and rooms without the asker are both skipped through the same null
        // pointer.
        const Member* mine = room.dissolved ? nullptr : room.member(me);
        if (!mine) continue;
        // The requester's own switches come with each of its groups.
        QJsonObject o = roomJson(room);
        o.insert("offlineNoPushMsg", mine->offlineNoPushMsg ? 1 : 0);
        out.append(o);
    }
    return CannedReply::ok(out);
}

void TestRoomService::setBusyFor(const QString& userId, bool on) {
    // The value counts the requests refused while the user is marked busy. Switching it on again
    // starts the count at 0.
    if (on) m_busyFor.insert(userId, 0);
    else m_busyFor.remove(userId);
}

CannedReply TestRoomService::get(const RecordedRequest& r, const QString& me) {
    // Comes before the lookup, so a busy user gets this answer for whichever room is asked for,
    // even one that does not exist.
    if (const auto busy = m_busyFor.find(me); busy != m_busyFor.end()) {
        ++busy.value();
        return refusedIn(r, kBusy, "the service is busy, try again later", "系统繁忙，请稍后再试");
    }
    // Only a member sees the group (and so learns that it is one).
    CannedReply refusal;
    // With m_answersNonMembers set, the room is looked up without the membership test, and
    // existence and the dissolved flag are checked below instead. Otherwise memberRoom() decides
    // and may leave a refusal.
    Room* found = m_answersNonMembers ? room(r.param("roomId")) : memberRoom(r, me, refusal);
    // A waiting invitation shows the invitee the group it names.
    if (!found && !m_answersNonMembers)
        if (Room* invitedTo = room(r.param("roomId")); invitedTo && !invitedTo->dissolved && invitedTo->invited.contains(me))
            found = invitedTo;
    if (m_answersNonMembers && (!found || found->dissolved))
        return refusedIn(r, kNoSuchRoom, "the group does not exist", "群组不存在");
    // Reached with null only when memberRoom() refused and no invitation applies, so `refusal` is
    // filled.
    if (!found) return refusal;
    QJsonObject o = roomJson(*found);
    QJsonArray members;
    for (const Member& m : found->members) members.append(memberJson(m));
    o.insert("members", members);
    // An invitee or other non-member gets the room without "member" and "readNotice", which lets a
    // client tell that it has not joined.
    if (const Member* mine = found->member(me)) {
        QJsonObject member = memberJson(*mine);
        // Where the asker's membership began in the room's numbering.
        member.insert("joinSeqNo", double(mine->joinSeqNo));
        // Each member is given its own key copy only, never those of others.
        if (!mine->keyCopy.isEmpty()) member.insert("chatKeyGroup", mine->keyCopy);
        o.insert("member", member);
        o.insert("readNotice", mine->readNotice);
    }
    return CannedReply::ok(o);
}

CannedReply TestRoomService::update(const RecordedRequest& r, const QString& me) {
    CannedReply refusal;
    Room* room = memberRoom(r, me, refusal);
    if (!room) return refusal;
    const bool manager = room->member(me)->role <= 2;
    // Checked before anything is written, so a refused request leaves the room as it was, even if
    // it also carried a name or description. Only the time-out and the notice need a role of 2 or
    // less.
    if ((r.hasParam("chatRecordTimeOut") || r.hasParam("notice")) && !manager)
        return refusedIn(r, kNoRight, "no right", "没有权限");
    if (r.hasParam("chatRecordTimeOut")) room->chatRecordTimeOut = r.param("chatRecordTimeOut");
    if (r.hasParam("roomName")) room->name = r.param("roomName");
    if (r.hasParam("desc")) room->desc = r.param("desc");
    // A new notice is unread for everyone.
    if (r.hasParam("notice"))
        for (Member& m : room->members) m.readNotice = false;
    // Stays empty when no notice was sent, which the hook call below uses as its test.
    QString noticeId;
    if (r.hasParam("notice")) {
        noticeId = newHexId(24);
        room->notices.append(QJsonObject{{"id", noticeId},
                                         {"roomId", room->id},
                                         {"text", r.param("notice")},
                                         {"userId", idValue(me)},
                                         {"time", nowMs() / 1000}});
    }
    // Told once the room holds the change, so a member's "room/get" finds it.
    if (roomChanged) {
        // One request can carry several changes; each is told in a call of its own. A new
        // description is stored but not told.
        if (r.hasParam("roomName")) roomChanged(*room, me, {902, {}, room->name, {}});
        if (!noticeId.isEmpty()) roomChanged(*room, me, {905, {}, r.param("notice"), noticeId});
        if (r.hasParam("chatRecordTimeOut")) roomChanged(*room, me, {932, {}, room->chatRecordTimeOut, {}});
    }
    return CannedReply::ok(QJsonObject{});
}

CannedReply TestRoomService::clearHistory(const RecordedRequest& r, const QString& me) {
    CannedReply refusal;
    // Only checks membership, as no messages are kept in this class. The condition runs first, so
    // `refusal` is filled by the time it is returned.
    return memberRoom(r, me, refusal) ? CannedReply::ok(QJsonObject{}) : refusal;
}

CannedReply TestRoomService::updateEncryptType(const RecordedRequest& r, const QString& me) {
    CannedReply refusal;
    Room* room = memberRoom(r, me, refusal);
    if (!room) return refusal;
    // A missing or unreadable value becomes 0.
    room->encryptType = r.param("encryptType").toInt();
    return CannedReply::ok(QJsonObject{});
}

CannedReply TestRoomService::readNotices(const RecordedRequest& r, const QString& me) {
    CannedReply refusal;
    Room* room = memberRoom(r, me, refusal);
    if (!room) return refusal;
    // Holds until the next notice, when update() clears the mark for each member.
    room->member(me)->readNotice = true;
    return CannedReply::ok(QJsonObject{});
}

CannedReply TestRoomService::deleteNotice(const RecordedRequest& r, const QString& me) {
    CannedReply refusal;
    Room* room = memberRoom(r, me, refusal);
    if (!room) return refusal;
    if (room->member(me)->role > 2) return refusedIn(r, kNotMember, "not allowed", "不允许此操作");
    QJsonArray kept;
    // Rebuilds the list without the named notice, keeping the order, so if the newest goes, the
    // one before it becomes the current notice. An unknown id removes nothing and is still
    // answered with success.
    for (const QJsonValue& n : room->notices)
        if (n.toObject().value("id").toString() != r.param("noticeId")) kept.append(n);
    room->notices = kept;
    return CannedReply::ok(QJsonObject{});
}

// --- members ---------------------------------------------------------------------------------

CannedReply TestRoomService::inviteConfirm(const RecordedRequest& r, const QString& me) {
    // memberRoom() cannot be used here, because the invitee is not a member yet.
    Room* found = room(r.param("roomId"));
    if (!found || found->dissolved) return refusedIn(r, kNoSuchRoom, "the group does not exist", "群组不存在");
    // Takes the invitation out as it checks it, so confirming a second time is refused.
    if (!found->invited.removeOne(me)) return refusedIn(r, kNotMember, "no invitation", "没有该邀请");
    // Read before addMember(), after which the answer would be yes in each case. It keeps the hook
    // from firing for someone who had joined by another way meanwhile.
    const bool wasMember = found->member(me);
    // take() also drops the key held for the invitee; if none was held it gives an empty string.
    addMember(*found, me, 3, found->invitedKeys.take(me));
    if (!wasMember && invitationAccepted) invitationAccepted(*found, me);
    return CannedReply::ok(QJsonObject{});
}

// --- invitations that wait for approval ------------------------------------------------------

QStringList TestRoomService::holdForApproval(Room& room, const QString& by, const QStringList& invitees,
                                             const QJsonObject& keys) {
    QStringList held;
    // Without the hook nobody needs to approve, and the caller adds all invitees at once.
    if (!needsInviteApproval) return held;
    for (const QString& userId : invitees) {
        // Those skipped here are not held: the caller goes on to add them directly, where empty
        // ids and existing members have no effect.
        if (userId.isEmpty() || userId == by || room.member(userId) || !needsInviteApproval(userId)) continue;
        held << userId;
        // Has to be read before invite() puts the user on the list. Users who were waiting already
        // are still returned as held, so that the caller does not add them.
        const bool waiting = room.invited.contains(userId);
        invite(room.id, userId);
        // A later invitation with a key replaces the held one; one without a key leaves it alone.
        if (const QString key = keys.value(userId).toString(); !key.isEmpty()) room.invitedKeys.insert(userId, key);
        // Asked again while one waits: the same invitation, not a second message.
        if (!waiting && invitationWaiting) invitationWaiting(room, by, userId);
    }
    return held;
}

QString TestRoomService::awaitingApprovalText(const RecordedRequest& r) {
    // In the asker's language: English for "en", else Chinese ("zh", "big5").
    return r.param("language") == QLatin1String("en") ? QStringLiteral("Invitation sent; it waits for the invitee's approval")
                                                       : QStringLiteral("邀请已发送，等待对方确认");
}

CannedReply TestRoomService::memberUpdate(const RecordedRequest& r, const QString& me) {
    CannedReply refusal;
    Room* room = memberRoom(r, me, refusal);
    if (!room) return refusal;
    const QJsonObject keys = QJsonDocument::fromJson(r.param("keys").toUtf8()).object();
    // The action has two uses. With "text" it invites users and returns from this block; without
    // it, the rest of the method changes a single member.
    if (r.hasParam("text")) {
        QStringList invitees, added;
        for (const QJsonValue& id : QJsonDocument::fromJson(r.param("text").toUtf8()).array())
            invitees << (id.isString() ? id.toString() : QString::number(id.toInteger()));
        // Has to come before the loop, which leaves out those who must approve first.
        const QStringList held = holdForApproval(*room, me, invitees, keys);
        for (const QString& userId : invitees) {
            if (held.contains(userId)) continue;
            // Noted before addMember(), since afterwards new and old members look alike. An id
            // listed twice is counted once, because the second time it is already a member.
            if (!userId.isEmpty() && !room->member(userId)) added << userId;
            addMember(*room, userId, 3, keys.value(userId).toString());
        }
        if (membersInvited && !added.isEmpty()) membersInvited(*room, me, added);
        QJsonObject data;
        // The prepared message is used for one answer and cleared by the exchange. It takes
        // precedence over the text about waiting invitations.
        if (!m_inviteMessage.isEmpty()) data.insert("msg", std::exchange(m_inviteMessage, QString()));
        else if (!held.isEmpty()) data.insert("msg", awaitingApprovalText(r));
        return CannedReply::ok(data);
    }
    // A missing "userId" gives an empty id, which no member has, so it ends in the refusal below.
    Member* target = room->member(r.param("userId"));
    if (!target) return refusedIn(r, kNotMember, "no such member", "没有该成员");
    // Only the member itself or the owner and administrators change a member.
    const Member* self = room->member(me);
    if (target->userId != me && self->role > 2) return refusedIn(r, kNotMember, "not allowed", "不允许此操作");
    // If both names are sent, "remarkName" wins. The hook below is called only for a plain
    // "nickname", so a remark changes the stored name without being told.
    if (r.hasParam("remarkName")) target->nickname = r.param("remarkName");
    else if (r.hasParam("nickname")) target->nickname = r.param("nickname");
    if (r.hasParam("talkTime")) target->talkTime = r.param("talkTime").toLongLong();
    if (roomChanged && !r.hasParam("remarkName") && r.hasParam("nickname"))
        roomChanged(*room, me, {901, target->userId, target->nickname, {}});
    return CannedReply::ok(QJsonObject{});
}

CannedReply TestRoomService::memberDelete(const RecordedRequest& r, const QString& me) {
    CannedReply refusal;
    Room* room = memberRoom(r, me, refusal);
    if (!room) return refusal;
    const QString who = r.param("userId");
    const Member* self = room->member(me);
    // Members may always remove themselves; removing someone else needs a role of 2 or less.
    if (who != me && self->role > 2) return refusedIn(r, kNoRight, "not allowed", "不允许此操作");
    // The target must rank strictly below the asker: role 2 can remove role 3, but not another 2
    // or the creator with 1. An unknown user passes this test and is refused at the end.
    if (const Member* target = room->member(who); who != me && target && target->role <= self->role)
        return refusedIn(r, kNoRight, "not allowed", "不允许此操作");
    for (qsizetype i = 0; i < room->members.size(); ++i) {
        if (room->members[i].userId != who) continue;
        // Told while the member is still in the room, so its client hears it too.
        if (memberRemoved) memberRemoved(*room, me, who);
        // Removal shifts the elements behind it and makes the member pointers above stale, so the
        // method returns from here and uses only the copied id.
        room->members.removeAt(i);
        if (membershipChanged) membershipChanged(room->jid, who, false);
        return CannedReply::ok(QJsonObject{});
    }
    return refusedIn(r, kNotMember, "no such member", "没有该成员");
}

CannedReply TestRoomService::memberList(const RecordedRequest& r, const QString& me) {
    CannedReply refusal;
    Room* room = memberRoom(r, me, refusal);
    if (!room) return refusal;
    const int page = r.param("pageIndex").toInt();
    // Without a size the whole list fits on page 0, and page 1 is then empty.
    const int size = r.hasParam("pageSize") ? r.param("pageSize").toInt() : int(room->members.size());
    QJsonArray out;
    for (qsizetype i = qsizetype(page) * size; i < room->members.size() && out.size() < size; ++i)
        out.append(memberJson(room->members[i]));
    return CannedReply::ok(out);
}

CannedReply TestRoomService::followList(const RecordedRequest& r, const QString& me) {
    CannedReply refusal;
    Room* room = memberRoom(r, me, refusal);
    if (!room) return refusal;
    QJsonArray out;
    // Follows of all members lie in one list per room, so only the asker's own are picked. The
    // asker's id is left out of the answer.
    for (const QJsonObject& f : room->follows)
        if (f.value("userId").toString() == me)
            out.append(QJsonObject{{"id", f.value("id")}, {"toUserId", idValue(f.value("toUserId").toString())}});
    return CannedReply::ok(out);
}

CannedReply TestRoomService::follow(const RecordedRequest& r, const QString& me) {
    CannedReply refusal;
    Room* room = memberRoom(r, me, refusal);
    if (!room) return refusal;
    // Takes a comma-separated list: "5,,8" makes two records. Each record gets an id of its own,
    // which unfollow() needs later; the followed ids are not checked against the members. "userId"
    // is kept as text, because the comparisons read it with toString().
    for (const QString& id : r.param("userIds").split(',', Qt::SkipEmptyParts))
        room->follows << QJsonObject{{"id", newHexId(24)}, {"userId", me}, {"toUserId", id}};
    return CannedReply::ok(QJsonObject{});
}

CannedReply TestRoomService::unfollow(const RecordedRequest& r, const QString& me) {
    CannedReply refusal;
    Room* room = memberRoom(r, me, refusal);
    if (!room) return refusal;
    const QStringList ids = r.param("followId").split(',', Qt::SkipEmptyParts);
    // Matches the record's id and its owner, so ids of someone else's follows are ignored without
    // an error.
    room->follows.removeIf([&](const QJsonObject& f) {
        return f.value("userId").toString() == me && ids.contains(f.value("id").toString());
    });
    return CannedReply::ok(QJsonObject{});
}

CannedReply TestRoomService::setNoPush(const RecordedRequest& r, const QString& me) {
    CannedReply refusal;
    Room* room = memberRoom(r, me, refusal);
    if (!room) return refusal;
    // Only type "0" changes the switch; other types are accepted and do nothing. A value other
    // than "1" turns it off.
    if (r.param("type") == "0") room->member(me)->offlineNoPushMsg = r.param("offlineNoPushMsg") == "1";
    return CannedReply::ok(QJsonObject{});
}

CannedReply TestRoomService::setHideChat(const RecordedRequest& r, const QString& me) {
    CannedReply refusal;
    Room* room = memberRoom(r, me, refusal);
    if (!room) return refusal;
    // Kept with the member and in state(), but not part of memberJson(), so "room/get" does not
    // show it.
    room->member(me)->hideChatSwitch = r.param("hideChatSwitch") == "1";
    return CannedReply::ok(QJsonObject{});
}

// --- shared files ----------------------------------------------------------------------------

CannedReply TestRoomService::shareFind(const RecordedRequest& r, const QString& me) {
    CannedReply refusal;
    Room* room = memberRoom(r, me, refusal);
    if (!room) return refusal;
    const int page = r.param("pageIndex").toInt();
    // Unlike in memberList(), a missing size counts as 0 here and gives an empty list.
    const int size = r.param("pageSize").toInt();
    QJsonArray out;
    for (qsizetype i = qsizetype(page) * size; i < room->files.size() && out.size() < size; ++i)
        out.append(room->files[i]);
    return CannedReply::ok(out);
}

CannedReply TestRoomService::shareAdd(const RecordedRequest& r, const QString& me) {
    CannedReply refusal;
    Room* room = memberRoom(r, me, refusal);
    if (!room) return refusal;
    // "userId" stays text because shareDelete() compares it using toString(). The time is in
    // seconds with a fraction: 1800000000500 ms is stored as 1800000000.5.
    const QJsonObject file{{"shareId", newHexId(24)},
                           {"roomId", room->id},
                           {"name", r.param("name")},
                           {"url", r.param("url")},
                           {"size", r.param("size").toLongLong()},
                           {"type", r.param("type").toInt()},
                           {"userId", me},
                           {"nickname", nicknameFor(me)},
                           {"time", double(nowMs()) / 1000.0}};
    // Put in front so that shareFind() lists the newest file first, and stored before the hook is
    // called, so a listener finds it in the room.
    room->files.prepend(file);
    if (filesChanged) filesChanged(*room, me, 401, r.param("name"));
    return CannedReply::ok(file);
}

CannedReply TestRoomService::shareDelete(const RecordedRequest& r, const QString& me) {
    CannedReply refusal;
    Room* room = memberRoom(r, me, refusal);
    if (!room) return refusal;
    for (qsizetype i = 0; i < room->files.size(); ++i)
        if (room->files[i].value("shareId").toString() == r.param("shareId")) {
            // Only the sharer, the owner and the administrators delete a file.
            const bool sharer = room->files[i].value("userId").toString() == me;
            if (!sharer && room->member(me)->role > 2) return refusedIn(r, kNoRight, "no right", "没有权限");
            // Copied before the entry is removed, because the hook still needs the name.
            const QString name = room->files[i].value("name").toString();
            room->files.removeAt(i);
            if (filesChanged) filesChanged(*room, me, 402, name);
            return CannedReply::ok(QJsonObject{});
        }
    return refusedIn(r, kNoSuchFile, "the file does not exist", "文件不存在");
}

CannedReply TestRoomService::shareGet(const RecordedRequest& r, const QString& me) {
    CannedReply refusal;
    Room* room = memberRoom(r, me, refusal);
    if (!room) return refusal;
    // Any member may fetch a file's entry, whoever shared it.
    for (const QJsonObject& f : room->files)
        if (f.value("shareId").toString() == r.param("shareId")) return CannedReply::ok(f);
    return refusedIn(r, kNoSuchFile, "the file does not exist", "文件不存在");
}

// --- kept state ---------------------------------------------------------------

QJsonObject TestRoomService::state() const {
    // Ids are written as plain text and not through idValue(), since restoreState() reads them
    // using toString(). Busy marks, the prepared invite message, the non-member setting and the
    // hooks are not part of the saved state.
    QJsonArray rooms;
    for (const Room& room : m_rooms) {
        QJsonArray members;
        for (const Member& m : room.members)
            members.append(QJsonObject{{"userId", m.userId},
                                       {"nickname", m.nickname},
                                       {"role", m.role},
                                       {"keyCopy", m.keyCopy},
                                       {"offlineNoPushMsg", m.offlineNoPushMsg},
                                       {"hideChatSwitch", m.hideChatSwitch},
                                       {"talkTime", double(m.talkTime)},
                                       {"createTime", double(m.createTime)},
                                       {"readNotice", m.readNotice},
                                       {"joinSeqNo", double(m.joinSeqNo)}});
        QJsonArray files, follows;
        for (const QJsonObject& f : room.files) files.append(f);
        for (const QJsonObject& f : room.follows) follows.append(f);
        rooms.append(QJsonObject{{"id", room.id},
                                 {"jid", room.jid},
                                 {"name", room.name},
                                 {"desc", room.desc},
                                 {"creator", room.creator},
                                 {"secret", room.secret},
                                 {"encryptType", room.encryptType},
                                 {"dissolved", room.dissolved},
                                 {"chatRecordTimeOut", room.chatRecordTimeOut},
                                 {"notices", room.notices},
                                 {"members", members},
                                 {"invited", statejson::texts(room.invited)},
                                 {"invitedKeys", statejson::textMap(room.invitedKeys)},
                                 {"files", files},
                                 {"follows", follows}});
    }
    return QJsonObject{{"rooms", rooms}, {"nicknames", statejson::textMap(m_nicknames)}, {"counter", m_counter}};
}

// Merges into what is there: a saved room replaces one with the same id, and other rooms stay.
// Members are filled in directly and not through addMember(), which keeps their saved join times
// and sequence numbers and calls no hooks.
void TestRoomService::restoreState(const QJsonObject& state) {
    for (const QJsonValue& v : state.value("rooms").toArray()) {
        const QJsonObject o = v.toObject();
        Room room;
        room.id = o.value("id").toString();
        room.jid = o.value("jid").toString();
        // Both ids are needed to find a room later, so an entry lacking either is dropped.
        if (room.id.isEmpty() || room.jid.isEmpty()) continue;
        room.name = o.value("name").toString();
        room.desc = o.value("desc").toString();
        room.creator = o.value("creator").toString();
        room.secret = o.value("secret").toBool();
        room.encryptType = o.value("encryptType").toInt();
        room.dissolved = o.value("dissolved").toBool();
        room.chatRecordTimeOut = o.value("chatRecordTimeOut").toString();
        room.notices = o.value("notices").toArray();
        for (const QJsonValue& mv : o.value("members").toArray()) {
            const QJsonObject m = mv.toObject();
            Member member;
            member.userId = m.value("userId").toString();
            member.nickname = m.value("nickname").toString();
            // A member saved without a role comes back as an ordinary one, not with role 0, which
            // would pass the checks for managers.
            member.role = m.value("role").toInt(3);
            member.keyCopy = m.value("keyCopy").toString();
            member.offlineNoPushMsg = m.value("offlineNoPushMsg").toBool();
            member.hideChatSwitch = m.value("hideChatSwitch").toBool();
            member.talkTime = m.value("talkTime").toInteger();
            member.createTime = m.value("createTime").toInteger();
            member.readNotice = m.value("readNotice").toBool();
            member.joinSeqNo = m.value("joinSeqNo").toInteger();
            if (!member.userId.isEmpty()) room.members.append(member);
        }
        room.invited = statejson::texts(o.value("invited"));
        const QHash<QString, QString> invitedKeys = statejson::textHash(o.value("invitedKeys"));
        for (auto it = invitedKeys.begin(); it != invitedKeys.end(); ++it) room.invitedKeys.insert(it.key(), it.value());
        for (const QJsonValue& f : o.value("files").toArray()) room.files.append(f.toObject());
        for (const QJsonValue& f : o.value("follows").toArray()) room.follows.append(f.toObject());
        m_rooms.insert(room.id, room);
    }
    const auto names = statejson::textHash(state.value("nicknames"));
    for (auto it = names.begin(); it != names.end(); ++it) m_nicknames.insert(it.key(), it.value());
    // The counter never goes back: with 7 here and 5 saved, it stays 7.
    m_counter = std::max(m_counter, state.value("counter").toInt());
}

} // namespace quibtest
