#include "im/JXControlEffects.h"

#include "api/FMFriendAPIs.h"
#include "api/FMGetUserInfoAPI.h"
#include "api/FMGroupInfoAPI.h"
#include "contacts/FMGroupManager.h"
#include "contacts/FMNewFriendManager.h"
#include "contacts/FMNickManager.h"
#include "foundation/FMAfterCommit.h"
#include "foundation/FMChanges.h"
#include "foundation/FMLog.h"
#include "foundation/FMNotification.h"
#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/FMString.h"
#include "contacts/FMServiceQuestions.h"
#include "foundation/FMIdentity.h"
#include "foundation/JXTimerSource.h"
#include "im/JXGroupRenames.h"
#include "im/JXRoomObject.h"
#include "im/JXRoomPool.h"
#include "im/JXXMPP.h"
#include "im/JXXMPPRecordCheck.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "storage/FMBurntFiles.h"
#include "storage/FMGroupEventOrder.h"
#include "storage/FMGroupPeriods.h"
#include "storage/FMMessageManager.h"
#include "storage/FMMessageTexts.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMessageType.h"
#include "storage/FMStoreWrites.h"

#include <QPointer>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

using Msg = JXControlEffects::Msg;
using Outcome = JXXMPPProcess::Outcome;
using FMMessageTexts::L;
using FMMessageTexts::Lf;
using FMMessageTexts::format;
using Row = std::shared_ptr<FMUserModel>;

QString bareId(const QString& address) {
    const qsizetype slash = address.indexOf(QLatin1Char('/'));
    return slash < 0 ? address : address.left(slash);
}

// The actor a record names (fromUserId) must be the address it came from;
// a record without a sender address names its actor in fromUserId alone.
bool actorIsSender(const JXMessageObject& m) {
    if (m.fromId.isEmpty()) return !m.fromUserId().isEmpty();
    return bareId(m.fromId) == m.fromUserId();
}

// The other party of a one-to-one message.
QString peerOf(const JXMessageObject& m, const QString& me) {
    return m.fromUserId() == me ? m.toUserId() : m.fromUserId();
}

// The group a group event is about: its objectId, else (in a group chat)
// the room it was sent to.
QString groupJid(const JXMessageObject& m) {
    if (!m.objectId.isEmpty()) return m.objectId;
    return m.chatType == 2 ? m.toUserId() : QString();
}

Row groupRow(const QString& jid) { return jid.isEmpty() ? nullptr : FDBModel::FDB_read<FMUserModel>(jid); }

QString nameIn(const QString& userId, const QString& jid, const QString& fallback) {
    const auto name = FMNickManager::getShowNickName(userId, jid);
    return name && !name->isEmpty() ? *name : fallback;
}

// Writes `keys` of a person's or group's row and announces it with its
// conversation row (and `also`).
bool updateRow(const Row& row, const QStringList& keys, int also = FMStoreWrites::RowOnly) {
    return FMStoreWrites::updateContact(row, keys, FMContactUpdate::Changed, FMConversationUpdate::Changed, also);
}

const QStringList& lastMessageKeys() {
    static const QStringList keys = {QStringLiteral("type"),      QStringLiteral("timeSend"),
                                     QStringLiteral("content"),   QStringLiteral("lastMessage"),
                                     QStringLiteral("lastMsgId"), QStringLiteral("lastMsgEncryptType")};
    return keys;
}

// The row's preview becomes this (already rewritten) message, named by its
// id: a later listing of the message shown before is no longer taken for it.
void setLastMessage(FMUserModel& row, const JXMessageObject& m) { row.previewMessage(m); }

// A fetch a record starts: nobody asked for it, so nothing waits on screen
// and a failure is nobody's to hear.
template <class Request>
void runUnasked(const std::shared_ptr<Request>& api) {
    api->reportsWaiting = false;
    api->reportsFailure = false;
    api->request()();
}

// "room/get" of a group. Nobody asked for it (a refusal for not being a
// member marks the group left, whose removal line says so).
void refreshGroup(const QString& roomId) {
    auto api = std::make_shared<FMGetGroupInfoAPI>();
    api->roomId = roomId;
    runUnasked(api);
}

// "room/get" of a group as the server's word on this account's membership
// (and on the group, as the reply stored it): `done` gets true when the
// server lists the account as a member, false when it says otherwise (a list
// without it, "not a member", "no such group"), and nothing when it said
// neither (no reply, or any other error: a busy service is no answer).
void askMembership(const QString& roomId,
                   std::function<void(std::optional<bool> isMember, const Row& reply, FMGroupPeriods::Edge since)> done) {
    auto api = std::make_shared<FMGetGroupInfoAPI>();
    api->answersQuestion = true;
    api->roomId = roomId;
    api->reportsWaiting = false;
    api->reportsFailure = false;
    api->completion = [done = std::move(done), weak = std::weak_ptr<FMGetGroupInfoAPI>(api)](const FMAPIResult& result) {
        if (result.isSuccess()) {
            const Row reply = result.data.value<Row>();
            const auto asked = weak.lock();
            done(reply && asked && asked->listsMe, reply, asked ? asked->memberSince : FMGroupPeriods::Edge{});
        } else if (FMGetGroupInfoAPI::refusesMembership(result.error)) {
            done(false, nullptr, {});
        } else {
            done(std::nullopt, nullptr, {});
        }
    };
    api->request()();
}

// A record's notice, told once the slice that processes it is kept: a slice
// tried again tells it once.
void postNamed(const char* name, const Msg& m) {
    FMAfterCommit::run(
        [name, m] { FMNotificationCenter::defaultCenter().postNotificationName(name, QVariant::fromValue(m)); });
}

// Group settings and roles: the owner or an administrator, or the service.
bool mayManage(const JXXMPP& s, const JXMessageObject& m, const QString& jid);
bool aboutAnotherGroup(const JXMessageObject& m);
bool isOwn(const JXMessageObject& m);
bool alreadyTold(JXXMPP& s, const Msg& m);
void refreshIfFetched(const Msg& m);
QString frameRoom(const JXMessageObject& m);

bool isPrivileged(int role) { return role == JXControlEffects::RoleOwner || role == JXControlEffects::RoleAdmin; }

void refused(const char* what) {
    // Ids and content stay out of the log.
    qCWarning(lcIm).noquote() << "IM: refused" << what << "from a sender without the right";
}

// --- unread synchronisation (1001) ------------------------------------------------

