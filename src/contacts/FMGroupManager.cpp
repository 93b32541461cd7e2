/*
 * Fetches member lists by room, stores them and publishes the stored result through m_memberList.
 * A list request is throttled per room, its reply is checked and sorted, and the write goes
 * through the database's lock wait, whose callback publishes. Join events take another road: they
 * update the conversation's preview, wait for the commit, then start a per-room timer that asks
 * for the group's info. Replies, writes and timers can finish after the manager is gone, so their
 * callbacks hold a weak m_alive and touch members only while it locks.
 */
#include "contacts/FMGroupManager.h"

#include "foundation/FMAfterCommit.h"
#include "foundation/FMChanges.h"
#include "foundation/FMLog.h"
#include "foundation/FMThread.h"
#include "foundation/FMReports.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBLockWait.h"
#include "storage/FDBServer.h"
#include "storage/FDBTableName.h"
#include "storage/FMSQL.h"
#include "storage/FMStoreWrites.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"

#include <QObject>

#include <algorithm>
#include <utility>

// --- what the member lists ask of the layers above ---------------------------------------------

void FMGroupRequests::requestMemberList(const QString&, int, int, std::function<void(const MemberListReply&)>) {}
void FMGroupRequests::requestGroupInfo(const QString&) {}

// The default list request never calls back, so a wait begun through it ends only when the manager
// is destroyed.
FMGroupRequests& FMGroupRequests::fallback() {
    static FMGroupRequests quiet;
    return quiet;
}

// --- clock -----------------------------------------------------------------------------------------

FMGroupManager::FMGroupManager() = default;

namespace {

// Both a reply and the destructor may end the same wait. The exchange lets only the first of them
// report, so each Waiting is matched by one WaitingEnded.
void endWaiting(const std::shared_ptr<bool>& waiting) {
    if (std::exchange(*waiting, false)) FMReports::send(FMReport::Kind::WaitingEnded);
}

} // namespace

FMGroupManager::~FMGroupManager() {
    *m_alive = false;
    // Waits still open are ended here; a reply that comes later finds its flag already false.
    for (const auto& waiting : std::as_const(m_waits)) endWaiting(waiting);
    for (const auto& timer : std::as_const(m_pending))
        if (timer) timer->invalidate();
}

void FMGroupManager::setClock(std::shared_ptr<JXTimerSource> clock) { m_clock = std::move(clock); }

// Without a clock of its own the manager uses the shared one. Throttling and join timers both go
// through here, so a replaced clock governs both.
std::shared_ptr<JXTimerSource> FMGroupManager::clock() const { return m_clock ? m_clock : JXTimerSource::shared(); }

// --- member lists ------------------------------------------------------------------------------------

void FMGroupManager::requestGroupMemberList(const QString& roomId) {
    FM_ASSERT_MAIN_THREAD();
    const double now = clock()->now();
    const auto it = m_requestMemberListTime.constFind(roomId);
    // A repeat is refused up to and including kRequestInterval after the last request. The time is
    // noted when asking, not on the reply, so a failed request holds off the next one as well.
    if (it != m_requestMemberListTime.constEnd() && now - it.value() <= kRequestInterval) return;
    m_requestMemberListTime.insert(roomId, now);
    auto waiting = std::make_shared<bool>(true);
    m_waits.append(waiting);
    FMReports::send(FMReport::Kind::Waiting);
    std::weak_ptr<bool> alive = m_alive;
    FMGroupRequestLink::get().requestMemberList(roomId, 0, kMemberPageSize,
                                                [this, alive, waiting](const FMGroupRequests::MemberListReply& reply) {
                                                    // The flag belongs to this callback as well as to
                                                    // m_waits, so it can be ended before checking that
                                                    // the manager still exists.
                                                    endWaiting(waiting);
                                                    if (!alive.lock()) return;
                                                    m_waits.removeOne(waiting);
                                                    memberListArrived(reply);
                                                });
}

