/*
 * Applies a friend event to two tables: "newFriend", which keeps one request row per peer, and
 * "friend", which keeps the relation itself. A record is filled and stored by loadFromMessageObj;
 * doWriteDb then reads the peer's current status from "friend" and hands it to the sender's or the
 * receiver's transitions. Those need userId, type and isMySend to be set, so the filling comes
 * first. The transitions end in doSaveUser, doDelUser or a change of one column, and contact
 * changes go through FMStoreWrites.
 */
#include "contacts/JXFriendObject.h"

#include "contacts/FMFriendServer.h"
#include "contacts/FMNickManager.h"
#include "foundation/FMChanges.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMNotification.h"
#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/JXConstant.h"
#include "foundation/TimeUtil.h"
#include "storage/FDBDatabase.h"
#include "storage/FMUserModel.h"
#include "storage/JXUserObject.h"
#include "storage/JXMessageObject.h"
#include "storage/FMStoreWrites.h"

#include <mutex>

namespace {

// Used for the existence checks only; the SQL texts below spell the table name themselves, so a
// rename has to change both.
const QString kNewFriend = QStringLiteral("newFriend");

QString L(const char* key) { return JXConstant::sharedInstance()->LocalizedWithStr(QString::fromUtf8(key)); }

// A value that does not convert gives the fallback, so an unset isMySend reads as 0 and the event
// counts as received.
int intOf(const QVariant& v, int fallback = 0) {
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? n : fallback;
}

} // namespace

JXFriendObject::JXFriendObject() = default;

// call_once makes the one instance even when several threads ask at the same time. Records for
// single rows are separate objects.
std::shared_ptr<JXFriendObject> JXFriendObject::sharedInstance() {
    static std::once_flag once;
    static std::shared_ptr<JXFriendObject> instance;
    std::call_once(once, [] { instance = std::make_shared<JXFriendObject>(); });
    return instance;
}

QList<std::shared_ptr<JXFriendObject>> JXFriendObject::fetchAllFriendsFromLocal() {
    JXUserObject::sharedInstance()->checkTableCreatedInDb(); // the join reads table "friend"
    QList<std::shared_ptr<JXFriendObject>> out;
    if (!FDBModel::tableExists(kNewFriend)) return out;
    // The LEFT JOIN keeps requests from peers without a "friend" row; their trueStatus is NULL.
    // The request's own status comes with a.*, so the two can differ.
    FDBDatabase::shared()->FDB_enumerateQuery(
        QStringLiteral("select a.*,b.status as trueStatus from newFriend as a LEFT JOIN friend as b "
                       "on a.userId=b.userId order by a.timeCreate desc"),
        {}, [&out](const QVariantMap& row) {
            auto record = std::make_shared<JXFriendObject>();
            JXUserBaseObj::userFromDataset(*record, FDBModel::FDB_decodeRow(record->modelMetaObject(), row));
            out << record;
        });
    return out;
}

std::shared_ptr<JXFriendObject> JXFriendObject::requestOf(const QString& peerId) {
    if (peerId.isEmpty() || !FDBModel::tableExists(kNewFriend)) return nullptr;
    std::shared_ptr<JXFriendObject> found;
    FDBDatabase::shared()->FDB_enumerateQuery(QStringLiteral("select * from newFriend where userId=?"), {peerId},
                                              [&found](const QVariantMap& row) {
                                                  auto record = std::make_shared<JXFriendObject>();
                                                  JXUserBaseObj::userFromDataset(
                                                      *record, FDBModel::FDB_decodeRow(record->modelMetaObject(), row));
                                                  // userId is the primary key, so at most one row
                                                  // arrives here.
                                                  found = record;
                                              });
    return found;
}

bool JXFriendObject::writeRow() {
    FDB_createTable();
    // Set on each write, so a row written here carries "0" whatever the record held before.
    companyId = QStringLiteral("0");
    return FDB_write();
}

