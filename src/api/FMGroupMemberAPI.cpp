/*
 * Changes and reads a group's membership: invitations, names in the group, talk times, removals,
 * the member list and the follow marks. Each endpoint builds its parameters from its public
 * fields, and on success applies the same change to the local store before finishSuccess calls the
 * completion. Those fields are read again when the reply arrives, so they must stay unchanged
 * during a run. Changes that concern the signed-in account also touch its room, its stored
 * messages or its membership periods.
 */
#include "api/FMGroupMemberAPI.h"

#include "contacts/FMNickManager.h"
#include "encryption/FMEncryptionManager.h"
#include "foundation/FMChanges.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMLog.h"
#include "foundation/FMNotification.h"
#include "foundation/FMReports.h"
#include "foundation/JXTimerSource.h"
#include "foundation/versionManage.h"
#include "storage/FDBServer.h"
#include "storage/FDBSharedTables.h"
#include "storage/FDBTableName.h"
#include "storage/FMGroupPeriods.h"
#include "storage/FMStoreWrites.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

QString jsonText(const QJsonDocument& doc) { return QString::fromUtf8(doc.toJson(QJsonDocument::Compact)); }

// A user id sent as a number when it is one.
QVariant idParam(const QString& id) {
    // "10012" goes out as the number 10012; a text with letters, or a number too large for qint64,
    // stays text.
    bool ok = false;
    const qint64 n = id.toLongLong(&ok);
    return ok ? QVariant(n) : QVariant(id);
}


} // namespace

// --- room/member/update --------------------------------------------------------------------

QVariantMap FMSetGroupMemberAPI::apiParams() const {
    QVariantMap p{{QStringLiteral("version"), 1}, {QStringLiteral("roomId"), roomId}};
    switch (apiStyle) {
    case StyleInvite:
        p.insert(QStringLiteral("operationType"), operationType);
        p.insert(QStringLiteral("inviteUserId"), myUserId());
        // The ids travel as JSON inside a text parameter, for example ["101","102"].
        if (!userIds.isEmpty()) p.insert(QStringLiteral("text"), jsonText(QJsonDocument(QJsonArray::fromStringList(userIds))));
        break;
    case StyleNickname:
        if (!userId.isEmpty()) p.insert(QStringLiteral("userId"), idParam(userId));
        // One name is sent at most, and remarkName wins over nickname. The success handler picks
        // by the same order, so the stored name is the one sent.
        if (!remarkName.isEmpty()) p.insert(QStringLiteral("remarkName"), remarkName);
        else if (!nickname.isEmpty()) p.insert(QStringLiteral("nickname"), nickname);
        break;
    case StyleTalkTime:
        if (!userId.isEmpty()) p.insert(QStringLiteral("userId"), idParam(userId));
        // A negative time is sent as 0, as the unsigned cast would turn it into a huge number.
        p.insert(QStringLiteral("talkTime"), quint64(talkTime > 0 ? talkTime : 0));
        break;
    default:
        break;
    }
    // Each invitee whose RSA public key is stored gets its own copy of the
    // group chat key; nobody else can read the key.
    if (versionManage::sharedInstance()->isOpenSecureChat()) {
        const auto group = groupRowByRoomId(roomId);
        if (group && !group->chatKeyGroup.isEmpty()) {
            // Without userIds, as when only a name changes, the parameter is an empty JSON object.
            // If no key copies could be made for the invitees, it is left out.
            const QString keys = userIds.isEmpty() ? QStringLiteral("{}")
                                                   : FMEncryptionManager::keysForNewMembers(roomId, userIds);
            if (!keys.isEmpty()) p.insert(QStringLiteral("keys"), keys);
        }
    }
    return p;
}

void FMSetGroupMemberAPI::apiRequest() {
    // Taken before the request goes out; the success handler compares it to notice a name written
    // in the meantime.
    m_nameSerial = FMStoreWrites::memberNameSerial(roomId, userId);
    FMGroupAPIRequest::apiRequest();
}