Outcome unreadSync(JXXMPP& s, const Msg& m) {
    const QString me = s.myUserId();
    if (m->toUserId().isEmpty() || m->toUserId() != me || m->content.isEmpty()) return Outcome::Continue;
    // Addressed to another device of the account: nothing to do here, and
    // acknowledged, or the server hands it over again at every sign-in.
    if (!m->toId.endsWith(QLatin1String("mac"))) return Outcome::StopImmediateReceipt;
    const QStringList parts = m->content.split(QLatin1Char(','));
    if (parts.size() == 5 && parts.at(2) != QLatin1String("true")) {
        const QString room = parts.at(0);
        const qint64 count = parts.at(1).toLongLong();
        const double start = parts.at(3).toDouble();
        const double end = parts.at(4).toDouble();
        const qint64 stored = FDBServer::fetchAllCanUnReadMsgCount(room, start, end);
        if (const Row row = room.isEmpty() ? nullptr : FDBModel::FDB_read<FMUserModel>(room)) {
            const qint64 added = std::max<qint64>(0, count - stored);
            row->unReadMsgs = int(std::min<qint64>(qint64(row->unReadMsgs) + added, std::numeric_limits<int>::max()));
            row->groupUnReadCountEndTime = end;
            FMStoreWrites::updateConversation(*row, row->userId, {}, FMConversationUpdate::Unread);
        }
    }
    return Outcome::StopImmediateReceipt;
}

// --- recall (202) -----------------------------------------------------------------------

// A group's owner or administrator may take back another member's message.
bool mayRecallOthers(const JXMessageObject& recall) {
    return recall.chatType == 2 && isPrivileged(JXControlEffects::roleInGroup(recall.toUserId(), recall.fromUserId()));
}

Outcome recall(JXXMPP& s, const Msg& m) {
    const QString target = m->content;
    // A recall names an id; the message it takes back is its sender's (the
    // id is the sender's own), never another sender's message of that id.
    JXMessageObject::RecallTarget found;
    if (!target.isEmpty()) {
        found = m->recallTarget(m->sessionId(), mayRecallOthers(*m));
        // One that does not come from the sender it names reaches nothing stored.
        if (found.message && !actorIsSender(*m)) found = {nullptr, true};
    }
    if (found.refused) {
        refused("a recall");
        return Outcome::StopQueuedReceipt;
    }
    const auto& original = found.message;
    auto notice = std::make_shared<JXMessageObject>();
    notice->isShowTime = false;
    notice->messageId = target;
    notice->setIsGroup(m->getIsGroup());
    notice->type = qint64(JXMessageTypeRemind);
    notice->content = FMMessageManager::getNickAndLastContent(*m);
    notice->setFromUserId(m->fromUserId());
    notice->setToUserId(m->toUserId());
    if (original) {
        if (original->typeValue() != JXMessageTypeRemind) notice->updateUserLastMessage(0);
        // Written to the message taken back, its own row.
        original->isShowTime = false;
        original->type = notice->type;
        original->content = notice->content;
        original->updateAnnouncing(FMMessageUpdate::Recalled);
    }
    s.addReceiptMsg(m);
    // Kept as a deleted row, so a later copy of the recall is a duplicate.
    m->isDelete = true;
    m->insert();
    return Outcome::Continue;
}

// --- expiry setting (932) -----------------------------------------------------------------

Outcome expiry(JXXMPP& s, const Msg& m) {
    const QString me = s.myUserId();
    // The receiver is an address here; its conversation is the bare id.
    m->setToUserId(bareId(m->toUserId()));
    const bool group = m->chatType == 2;
    const bool mine = FMString::isEqualToUserId(m->fromUserId(), me);
    // A group's setting belongs to the group's row, not to the member who made
    // it, and is the one told last: an earlier setting keeps only its line.
    const QString key = group ? m->toUserId() : bareId(mine ? m->toUserId() : m->fromUserId());
    // A history page tells the group's past: its line alone.
    if (const Row row = m->road == JXMessageObject::RoadHistory ? nullptr : groupRow(key);
        row && (!group || FMGroupEventOrder::takes(key, QStringLiteral("chatRecordTimeOut"), m->timeSend.toDouble()))) {
        row->chatRecordTimeOut = m->content;
        updateRow(row, {QStringLiteral("chatRecordTimeOut")});
    }
    if (group) refreshIfFetched(m);
    m->content = FMMessageTexts::expiryText(m->content.toDouble(), group, mine);
    m->type = qint64(JXMessageTypeRemind);
    m->insertAnnouncing();
    return Outcome::StopQueuedReceipt;
}

// --- read receipt (26) ------------------------------------------------------------------

bool isBurnableType(qint32 t) { return t == 1 || t == 2 || t == 3 || t == 6 || t == 94; }

// A burn-after-reading message of a one-to-one chat was read: the peer's
// copy read on another device goes; ours becomes the "was read" notice.
void burn(const Msg& receipt, const QString& me) {
    const QString peer = peerOf(*receipt, me);
    // The message the receipt names: one's own when the peer read it, the
    // peer's when another device of this account did.
    const FMMessageKey named = receipt->receiptNames();
    const auto list = JXMessageObject::sharedInstance()->fetchAllMessageListWithUser(peer);
    for (const auto& entry : list) {
        if (!entry || entry->messageId != receipt->content || entry->fromUserId() != named.senderId) continue;
        if (!entry->isReadDel.toBool() || !isBurnableType(entry->typeValue())) continue;
        if (!entry->getIsMySend()) {
            entry->remove();
        } else {
            // What this client kept of it (a cached picture, a cover, a
            // recording in the cache) goes; the file the user chose stays.
            FMBurntMessages::erase({entry});
            // The own message becomes the "was read" notice in its own row.
            entry->isShowTime = false;
            entry->type = qint64(JXMessageTypeRemind);
            entry->content = L(QStringLiteral("JX_OtherLookedYourReadingMsg"));
            entry->updateAnnouncing(FMMessageUpdate::Edited);
            // The words it replaced leave the database's log too.
            FDBDatabase::shared()->purgeErased();
        }
        return;
    }
}

Outcome readReceipt(JXXMPP& s, const Msg& m) {
    const QString me = s.myUserId();
    const bool group = m->chatType == 2;
    const bool had = m->haveTheMessage();
    bool ok = false;
    if (!group) {
        ok = m->insert();
    } else {
        m->setIsGroup(true);
        if (m->fromUserId() == me) return Outcome::StopQueuedReceipt;   // read on another device
        // A read count counts members, each once per message: a receipt of
        // someone outside the group, or a second one of the same reader,
        // changes nothing.
        if (!FDBServer::fetchGroupMemberRole(m->toUserId(), m->fromUserId())) return Outcome::StopQueuedReceipt;
        if (!had && m->hasReadReceiptFrom(m->fromUserId(), m->content)) return Outcome::StopQueuedReceipt;
        ok = m->insert(m->toUserId());
    }
    if (ok && !had) {
        m->updateIsReadWithContent(); // announces the read (typed Read)
        // Burning is a one-to-one matter: group messages are never burnt.
        if (!group) burn(m, me);
    }
    return Outcome::StopQueuedReceipt;
}

