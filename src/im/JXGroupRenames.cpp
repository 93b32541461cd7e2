#include "im/JXGroupRenames.h"

#include "api/FMGroupInfoAPI.h"
#include "contacts/FMNickManager.h"
#include "foundation/FMError.h"
#include "foundation/FMLog.h"
#include "im/JXXMPP.h"
#include "storage/FMStoreWrites.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"

#include <QStringList>

#include <utility>

namespace {

JXGroupRenames::Row groupRow(const QString& jid) {
    return jid.isEmpty() ? nullptr : FDBModel::FDB_read<FMUserModel>(jid);
}

void refused() {
    // Ids and content stay out of the log.
    qCWarning(lcIm).noquote() << "IM: refused a group name change the server does not hold";
}

// The service answered (a reply, a refusal or a reply that is no envelope);
// otherwise the question never reached it, or its answer never came back.
bool serviceAnswered(const FMAPIResult& result) {
    return result.isSuccess() ||
           (!result.error.isTransportLevel() && result.error.kind != FMError::Kind::Refused);
}

} // namespace

JXGroupRenames::JXGroupRenames(JXXMPP& session) : m_session(session) {
    // Back online: what could not be asked is asked now.
    QObject::connect(&session, &JXXMPP::loginStateChanged, &session, [this](int state) {
        if (state != 1) return;
        ++m_links;
        askUnanswered();
    });
}

JXGroupRenames::~JXGroupRenames() = default;

void JXGroupRenames::apply(const Row& row, const JXMessageObject& m) {
    if (!row || m.content.isEmpty()) return;
    FMNickManager::setNeedUpdateNick(row->userId);
    FMStoreWrites::renameGroup(row, m.content);
}

bool JXGroupRenames::renamesNothing(const Row& row, const JXMessageObject& m) {
    return row && !m.content.isEmpty() && m.content == row->userNickname();
}

void JXGroupRenames::confirm(const Msg& m, const Row& row) {
    if (!m || !row) return;
    const QString jid = row->userId;
    Group& group = m_groups[jid];
    group.waiting << m;
    if (!group.asking) ask(jid);
}

void JXGroupRenames::ask(const QString& jid) {
    Group& group = m_groups[jid];
    const Row row = groupRow(jid);
    if (!row || row->roomId.isEmpty()) {
        // The group went meanwhile: nothing left to rename.
        for (qsizetype i = 0; i < group.waiting.size(); ++i) refused();
        m_groups.remove(jid);
        return;
    }
    group.asking = true;
    group.askedOnLink = m_links;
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
        answered(jid, renames, nameBefore, serialBefore, result);
    };
    api->request()();
}

void JXGroupRenames::answered(const QString& jid, const QList<Msg>& renames, const QString& nameBefore,
                              quint64 serialBefore, const FMAPIResult& result) {
    Group& group = m_groups[jid];
    group.asking = false;
    if (!serviceAnswered(result)) {
        // Unanswered is not refused: asked again, before the ones that
        // came meanwhile, once the session is back online; at once when it
        // came back while this question was out (its failure may be the
        // drop's, landing after the reconnect that asked the others).
        group.waiting = renames + group.waiting;
        if (group.askedOnLink != m_links && m_session.isLogined() == 1) ask(jid);
        return;
    }
    const Row reply = result.isSuccess() ? result.data.value<Row>() : nullptr;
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
    if (m_groups[jid].waiting.isEmpty()) {
        m_groups.remove(jid);
        return;
    }
    ask(jid);
}

void JXGroupRenames::askUnanswered() {
    // Collected first: an answer given at once changes the table.
    QStringList due;
    for (auto it = m_groups.cbegin(); it != m_groups.cend(); ++it)
        if (!it->asking && !it->waiting.isEmpty()) due << it.key();
    for (const QString& jid : std::as_const(due)) {
        const auto it = m_groups.constFind(jid);
        if (it != m_groups.cend() && !it->asking && !it->waiting.isEmpty()) ask(jid);
    }
}
