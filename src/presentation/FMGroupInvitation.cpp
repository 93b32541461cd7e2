/*
 * Works out what an invitation to a group shows and carries out the join. setInvitation() asks the
 * server for the group by its room id, takeGroup() keeps the answer and emits changed(), and
 * state() and look() are then computed afresh from the kept fields. join() goes ahead only from
 * CanJoin: it confirms with the server, sees to the group's stored row, then joins the room and
 * opens the chat. Each setInvitation() raises m_generation, which the replies compare with the
 * value they started with, so one meant for an earlier invitation does not alter the current one.
 */
#include "presentation/FMGroupInvitation.h"
#include "presentation/FMChatOpening.h"

#include "api/FMGroupAPIRequest.h"
#include "api/FMGroupInfoAPI.h"
#include "api/FMGroupMemberAPI.h"
#include "contacts/FMFriendManager.h"
#include "foundation/FMIdentity.h"
#include "foundation/JXConstant.h"
#include "foundation/JXTimerSource.h"
#include "storage/FMKeptWrite.h"
#include "storage/FDBTableName.h"
#include "storage/FMGroupPeriods.h"

#include <QPointer>

namespace FMGroupInvitationRules {

namespace {
QString L(const char* key) { return JXConstant::sharedInstance()->LocalizedWithStr(QString::fromUtf8(key)); }
} // namespace

// The order decides when several apply: an inviter who is also a member gets SentByMe, and a
// member of a dissolved group gets Dissolved.
State stateOf(bool sentByMe, int groupStatus, bool isMember) {
    if (sentByMe) return SentByMe;
    if (groupStatus == FMGroupStatusDissolved) return Dissolved;
    return isMember ? AlreadyMember : CanJoin;
}

Look lookOf(State state, const QString& invitee, const QString& inviter, const QString& groupName) {
    switch (state) {
    case SentByMe:
        // Both names go in through a single arg() call, so a name that itself contains "%2" is not
        // filled in a second time.
        return {L("该邀请已发送"), false,
                L("你邀请了%1加入%2").arg(invitee, groupName)};
    case Dissolved: return {L("群组不存在"), false, QString()};
    case AlreadyMember: return {L("JX_YouHaveAcceptedTheInvitation"), false, inviter + L("JX_InviteYouToJoinGroupChat")};
    case CanJoin: return {L("JX_JoinGroupChat"), true, inviter + L("JX_InviteYouToJoinGroupChat")};
    }
    // Reached only with a value outside the enum; the result is an empty, disabled button.
    return {};
}

// Falls back step by step: no stored user gives the id, a hidden one "*", and a stored user with
// an empty name the id again.
QString nameOf(const QString& userId) {
    const auto user = userId.isEmpty() ? nullptr : FDBModel::FDB_read<FMUserModel>(userId);
    if (!user) return userId;
    if (user->hiding()) return QStringLiteral("*");
    const QString name = user->showNickName();
    return name.isEmpty() ? userId : name;
}

bool isRoomIdFormat(const QString& roomId) { return !roomId.isEmpty() && FDBTableName::isValidSuffix(roomId); }

} // namespace FMGroupInvitationRules

using namespace FMGroupInvitationRules;

FMGroupInvitationModel::FMGroupInvitationModel(QString myUserId, QObject* parent)
    : QObject(parent), m_myUserId(std::move(myUserId)) {}