// --- account, friend and text effects ------------------------------------------------------

void startUserInfo(const QString& userId) {
    auto api = std::make_shared<FMGetUserInfoAPI>();
    api->userId = userId;
    runUnasked(api);
}

void blacklistedElsewhere(const Msg& m) {
    if (const Row row = groupRow(m->toUserId())) {
        row->status = FMFriendStatusBlack;
        updateRow(row, {QStringLiteral("status")}, FMStoreWrites::FriendList);
    }
}

// --- group events -------------------------------------------------------------------------

// A plain member renames the group through the service, which then tells
// the room; the room's word alone renames nothing (JXGroupRenames). The
// rename waits in the store, written with this record: acknowledged once
// kept, not when the store failed (the server sends it again).
Outcome renamedByMember(JXXMPP& s, const Msg& m) {
    const Row row = groupRow(groupJid(*m));
    if (!row || row->roomId.isEmpty()) {
        refused("a group name change of an unknown group");
        return Outcome::StopQueuedReceipt;
    }
    // A fetched one may come after the group took later names: its name
    // before is not known.
    const QString before = m->isRelayed() ? JXGroupRenames::nameBefore(row) : QString();
    if (s.groupRenames().confirm(m, row, before)) return Outcome::StopQueuedReceipt;
    qCWarning(lcIm).noquote() << "IM: a group name change to confirm was not stored; left unacknowledged";
    return Outcome::Stop;
}

// A member's name in the group: the member's row, and the account's own
// group row when it names the account; a name an event told later already
// gave stays.
void memberRenamed(JXXMPP& s, const Msg& m) {
    const QString jid = groupJid(*m);
    const Row row = groupRow(jid);
    FMNickManager::setNeedUpdateNick(m->toUserId());
    if (!row || !FMGroupEventOrder::takes(jid, QStringLiteral("nickInGroup/") + m->toUserId(), m->timeSend.toDouble()))
        return;
    // The account's own name in the group is its group row's as well
    // (the settings panel shows it from there).
    if (m->toUserId() == s.myUserId()) {
        row->nickInGroup = m->content;
        updateRow(row, {QStringLiteral("nickInGroup")});
    }
    // The reply to a request asked before this names an older name.
    FMStoreWrites::memberNamed(row->roomId, m->toUserId());
    for (const auto& member : FDBServer::readGroupMemberList(row->roomId)) {
        if (!member || member->userId != m->toUserId()) continue;
        member->nickInGroup = m->content;
        member->roomId = row->roomId;
        FMStoreWrites::updateMember(*member, {QStringLiteral("nickInGroup")}, row);
        break;
    }
}

// An administrator made or unmade (913, its content 1 or not): the member's
// stored role, and the account's own group row when it names the account,
// in the service's order (an event told before the one the role came from
// keeps its line alone); the owner stays the owner.
void adminChanged(JXXMPP& s, const Msg& m) {
    const QString jid = groupJid(*m);
    const Row row = groupRow(jid);
    const QString who = m->toUserId();
    if (!row || row->roomId.isEmpty() || who.isEmpty()) return;
    if (JXControlEffects::roleInGroup(jid, who) == JXControlEffects::RoleOwner) return;
    if (!FMGroupEventOrder::takes(jid, QStringLiteral("role/") + who, m->timeSend.toDouble())) return;
    const int role = m->content.trimmed().toInt() == 1 ? JXControlEffects::RoleAdmin : JXControlEffects::RoleMember;
    FMUserModel member;
    member.userId = who;
    member.roomId = row->roomId;
    member.role = role;
    FDBServer::updateMemberInfo(member, {QStringLiteral("role")});
    if (who == s.myUserId()) row->role = role;
    // The member's role first, so the row's announcement finds it stored.
    updateRow(row, {QStringLiteral("role")}, FMStoreWrites::Members);
}

// Whether the record is this account's own event in a group's room: the
// store turns none of the account's own records into lines.
bool isOwn(const JXMessageObject& m) { return m.chatType == 2 && m.getIsMySend(); }

// The account's own group event, as the service tells the room: the line
// a received one becomes, stored in the group and announced once kept,
// never counted unread; a repeat stores nothing. false when the store did
// not keep it.
bool storeOwnLine(const Msg& m, const QString& jid) {
    m->setIsGroup(true);
    // A group's pull reads the line as the room's history words it (a type
    // it keeps no line of keeps none).
    if (m->road == JXMessageObject::RoadPull) {
        if (!m->setRemindMsg(m)) return true;
        m->setToUserId(jid);
    } else {
        m->doNewRemindMsg();
    }
    const auto stored = m->store(jid);
    if (stored == JXMessageObject::Inserted::Failed) return false;
    if (stored == JXMessageObject::Inserted::Row) FDBDatabase::shared()->whenKept([m] { m->notifyNewMsg(); });
    return true;
}

Outcome ownLine(const Msg& m) {
    return storeOwnLine(m, groupJid(*m)) ? Outcome::StopQueuedReceipt : Outcome::Stop;
}

// The account's own rename, as the service tells the room: its line and, in
// the service's order, its name. false when the store did not keep it.
bool storeOwnRename(const Msg& m, const Row& row, const QString& jid) {
    JXGroupRenames::apply(row, *m);
    return storeOwnLine(m, jid);
}

// A 904 or 907 naming this account: anyone can send one, so it takes once
// the service's "room/get" agrees. Until then it waits in the store, kept
// with its record (each departure and return on its own), and is asked
// again in a later session until the service answers. It is a claim of the
// account's periods meanwhile, dated where its road placed it: it decides
// nothing, and what a fetched road brings that it would decide waits for
// the same answer. One kept already (a copy a pull brings again) is not
// claimed anew. false when it was not kept (it must not be acknowledged then).
bool waitForMembership(const Msg& m, const QString& jid) {
    const auto questions = FMServiceQuestions::sharedInstance();
    if (!questions->installed(FMWaitingQuestions::Kind::Membership))
        questions->install(FMWaitingQuestions::Kind::Membership, JXControlEffects::membershipAsker());
    const QString key = FMGroupPeriods::keyOf(*m);
    if (FMGroupPeriods::edgeOf(jid, key)) return true;
    const double at = m->timeSend.toDouble();
    const bool edge = m->typeValue() == 904 ? FMGroupPeriods::claimLeft(jid, key, at)
                                            : FMGroupPeriods::claimJoined(jid, key, at);
    if (!edge) return false;
    // One slot per event: each departure and each return is its own edge.
    const QString slot = m->fromUserId() + QLatin1Char('/') + QString::number(m->typeValue()) + QLatin1Char('/') +
                         m->messageId;
    return questions->keep(FMWaitingQuestions::Kind::Membership, jid, slot, *m);
}

