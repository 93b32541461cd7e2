/*
 * Decides which buttons a friend request offers, lists the stored requests as rows and carries out
 * the buttons' commands. A change announced by the hub schedules a reload, which reads the
 * records, works out each row and its offer, and resets the list only if something differs.
 * Commands look up the stored request first and do nothing without one. Receipts for the user's
 * own friend messages come back through the hub's message channel and reload the list directly.
 */
#include "presentation/FMFriendRequests.h"

#include "api/FMFriendAPIs.h"
#include "contacts/JXFriendObject.h"
#include "foundation/FMChanges.h"
#include "foundation/FMIdentity.h"
#include "foundation/JXConstant.h"
#include "storage/JXMessageObject.h"

#include <QDateTime>

namespace FMFriendRequestButtons {

// An offer is two optional buttons and an optional status to store on the record. A received 500
// asks for -4, which reload() writes; if the record is later read as type 502 with that status, it
// still offers accept beside reply, while any other status leaves only reply. Combinations not
// listed give no buttons.
Offer offerFor(bool mine, int type, int status) {
    const Button accept{Action::Accept, QStringLiteral("JX_Pass")};
    const Button reply{Action::Reply, QStringLiteral("JX_Talk")};
    const Button greet{Action::Greet, QStringLiteral("JX_SayHi")};
    if (!mine) {
        switch (type) {
        case 500: return {accept, reply, -4};
        case 502: return status == -4 ? Offer{accept, reply, {}} : Offer{{}, reply, {}};
        case 503: return {{Action::Accept, QStringLiteral("JX_AddFriend")}, {}, {}};
        case 504: case 506:
            if (status == 0) return {{Action::Follow, QStringLiteral("JX_Attion")}, {}, {}};
            if (status == 1) return {greet, {}, {}};
            return {};
        default: return {};
        }
    }
    switch (type) {
    // An own request keeps its state: the request manager reads it (status
    // 1) to vouch for the peer's acceptance.
    case 502: return status == -4 ? Offer{accept, reply, {}} : Offer{{}, reply, {}};
    case 503: return {greet, {}, {}};
    default: return {};
    }
}

} // namespace FMFriendRequestButtons

namespace {

// A missing value counts as 0, so a record without the sender flag is treated as received, not as
// the user's own.
int intOf(const QVariant& v) { return v.isValid() && !v.isNull() ? v.toInt() : 0; }
QString L(const QString& key) { return JXConstant::sharedInstance()->LocalizedWithStr(key); }

} // namespace

FMFriendRequestsModel::Reader FMFriendRequestsModel::storeReader() {
    return [] { return JXFriendObject().fetchAllFriendsFromLocal(); };
}

FMFriendRequestsModel::FMFriendRequestsModel(QObject* parent) : FMFriendRequestsModel(storeReader(), parent) {}

// The list can be fed from any reader; the other constructor passes the one that reads the local
// store.
FMFriendRequestsModel::FMFriendRequestsModel(Reader reader, QObject* parent)
    : FMRowListModel<FMFriendRequestRowValue>(
          QStringLiteral("JXNewFriendCell"), [](const FMFriendRequestRowValue& r) { return r.userId; },
          [](const FMFriendRequestRowValue& r) { return r.name; }, parent),
      m_reader(std::move(reader)) {
    m_requests = FMChangeHub::shared().friendRequests().subscribe([this](const FMFriendRequestUpdate&) { schedule(); });
}

void FMFriendRequestsModel::schedule() {
    m_nextTurn.request(this, [this] { reload(); });
}

FMFriendRequestRowValue FMFriendRequestsModel::rowOf(const JXFriendObject& record) {
    FMFriendRequestRowValue row;
    row.userId = record.userId;
    row.name = record.userNickname();
    const double seconds = record.timeSend();
    // The stored time is in seconds with a fraction, so 1700000000.5 becomes 1700000000500
    // milliseconds. Zero or less leaves the time text empty instead of showing a date in 1970.
    if (seconds > 0)
        row.time = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000)).toString(QStringLiteral("MM-dd HH:mm"));
    row.content = record.getLastContent();
    row.offer = FMFriendRequestButtons::offerFor(intOf(record.isMySend()) == 1, record.type, record.status);
    return row;
}