bool FMGroupInvitationModel::setInvitation(const QString& roomId, const QString& fromUserId, const QString& toUserId) {
    const quint64 generation = ++m_generation;
    m_roomId = roomId;
    m_from = fromUserId;
    m_to = toUserId;
    m_group.reset();
    // A join still running for the previous invitation must not block this one; its reply is
    // dropped by the generation check.
    m_joining = false;
    // Sent before the id is checked, so the previous group leaves the window even when this
    // returns false. Until a group arrives, look() gives a disabled button.
    Q_EMIT changed();
    if (!isRoomIdFormat(roomId)) return false;
    auto api = std::make_shared<FMGetGroupInfoAPI>();
    api->roomId = roomId;
    // Any other failure is told by the request: nothing to join is shown.
    QPointer<FMGroupInvitationModel> self(this);
    api->completion = [self, generation, roomId](const FMAPIResult& result) {
        // The reply may come after the model is destroyed or given another invitation; the guarded
        // pointer covers the first, the number the second.
        if (!self || self->m_generation != generation) return;
        if (result.isSuccess()) {
            const auto group = result.data.value<std::shared_ptr<FMUserModel>>();
            // Only a record of the room asked about is shown; a reply
            // without one leaves the stored group to show.
            if (group && group->roomId == roomId && group->isGroup()) self->takeGroup(*group);
            else if (const auto stored = FMGroupAPIRequest::groupRowByRoomId(roomId)) self->takeGroup(*stored);
            return;
        }
        // Here the failure is itself an answer: a record holding nothing but the dissolved status
        // lets state() and look() take their usual path.
        if (FMGroupAPIRequest::resultCode(result.error.userInfo) == FMGetGroupInfoAPI::kDissolvedCode) {
            FMUserModel gone;
            gone.groupStatus = FMGroupStatusDissolved;
            self->takeGroup(gone);
        }
    };
    api->request()();
    return true;
}

void FMGroupInvitationModel::takeGroup(const FMUserModel& group) {
    m_group = group;
    Q_EMIT changed();
}

int FMGroupInvitationModel::memberCount() const { return m_group ? int(m_group->memberList.size()) : 0; }

State FMGroupInvitationModel::state() const {
    bool member = false;
    // An empty own id matches no member, and below no inviter either, so an unknown account is not
    // taken for one of them.
    if (m_group)
        for (const auto& m : m_group->members())
            if (!m_myUserId.isEmpty() && m->userId == m_myUserId) member = true;
    return stateOf(!m_myUserId.isEmpty() && m_from == m_myUserId, m_group ? m_group->groupStatus : 0, member);
}

Look FMGroupInvitationModel::look() const {
    if (!m_group) return {JXConstant::sharedInstance()->LocalizedWithStr(QStringLiteral("加入群聊")), false, {}};
    return lookOf(state(), nameOf(m_to), nameOf(m_from), m_group->showNickName());
}

bool FMGroupInvitationModel::join() {
    // m_joining keeps a second click from sending a second confirmation while the first is
    // unanswered.
    if (!m_group || m_joining || state() != CanJoin || !m_group->isGroup()) return false;
    m_joining = true;
    // A copy, since m_group can be reset or replaced before the reply; the row stored and the chat
    // opened belong to the group that was confirmed.
    const FMUserModel group = *m_group;
    auto api = std::make_shared<FMGroupInviteConfirmAPI>();
    api->roomId = group.roomId;
    const quint64 generation = m_generation;
    QPointer<FMGroupInvitationModel> self(this);
    api->completion = [self, generation, group](const FMAPIResult& result) {
        if (!self || self->m_generation != generation) return;
        // Cleared before the result is looked at, so a failed join can be tried again.
        self->m_joining = false;
        if (!result.isSuccess()) return;
        // The group's row, when it had none, now or once a file another
        // process holds is free; its chat opens then.
        auto row = std::make_shared<FMUserModel>(group);
        FMKeptWrite::write(
            [row] {
                // A row that already exists is left as it is and counts as done.
                if (FDBModel::FDB_read<FMUserModel>(row->userId)) return true;
                // The service made this account a member now: its word, in the periods.
                FMGroupPeriods::Answer said;
                said.isMember = true;
                said.askedAt = FMAccount::get().serverTime(JXTimerSource::shared()->now());
                said.since.time = said.askedAt;
                // The membership is recorded before the row is written; if that fails, no row is
                // written and the step reports false.
                if (!FMGroupPeriods::recordAnswer(row->userId, said)) return false;
                row->groupStatus = FMGroupPeriods::status(row->userId, FMGroupStatusMember);
                row->setUserType(FMUserTypeGroup);
                row->status = FMFriendStatusFriend;
                return row->FDB_write();
            },
            [self, generation, row](FDBLockWait::Outcome, FDBDatabase::Fault) {
                // Comes before the check on the window: the account is a member by now, so the
                // room is joined even if the model is gone or shows another invitation. Only
                // opening the chat and joined() depend on the window.
                FMGroupRoomLink::get().joinRoom(row->userId, row->showNickName());
                if (!self || self->m_generation != generation) return;
                FMChatOpening::open(*row);
                Q_EMIT self->joined();
            });
    };
    api->request()();
    return true;
}
