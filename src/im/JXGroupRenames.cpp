#include "im/JXGroupRenames.h"

#include "api/FMGroupInfoAPI.h"
#include "contacts/FMNewFriendManager.h"
#include "contacts/FMNickManager.h"
#include "foundation/FMError.h"
#include "foundation/FMLog.h"
#include "im/JXControlEffects.h"
#include "im/JXXMPP.h"
#include "im/JXXMPPProcess.h"
#include "storage/FDBDatabase.h"
#include "storage/FMStoreWrites.h"
#include "storage/FMUserModel.h"
#include "storage/FMWaitingQuestions.h"
#include "storage/JXMessageObject.h"

namespace {

using Kind = FMWaitingQuestions::Kind;

JXGroupRenames::Row groupRow(const QString& jid) {
    return jid.isEmpty() ? nullptr : FDBModel::FDB_read<FMUserModel>(jid);
}

void refused() {
    // Ids and content stay out of the log.
    qCWarning(lcIm).noquote() << "IM: refused a group name change the server does not hold";
}

// The service answered: the group, or its word that this account is no
// member of it. Any other error (a busy service, a reply that is no
// envelope, no reply) is no answer.
bool serviceAnswered(const FMAPIResult& result) {
    return result.isSuccess() || FMGetGroupInfoAPI::refusesMembership(result.error);
}

// The group's name serial when each waiting rename of this process came
// (by its sender and id, as it waits): a rename taken here since came after it.
QHash<QString, quint64>& serialsWhenKept() {
    static QHash<QString, quint64> serials;
    return serials;
}
QString keptKey(const JXMessageObject& m) { return m.fromUserId() + QLatin1Char('\n') + m.messageId; }

// Whether the group was renamed here since `m` came, last to `name`, by a
// rename the service's order puts after `m`: the service holding that name
// tells that `m` came before it. A rename told before `m` and settled after
// it overtakes nothing.
bool renamedSinceTo(const QString& roomId, const JXMessageObject& m, const QString& name) {
    const auto kept = serialsWhenKept().constFind(keptKey(m));
    if (kept == serialsWhenKept().cend() || FMStoreWrites::groupNameSerial(roomId) == *kept) return false;
    const FMStoreWrites::GroupRenames renames = FMStoreWrites::groupRenames(roomId);
    return renames.name == name && renames.toldAt && *renames.toldAt > m.timeSend.toDouble();
}

} // namespace

JXGroupRenames::JXGroupRenames(JXXMPP& session) {
    // Back online: what could not be asked, or waited from an earlier
    // session, is asked now.
    QObject::connect(&session, &JXXMPP::loginStateChanged, &session, [this, &session](int state) {
        if (m_ended) return;
        if (state == 1) {
            questions()->online(true);
            JXXMPPProcess::takeUpAnswered(session);
        }
        else if (const auto q = FMSingletonSlot<FMServiceQuestions>::peek()) q->online(false);
    });
}

JXGroupRenames::~JXGroupRenames() = default;

std::shared_ptr<FMServiceQuestions> JXGroupRenames::questions() {
    const auto q = FMServiceQuestions::sharedInstance();
    if (!q->installed(Kind::GroupRename)) {
        q->install(Kind::GroupRename, asker());
        q->install(Kind::Membership, JXControlEffects::membershipAsker());
        q->install(Kind::Friendship, FMNewFriendManager::friendshipAsker());
    }
    return q;
}

bool JXGroupRenames::apply(const Row& row, const JXMessageObject& m) {
    if (!row || m.content.isEmpty()) return false;
    // An event told later already named the group: this one keeps its line alone.
    const double at = m.timeSend.toDouble();
    if (const auto told = FMStoreWrites::groupRenames(row->roomId).toldAt; told && at < *told) return false;
    FMNickManager::setNeedUpdateNick(row->userId);
    FMStoreWrites::renameGroup(row, m.content, at);
    // The name the renames still waiting find the group at.
    FMWaitingQuestions::renamed(row->userId, m.content);
    return true;
}

QString JXGroupRenames::nameBefore(const Row& row) {
    if (!row) return {};
    const QString stored = row->userNickname();
    const QString told = FMStoreWrites::groupRenames(row->roomId).toldName;
    // A reply named the group ahead of the events: the next one may be the
    // one that gave that name.
    return told.isEmpty() || told == stored ? stored : QString();
}