// Besides filling the list this can write to the store, when an offer asks for a status to be
// recorded.
void FMFriendRequestsModel::reload() {
    m_nextTurn.done();
    QList<FMFriendRequestRowValue> rows;
    QSet<QString> seen;
    for (const auto& record : m_reader ? m_reader() : Records()) {
        // The first record read for a user id gives the row and later ones are skipped, since the
        // list identifies its rows by that id.
        if (!record || record->userId.isEmpty() || seen.contains(record->userId)) continue;
        seen.insert(record->userId);
        FMFriendRequestRowValue row = rowOf(*record);
        // The comparison makes the write happen once: after -4 is stored, later reloads find it
        // equal and leave the record alone. The row needs no second pass, because the offer that
        // asks for the mark does not depend on the status.
        if (row.offer.markStatus && record->status != *row.offer.markStatus) {
            record->status = *row.offer.markStatus;
            record->writeRow();
        }
        rows << row;
    }
    if (rows != this->rows()) setRows(std::move(rows));
}

// --- commands ------------------------------------------------------------------------

FMFriendRequestsReactor::FMFriendRequestsReactor(FMFriendRequestsModel* model, QObject* parent)
    : QObject(parent), m_model(model) {
    m_receipts = FMChangeHub::shared().messages().subscribe([this](const FMMessageUpdate& u) {
        if (u.has(FMMessageUpdate::Sent) && u.record.isValid())
            receiptArrived(u.record.value<std::shared_ptr<JXMessageObject>>());
    });
}

std::shared_ptr<JXFriendObject> FMFriendRequestsReactor::requestOf(const QString& userId) const {
    return JXFriendObject::requestOf(userId);
}

// Runs one acceptance at a time, for whichever user. True means only that the request went out; a
// failure arrives later as acceptFailed.
bool FMFriendRequestsReactor::accept(const QString& userId) {
    if (!m_accepting.isEmpty()) return false;
    const auto request = requestOf(userId);
    if (!request) return false;
    m_accepting = userId;
    auto api = std::make_shared<FMAddFriendAPI>();
    api->toUserId = userId;
    api->toUserNickName = request->userNickname();
    api->fromAddType = 0;
    api->answersRequest = true;
    QPointer<FMFriendRequestsReactor> self(this);
    api->completion = [self, userId](const FMAPIResult& r) {
        if (!self) return;
        // Cleared before the signal, so a slot that reacts to the failure can call accept() again
        // straight away.
        self->m_accepting.clear();
        // Decided by this reply alone.
        if (r.isSuccess() && FMAddFriendAPI::replyOf(r.data) == FMAddFriendAPI::Reply::Friends) return;
        // A failed request was shown by the request layer; a reply that is not
        // "friends" is this page's error to show.
        Q_EMIT self->acceptFailed(userId, r.isSuccess() ? L(QStringLiteral("添加失败")) : QString());
    };
    api->request()();
    return true;
}

// Type 503 goes out without text, and the other types are turned down when theirs is empty. True
// says the event was handed to the endpoint, not that it arrived.
bool FMFriendRequestsReactor::sendEvent(int type, const QString& userId, const QString& text) {
    const auto request = requestOf(userId);
    if (!request || (type != 503 && text.isEmpty())) return false;
    FMFriendEndpoint::sendControl(type, userId, request->userNickname(), type == 503 ? QString() : text, QString());
    return true;
}

bool FMFriendRequestsReactor::reply(const QString& userId, const QString& text) { return sendEvent(502, userId, text); }

bool FMFriendRequestsReactor::follow(const QString& userId) { return sendEvent(503, userId, QString()); }

bool FMFriendRequestsReactor::greet(const QString& userId, const QString& text) { return sendEvent(500, userId, text); }

// Only the user's own friend messages count here. A 501 that names its recipient also writes a
// line into that chat, while a 502, for example, just reloads the list.
void FMFriendRequestsReactor::receiptArrived(const std::shared_ptr<JXMessageObject>& msg) {
    if (!msg || !msg->isAddFriendMsg() || !msg->getIsMySend()) return;
    if (msg->typeValue() == 501 && !msg->toUserId().isEmpty()) {
        // The start-chat line, in the chat with whom the receipt names: this
        // client's own, which the service never carried.
        const FMIdentity& me = FMAccount::get();
        JXMessageObject::LocalLine line;
        line.fromUserId = me.userId();
        line.fromUserName = me.nickname();
        line.toUserId = msg->toUserId();
        line.toUserName = msg->toUserName;
        line.content = L(QStringLiteral("JXFriendObject_StartChat"));
        JXMessageObject::writeLocalLine(line, JXMessageObject::LocalLineShows::WithPreview);
    }
    // Comes after the line is written and runs for every message that passed the first check.
    if (m_model) m_model->reload();
}