// The group row's status as the periods have it, written and announced
// when it changed (a dissolved group stays dissolved). false when the
// write failed.
bool writeStatus(const QString& jid) {
    const Row row = groupRow(jid);
    if (!row) return true;
    const int status = FMGroupPeriods::status(jid, row->groupStatus);
    if (status == row->groupStatus) return true;
    row->groupStatus = status;
    return updateRow(row, {QStringLiteral("groupStatus")});
}

// A 907's notice line: the actor and whom it added.
void joinedNotice(const Msg& m) {
    const QString jid = groupJid(*m);
    const QString actor = nameIn(m->fromUserId(), jid, m->fromUserName);
    m->type = qint64(JXMessageTypeRemind);
    if (m->toUserId() == m->fromUserId())
        m->content = Lf(QStringLiteral("%@进入群组"), {actor});
    else
        m->content = format(QStringLiteral("%@%@%@"), {actor, L(QStringLiteral("JXMessageObject_InterFriend")),
                                                       nameIn(m->toUserId(), jid, m->toUserName)});
}

// The own account was added and the server lists it as a member: the
// notice is stored and the group's row written; its room is joined once
// that is committed. false when a write failed.
bool storeJoinedGroup(const Msg& m, const QString& jid, const Row& reply) {
    joinedNotice(m);
    if (m->store(jid) == JXMessageObject::Inserted::Failed) return false;
    m->updateUserLastMessage(0);
    Row row = groupRow(jid);
    if (!row) {
        // "room/get" never makes a row: the new group's row is made from its reply.
        row = reply->copyModel();
        row->userId = jid;
        row->roomId = m->fileName();
        row->setUserType(FMUserTypeGroup);
        row->status = FMFriendStatusFriend;
    }
    setLastMessage(*row, *m);
    // Back by the service's word: the periods have her in.
    row->groupStatus = FMGroupPeriods::status(jid, FMGroupStatusMember);
    if (!FMStoreWrites::writeContact(row, {}, FMContactUpdate::Changed, FMConversationUpdate::Changed,
                                     FMStoreWrites::Members))
        return false;
    FDBDatabase::shared()->whenKept([m, row] {
        // The IM session of the account (none once it ended).
        if (const auto session = JXXMPP::sharedInstance(); session && session->roomPool()) {
            JXRoomPool* pool = session->roomPool();
            const bool pooled = pool->room(row->userId) != nullptr;
            const auto room = pool->joinRoom(row->userId, row->userNickname(), QVariant(), true);
            // A room already pooled joins again; a new one joined as it was made.
            if (room && pooled) room->joinRoom(true);
        }
        m->notifyNewMsg();
    });
    return true;
}

// Another member joined: its line with the row's preview, the group's row
// and members refreshed (whichever road it came by). false when its line
// was not stored.
bool otherJoined(const Msg& m, const QString& jid) {
    joinedNotice(m);
    if (!m->insertAnnouncing(jid, JXMessageObject::WithPreview)) return false;
    FMGroupManager::receiveMemberListDidChangeNotify(m);
    return true;
}

Outcome memberJoined(JXXMPP& s, const Msg& m) {
    if (m->chatType != 2) return Outcome::StopImmediateReceipt;
    const QString jid = groupJid(*m);
    if (m->toUserId() == s.myUserId()) {
        if (jid.isEmpty()) {
            refused("a membership of this account in no group");
            return Outcome::StopImmediateReceipt;
        }
        // The room a fetched invitation names is the stored group's, the
        // one whose history brought it.
        if (!m->isRelayed() && m->fileName().isEmpty())
            if (const Row row = groupRow(jid); row && !row->roomId.isEmpty()) m->setFileName(row->roomId);
        if (waitForMembership(m, jid)) return Outcome::StopImmediateReceipt;
        qCWarning(lcIm).noquote() << "IM: a membership event to confirm was not stored; left unacknowledged";
        return Outcome::Stop;
    }
    otherJoined(m, jid);
    return Outcome::StopImmediateReceipt;
}

// A member left or was removed: its notice and the group's row; what
// follows them (the room left, the announcement) waits for their commit.
// The account's own departure is in its periods by then: the row's status
// is theirs (removed, and back since: the line tells of it, the group stays
// hers). false when a write failed.
bool storeMemberLeft(const QString& me, const Msg& m) {
    const QString jid = groupJid(*m);
    const QString actor = nameIn(m->fromUserId(), jid, m->fromUserName);
    const bool self = m->toUserId() == m->fromUserId();
    const bool removedMe = !self && m->toUserId() == me;
    m->type = qint64(JXMessageTypeRemind);
    if (self)
        m->content = Lf(QStringLiteral("%@%@"), {actor, L(QStringLiteral("JXMessageObject_OutGroupChat"))});
    else if (removedMe)
        m->content = Lf(QStringLiteral("JX_OutOfTheGroup"), {actor});
    else if (m->fromUserName == m->toUserName)
        m->content = format(QStringLiteral("%@%@"), {actor, L(QStringLiteral("JXRoomMemberVC_OutPutRoom"))});
    else
        m->content = format(QStringLiteral("%@%@%@"), {actor, L(QStringLiteral("JXMessageObject_KickOut")),
                                                       nameIn(m->toUserId(), jid, m->toUserName)});
    if (m->store(jid) == JXMessageObject::Inserted::Failed) return false;
    const bool meGone = m->toUserId() == me && FMGroupPeriods::isOut(jid);
    if (const Row row = groupRow(jid)) {
        setLastMessage(*row, *m);
        // A group the service has said is dissolved stays dissolved.
        if (m->toUserId() == me) row->groupStatus = FMGroupPeriods::status(jid, row->groupStatus);
        // Another member went: it leaves the stored members too, so titles,
        // heads and rights count without it before the row is announced.
        else if (!m->toUserId().isEmpty() && !row->roomId.isEmpty())
            FDBServer::deleteGroupMember(row->roomId, {m->toUserId()});
        if (!updateRow(row, lastMessageKeys() + QStringList{QStringLiteral("groupStatus")}, FMStoreWrites::Members))
            return false;
    }
    FDBDatabase::shared()->whenKept([meGone, jid, m] {
        // Only the own account's departure leaves the room; another member
        // leaving changes nothing about this client's membership.
        const auto session = meGone ? JXXMPP::sharedInstance() : nullptr;
        if (session && session->roomPool()) session->roomPool()->delRoom(jid);
        m->notifyNewMsg();
    });
    return true;
}

