#include "im/JXGroupRenames.h"

#include "api/FMGroupInfoAPI.h"
#include "contacts/FMNickManager.h"
#include "foundation/FMLog.h"
#include "storage/FMStoreWrites.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"

#include <utility>

namespace {

JXGroupRenames::Row groupRow(const QString& jid) {
    return jid.isEmpty() ? nullptr : FDBModel::FDB_read<FMUserModel>(jid);
}

void refused() {
    // Ids and content stay out of the log.
    qCWarning(lcIm).noquote() << "IM: refused a group name change the server does not hold";
}

} // namespace

JXGroupRenames::JXGroupRenames() = default;
JXGroupRenames::~JXGroupRenames() = default;

void JXGroupRenames::apply(const Row& row, const JXMessageObject& m) {
    if (!row || m.content.isEmpty()) return;
    FMNickManager::setNeedUpdateNick(row->userId);
    FMStoreWrites::renameGroup(row, m.content);
}

void JXGroupRenames::confirm(const Msg& m, const Row& row) {
    if (!m || !row) return;
    const QString jid = row->userId;
    Group& group = m_groups[jid];
    group.waiting << m;
    if (!group.asking) ask(jid, row);
}

void JXGroupRenames::ask(const QString& jid, const Row& row) {
    Group& group = m_groups[jid];
    group.asking = true;
    const QList<Msg> renames = std::exchange(group.waiting, {});
    const QString nameBefore = row->userNickname();
    const quint64 serialBefore = FMStoreWrites::groupNameSerial(row->roomId);
    auto api = std::make_shared<FMGetGroupInfoAPI>();
    api->roomId = row->roomId;
    api->reportsWaiting = false;
    api->reportsFailure = false;
    api->completion = [this, alive = std::weak_ptr<bool>(m_alive), jid, renames, nameBefore,
                       serialBefore](const FMAPIResult& result) {
        if (alive.expired()) return;
        // Only an answer of the service lets the renames waiting meanwhile be
        // asked (none when it could not be reached, or the session ends).
        const bool replied = !result.error.isTransportLevel() && result.error.kind != FMError::Kind::Refused;
        answered(jid, renames, nameBefore, serialBefore, result.isSuccess() ? result.data.value<Row>() : nullptr,
                 replied);
    };
    api->request()();
}

void JXGroupRenames::answered(const QString& jid, const QList<Msg>& renames, const QString& nameBefore,
                              quint64 serialBefore, const Row& reply, bool replied) {
    const Row row = groupRow(jid);
    // Another rename applied since the question: the answer may predate it.
    const bool renamedSince = !row || FMStoreWrites::groupNameSerial(row->roomId) != serialBefore;
    const bool holdsAName = reply && reply->userId == jid && !renamedSince;
    QString name = nameBefore;
    for (const Msg& m : renames) {
        if (!holdsAName || m->content.isEmpty() || reply->userNickname() != m->content) {
            refused();
            continue;
        }
        if (m->content == name) continue; // nothing renamed: no line
        apply(row, *m);
        name = m->content;
        if (m->insert(jid)) m->notifyNewMsg();
    }
    Group& group = m_groups[jid];
    group.asking = false;
    if (group.waiting.isEmpty() || !replied || !row || row->roomId.isEmpty()) {
        if (!group.waiting.isEmpty()) refused();
        m_groups.remove(jid);
        return;
    }
    ask(jid, row);
}