bool JXGroupRenames::renamesNothing(const Row& row, const JXMessageObject& m) {
    return row && !m.content.isEmpty() && m.content == nameBefore(row);
}

bool JXGroupRenames::confirm(const Msg& m, const Row& row, const QString& nameBefore) {
    if (!m || !row || m_ended) return false;
    const auto q = questions();
    const QString jid = row->userId;
    // The member's same name again, behind one of its renames not asked
    // yet, renames nothing more: the older keeps its place (and its line).
    for (const auto& kept : FMWaitingQuestions::waiting(Kind::GroupRename, jid))
        if (kept.record->fromUserId() == m->fromUserId() && kept.record->content == m->content &&
            !q->isAsked(Kind::GroupRename, jid, *kept.record))
            return true;
    if (!q->keep(Kind::GroupRename, jid, m->fromUserId(), *m, nameBefore)) return false;
    serialsWhenKept().insert(keptKey(*m), FMStoreWrites::groupNameSerial(row->roomId));
    return true;
}

void JXGroupRenames::end() {
    m_ended = true;
    if (const auto q = FMSingletonSlot<FMServiceQuestions>::peek()) q->end();
}

FMServiceQuestions::Asker JXGroupRenames::asker() {
    FMServiceQuestions::Asker a;
    a.ask = [](const QString& jid, const QList<FMWaitingQuestions::Waiting>& asked,
               std::function<void(FMServiceQuestions::Answer)> answered) {
        const Row row = groupRow(jid);
        if (!row || row->roomId.isEmpty()) {
            // The group went meanwhile: nothing left to rename.
            answered(QVariantMap{});
            return;
        }
        const quint64 ownBefore = FMStoreWrites::groupRenames(row->roomId).own;
        auto api = std::make_shared<FMGetGroupInfoAPI>();
        api->roomId = row->roomId;
        api->reportsWaiting = false;
        api->reportsFailure = false;
        api->completion = [answered, ownBefore, asked](const FMAPIResult& result) {
            if (!serviceAnswered(result)) {
                answered(std::nullopt);
                return;
            }
            // The name the service holds was given once: by the first of the
            // renames asked about that names it (one who copied it came after).
            const Row reply = result.isSuccess() ? result.data.value<Row>() : nullptr;
            QString confirms;
            for (const auto& w : asked)
                if (reply && !w.record->content.isEmpty() && w.record->content == reply->userNickname()) {
                    confirms = w.record->key().token();
                    break;
                }
            answered(QVariantMap{{QStringLiteral("reply"), result.isSuccess() ? result.data : QVariant()},
                                 {QStringLiteral("ownBefore"), ownBefore},
                                 {QStringLiteral("confirms"), confirms}});
        };
        api->request()();
    };
    a.settle = [](const QString& jid, const FMWaitingQuestions::Waiting& w, const QVariantMap& answer) {
        const Msg& m = w.record;
        const Row reply = answer.value(QStringLiteral("reply")).value<Row>();
        const Row row = groupRow(jid);
        const QString held = reply && reply->userId == jid ? reply->userNickname() : QString();
        const bool named = row && !m->content.isEmpty() && !held.isEmpty();
        const bool confirmed = named && held == m->content &&
                               answer.value(QStringLiteral("confirms")).toString() == m->key().token();
        // The service holds the name a rename taken here since gave: this
        // one came before it (as its line does), its name long replaced.
        const bool overtaken = named && held != m->content && renamedSinceTo(row->roomId, *m, held);
        serialsWhenKept().remove(keptKey(*m));
        if (!confirmed && !overtaken) {
            refused();
            return true;
        }
        if (m->content == w.nameBefore) return true; // nothing renamed: no line
        // Its name unless this account renamed the group since the question
        // (the answer may predate that), and in the service's order.
        const quint64 ownBefore = answer.value(QStringLiteral("ownBefore")).toULongLong();
        if (confirmed && FMStoreWrites::groupRenames(row->roomId).own == ownBefore) apply(row, *m);
        const auto stored = m->store(jid);
        if (stored == JXMessageObject::Inserted::Failed) return false;
        if (stored == JXMessageObject::Inserted::Row) FDBDatabase::shared()->whenKept([m] { m->notifyNewMsg(); });
        return true;
    };
    return a;
}
