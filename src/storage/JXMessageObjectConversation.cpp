// Conversation rows: a stored or sent message brings its row of table
// "friend" up to date (preview, time, unread count, mention mark); the
// conversation and friend lists read those rows back.

#include "foundation/FMLog.h"
#include "storage/JXMessageObject.h"
#include "storage/FDBRowPlan.h"

#include "storage/FMUserModel.h"
#include "storage/JXUserObject.h"
#include "foundation/FMString.h"
#include "storage/FMStoreDecryptor.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "storage/FDBSharedTables.h"
#include "storage/FDBTableName.h"
#include "storage/FMJSONText.h"
#include "storage/FMHiddenChats.h"
#include "storage/FMMessageTexts.h"
#include "storage/JXMessageObject_p.h"
#include "storage/JXMessageType.h"
#include "storage/JXMsgAndUserObject.h"

#include <QDateTime>
#include <QDebug>
#include <QSet>

using JXMessageValues::myUserId;

namespace {

const QString kCreatorAggregate = QStringLiteral("LOCAL_10005");
const QString kFriendRequests = QStringLiteral("LOCAL_10001");
const QString kNeverListed = QStringLiteral("1500");

bool runUpdate(const QString& sql, const QVariantList& values) {
    QString error;
    const bool ok = FDBDatabase::shared()->FDB_executeUpdate(sql, values, &error);
    if (!ok && !error.isEmpty()) qCWarning(lcStorage).noquote() << "conversation row update error :" << error;
    return ok;
}

QVariant text(const QString& s) {
    return s.isNull() ? QVariant() : QVariant(s);
}

// The part of a conversation row the writer decides by.
struct RowState {
    QString userId;
    QString roomId;
    qint64 userType = 0;
    bool muted = false;
    double groupUnReadCountEndTime = 0;
    bool isGroup() const { return userId.size() >= 13 && !roomId.isEmpty(); }
};

std::optional<RowState> readRow(const QString& key) {
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT userId, roomId, userType, offlineNoPushMsg, groupUnReadCountEndTime "
                       "FROM friend WHERE userId=? LIMIT 1"),
        {key});
    if (!rows || rows->isEmpty()) return std::nullopt;
    const QVariantMap& r = rows->first();
    RowState s;
    s.userId = r.value(QStringLiteral("userId")).toString();
    s.roomId = r.value(QStringLiteral("roomId")).toString();
    s.userType = r.value(QStringLiteral("userType")).toLongLong();
    s.muted = r.value(QStringLiteral("offlineNoPushMsg")).toLongLong() != 0;
    s.groupUnReadCountEndTime = r.value(QStringLiteral("groupUnReadCountEndTime")).toDouble();
    return s;
}

// A member of the room this account follows while the group is muted.
bool isFollowedMember(const QString& roomId, const QString& userId) {
    const QString table = FDBTableName::groupMemberTable(roomId);
    if (table.isEmpty() || userId.isEmpty()) return false;
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT userId FROM %1 WHERE userId=? AND IFNULL(isFollowMemberForNoPush,0)<>0 LIMIT 1")
            .arg(FDBTableName::quoted(table)),
        {userId});
    return rows && !rows->isEmpty();
}

// Rows of the fixed system conversations never take the creator-account preview.
bool isSystemConversation(const QString& key) {
    static const QSet<QString> ids{QStringLiteral("10000"),       QStringLiteral("1100"),
                                   QStringLiteral("1300"),        QStringLiteral("1400"),
                                   QStringLiteral("LOCAL_10001"), QStringLiteral("LOCAL_10007"),
                                   QStringLiteral("LOCAL_10003"), QStringLiteral("LOCAL_10004"),
                                   QStringLiteral("LOCAL_10005")};
    return ids.contains(key);
}

// The article title of a creator-account message, else its content.
QString aggregatePreviewText(const JXMessageObject& m) {
    const qint32 t = m.typeValue();
    if (t == JXMessageTypeArticle || t == JXMessageTypeArticle2) {
        const QVariant json = FMString::fm_JSONValue(m.content);
        if (json.typeId() == QMetaType::QVariantMap) {
            const QVariant title = json.toMap().value(QStringLiteral("title"));
            if (title.isValid() && !title.isNull()) return title.toString();
        }
    }
    return m.content;
}

} // namespace