Outcome memberLeft(JXXMPP& s, const Msg& m) {
    if (m->chatType != 2) return Outcome::StopImmediateReceipt;
    if (m->toUserId() != s.myUserId()) {
        storeMemberLeft(s.myUserId(), m);
        return Outcome::StopImmediateReceipt;
    }
    // The own account's departure: anyone can send a 904 naming it, so the
    // group is left only once the server no longer lists the account.
    const Row row = groupRow(groupJid(*m));
    if (!row || row->roomId.isEmpty()) {
        refused("a departure of this account from an unknown group");
        return Outcome::StopImmediateReceipt;
    }
    if (waitForMembership(m, row->userId)) return Outcome::StopImmediateReceipt;
    qCWarning(lcIm).noquote() << "IM: a membership event to confirm was not stored; left unacknowledged";
    return Outcome::Stop;
}

// A published notice joins the group's stored list, which the group's
// refresh replaces with the service's: its card claims no deletion while
// that refresh is out or refused. false when it was listed already.
bool listNotice(FMUserModel& row, const JXMessageObject& m) {
    const QString id = m.fileName();
    if (id.isEmpty()) return false;
    for (const auto& notice : row.noticeModels())
        if (notice && notice->noticeId == id) return false;
    row.notices.append(QVariantMap{{QStringLiteral("id"), id},
                                   {QStringLiteral("roomId"), row.roomId},
                                   {QStringLiteral("text"), m.content},
                                   {QStringLiteral("userId"), m.fromUserId()},
                                   {QStringLiteral("nickname"), m.fromUserName},
                                   {QStringLiteral("time"), m.timeSend}});
    return true;
}

// 905 (notice published), 934 (information changed), 946 (refresh asked):
// announced once kept, whatever the group's refresh answers (its reply
// announces what it changes); a read receipt, and the delivery receipt once
// kept (else the server hands it over again at every sign-in).
bool storeGroupChanged(const Msg& m) {
    const QString jid = groupJid(*m);
    if (m->store(jid) == JXMessageObject::Inserted::Failed) return false;
    const Row row = groupRow(jid);
    const bool updatesPreview = m->typeValue() != JXMessageTypeGroupInfoChanged946;
    if (row) {
        if (updatesPreview) {
            setLastMessage(*row, *m);
            QStringList keys = lastMessageKeys();
            if (m->typeValue() == JXMessageTypeGroupNotice && listNotice(*row, *m)) keys << QStringLiteral("notices");
            FMStoreWrites::updateConversation(*row, row->userId, keys, FMConversationUpdate::Changed);
        }
        refreshGroup(row->roomId);
    }
    if (row || updatesPreview) m->notifyNewMsg();
    m->sendAlreadyReadMsg();
    return true;
}

// A 925's notice line: who the new owner is.
void transferNotice(const Msg& m, const QString& jid) {
    m->type = qint64(JXMessageTypeRemind);
    m->content = Lf(QStringLiteral("\"%@\"已成为新群主"), {nameIn(m->toUserId(), jid, m->toUserName)});
}

Outcome groupChanged(const Msg& m) { return storeGroupChanged(m) ? Outcome::StopQueuedReceipt : Outcome::Stop; }

// A new owner: the line, the preview and the roles, unless a transfer told
// later already gave them (then the line alone). false when the store did
// not keep the line.
bool storeOwnerTransfer(const QString& me, const Msg& m) {
    const QString jid = groupJid(*m);
    const QString from = m->fromUserId();
    const QString to = m->toUserId();
    transferNotice(m, jid);
    if (m->store(jid) == JXMessageObject::Inserted::Failed) return false;
    if (const Row row = groupRow(jid)) {
        QList<QPair<QString, int>> roles;
        if (!FMGroupEventOrder::takes(jid, QStringLiteral("owner"), m->timeSend.toDouble())) {
            // A later transfer gave the roles: they stay.
        } else if (from == me) {
            row->role = JXControlEffects::RoleMember;
            roles = {{me, JXControlEffects::RoleMember}, {to, JXControlEffects::RoleOwner}};
        } else {
            roles = {{from, JXControlEffects::RoleMember}, {to, JXControlEffects::RoleOwner}};
            // The own account becomes owner only when it is the one named.
            if (to == me) row->role = JXControlEffects::RoleOwner;
        }
        setLastMessage(*row, *m);
        for (const auto& [userId, role] : roles) {
            if (userId.isEmpty()) continue;
            FMUserModel member;
            member.userId = userId;
            member.roomId = row->roomId;
            member.role = role;
            FDBServer::updateMemberInfo(member, {QStringLiteral("role")});
        }
        // The members' roles first, so the row's announcement finds them stored.
        updateRow(row, QStringList{QStringLiteral("role")} + lastMessageKeys(), FMStoreWrites::Members);
    }
    m->notifyNewMsg();
    m->sendAlreadyReadMsg();
    return true;
}

Outcome ownerTransferred(JXXMPP& s, const Msg& m) {
    if (m->chatType != 2) return Outcome::StopImmediateReceipt;
    return storeOwnerTransfer(s.myUserId(), m) ? Outcome::StopQueuedReceipt : Outcome::Stop;
}

void groupDissolved(const Msg& m) {
    if (const Row row = groupRow(groupJid(*m))) {
        row->groupStatus = FMGroupStatusDissolved;
        updateRow(row, {QStringLiteral("groupStatus")});
    }
}