void JXFriendObject::loadFromMessageObj(const JXMessageObject& msg) {
    type = int(msg.typeValue());
    content = msg.content;
    setTimeSend(msg.timeSend.toDouble());
    const bool mine = msg.getIsMySend();
    setIsMySend(mine ? 1 : 0);
    // The peer is the other side of the message: the recipient of an own one, the sender of a
    // received one. Events in both directions therefore land in the same row.
    userId = mine ? msg.toUserId() : msg.fromUserId();
    const auto shown = FMNickManager::getShowNickName(userId, std::nullopt);
    // The name already shown for this peer wins; the name carried by the message is used only when
    // there is none or it is empty.
    setUserNickname(shown && !shown->isEmpty() ? *shown : (mine ? msg.toUserName : msg.fromUserName));
    if (!content.isEmpty() && timeSend() < 1.0) setTimeSend(TimeUtil::now());
    // writeRow stores the whole record, so the status of the earlier row is carried over first.
    // With status 1 stored, an incoming 502 leaves it at 1, while a 501 raises it to 2 on the next
    // line.
    if (const auto previous = requestOf(userId)) status = previous->status;
    if (msg.typeValue() == 501) status = 2;
    writeRow();
}

// The transitions start from the status in "friend", not from the one in the request row; a peer
// without a row there counts as 0.
void JXFriendObject::doWriteDb() {
    const auto row = JXUserObject::sharedInstance()->getUserById(userId);
    const int current = row ? int(row->status) : 0;
    if (intOf(isMySend()) == 1) onSendRequest(current);
    else onReceiveRequest(current);
}

void JXFriendObject::saveWithStatus(int value) {
    status = value;
    doSaveUser();
}

// Any column name other than "status" is taken as isBeenBlack, so a further column needs its own
// branch here.
void JXFriendObject::updatePeerColumn(const QString& column, int value) {
    auto row = FDBModel::FDB_read<FMUserModel>(userId);
    if (!row) return;
    if (column == QLatin1String("status")) row->status = value;
    else row->isBeenBlack = value != 0;
    FMStoreWrites::updateContact(row, {column});
}

void JXFriendObject::onSendRequest(int current) {
    switch (type) {
    case 500: case 503:
        // Only a relation at 0 or below moves to 1. An own 500 to a peer already at 2 changes
        // nothing in "friend", so a friend is not lowered to a pending request.
        if (current <= 0) saveWithStatus(1);
        break;
    case 501:
        saveWithStatus(2);
        break;
    case 504: case 505:
        doDelUser();
        break;
    case 507:
        saveWithStatus(-1);
        updatePeerColumn(QStringLiteral("status"), -1);
        break;
    case 508:
        saveWithStatus(2);
        FMFriendServer::get().refreshUser(userId);
        break;
    case 509:
        saveWithStatus(2);
        updatePeerColumn(QStringLiteral("status"), 2);
        break;
    default:
        break; // 502, 506
    }
}

// 503 and 504 move between one-sided and mutual: with current 1 a received 503 gives 2, and with
// current 2 a received 504 gives 1. From other states both leave "friend" as it is. Being blocked
// (507) sets only the flag isBeenBlack, not the status.
void JXFriendObject::onReceiveRequest(int current) {
    switch (type) {
    case 501:
        saveWithStatus(2);
        doMsgForNewUser();
        break;
    case 503:
        if (current == 1) saveWithStatus(2);
        break;
    case 504:
        if (current == 2) saveWithStatus(1);
        break;
    case 505:
        doDelUser();
        break;
    case 507:
        updatePeerColumn(QStringLiteral("isBeenBlack"), 1);
        break;
    case 508:
        saveWithStatus(2);
        FMFriendServer::get().refreshUser(userId);
        break;
    case 509:
        // Writes the request row directly instead of through doSaveUser, so the friend's last
        // text, time and unread count stay as they are and only the flag is cleared.
        status = 2;
        writeRow();
        updatePeerColumn(QStringLiteral("isBeenBlack"), 0);
        break;
    default:
        break; // 500, 502, 506: the request row only
    }
}