void FMSetGroupMemberAPI::apiDoSuccess(const QVariant& data) {
    // When the serial has moved, the member got another name after this request was asked, and
    // that newer name stays: nothing is stored, though the run still succeeds.
    if (apiStyle == StyleNickname && FMStoreWrites::memberNameSerial(roomId, userId) == m_nameSerial) {
        FMNickManager::setNeedUpdateNick(userId);
        FMUserModel member;
        member.userId = userId;
        member.roomId = roomId;
        member.nickInGroup = !remarkName.isEmpty() ? remarkName : nickname;
        // The record holds just the ids and the name, so the write is limited to this one column
        // and leaves the member's other fields alone.
        FMStoreWrites::updateMembers(roomId, {std::make_shared<FMUserModel>(member)}, {QStringLiteral("nickInGroup")});
    } else if (apiStyle == StyleInvite && data.typeId() == QMetaType::QVariantMap) {
        // Queued rather than sent here, so the report follows the store's writing and is not
        // repeated if that writing has to run again.
        afterStored([data] { FMReports::send({FMReport::Kind::MembersInvited, FMAPIResult{data, {}}}); });
        FMStoreWrites::membersInvited(roomId);
    }
    finishSuccess(data);
}

// --- room/member/delete --------------------------------------------------------------------

void FMDeleteGroupMemberAPI::apiOutcome(const FMAPIResult& result) {
    // Left the group: out of its room at once (once however often a lock
    // stops the store's part), then out of the store.
    if (result.isSuccess() && !userId.isEmpty() && userId == myUserId()) FMGroupRoomLink::get().leaveRoom(jid);
}

void FMDeleteGroupMemberAPI::apiDoSuccess(const QVariant& data) {
    const QString me = myUserId();
    // The test for empty matters: with no account signed in, two empty ids would match and the
    // whole group would be deleted with its messages.
    if (!userId.isEmpty() && userId == me) {
        FDBServer::deleteGroupAndMsgs(jid, roomId);
    } else {
        FDBServer::deleteGroupMember(roomId, {userId});
    }
    finishSuccess(data);
}

// --- room/inviteJoinRoom -------------------------------------------------------------------

QVariantMap FMGroupInviteConfirmAPI::apiParams() const {
    return {{QStringLiteral("roomId"), roomId}, {QStringLiteral("userId"), myUserId()}, {QStringLiteral("operationType"), 0}};
}

void FMGroupInviteConfirmAPI::apiDoSuccess(const QVariant& data) {
    // Without a stored row there is nothing to mark, and the run still ends as a success.
    if (const auto row = groupRowByRoomId(roomId)) {
        // The service made this account a member now: its word, in the periods.
        FMGroupPeriods::Answer said;
        said.isMember = true;
        said.askedAt = FMAccount::get().serverTime(JXTimerSource::shared()->now());
        // No date is read from the reply, so the membership starts at the moment the reply is
        // handled, on the service's clock.
        said.since.time = said.askedAt;
        FMGroupPeriods::recordAnswer(row->userId, said);
        // Read after the answer is recorded, so that the status takes the new period into account.
        row->groupStatus = FMGroupPeriods::status(row->userId, FMGroupStatusMember);
        FMStoreWrites::updateContact(row, {QStringLiteral("groupStatus")});
    }
    finishSuccess(data);
}

// --- room/member/list ----------------------------------------------------------------------

std::optional<QList<std::shared_ptr<FMUserModel>>> FMGetGroupMemberListAPI::storeMembers(const QString& roomId,
                                                                                       const QVariantList& members,
                                                                                       bool complete) {
    // A reply that names no usable room has no table to go to.
    if (FDBTableName::groupMemberTable(roomId).isEmpty()) return std::nullopt;
    // Elements that are no dictionary or carry no user id are skipped, as a member is keyed by
    // that id.
    QList<std::shared_ptr<FMUserModel>> list;
    for (const QVariant& element : members) {
        if (element.typeId() != QMetaType::QVariantMap) continue;
        auto member = FMBaseModel::yy_modelWithDictionary<FMUserModel>(element.toMap(), QStringLiteral("room/member/list"));
        if (member->userId.isEmpty()) continue;
        member->roomId = roomId;
        list << member;
    }
    // Lower role values come first and equal ones keep the reply's order: roles 3, 1, 3, 2 become
    // 1, 2, 3, 3, with the two 3s as they came.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->role < b->role; });
    // Either write announces the room's member list.
    if (complete) {
        // Replaces the table, so members missing from the list are dropped. A null result means
        // not stored, unlike an empty list.
        if (!FDBServer::writeGroupMemberList(roomId, list)) return std::nullopt;
    } else {
        // A partial list is merged into the table, which must exist before members can be updated
        // in it.
        if (!FDBSharedTables::createIfNeeded(FDBTableName::groupMemberTable(roomId))) return std::nullopt;
        FMStoreWrites::updateMembers(roomId, list);
    }
    return list;
}

