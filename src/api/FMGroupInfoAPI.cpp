#include "api/FMGroupInfoAPI.h"

#include "api/FMGroupMemberAPI.h"
#include "encryption/JXMsgUtil.h"
#include "foundation/FMChanges.h"
#include "foundation/FMDate.h"
#include "foundation/FMLog.h"
#include "foundation/FMNotification.h"
#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBLockWait.h"
#include "storage/FDBServer.h"
#include "storage/FDBTableName.h"
#include "storage/FMGroupPeriods.h"
#include "foundation/FMIdentity.h"
#include "foundation/JXTimerSource.h"
#include "storage/FMStoreWrites.h"

#include <cmath>

namespace {

QString jidOf(const QVariantMap& group) {
    const QVariant v = group.value(QStringLiteral("jid"));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

} // namespace

// --- room/list/his ---------------------------------------------------------------------

QVariantMap FMGetGroupListAPI::apiParams() const {
    return {{QStringLiteral("type"), 0}, {QStringLiteral("pageIndex"), 0}, {QStringLiteral("pageSize"), 10000}};
}

void FMGetGroupListAPI::apiDoSuccess(const QVariant& data) {
    FMStoreWrites::storeLists([&] {
        if (data.typeId() == QMetaType::QVariantList) {
            for (const QVariant& element : data.toList()) {
                if (element.typeId() != QMetaType::QVariantMap) continue;
                const QVariantMap group = element.toMap();
                const QString jid = jidOf(group);
                // A group without a jid has no row to be keyed by.
                if (jid.isEmpty()) continue;
                auto row = FDBModel::FDB_read<FMUserModel>(jid);
                const bool stored = row != nullptr;
                if (!row) row = std::make_shared<FMUserModel>();
                const QString named = row->userNickname();
                row->setFromJSON(group);
                if (stored && row->userNickname() != named) FMStoreWrites::groupNameReplaced(row->roomId, named);
                // The record's "userId" is its creator: the row is the group's jid.
                row->userId = jid;
                // The row is the group's whoever made it first (the recent
                // chats' merge makes one untyped): typed as a group, it is
                // listed; a stored row keeps its status.
                row->setUserType(FMUserTypeGroup);
                if (!stored) row->status = FMFriendStatusFriend;
                // Listed, though the periods have this account out: the
                // service's word on since when is its "room/get" (quiet).
                if (stored && FMGroupPeriods::isOut(jid) && !row->roomId.isEmpty())
                    FDBDatabase::shared()->whenKept([roomId = row->roomId] {
                        auto info = std::make_shared<FMGetGroupInfoAPI>();
                        info->roomId = roomId;
                        info->reportsWaiting = false;
                        info->reportsFailure = false;
                        info->request()();
                    });
                if (!row->FDB_write()) qCWarning(lcApi) << "room/list/his: a group row was not stored";
                // Messages stored before the row (a welcome pulled first) are
                // its conversation: the list shows it with the newest.
                else if (row->content.isEmpty()) FDBServer::previewLastStoredMsg(jid, true);
                const QString members = FDBTableName::groupMemberTable(row->roomId);
                if (!members.isEmpty() && !FDBModel::tableExists(members) && row->offlineNoPushMsg) {
                    auto info = std::make_shared<FMGetGroupInfoAPI>();
                    info->roomId = row->roomId;
                    // Shown and told as the list's run is.
                    info->reportsWaiting = reportsWaiting;
                    info->reportsFailure = reportsFailure;
                    info->request()();
                }
            }
        }
    });
    finishSuccess(data);
}

// --- room/get ------------------------------------------------------------------------------

void FMGetGroupInfoAPI::refresh(const QString& roomId, bool reportsFailure, std::function<void()> done) {
    auto info = std::make_shared<FMGetGroupInfoAPI>();
    info->roomId = roomId;
    info->reportsFailure = reportsFailure;
    if (done) {
        auto once = std::make_shared<std::function<void()>>(std::move(done));
        info->completion = [once](const FMAPIResult&) {
            if (!*once) return;
            auto f = std::move(*once);
            *once = nullptr;
            f();
        };
    }
    info->request()();
}

void FMGetGroupInfoAPI::apiRequest() {
    m_nameSerial = FMStoreWrites::groupNameSerial(roomId);
    // The service's word on the membership holds when it was asked, on its clock.
    m_askedAt = FMAccount::get().serverTime(JXTimerSource::shared()->now());
    FMGroupAPIRequest::apiRequest();
}

void FMGetGroupInfoAPI::apiDoSuccess(const QVariant& data) {
    if (data.typeId() != QMetaType::QVariantMap) {
        finishSuccess(QVariant());
        return;
    }
    const QVariantMap group = data.toMap();
    const QString jid = jidOf(group);
    std::shared_ptr<FMUserModel> row = jid.isEmpty() ? nullptr : FDBModel::FDB_read<FMUserModel>(jid);
    const std::shared_ptr<FMUserModel> before = row ? row->copyModel() : nullptr;
    if (!row) row = std::make_shared<FMUserModel>();
    row->yy_modelSetWithDictionary(group, apiUrl());
    // A rename applied since this was asked is newer than the reply's name.
    if (before && FMStoreWrites::groupNameSerial(roomId) != m_nameSerial) row->setUserNickname(before->userNickname());
    if (before && row->userNickname() != before->userNickname())
        FMStoreWrites::groupNameReplaced(row->roomId.isEmpty() ? roomId : row->roomId, before->userNickname());
    // "member"."chatKeyGroup" is this member's copy under its RSA key, not
    // the local form the row keeps: the key fields change only through the
    // recovery below.
    row->chatKeyGroup = before ? before->chatKeyGroup : QString();
    row->setIsLostChatKeyGroup(before ? before->isLostChatKeyGroup() : QVariant());
    const QString room = row->roomId.isEmpty() ? roomId : row->roomId;

    // Members: the table is replaced as one transaction.
    const QString memberTable = FDBTableName::groupMemberTable(roomId.isEmpty() ? room : roomId);
    const bool hadMembers = !memberTable.isEmpty() && FDBModel::tableExists(memberTable);
    const QString me = myUserId();
    const QVariant rawMembers = group.value(QStringLiteral("members"));
    // Membership by id alone: no record is built for every member here.
    bool isMember = false;
    if (!me.isEmpty() && rawMembers.typeId() == QMetaType::QVariantList)
        for (const QVariant& member : rawMembers.toList())
            if (idText(member.toMap().value(QStringLiteral("userId"))) == me) {
                isMember = true;
                break;
            }
    listsMe = isMember;
    {
        const QVariantMap mine = group.value(QStringLiteral("member")).toMap();
        bool numbered = false;
        const qint64 joinSeqNo = mine.value(QStringLiteral("joinSeqNo")).toLongLong(&numbered);
        const double since = FMDate::fm_secondsFromTimeNumber(mine.value(QStringLiteral("createTime")).toDouble());
        memberSince = {numbered ? joinSeqNo : -1, std::isfinite(since) && since > 0 ? since : 0.0};
    }
    if (!FDBServer::writeGroupMemberList(room, rawMembers.typeId() == QMetaType::QVariantList ? rawMembers.toList()
                                                                                              : QVariantList()))
        qCWarning(lcApi) << "room/get: the member list was not stored"; // a stored list is announced
    if (!hadMembers && row->offlineNoPushMsg) {
        auto follows = std::make_shared<FMGetGroupMemberFollowListAPI>();
        follows->roomId = roomId.isEmpty() ? room : roomId;
        // Shown and told as this run is: nobody asked for it otherwise.
        follows->reportsWaiting = reportsWaiting;
        follows->reportsFailure = reportsFailure;
        follows->request()();
    }

    // The membership is the periods' record: the reply is the service's
    // word at the time it was asked, and the status follows from them
    // (the question about an event naming this account records it itself,
    // with the event). A dissolved group stays dissolved.
    if (before && !answersQuestion) {
        FMGroupPeriods::Answer said;
        said.isMember = isMember;
        said.askedAt = m_askedAt;
        if (isMember) said.since = memberSince;
        if (!FMGroupPeriods::recordAnswer(row->userId, said))
            qCWarning(lcApi) << "room/get: the membership it answered was not stored";
    }
    row->groupStatus = before ? FMGroupPeriods::status(row->userId, before->groupStatus == FMGroupStatusDissolved
                                                                        ? FMGroupStatusDissolved
                                                                        : isMember ? FMGroupStatusMember
                                                                                   : FMGroupStatusNotMember)
                              : (isMember ? FMGroupStatusMember : FMGroupStatusNotMember);
    // Only a stored group is updated: this endpoint never creates its row.
    if (!row->userId.isEmpty()) row->FDB_update();
    // The last notice deleted: the write keeps an empty list's column as it
    // was, and the notices the service no longer holds would stay listed.
    if (!row->userId.isEmpty() && before && !before->notices.isEmpty() && row->notices.isEmpty())
        FDBServer::clearGroupNotices(row->userId);

    // Key recovery from this member's copy (held messages re-verified, or
    // one key request to the room when the copy does not yield the key).
    const QString copy = group.value(QStringLiteral("member")).toMap().value(QStringLiteral("chatKeyGroup")).toString();
    const auto keys = JXMsgUtil::sharedManager();
    if (!copy.isEmpty() && keys && !keys->rsaPrivateKey().isEmpty()) {
        keys->didReceiveGroupInfo(group);
        if (const auto now = row->userId.isEmpty() ? nullptr : FDBModel::FDB_read<FMUserModel>(row->userId)) {
            row->chatKeyGroup = now->chatKeyGroup;
            row->setIsLostChatKeyGroup(now->isLostChatKeyGroup());
        }
    }

    // Announced when anything differs from before, with the recovered key fields.
    if (!before || !before->isEqual(*row))
        FMStoreWrites::updateContact(row, {QStringLiteral("chatKeyGroup"), QStringLiteral("isLostChatKeyGroup")},
                                     FMContactUpdate::Changed, FMConversationUpdate::Changed);
    finishSuccess(QVariant::fromValue(row));
}

bool FMGetGroupInfoAPI::apiHandlesCode(qint64 code) const { return code == kDissolvedCode; }

void FMGetGroupInfoAPI::apiDoError(const QVariant& reply) {
    // The group no longer exists, or no longer counts this account: its row
    // says so (a dissolved group stays dissolved); the screens show it.
    const qint64 code = resultCode(reply);
    if (code != kDissolvedCode && code != kNotMemberCode) {
        FMGroupAPIRequest::apiDoError(reply);
        return;
    }
    // Written now, or once a file another process holds is free; the run
    // ends after it.
    auto self = std::static_pointer_cast<FMGetGroupInfoAPI>(shared_from_this());
    FDBDatabase::shared()->lockWait().write(
        [self, code] {
            const auto row = groupRowByRoomId(self->roomId);
            if (!row) return true;
            int status = row->groupStatus;
            if (code == kDissolvedCode) {
                status = FMGroupStatusDissolved;
            } else if (!self->answersQuestion) {
                // No member now, at the time it was asked: the periods' record
                // (the question about an event records it with the event).
                FMGroupPeriods::Answer said;
                said.askedAt = self->m_askedAt;
                if (!FMGroupPeriods::recordAnswer(row->userId, said)) return false;
                status = FMGroupPeriods::status(row->userId, row->groupStatus == FMGroupStatusDissolved
                                                                 ? FMGroupStatusDissolved
                                                                 : FMGroupStatusNotMember);
            }
            if (row->groupStatus != status && row->groupStatus != FMGroupStatusDissolved) {
                row->groupStatus = status;
                FMStoreWrites::updateContact(row, {QStringLiteral("groupStatus")}, FMContactUpdate::Changed,
                                             FMConversationUpdate::Changed);
            }
            return true;
        },
        [self, reply](FDBLockWait::Outcome, FDBDatabase::Fault) { self->FMGroupAPIRequest::apiDoError(reply); });
}