void FMGroupManager::memberListArrived(const FMGroupRequests::MemberListReply& reply) {
    // The room is taken from the reply, not from the request, and everything below stores under
    // that id.
    const QString roomId = reply.roomId;
    // A reply that names no usable room is not stored anywhere.
    if (FDBTableName::groupMemberTable(roomId).isEmpty()) {
        qCWarning(lcContacts) << "member list without a usable room id dropped";
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    if (reply.outcome == FMGroupRequests::MemberListReply::Failed) {
        const QVariant code = reply.failure.value(QStringLiteral("resultCode"));
        // Only this code removes the group locally; other failures leave the stored list as it is
        // and publish nothing. toLongLong reads the code whether it came as a number or as numeric
        // text.
        if (code.toLongLong() == 100411) {
            // Now, or once a file another process holds is free.
            FDBDatabase::shared()->lockWait().write(
                [roomId] {
                    FMSQL::sharedInstance()->deleteGroupWithRoomId(roomId);
                    return true;
                },
                [this, alive](FDBLockWait::Outcome, FDBDatabase::Fault) {
                    if (alive.lock()) m_memberList.sendNext({});
                });
        }
        return;
    }
    if (reply.outcome != FMGroupRequests::MemberListReply::Success) return;
    Members members;
    for (const QVariant& element : reply.members) {
        // Elements that are not maps, and members without a user id, are skipped rather than
        // failing the whole reply.
        if (element.typeId() != QMetaType::QVariantMap) continue;
        auto member = FMBaseModel::yy_modelWithDictionary<FMUserModel>(element.toMap());
        if (member->userId.isEmpty()) continue;
        member->roomId = roomId;
        members << member;
    }
    // Lower role values come first, and the stable sort keeps the reply's order among equals:
    // roles 3, 1, 3, 2 become 1, 2, 3, 3 with the two 3s in their original order.
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a->role < b->role; });
    // The whole list: members who left go, all in one transaction
    // (announced), now or once a file another process holds is free.
    FDBDatabase::shared()->lockWait().write(
        [roomId, members] { return FDBServer::writeGroupMemberList(roomId, members); },
        [this, alive, roomId](FDBLockWait::Outcome outcome, FDBDatabase::Fault) {
            if (!alive.lock()) return;
            if (outcome != FDBLockWait::Outcome::Kept) {
                qCWarning(lcContacts) << "a member list was not stored";
                return;
            }
            // The list is read back instead of sending `members`, so subscribers see what the
            // table holds after the write.
            m_memberList.sendNext(fetchGroupMemberListFromSQL(roomId));
        });
}

// Sorts by role like the reply handler, keeping the query's order among equal roles. An unusable
// room id gives an empty list without running a query.
FMGroupManager::Members FMGroupManager::fetchGroupMemberListFromSQL(const QString& roomId) const {
    if (FDBTableName::groupMemberTable(roomId).isEmpty()) return {};
    Members members = FMSQL::sharedInstance()->fetchGroupMemberList(roomId);
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a->role < b->role; });
    return members;
}

// --- member-joined events ----------------------------------------------------------------------------

void FMGroupManager::receiveMemberListDidChangeNotify(const std::shared_ptr<JXMessageObject>& msg) {
    FM_ASSERT_MAIN_THREAD();
    if (!msg) return;
    // In this event objectId names the conversation row to update and fileName carries the room
    // id. Without a stored row for objectId the event is dropped, and no refresh is scheduled.
    const QString jid = msg->objectId;
    const QString roomId = msg->fileName();
    const auto row = jid.isEmpty() ? nullptr : FDBModel::FDB_read<FMUserModel>(jid);
    if (!row) return;
    // The row's preview, named by its id as every road writes it; another
    // member's arrival says nothing of this account's membership.
    if (row->previewMessage(*msg)) FMStoreWrites::updateConversation(*row, jid, {}, FMConversationUpdate::Changed, true);
    // The member list is asked for once what the event wrote is kept.
    FMAfterCommit::run([roomId] { sharedManager()->scheduleRefresh(roomId); });
}

// Each new event for a room cancels its pending timer and starts the delay again, so a burst of
// joins ends in one request, kJoinRefreshDelay after the last. Other rooms' timers are not
// touched.
void FMGroupManager::scheduleRefresh(const QString& roomId) {
    if (const auto timer = m_pending.take(roomId)) timer->invalidate();
    std::weak_ptr<bool> alive = m_alive;
    m_pending.insert(roomId, clock()->schedule(kJoinRefreshDelay, false, [this, alive, roomId] {
        if (!alive.lock()) return;
        // The fired timer leaves the map before the request goes out, so m_pending holds only
        // timers still to come.
        m_pending.remove(roomId);
        uploadMemberList(roomId);
    }));
}

// Nothing is uploaded: this asks for the group's info and handles no reply here.
void FMGroupManager::uploadMemberList(const QString& roomId) {
    FMGroupRequestLink::get().requestGroupInfo(roomId);
}

// Runs directly rather than through the lock wait, and sends nothing to m_memberList itself.
void FMGroupManager::deleteGroupFromSQL(const QString& roomId) {
    FMSQL::sharedInstance()->deleteGroupFromAllSQL(roomId);
}