Outcome afterSender(JXXMPP& s, const Msg& m) {
    const QString me = s.myUserId();
    switch (m->typeValue()) {
    case JXMessageTypeIsRead: return readReceipt(s, m);
    case 800:
        startUserInfo(me);
        runUnasked(std::make_shared<FMGetFriendListAPI>());
        return Outcome::Continue;
    case 801: startUserInfo(peerOf(*m, me)); return Outcome::Continue;
    case 802: runUnasked(std::make_shared<FMGetGroupListAPI>()); return Outcome::Continue;
    case 87: m->content = format(QStringLiteral("[%@]"), {L(QStringLiteral("JXLink"))}); return Outcome::Continue;
    case 29:
        if (!FMString::isEqualToUserId(m->fromUserId(), QStringLiteral("1100"))) {
            const bool sent = FMString::isEqualToUserId(m->fromUserId(), me);
            m->content = format(QStringLiteral("[%@]"), {L(sent ? QStringLiteral("你发起了一笔转账，请在手机上查看")
                                                               : QStringLiteral("你收到了一笔转账，请在手机上查看"))});
        }
        return Outcome::Continue;
    case 88: postNamed(FMNotificationNames::kXMPPMessageTransferReceiveNotification, m); return Outcome::Continue;
    case 89: postNamed(FMNotificationNames::kXMPPMessageTransferBackNotification, m); return Outcome::Continue;
    case 90: case 91: case 92: case 93:
        postNamed(FMNotificationNames::kXMPPMessageQrPaymentNotification, m);
        return Outcome::Continue;
    case 507:
        // A blacklisting done on another device of this account.
        if (m->getIsMySend()) blacklistedElsewhere(m);
        return Outcome::Continue;
    case 508:
        // A friendship made on another device of this account; a received one
        // shows its line once the server confirms it (the friend requests).
        if (m->getIsMySend()) FMNewFriendManager::addFriendsNowLine(m);
        return Outcome::Continue;
    case 509: FMNewFriendManager::addFriendsNowLine(m); return Outcome::Continue;
    default: break;
    }
    // A group event a fetched road brings again (its line came live, or in
    // an earlier pull) took its effect when it came.
    if (alreadyTold(s, m)) return Outcome::StopQueuedReceipt;
    switch (m->typeValue()) {
    case 901:
        memberRenamed(s, m);
        refreshIfFetched(m);
        if (isOwn(*m)) return ownLine(m);
        m->notifyNewMsg();
        return Outcome::Continue;
    case 902: {
        const QString jid = groupJid(*m);
        // The account's own shows its line whatever name the group took
        // meanwhile (the one asked for, once the service accepted it).
        if (m->fromUserId() == me)
            return storeOwnRename(m, groupRow(jid), jid) ? Outcome::StopQueuedReceipt : Outcome::Stop;
        if (!mayManage(s, *m, jid)) return renamedByMember(s, m);
        const Row row = groupRow(jid);
        // Renamed to the name it has: nothing happened, no line to show. A
        // fetched rename is not weighed against the stored name, which a
        // reply may have brought ahead of it.
        if (m->isRelayed() && JXGroupRenames::renamesNothing(row, *m)) return Outcome::StopQueuedReceipt;
        JXGroupRenames::apply(row, *m);
        return Outcome::Continue;
    }
    case 907: return memberJoined(s, m);
    case 904: return memberLeft(s, m);
    case 905: case 934: case 946: return groupChanged(m);
    case 925: {
        const Outcome outcome = ownerTransferred(s, m);
        refreshIfFetched(m);
        return outcome;
    }
    case 903:
        groupDissolved(m);
        return isOwn(*m) ? ownLine(m) : Outcome::Continue;
    case 913:
        adminChanged(s, m);
        return isOwn(*m) ? ownLine(m) : Outcome::Continue;
    // Mutes, the controls without a text, a live room: a line of the group
    // only. The account's own is the line others see.
    case 906: case 910: case 911: case 912: case 914:
        return isOwn(*m) ? ownLine(m) : Outcome::Continue;
    default: return Outcome::Continue;
    }
}

// --- history deletion before a time (888 group, 96 one-to-one) ------------------------------

Outcome clearGroupHistory(const Msg& m) {
    FDBServer::deleteAllMsg(m->toUserId(), m->timeSend.toDouble());
    return Outcome::Continue;
}

Outcome clearChatHistory(JXXMPP& s, const Msg& m) {
    // The peer's conversation (from another device of this account, the receiver's).
    FDBServer::deleteAllMsg(peerOf(*m, s.myUserId()), m->timeSend.toDouble());
    return Outcome::Continue;
}

// --- rights, checked before anything of a message is applied or stored --------------------

bool ownerOrAdmin(const JXXMPP& s, const JXMessageObject& m, const QString& jid) {
    const QString actor = m.fromUserId();
    if (isPrivileged(JXControlEffects::roleInGroup(jid, actor))) return true;
    // This account's own role may be known from its group row alone.
    const Row row = actor == s.myUserId() ? groupRow(jid) : nullptr;
    return row && row->role == JXControlEffects::RoleOwner;
}

// The service's own account speaks for the server (a group ended by the service).
bool fromService(const JXMessageObject& m) {
    return actorIsSender(m) && FMString::isEqualToUserId(m.fromUserId(), QStringLiteral("10000"));
}

bool mayManage(const JXXMPP& s, const JXMessageObject& m, const QString& jid) {
    if (jid.isEmpty()) return false;
    return fromService(m) || (actorIsSender(m) && ownerOrAdmin(s, m, jid));
}

// Anything a member may say about its group.
bool isMemberOf(const JXXMPP& s, const JXMessageObject& m, const QString& jid) {
    if (jid.isEmpty() || !actorIsSender(m)) return false;
    if (fromService(m)) return true;
    if (JXControlEffects::roleInGroup(jid, m.fromUserId()) != JXControlEffects::RoleNone) return true;
    const Row row = m.fromUserId() == s.myUserId() ? groupRow(jid) : nullptr;
    return row && row->groupStatus == FMGroupStatusMember;
}

// The room a room frame came through (the receiver it names).
QString frameRoom(const JXMessageObject& m) {
    return m.toId.isEmpty() ? bareId(m.toUserId()) : bareId(m.toId);
}

// An event about a group, in that group's room by its own sender: not one
// to one, not from another group's room, not written as someone else.
bool inItsRoom(const JXMessageObject& m) {
    if (m.chatType != 2 || !actorIsSender(m)) return false;
    const QString jid = groupJid(m);
    return !jid.isEmpty() && jid == frameRoom(m);
}

// An event about a group counts only inside that group's room, from one of
// its members.
bool saidInItsRoom(const JXXMPP& s, const JXMessageObject& m) {
    return inItsRoom(m) && isMemberOf(s, m, groupJid(m));
}

