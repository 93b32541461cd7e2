#include "im/JXGroupRenames.h"

#include "api/FMGroupInfoAPI.h"
#include "contacts/FMNickManager.h"
#include "foundation/FMError.h"
#include "foundation/FMLog.h"
#include "im/JXXMPP.h"
#include "storage/FDBDatabase.h"
#include "storage/FMStoreWrites.h"
#include "storage/FMUserModel.h"
#include "storage/FMWaitingRenames.h"
#include "storage/JXMessageObject.h"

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
    // Back online: what could not be asked, or waited from an earlier
    // session, is asked now.
    QObject::connect(&session, &JXXMPP::loginStateChanged, &session, [this](int state) {
        if (state != 1) return;
        ++m_links;
        askWaiting();
    });
}

JXGroupRenames::~JXGroupRenames() = default;

void JXGroupRenames::apply(const Row& row, const JXMessageObject& m) {
    if (!row || m.content.isEmpty()) return;
    FMNickManager::setNeedUpdateNick(row->userId);
    FMStoreWrites::renameGroup(row, m.content);
    // The name a rename still waiting finds the group at.
    FMWaitingRenames::renamed(row->userId, m.content);
}

bool JXGroupRenames::renamesNothing(const Row& row, const JXMessageObject& m) {
    return row && !m.content.isEmpty() && m.content == row->userNickname();
}

bool JXGroupRenames::confirm(const Msg& m, const Row& row) {
    if (!m || !row || m_ended) return false;
    const QString jid = row->userId;
    const auto out = m_asking.constFind(jid);
    const bool asking = out != m_asking.cend();
    // The same name again behind one not asked yet renames nothing more:
    // the older keeps its place (and its line).
    if (const auto kept = FMWaitingRenames::waiting(jid);
        kept && !(asking && kept->rename->isSameMessage(*out->rename)) && kept->rename->content == m->content)
        return true;
    if (!FMWaitingRenames::keep(jid, *m, row->userNickname())) return false;
    if (!asking) ask(jid);
    return true;
}

void JXGroupRenames::end() {
    m_ended = true;
    m_asking.clear();
}

void JXGroupRenames::ask(const QString& jid) {
    if (m_ended || m_asking.contains(jid)) return;
    const auto kept = FMWaitingRenames::waiting(jid);
    if (!kept) return;
    const Row row = groupRow(jid);
    if (!row || row->roomId.isEmpty()) {
        // The group went meanwhile: nothing left to rename.
        refused();
        FMWaitingRenames::forget(jid, *kept->rename);
        return;
    }
    const Question question{kept->rename, kept->nameBefore, m_links};
    m_asking.insert(jid, question);
    const quint64 serialBefore = FMStoreWrites::groupNameSerial(row->roomId);
    auto api = std::make_shared<FMGetGroupInfoAPI>();
    api->roomId = row->roomId;
    api->reportsWaiting = false;
    api->reportsFailure = false;
    api->completion = [this, alive = std::weak_ptr<bool>(m_alive), jid, question,
                       serialBefore](const FMAPIResult& result) {
        if (alive.expired()) return;
        answered(jid, question, serialBefore, result);
    };
    api->request()();
}

void JXGroupRenames::answered(const QString& jid, const Question& question, quint64 serialBefore,
                              const FMAPIResult& result) {
    if (m_ended) return;
    m_asking.remove(jid);
    if (!serviceAnswered(result)) {
        // Unanswered is not refused: it stays waiting, asked again once the
        // session is back online; at once when it came back while this
        // question was out (its failure may be the drop's, landing after the
        // reconnect that asked the others).
        if (question.askedOnLink != m_links && m_session.isLogined() == 1) ask(jid);
        return;
    }
    const Msg& m = question.rename;
    const Row reply = result.isSuccess() ? result.data.value<Row>() : nullptr;
    const Row row = groupRow(jid);
    // Another rename applied since the question: the answer may predate it.
    const bool renamedSince = !row || FMStoreWrites::groupNameSerial(row->roomId) != serialBefore;
    const bool confirmed = reply && reply->userId == jid && !renamedSince && !m->content.isEmpty() &&
                           reply->userNickname() == m->content;
    bool shown = false;
    // Its name, its line and its end of waiting are stored together.
    FDBDatabase::shared()->FDB_inTransaction([&] {
        FMWaitingRenames::forget(jid, *m);
        if (!confirmed) refused();
        else if (m->content != question.nameBefore) { // else nothing renamed: no line
            apply(row, *m);
            shown = m->insert(jid);
        }
        return true;
    });
    if (shown) m->notifyNewMsg();
    // A newer rename that came meanwhile.
    ask(jid);
}

void JXGroupRenames::askWaiting() {
    if (m_ended) return;
    for (const QString& jid : FMWaitingRenames::groups()) ask(jid);
}