void JXMessageObject::updateUserLastMessage(uint countAsUnread) {
    if (!isVisible() && !isAddFriendMsg()) return;
    const QString key = sessionId();
    if (key.isEmpty()) return;
    const std::optional<RowState> row = readRow(key);
    if (!row) return; // rows are made elsewhere, never here

    if (!content.isEmpty()) {
        if (!timeSend.isValid()) timeSend = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    } else {
        timeSend = QVariant();
    }
    const double sent = timeSend.isValid() ? timeSend.toDouble() : 0.0;

    const QString current = currentChatUserId();
    const bool isOpen = !current.isEmpty() && key == current;
    const bool group = getIsGroup();
    uint counted = getIsMySend() ? 0 : countAsUnread;

    QString unread;
    if (isOpen || key == kCreatorAggregate) {
        unread = QStringLiteral("unReadMsgs=0");
    } else if (counted == 1) {
        if (key == kFriendRequests) unread = QStringLiteral("unReadMsgs=1");
        else if (group && sent < row->groupUnReadCountEndTime) unread.clear();
        else unread = QStringLiteral("unReadMsgs=ifnull(unReadMsgs,0)+1");
    }

    int mention = 0;
    const bool unreadMessage = isRead.toLongLong() == 0;
    if (unreadMessage && group && row->muted && !isOpen && isFollowedMember(row->roomId, fromUserId()))
        mention = 1;
    if (mention == 0 && unreadMessage && typeValue() == JXMessageTypeText && group && !objectId.isEmpty() &&
        row->isGroup() && !isOpen) {
        // Mentioned ids are compared whole: an id that merely contains the
        // group's or my id is no mention.
        if (FMMessageTexts::listsId(objectId, row->userId)) mention = 2;
        else if (FMMessageTexts::listsId(objectId, myUserId())) mention = 3;
    }

    if ((subType.toLongLong() == 0 || !subType.isValid()) && row->userType == FMUserTypeCreator)
        subType = qint64(3);

    // The record's JSON form (booleans as 1/0, as fm_modelToJSONString writes it).
    const QString json = FMJSONText::compact(toJSONMap(true));
    const QVariant sentValue = timeSend.isValid() ? QVariant(sent) : QVariant();
    const QVariant mode = QVariant::fromValue(qulonglong(encryptType()));

    // The statements stand alone (one failing leaves the others' effects);
    // one transaction only saves the commits.
    FDBDatabase::shared()->FDB_inTransaction([&] {
        if (!unread.isEmpty() || mention != 0) {
            QStringList sets;
            if (!unread.isEmpty()) sets << unread;
            if (mention != 0) sets << QStringLiteral("atType=%1").arg(mention);
            runUpdate(QStringLiteral("UPDATE friend SET %1 WHERE userId=?").arg(sets.join(QLatin1Char(','))), {key});
        }
        if (subType.toLongLong() == 3 && !isSystemConversation(key)) {
            QString preview = aggregatePreviewText(*this);
            const QString name = fromUserName.isNull() ? QStringLiteral("") : fromUserName;
            if (!preview.startsWith(name + QLatin1Char(':')))
                preview = FMMessageTexts::format(QStringLiteral("%@:%@"), {name, preview});
            runUpdate(QStringLiteral("UPDATE friend SET content=?,type=?,timeSend=?,lastMsgId=?,lastMsgEncryptType=?,"
                                     "lastMessage=? WHERE userId=? AND (timeSend ISNULL OR timeSend=0 OR timeSend<=?)"),
                      {text(preview), JXMessageValues::numberValue(type), sentValue, text(messageId), mode, json,
                       kCreatorAggregate, sentValue});
        }
        runUpdate(QStringLiteral("update friend set content=?,type=?,timeSend=?,lastMsgId=?,lastMsgEncryptType=?,"
                                 "lastMessage=? where userId=? AND (timeSend ISNULL OR timeSend=0 OR timeSend<=?)"),
                  {text(content), JXMessageValues::numberValue(type), sentValue, text(messageId), mode, json, key,
                   sentValue});
        return true;
    });
}

// --- lists of conversation rows ---------------------------------------------------