void FMGetGroupMemberListAPI::apiDoSuccess(const QVariant& data) {
    if (data.typeId() == QMetaType::QVariantList) {
        const QVariantList members = data.toList();
        // Only a whole list may drop members that are not in it.
        const bool firstPage = !pageIndex.isValid() || pageIndex.toLongLong() == 0;
        // A full page may have more behind it: with a pageSize of 100, 100 members do not count as
        // whole, while 99 do. No pageSize, or one below 1, counts as whole.
        const bool whole = !pageSize.isValid() || pageSize.toLongLong() <= 0 || members.size() < pageSize.toLongLong();
        if (!storeMembers(roomId, members, firstPage && whole))
            qCWarning(lcApi) << "room/member/list: the reply was not stored";
    }
    finishSuccess(data);
}

// --- follows -------------------------------------------------------------------------------

QVariantMap FMGetGroupMemberFollowListAPI::apiParams() const {
    return {{QStringLiteral("userId"), myUserId()}, {QStringLiteral("roomId"), roomId}};
}

void FMGetGroupMemberFollowListAPI::apiDoSuccess(const QVariant& data) {
    QVariantList marked;
    const QVariantList records = data.typeId() == QMetaType::QVariantList ? data.toList() : QVariantList();
    // With no records the table is not touched and the completion gets an empty list.
    if (!records.isEmpty()) {
        QList<std::shared_ptr<FMUserModel>> members;
        for (const auto& member : FDBServer::readGroupMemberList(roomId)) {
            // Cleared before the search, so a member that no record names ends up unmarked.
            member->isFollowMemberForNoPush = false;
            for (const QVariant& r : records) {
                const QVariantMap record = r.toMap();
                // The server may send the id as a number or a text; idText brings 10012 and
                // "10012" to the same form.
                if (idText(record.value(QStringLiteral("toUserId"))) != member->userId) continue;
                const QVariant id = record.value(QStringLiteral("id"));
                member->followMemberId = id.typeId() == QMetaType::QString ? id.toString() : QString(QLatin1String(""));
                member->isFollowMemberForNoPush = true;
            }
            member->roomId = roomId;
            members << member;
            // Holds every stored member, followed or not; the completion gets this list instead of
            // the reply's records, and tells them apart by isFollowMemberForNoPush.
            marked << QVariant::fromValue(member);
        }
        FMStoreWrites::updateMembers(roomId, members,
                                     {QStringLiteral("followMemberId"), QStringLiteral("isFollowMemberForNoPush")});
    }
    finishSuccess(marked);
}

namespace {

// The follow mark of the stored members named by id.
void markFollowed(const QString& roomId, const QStringList& userIds, bool followed) {
    // Ids without a stored member are passed over; no row is added for them.
    for (const auto& member : FDBServer::readGroupMemberList(roomId)) {
        if (!userIds.contains(member->userId)) continue;
        member->isFollowMemberForNoPush = followed;
        member->roomId = roomId;
        // Writes the switch alone; followMemberId is not among the columns.
        FDBServer::updateMemberInfo(*member, {QStringLiteral("isFollowMemberForNoPush")});
    }
}

} // namespace

QVariantMap FMAddGroupMemberFollowAPI::apiParams() const {
    return {{QStringLiteral("roomId"), roomId}, {QStringLiteral("userIds"), userIds.join(QLatin1Char(','))}};
}

void FMAddGroupMemberFollowAPI::apiDoSuccess(const QVariant& data) {
    markFollowed(roomId, userIds, true);
    finishSuccess(data);
}

QVariantMap FMDeleteGroupMemberFollowAPI::apiParams() const {
    // The server removes follows by the id of the follow record, while the stored marks are
    // cleared by userIds, so the caller fills both lists for the same members.
    return {{QStringLiteral("roomId"), roomId}, {QStringLiteral("followId"), followMemberIds.join(QLatin1Char(','))}};
}

void FMDeleteGroupMemberFollowAPI::apiDoSuccess(const QVariant& data) {
    markFollowed(roomId, userIds, false);
    finishSuccess(data);
}