// The name of what a sender without the right tried, or null when it may.
// `live`: the record arrived now, not in a history a pull brought.
const char* rightMissing(const JXXMPP& s, const JXMessageObject& m, bool live) {
    // The server's copy of this device's own message completes its send.
    if (m.chatType == 2 && m.fromId == s.myAddress()) return nullptr;
    // A one-to-one record acts in its frame's conversation alone: it names
    // no other receiver, and no room to be filed in.
    if (m.chatType != 2 && (!JXXMPPRecordCheck::chatBodyNamesItsConversation(m, s.myUserId()) ||
                            !JXXMPPRecordCheck::namesNoRoomToFileIn(m)))
        return "a record of another conversation";
    switch (m.typeValue()) {
    case 96:   // clears the conversation with the sender
        return m.chatType != 2 && !actorIsSender(m) ? "a history deletion" : nullptr;
    case 507:  // a blacklisting claimed by this account
        return m.getIsMySend() && !actorIsSender(m) ? "a blacklisting" : nullptr;
    case 508:  // a friendship claimed by this account (its line needs no server word)
        return m.getIsMySend() && !actorIsSender(m) ? "a friendship" : nullptr;
    case 888:  // clears the group's history
        return m.chatType == 2 && (!actorIsSender(m) || !ownerOrAdmin(s, m, m.toUserId())) ? "a group history deletion"
                                                                                           : nullptr;
    case 925:  // hands the group over
        return m.chatType == 2 && (!actorIsSender(m) || !ownerOrAdmin(s, m, groupJid(m))) ? "an owner transfer"
                                                                                          : nullptr;
    case 932:  // a group's expiry applies to every member's messages
        if (m.chatType != 2) return nullptr;
        return !mayManage(s, m, m.objectId.isEmpty() ? bareId(m.toUserId()) : m.objectId) ? "a group expiry setting"
                                                                                           : nullptr;
    case 903:  // dissolves the group
        return !groupJid(m).isEmpty() && !mayManage(s, m, groupJid(m)) ? "a dissolution" : nullptr;
    case 913:  // makes or unmakes an administrator
        return !groupJid(m).isEmpty() && !mayManage(s, m, groupJid(m)) ? "an administrator change" : nullptr;
    case 902:  // renames the group, in its room: live, the owner's or an administrator's at once and
               // anyone else's (a plain member, or one whose membership is not stored here) once the
               // service holds the name; a pulled one, which nobody confirms, only from a member
        return !(live ? inItsRoom(m) : saidInItsRoom(s, m)) ? "a group name change" : nullptr;
    case 901:  // a name in the group: a member names only itself; the owner or an administrator anyone
        return !saidInItsRoom(s, m) || (m.toUserId() != m.fromUserId() && !mayManage(s, m, groupJid(m)))
                   ? "a name in a group"
                   : nullptr;
    case 904: {
        if (m.chatType != 2) return nullptr;
        // Leaving oneself needs only the own address; the own account's
        // departure is confirmed with the server later; removing another
        // member needs the owner or an administrator.
        const QString target = m.toUserId();
        if (!actorIsSender(m)) return "a departure";
        if (target == m.fromUserId() || target == s.myUserId()) return nullptr;
        return !mayManage(s, m, groupJid(m)) ? "a removal" : nullptr;
    }
    case 905:  // a group notice (a line, a preview and an unread count): the owner or an administrator
        return !saidInItsRoom(s, m) || !mayManage(s, m, groupJid(m)) ? "a group notice" : nullptr;
    case JXMessageTypeGroupFileUpload:
    case JXMessageTypeGroupFileDelete:
    case JXMessageTypeGroupFileDownload:  // a line of the group; open shared-file lists reload
        return !saidInItsRoom(s, m) ? "a shared-file event" : nullptr;
    case 1001:  // unread counts come only from another device of this account
        return !actorIsSender(m) || !FMString::isEqualToUserId(m.fromUserId(), s.myUserId())
                   ? "an unread synchronisation"
                   : nullptr;
    default: return nullptr;
    }
}

// Whether the type's right is checked in a group (changedGroup).
bool changesGroup(qint32 type) {
    return type == 901 || type == 902 || type == 903 || type == 904 || type == 905 || type == 913 || type == 925 ||
           type == 932 || type == JXMessageTypeGroupFileUpload || type == JXMessageTypeGroupFileDelete ||
           type == JXMessageTypeGroupFileDownload;
}

// The group such an event changes, as the right checks read it.
QString changedGroup(const JXMessageObject& m) {
    if (m.typeValue() == 932) return m.objectId.isEmpty() ? bareId(m.toUserId()) : m.objectId;
    return groupJid(m);
}

// A record fetched from a room's history speaks of that room alone: an
// event about another group, a refresh asked for or a history deletion of
// another conversation has no effect there.
bool aboutAnotherGroup(const JXMessageObject& m) {
    const qint32 type = m.typeValue();
    const QString room = frameRoom(m);
    if (changesGroup(type) && changedGroup(m) != room) return true;
    if ((type == JXMessageTypeGroupInfoChanged || type == JXMessageTypeGroupInfoChanged946) && groupJid(m) != room)
        return true;
    return type == JXMessageTypeDeleteGroupChatBefore &&
           (bareId(m.toUserId()) != room || (!m.objectId.isEmpty() && m.objectId != room));
}

// The group events whose effect a fetched road's copy took already when
// its line came (live, or in an earlier pull): only once.
bool takesEffectOnce(qint32 type) {
    switch (type) {
    case 901: case 902: case 903: case 905: case 906: case 913: case 914: case 925: case 932:
    case JXMessageTypeGroupFileUpload: case JXMessageTypeGroupFileDelete: case JXMessageTypeGroupFileDownload:
        return true;
    default: return false;
    }
}

bool alreadyTold(JXXMPP& s, const Msg& m) {
    return !m->isRelayed() && m->chatType == 2 && takesEffectOnce(m->typeValue()) &&
           s.findMessageWithUserId({groupJid(*m), m->fromUserId(), m->messageId});
}

// The account's own name in the group, transfer or messages' lifetime a
// fetched road brought: the service's present holding is asked for once
// the event is kept (a history's order may predate what came live
// meanwhile). Nobody waits for it.
void refreshIfFetched(const Msg& m) {
    if (m->isRelayed() || !isOwn(*m)) return;
    const Row row = groupRow(groupJid(*m).isEmpty() ? frameRoom(*m) : groupJid(*m));
    if (!row || row->roomId.isEmpty()) return;
    FDBDatabase::shared()->whenKept([roomId = row->roomId] { refreshGroup(roomId); });
}

} // namespace

const char* JXControlEffects::withoutRight(const JXXMPP& session, const JXMessageObject& msg) {
    return rightMissing(session, msg, msg.isRelayed());
}