// Stores the request row, then brings the "friend" row in line with it. An existing row is read
// first and changed in place, which keeps the fields not assigned here.
void JXFriendObject::doSaveUser() {
    writeRow();
    auto model = FDBModel::FDB_read<FMUserModel>(userId);
    const bool existed = model != nullptr;
    if (!model) {
        model = std::make_shared<FMUserModel>();
        model->userId = userId;
        // A new row carries what a full friend record writes: the friend
        // lists select companyId 0, and a NULL would hide the friend.
        model->companyId = QStringLiteral("0");
    }
    // The event's own fields; the friend's remark and switches stay as stored.
    if (!userNickname().isEmpty()) model->setUserNickname(userNickname());
    model->type = type;
    model->status = status;
    model->unReadMsgs = 0;
    double when = timeSend();
    if (when == 0) when = TimeUtil::now();
    model->setTimeSend(when);
    const int event = type;
    // The event decides the chat's last text: 501 takes the text of getLastContent, 508 and 509
    // take a fixed greeting and change the type too, and the rest leave a single space.
    if (event == 501) {
        model->content = getLastContent();
        model->status = 2;
    } else if (event == 508 || event == 509) {
        model->type = 10;
        model->content = L("JXMessageObject_BeFriendAndChat");
    } else {
        model->content = QStringLiteral(" ");
    }
    // The map is copied, changed and put back, so its other entries survive. It gets the same time
    // and text as the row's own fields, and the two must stay equal.
    QVariantMap last = model->lastMessage;
    last.insert(QStringLiteral("timeSend"), when);
    last.insert(QStringLiteral("content"), model->content);
    model->lastMessage = last;
    if (existed) FMStoreWrites::writeContact(model);
    else FMStoreWrites::updateFriend(model, userId, {}, FMContactUpdate::Added, true);
}

// The request row outlives the contact with status 0, which loadFromMessageObj carries over when
// the peer's next event comes.
void JXFriendObject::doDelUser() {
    status = 0;
    writeRow();
    // A friend list asked before does not bring the friend back.
    FMStoreWrites::noteRemoved(userId);
    JXUserObject::deleteUserAndMsg(userId); // announces the removal
}

// Puts a first line into the chat with the new friend and returns its text. The line appears to
// come from whoever sent the event: the user for an own one, otherwise the peer.
QString JXFriendObject::doMsgForNewUser() {
    const QString me = FMAccount::get().userId();
    const bool mine = intOf(isMySend()) == 1;
    // Made here, never sent.
    JXMessageObject::LocalLine line;
    if (mine) {
        line.fromUserId = me;
        line.fromUserName = FMAccount::get().nickname();
        line.toUserId = userId;
        line.toUserName = userNickname();
        line.content = L("JXFriendObject_ChatNow");
    } else {
        line.fromUserId = userId;
        line.fromUserName = userNickname();
        line.toUserId = me;
        line.content = L("JXFriendObject_StartChat");
    }
    JXMessageObject::writeLocalLine(line, JXMessageObject::LocalLineShows::Announced);
    return line.content;
}

QString JXFriendObject::getLastContent() const {
    const bool mine = intOf(isMySend()) == 1;
    const QString peer = userNickname();
    switch (type) {
    case 500: return mine ? L("JXFriendObject_WaitPass") : content;
    case 501: return mine ? L("JXFriendObject_Passed") : L("JXFriendObject_PassGo");
    case 502: return content;
    case 503: return mine ? L("JXFriendObject_Followed") : L("JXFriendObject_FollowYour");
    case 504: return mine ? L("JXFriendObject_CencalFollowed") : L("JXFriendObject_CancelFollow");
    case 505:
        // Both names go into one arg call, which fills the places together, so a peer name that
        // itself contains "%1" is not replaced again.
        return mine ? QStringLiteral("%1 %2").arg(L("JXAlert_DeleteFirend"), peer)
                    : QStringLiteral("%1 %2").arg(peer, L("JXFriendObject_Deleted"));
    case 506: return mine ? content : L("JXFriendObject_RecomYou");
    case 507:
        return mine ? QStringLiteral("%1 %2").arg(L("JXFriendObject_AddedBlackList"), peer)
                    : QStringLiteral("%1 %2").arg(peer, L("JXFriendObject_PulledBlack"));
    case 508: return mine ? L("JXFriendObject_AddedFriend") : L("JXFriendObject_BeAddFriend");
    case 509:
        return QStringLiteral("%1 %2").arg(mine ? FMAccount::get().nickname() : peer, L("JXFriendObject_NoBlack"));
    default: return content;
    }
}

bool JXFriendObject::updateNewMsgUserId(const QString& peerId, qint64 num) {
    JXUserObject::sharedInstance()->checkTableCreatedInDb();
    if (!FDBModel::tableExists(kNewFriend)) return false;
    // Touches the count of the request row only; the peer's count in "friend" is a separate one,
    // which doSaveUser sets to 0.
    return FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("update newFriend set unReadMsgs=? where userId=?"),
                                                    {num, peerId});
}

void JXFriendObject::notifyNewRequest() {
    // Hands on a copy, so later changes to this record do not reach whoever receives it.
    auto self = std::make_shared<JXFriendObject>(*this);
    FMStoreWrites::storeFriendRequest(userId, QVariant::fromValue(self));
}