namespace {

// Hidden conversations are left out unless the hidden-chat password revealed them.
QString hiddenFilter() {
    return FMHiddenChats::isRevealed() ? QString() : QStringLiteral(" AND hideChatSwitch=0");
}

// The row's userId names the conversation that is never listed.
// `column` is the userId column's index, found at the first row.
bool isNeverListed(const FDBResultSet& row, int& column) {
    if (column < 0) column = row.columnNames().indexOf(QStringLiteral("userId"));
    return row.objectForColumnIndex(column).toString() == kNeverListed;
}

// Rows become records as they are read (see fetchMsgListOld).
QList<std::shared_ptr<FMUserModel>> userModels(const QString& sql, const QVariantList& values, bool skipNeverListed) {
    QList<std::shared_ptr<FMUserModel>> out;
    int userIdColumn = -1;
    FDBRows::enumerate<FMUserModel>(sql, values, [&](std::shared_ptr<FMUserModel> u, const FDBResultSet& row) {
        if (skipNeverListed && isNeverListed(row, userIdColumn)) return;
        out << std::move(u);
    });
    return out;
}

const QString kListedRows = QStringLiteral(
    "SELECT * FROM friend WHERE ((userType=0 AND status==2) OR userType=6 OR userType=10 OR userId=?)%1 "
    "AND LENGTH(content)>0");

} // namespace

QList<std::shared_ptr<JXMsgAndUserObject>> FDBServer::fetchMsgListOld() {
    const QString base = kListedRows.arg(hiddenFilter());
    QList<std::shared_ptr<JXMsgAndUserObject>> out;
    // Rows are turned into records as they are read: holding every row's
    // column map first costs more than the mapping itself.
    int userIdColumn = -1; // both statements select the same columns
    const std::function<void(std::shared_ptr<JXUserObject>, const FDBResultSet&)> item =
        [&](std::shared_ptr<JXUserObject> user, const FDBResultSet& row) {
            if (isNeverListed(row, userIdColumn)) return;
            if (auto readable = FMStoreDecryption::get().decryptPreview(user)) user = readable;
            auto message = std::make_shared<JXMessageObject>();
            message->setFromJSON(user->lastMessage);
            out << JXMsgAndUserObject::unionWithMessage(std::move(message), std::move(user));
        };
    FDBRows::enumerate<JXUserObject>(base + QStringLiteral(" AND openTopChatTime>0 ORDER BY timeSend DESC"),
                                              {kCreatorAggregate}, item);
    FDBRows::enumerate<JXUserObject>(
        base + QStringLiteral("  AND (openTopChatTime=0 OR openTopChatTime ISNULL) ORDER BY timeSend DESC"),
        {kCreatorAggregate}, item);
    return out;
}

QList<std::shared_ptr<FMUserModel>> FDBServer::fetchMsgList() {
    return userModels(kListedRows.arg(hiddenFilter()) + QStringLiteral(" ORDER BY openTopChatTime DESC, timeSend DESC"),
                      {kCreatorAggregate}, true);
}

QList<std::shared_ptr<FMUserModel>> FDBServer::fetchFriendList() {
    return userModels(QStringLiteral("SELECT * FROM friend WHERE (userType=0 AND status=2)%1 "
                                     "ORDER BY status DESC, timeCreate DESC")
                          .arg(hiddenFilter()),
                      {}, false);
}

QList<std::shared_ptr<FMUserModel>> FDBServer::fetchFriendAndSystemFriendList() {
    return userModels(QStringLiteral("SELECT * FROM friend WHERE ((userType=0 AND status=2) OR userType=6)%1 "
                                     "ORDER BY status DESC, timeCreate DESC")
                          .arg(hiddenFilter()),
                      {}, false);
}

void FDBServer::clearUnRead(const QString& userId) {
    if (userId.isEmpty()) return;
    FMUserModel row;
    row.userId = userId;
    row.unReadMsgs = 0;
    row.atType = 0;
    row.FDB_updateWithKeys({QStringLiteral("unReadMsgs"), QStringLiteral("atType")});
}

bool FDBServer::deleteUserAndMsgs(const QString& userId) {
    if (userId.isEmpty()) return false;
    FMUserModel row;
    row.userId = userId;
    row.FDB_delete();
    deleteAllMsg(userId, 0);
    return true;
}