FMServiceQuestions::Asker JXControlEffects::membershipAsker() {
    FMServiceQuestions::Asker a;
    a.ask = [](const QString& jid, const QList<FMWaitingQuestions::Waiting>& asked,
               std::function<void(FMServiceQuestions::Answer)> answered) {
        // An answer is weighed against what came after it was asked: a
        // departure or return of this account kept meanwhile makes it stale,
        // and the service is asked again.
        const quint64 mark = FMGroupPeriods::mark(jid);
        const auto again = membershipAsker().ask;
        answered = [jid, asked, mark, again, answered = std::move(answered)](FMServiceQuestions::Answer answer) {
            if (answer && FMGroupPeriods::mark(jid) != mark) return again(jid, asked, answered);
            answered(std::move(answer));
        };
        // The stored group's room; for a group not stored yet, the room each
        // waiting invitation names, each asked about on its own: one naming
        // a room the service does not know decides nothing of another's.
        const Row row = groupRow(jid);
        const QString groupRoom = row ? row->roomId : QString();
        QStringList rooms;
        if (!groupRoom.isEmpty()) rooms << groupRoom;
        else
            for (const auto& w : asked)
                if (w.record->typeValue() == 907 && !w.record->fileName().isEmpty() &&
                    !rooms.contains(w.record->fileName()))
                    rooms << w.record->fileName();
        if (rooms.isEmpty()) {
            answered(QVariantMap{}); // nothing to ask about: every one refused
            return;
        }
        // The question's answer once every room's is in; a room the service
        // said nothing of leaves the whole question waiting.
        struct Replies {
            QVariantMap rooms;
            qsizetype left = 0;
            bool unanswered = false;
        };
        const auto replies = std::make_shared<Replies>();
        replies->left = rooms.size();
        // The service's word holds at the time it was asked, on its clock.
        const double askedAt = FMAccount::get().serverTime(JXTimerSource::shared()->now());
        for (const QString& roomId : std::as_const(rooms))
            askMembership(roomId, [answered, roomId, groupRoom, replies, askedAt](std::optional<bool> isMember,
                                                                                 const Row& reply,
                                                                                 FMGroupPeriods::Edge since) {
                if (!isMember) replies->unanswered = true;
                else
                    replies->rooms.insert(roomId, QVariantMap{{QStringLiteral("isMember"), *isMember},
                                                              {QStringLiteral("reply"), QVariant::fromValue(reply)},
                                                              {QStringLiteral("sinceSeqNo"), since.seqNo},
                                                              {QStringLiteral("sinceTime"), since.time}});
                if (--replies->left > 0) return;
                if (replies->unanswered) answered(std::nullopt);
                else
                    answered(QVariantMap{{QStringLiteral("rooms"), replies->rooms},
                                         {QStringLiteral("groupRoom"), groupRoom},
                                         {QStringLiteral("askedAt"), askedAt}});
            });
    };
    a.settle = [](const QString& jid, const FMWaitingQuestions::Waiting& w, const QVariantMap& answer) {
        const Msg& m = w.record;
        const QVariantMap rooms = answer.value(QStringLiteral("rooms")).toMap();
        // An invitation is judged by the service's word on the room it
        // names; a departure by its word on the stored group.
        const bool joined = m->typeValue() == 907;
        const QVariantMap word =
            rooms.value(joined ? m->fileName() : answer.value(QStringLiteral("groupRoom")).toString()).toMap();
        const bool answeredIt = word.contains(QStringLiteral("isMember"));
        const Row reply = word.value(QStringLiteral("reply")).value<Row>();
        FMGroupPeriods::Answer said;
        // A list of another group than the one the event names says nothing of it.
        said.isMember = answeredIt && word.value(QStringLiteral("isMember")).toBool() && reply && reply->userId == jid;
        said.askedAt = answer.value(QStringLiteral("askedAt")).toDouble();
        said.given = answeredIt;
        if (said.isMember)
            said.since = {word.value(QStringLiteral("sinceSeqNo")).toLongLong(),
                          word.value(QStringLiteral("sinceTime")).toDouble()};
        const QString key = FMGroupPeriods::keyOf(*m);
        const auto stands = joined ? FMGroupPeriods::settleReturn(jid, key, said)
                                   : FMGroupPeriods::settleDeparture(jid, key, said);
        if (!stands) return false;
        // The answer's own word, whatever the event was: a return or a
        // departure the periods did not have. A refusal of a room an
        // invitation named that is not the stored group's says nothing of
        // this group (it may be no room of it at all).
        const bool ofTheGroup =
            said.isMember || !joined || m->fileName() == answer.value(QStringLiteral("groupRoom")).toString();
        if (ofTheGroup && !FMGroupPeriods::recordAnswer(jid, said)) return false;
        if (!*stands) {
            refused(joined ? "a membership of this account the server does not list"
                           : "a departure of this account the server does not confirm");
            return writeStatus(jid);
        }
        if (joined) return storeJoinedGroup(m, jid, reply);
        return storeMemberLeft(FMAccount::get().userId(), m);
    };
    return a;
}

JXControlEffects& JXControlEffects::shared() {
    static JXControlEffects instance;
    return instance;
}

int JXControlEffects::roleInGroup(const QString& jid, const QString& userId) {
    if (jid.isEmpty() || userId.isEmpty()) return RoleNone;
    const Row row = groupRow(jid);
    if (!row || row->roomId.isEmpty()) return RoleNone;
    for (const auto& member : FDBServer::readGroupMemberList(row->roomId))
        if (member && member->userId == userId) return member->role;
    return RoleNone;
}

JXControlEffects::Outcome JXControlEffects::apply(JXXMPP& session, Stage stage, const Msg& m) {
    if (!m) return Outcome::Continue;
    const qint32 type = m->typeValue();
    switch (stage) {
    case Stage::Early:
        if (const char* what = withoutRight(session, *m)) {
            refused(what);
            return Outcome::StopQueuedReceipt;
        }
        if (!m->isRelayed() && m->chatType == 2 && aboutAnotherGroup(*m)) {
            refused("an event about another group");
            return Outcome::StopQueuedReceipt;
        }
        if (type == 932 && alreadyTold(session, m)) return Outcome::StopQueuedReceipt;
        if (type == 1001) return unreadSync(session, m);
        if (type == JXMessageTypeWithdraw) return recall(session, m);
        if (type == 932) return expiry(session, m);
        return Outcome::Continue;
    case Stage::AfterSender: return afterSender(session, m);
    case Stage::GroupStore: return type == 888 ? clearGroupHistory(m) : Outcome::Continue;
    case Stage::SingleStore: return type == 96 ? clearChatHistory(session, m) : Outcome::Continue;
    }
    return Outcome::Continue;
}
