// Record-side reads over the conversation tables, the conversation list as
// message records, and the import of server history.

#include "storage/JXMessageObject.h"
#include "storage/JXConversationRows.h"
#include "storage/FMStoredJSON.h"
#include "storage/JXLastMessageBatch.h"

#include "storage/FMHiddenChats.h"
#include "storage/FMUserModel.h"
#include "storage/JXUserObject.h"
#include "foundation/FMString.h"
#include "foundation/TimeUtil.h"
#include "storage/FMStoreDecryptor.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBIdList.h"
#include "storage/FDBMessageRow.h"
#include "storage/FDBLike.h"
#include "storage/FDBModel.h"
#include "storage/FDBRowPlan.h"
#include "storage/FDBServer.h"
#include "storage/FDBTableName.h"
#include "storage/FMMessageManager.h"
#include "storage/FMDisplayNames.h"
#include "storage/FMMessageTexts.h"
#include "storage/FMReceivedTime.h"
#include "storage/JXMessageObject_p.h"
#include "storage/JXMessageType.h"
#include "storage/JXMsgAndUserObject.h"


#include <algorithm>

using JXMessageValues::myUserId;
using JXMessageValues::numberValue;

namespace {

// Both getSystemChatByPage and fetchRecentChatByPage multiply the page by this, so a change moves
// the offsets of both. Page 3 now starts at row 60.
constexpr int kSystemPageSize = 20;
const QString kServiceAccount = QStringLiteral("10000");
// Bound to the single placeholder inside listedCondition(). Every statement built on that
// condition has to bind this value at that place, ahead of the values of its own filter.
const QString kCreatorAggregate = QStringLiteral("LOCAL_10005");

// SQL cannot bind a table name as a value, so the name goes into the statement text and has to be
// quoted there.
QString q(const QString& identifier) {
    return FDBTableName::quoted(identifier);
}

// Keeps a null string apart from an empty one when it is bound: null becomes an invalid variant,
// while an empty string stays text.
QVariant text(const QString& s) {
    return s.isNull() ? QVariant() : QVariant(s);
}

// Rows of a conversation table as records.
JXMessageObject::MessageList readRows(const QString& sql, const QVariantList& values) {
    // The callback fills this local list by reference and the list is returned right after, so the
    // enumeration has to finish inside the call. Rows keep the order of the query, and the content
    // stays as stored: a caller that wants it readable decrypts it afterwards.
    JXMessageObject::MessageList out;
    FDBDatabase::shared()->FDB_enumerateQuery(sql, values, [&out](const QVariantMap& row) {
        auto message = std::make_shared<JXMessageObject>();
        message->fromRs(row);
        out << message;
    });
    return out;
}

// Takes its list by value, so the caller's list is untouched. The conversation reads select newest
// first, which lets a limit keep the newest rows, and then turn the result round to run oldest to
// newest.
JXMessageObject::MessageList reversed(JXMessageObject::MessageList list) {
    std::reverse(list.begin(), list.end());
    return list;
}

// A row of "friend" as a conversation-list pair of the recent-chat reads.
std::shared_ptr<JXMsgAndUserObject> recentPair(const QVariantMap& row) {
    // The user comes from the decoded row, the message from the raw columns. The message is always
    // addressed from the row's userId to this account, whoever wrote the last line. The preview is
    // taken as stored, without the decryption step that JXConversationRows::read has.
    auto user = std::make_shared<FMUserModel>();
    JXUserBaseObj::userFromDataset(*user, FDBModel::FDB_decodeRow(user->modelMetaObject(), row));
    auto message = std::make_shared<JXMessageObject>();
    message->content = row.value(QStringLiteral("content")).toString();
    message->type = numberValue(row.value(QStringLiteral("type")));
    message->timeSend = numberValue(row.value(QStringLiteral("timeSend")));
    message->setFromUserId(row.value(QStringLiteral("userId")).toString());
    message->setToUserId(myUserId());
    return JXMsgAndUserObject::unionWithMessage(message, user);
}

} // namespace

// --- conversation pages ----------------------------------------------------------------

JXMessageObject::MessageList JXMessageObject::fetchMessageListWithUser(const QString& key,
                                                                       const MessageList& resourceData,
                                                                       qint64 byAllNum, int pageCount,
                                                                       const QVariant& startSeqNo, double startTime) {
    // Without a signed-in account, or without a table for this conversation, the result is an
    // empty list and no query runs.
    if (myUserId().isEmpty() || !checkTableCreatedInDb(FDBDatabase::shared().get(), key)) return {};
    const QString table = FDBTableName::messageTable(key);
    FDBServer::ensurePageIndex(table);
    QVariantList values{key, key};
    // The messages already shown take the place of the offset.
    QString exclusion;
    // The placeholders of the NOT IN list stand directly after the two for the key, so the ids
    // have to be appended here, before the sequence number, time and limit values. A null entry or
    // one without an id adds neither mark nor value, which keeps the two counts equal.
    QStringList marks;
    for (const auto& shown : resourceData) {
        if (!shown || shown->messageId.isEmpty()) continue;
        marks << QStringLiteral("?");
        values << shown->messageId;
    }
    // With no usable id the clause is left out altogether, rather than sent as an empty list.
    if (!marks.isEmpty()) exclusion = QStringLiteral(" and messageId NOT IN (%1)").arg(marks.join(QLatin1Char(',')));
    // Shown messages are skipped by id or by count, not by both. With 40 shown records the offset
    // is 0 and their 40 ids are excluded; with none shown and byAllNum 40 the offset is 40. Using
    // both would skip 40 further messages that were never shown.
    const qint64 offset = resourceData.isEmpty() ? std::max<qint64>(byAllNum, 0) : 0;
    // These follow the order of the remaining placeholders. A row with sequence number 0 cannot be
    // compared by number, so startTime bounds it instead. A negative pageCount is raised to 0
    // because SQLite takes a negative limit as no limit at all.
    values << numberValue(startSeqNo) << startTime << offset << std::max(pageCount, 0);
    MessageList list = readRows(
        QStringLiteral("select * from %1 where (fromUserId=? or toUserId=?)%2 and type<>26 and (seqNo >= ? or (seqNo "
                       "= 0 and timeSend >= ?)) AND isDelete=0 order by timeSend desc,ifnull(seqNo,0) desc,messageNo desc "
                       "limit ?,?")
            .arg(q(table), exclusion),
        values);
    // The loop variable is a reference because decrypted() returns the record to use, and that one
    // has to replace the entry in the list.
    for (auto& message : list) message = decrypted(message);
    return reversed(list);
}

// The same conversation filter as the paged read, but with no limit, no sequence bounds and no
// decryption: the content of these records is what the table holds.
JXMessageObject::MessageList JXMessageObject::fetchAllMessageListWithUser(const QString& key) {
    if (myUserId().isEmpty() || !checkTableCreatedInDb(FDBDatabase::shared().get(), key)) return {};
    return reversed(readRows(QStringLiteral("select * from %1 where (fromUserId=? or toUserId=?) and type<>26 AND "
                                            "isDelete=0 order by timeSend desc,ifnull(seqNo,0) desc,messageNo desc")
                                 .arg(q(FDBTableName::messageTable(key))),
                             {key, key}));
}

// Both bounds are exclusive: 10 and 15 give the messages numbered 11 to 14. Rows with sequence
// number 0 fall out as soon as startSeqNo is 0 or more.
JXMessageObject::MessageList JXMessageObject::fetchMessageListUserId(const QString& key, qint64 startSeqNo,
                                                                     qint64 endSeqNo) {
    if (myUserId().isEmpty() || !checkTableCreatedInDb(FDBDatabase::shared().get(), key)) return {};
    MessageList list = readRows(QStringLiteral("select * from %1 where (fromUserId=? or toUserId=?) and type<>26 and "
                                               "seqNo > ? and seqNo < ? AND isDelete=0 order by timeSend "
                                               "desc,ifnull(seqNo,0) desc,messageNo desc")
                                    .arg(q(FDBTableName::messageTable(key))),
                                {key, key, startSeqNo, endSeqNo});
    // Rows are read without knowing the kind of conversation, so the flag is set on each record
    // from the user's entry. A key with no entry counts as not being a group.
    const auto user = JXUserObject::sharedInstance()->getUserById(key);
    const bool isGroup = user && user->isGroup();
    for (const auto& message : list) message->setIsGroup(isGroup);
    return reversed(list);
}

// --- signature lists ------------------------------------------------------------------

JXMessageObject::MessageList JXMessageObject::fetchVerifySignatureFailedMessageListUserId(const QString& key) {
    // Unlike the conversation pages, this list stays newest first, and it asks only whether the
    // table exists, not whether an account is signed in.
    const auto user = FDBModel::FDB_read<FMUserModel>(key);
    const QString table = FDBTableName::messageTable(key);
    if (table.isEmpty() || !FDBModel::tableExists(table)) return {};
    MessageList list = readRows(QStringLiteral("select * from %1 where (fromUserId=? or toUserId=?) AND type<>26 and "
                                               "isVerifySignatureFailed = 1 AND isDelete=0 order by timeSend "
                                               "desc,ifnull(seqNo,0) desc,messageNo desc")
                                    .arg(q(table)),
                                {key, key});
    const bool isGroup = user && user->isGroup();
    for (const auto& message : list) message->setIsGroup(isGroup);
    return list;
}

// The result is never null. Without a table or a matching row the caller gets a newly made record,
// so it has to look at the fields, not the pointer, to see whether something was found.
std::shared_ptr<JXMessageObject> JXMessageObject::fetchNotVerifySignatureFailedLastMsgWithUserId(const QString& key) {
    auto result = std::make_shared<JXMessageObject>();
    const QString table = FDBTableName::messageTable(key);
    if (table.isEmpty() || !FDBModel::tableExists(table)) return result;
    // The flag stays NULL until a message is checked again: NULL is verified.
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("select * from %1 where (fromUserId=? or toUserId=?) AND type != 26 and type != 10 and "
                       "ifnull(isVerifySignatureFailed,0) != 1 AND isDelete=0 order by timeSend desc,ifnull(seqNo,0) desc,"
                       "messageNo desc limit 0,1")
            .arg(q(table)),
        {key, key});
    if (rows && !rows->isEmpty()) result->fromRs(rows->first());
    return result;
}

// --- the conversation list as messages ----------------------------------------------

QList<std::shared_ptr<JXMsgAndUserObject>> JXMessageObject::fetchMessageListWithFriend(const QString& onlyUserId) {
    // Only a null id asks for the whole list. An id that is empty but not null still becomes a
    // filter of one id.
    if (onlyUserId.isNull()) return JXConversationRows::read(nullptr);
    const QStringList one{onlyUserId};
    return JXConversationRows::read(&one);
}

QList<std::shared_ptr<JXMsgAndUserObject>> JXConversationRows::readNamed(const QStringList& userIds) {
    // An empty list names nobody and returns without a query. It must not be turned into a null
    // pointer, which read() takes as a request for every listed row.
    if (userIds.isEmpty()) return {};
    return read(&userIds);
}

namespace {

// What makes a row of table "friend" a row of the conversation list.
QString listedCondition() {
    // The hidden-chat and content tests stand outside the parentheses, so they bind the aggregate
    // row as well as the others. A NULL content has a NULL length and fails the test like an empty
    // one. The text depends on whether hidden chats are revealed at this moment, so it is built
    // anew on each call.
    return QStringLiteral("((userType=0 AND status==2) OR userType=6 OR userType=10 OR userId=?)%1 AND LENGTH(content)>0")
        .arg(FMHiddenChats::isRevealed() ? QString() : QStringLiteral(" AND hideChatSwitch=0"));
}

// The rows the conversation list shows, in its order; `filter` adds conditions.
QString listedRows(const QString& columns, const QString& filter) {
    // The filter is glued directly behind the condition, so it has to be empty or begin with "
    // AND". Its values are bound after the aggregate id. Rows with no openTopChatTime sort last,
    // since SQLite puts NULL at the end of a descending order.
    return QStringLiteral("SELECT %1 FROM friend WHERE %2%3 ORDER BY openTopChatTime DESC, timeSend DESC")
        .arg(columns, listedCondition(), filter);
}

} // namespace

// Reads the table in steps: the caller passes the returned next as the following after, until it
// is -1. With 1200 rows numbered from 1 and steps of 500, next is 500, then 1000, then -1, because
// the third step finds only 200 rows.
JXConversationRows::ListedIds JXConversationRows::scanIds(qint64 after, int tableRows) {
    ListedIds out;
    if (!FDBModel::tableExists(QStringLiteral("friend"))) return out;
    // In the table's own order, so each step reads its part of the table
    // and no more (the list's order would sort the whole table each time).
    int looked = 0;
    qint64 last = after;
    // The list condition is a selected column here, not part of WHERE, so rows that are not listed
    // still count towards the step and move it forward. As a filter it could make one step run
    // through a long stretch of unlisted rows. Its placeholder comes first in the statement, hence
    // the order of the values.
    FDBDatabase::shared()->FDB_enumerateQuery(
        QStringLiteral("SELECT rowid AS at, userId, openTopChatTime, timeSend, (%1) AS listed FROM friend WHERE "
                       "rowid > ? ORDER BY rowid LIMIT ?")
            .arg(listedCondition()),
        {kCreatorAggregate, after, std::max(tableRows, 1)}, [&](const QVariantMap& row) {
            // Count and position are taken before the listed test; otherwise a step made up of
            // unlisted rows would look like the end of the table.
            ++looked;
            last = row.value(QStringLiteral("at")).toLongLong();
            // A condition that SQL evaluates to NULL, as with a missing content, reads as 0 here
            // and leaves the row out.
            if (row.value(QStringLiteral("listed")).toLongLong() == 0) return;
            // Pinned means a time above 0; both NULL and 0 stand for not pinned.
            const QVariant pinned = row.value(QStringLiteral("openTopChatTime"));
            const QVariant time = row.value(QStringLiteral("timeSend"));
            out.ids << ListedId{row.value(QStringLiteral("userId")).toString(),
                                pinned.isValid() && !pinned.isNull() && pinned.toDouble() > 0,
                                time.isValid() && !time.isNull() ? time.toDouble() : 0.0};
        });
    // Fewer rows than asked for means the table has ended. When the last step is exactly full, one
    // more call is needed, which finds nothing and returns -1.
    out.next = looked < std::max(tableRows, 1) ? -1 : last;
    return out;
}

// A null pointer reads the whole list, while a pointer to ids narrows it. The ids only filter: a
// named user whose row fails listedCondition() is still left out, and the result follows the
// list's order, not that of the ids.
QList<std::shared_ptr<JXMsgAndUserObject>> JXConversationRows::read(const QStringList* onlyUserIds) {
    QList<std::shared_ptr<JXMsgAndUserObject>> out;
    if (!FDBModel::tableExists(QStringLiteral("friend"))) return out;
    QString filter;
    QVariantList args{kCreatorAggregate};
    if (onlyUserIds && onlyUserIds->size() == 1) {
        filter += QStringLiteral(" AND userId=?");
        args << onlyUserIds->first();
    } else if (onlyUserIds) {
        // All ids travel as one bound value that json_each unpacks, so the statement text and its
        // number of placeholders stay the same for two ids or two thousand.
        filter += QStringLiteral(" AND userId IN (SELECT value FROM json_each(?))");
        args << FDBIdList(*onlyUserIds);
    }
    const QString me = myUserId();
    // Rows become records as they are read: a column map per row, copied
    // again to decode its stored JSON, cost most of a read of thousands.
    FDBRows::enumerate<FMUserModel>(
        listedRows(QStringLiteral("*"), filter), args, [&](std::shared_ptr<FMUserModel> user, const FDBResultSet&) {
            // From here on user is the decrypted copy if there is one, and everything below is
            // taken from it. If decryptPreview returns nothing, the row is shown as stored.
            if (auto readable = FMStoreDecryption::get().decryptPreview(user)) user = readable;
            auto message = std::make_shared<JXMessageObject>();
            message->setIsGroup(user->isGroup());
            message->content = user->content;
            message->type = qint64(user->type);
            message->timeSend = user->timeSend();
            // The sender is the conversation's own id, even when this account or a group member
            // wrote the last line.
            message->setFromUserId(user->userId);
            message->messageId = user->lastMsgId;
            // The encryption type is read after the preview step, from the same user object as the
            // content, so mark and text belong together. Any type other than 0 also sets
            // isEncrypt.
            message->setEncryptType(user->lastMsgEncryptType);
            message->isEncrypt = user->lastMsgEncryptType != 0;
            message->setToUserId(me);
            // Only the stored last message carries the object id; if it has none, the field keeps
            // its initial value.
            const QVariant objectId = user->lastMessage.value(QStringLiteral("objectId"));
            if (objectId.isValid()) message->objectId = objectId.toString();
            out << JXMsgAndUserObject::unionWithMessage(message, user);
        });
    return out;
}

// --- history import ------------------------------------------------------------------

void JXMessageObject::getHistory(const QVariantList& items, const QString& key) {
    // The envelope is kept beside the record because the read state and the read count come from
    // it, not from the message JSON inside, and are needed only in the second pass.
    struct Item {
        std::shared_ptr<JXMessageObject> record;
        QVariantMap item;
    };
    // The import runs in two passes. The first parses, filters and decrypts every item; then all
    // records get their final times and are sorted; the second stores them or applies recalls.
    // Times depend on the neighbours, so nothing can be stored during the first pass.
    const QString me = myUserId();
    const double now = TimeUtil::now();
    // The server's history: written at any time before it came, never after.
    const FMReceivedTime::ServerClock arrival = FMReceivedTime::clockNow();
    const JXMessageValues::DateTextMemo dates;
    QList<Item> ordered;
    // Runs parallel to ordered: both get one entry per accepted record, at the same index. A skip
    // has to happen before either is appended.
    QList<FMReceivedTime::Numbered> numbered;
    for (const QVariant& entry : items) {
        if (entry.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap item = entry.toMap();
        const QVariant json = item.value(QStringLiteral("message"));
        // A message that is not text, or not a JSON object, ends up as an empty map. That map is
        // still passed as a given value, so fromDictionary does not fall back on the record's own
        // dictionary.
        const QVariant parsed = FMStoredJSON::jsonValue(json.typeId() == QMetaType::QString ? json.toString() : QString());
        auto record = std::make_shared<JXMessageObject>();
        const QVariantMap stored = parsed.typeId() == QMetaType::QVariantMap ? parsed.toMap() : QVariantMap();
        record->fromDictionary(stored);
        JXMessageValues::takeReceived(*record);
        if (JXMessageTypes::readsOnlyLive(record->typeValue())) continue;
        // A message whose end has passed was removed here by the expiry (or
        // would be at its next pass): the history never brings it back.
        if (record->deleteTime() > 0 && record->deleteTime() < now) continue;
        // As on the live road: the sender the server's head names, never
        // another one the body claims (the service, the wallet, this account).
        const QString headFrom = stored.value(QStringLiteral("messageHead")).toMap().value(QStringLiteral("from")).toString();
        // Only the part before the first slash counts: a head sender of 12345/phone matches the
        // user 12345. Without a head sender there is nothing to compare, and the item goes on.
        if (!headFrom.isEmpty() && headFrom.section(QLatin1Char('/'), 0, 0) != record->fromUserId()) continue;
        // Read with the time its sender stamped (the content key of some
        // modes is made from it).
        record = decrypted(record);
        // A missing time or sequence number is handed on as 0, so that the record still takes its
        // place in the list.
        const bool timed = record->timeSend.isValid() && !record->timeSend.isNull();
        numbered << FMReceivedTime::Numbered{record->seqNo.isValid() ? record->seqNo.toLongLong() : 0,
                                             timed ? record->timeSend.toDouble() : 0.0};
        ordered << Item{record, item};
    }
    // Each placed by the server's numbers between what the conversation
    // holds, then stored oldest first.
    const QList<double> times = FMReceivedTime::placeFetched(key, numbered, arrival);
    // Has to run before the sort, since times follows the order in which the records were
    // numbered. It also has to come after decryption, which needs the time it overwrites.
    for (qsizetype i = 0; i < ordered.size(); ++i) ordered[i].record->timeSend = times[i];
    // A stable sort keeps records with equal times in the order the server sent them.
    std::stable_sort(ordered.begin(), ordered.end(), [](const Item& a, const Item& b) {
        return a.record->timeSend.toDouble() < b.record->timeSend.toDouble();
    });

    // Each conversation row takes its last preview once, not once per message.
    JXLastMessageBatch rows(0);
    for (const Item& entry : ordered) {
        std::shared_ptr<JXMessageObject> record = entry.record;
        // Because records are handled oldest first, a message recalled within the same history has
        // normally been stored before its recall is reached.
        if (record->typeValue() == JXMessageTypeWithdraw) {
            // The collected previews are older than this recall. If they were written after it,
            // they could replace the recall's line in the conversation row.
            rows.flush(); // the rows as they were up to here
            // The recall itself is not stored; the message it names (the
            // recaller's own) becomes its notice line.
            const auto recalled = record->recallTarget(key, false).message;
            // A recall whose message is not found here leaves no trace: neither a notice nor a new
            // preview.
            if (!recalled || recalled->messageId.isEmpty()) continue;
            recalled->isShowTime = false;
            recalled->type = qint64(JXMessageTypeRemind);
            // This account's own recall gets a fixed text, while another person's starts with
            // their name. For a group the receiver's id is passed along with the name lookup.
            if (record->fromUserId() == me) {
                recalled->content = FMMessageTexts::L(QStringLiteral("JX_AlreadyWithdraw"));
            } else {
                const QString name = FMDisplayNames::nickName(
                    record->fromUserId(), record->getIsGroup() ? record->toUserId() : QString(), record->fromUserName);
                recalled->content = FMMessageTexts::format(
                    QStringLiteral("%@%@"), {name, FMMessageTexts::L(QStringLiteral("JX_OtherWithdraw"))});
            }
            recalled->update(); // its own row, by its sender
            // The conversation row shows the recall: its sender and time.
            recalled->setFromUserId(record->fromUserId());
            // These fields change only after update(), so the stored message keeps its own sender
            // and time, while updateUserLastMessage sees those of the recall.
            recalled->setToUserId(record->toUserId());
            recalled->timeSend = record->timeSend;
            recalled->updateUserLastMessage(0);
            continue;
        }

        // A record that setRemindMsg turns down is neither stored nor shown as a preview. It is
        // asked before the receiver is overwritten, so it still sees the one the message came
        // with.
        if (!setRemindMsg(record)) continue;
        // The reads of this table look for the key as sender or receiver. Putting the key here
        // makes every imported message match, including those a group member sent.
        record->setToUserId(key);
        record->setIsMySend(record->fromUserId() == me);
        // The envelope has the last word on both values and replaces what fromDictionary took from
        // the message body.
        record->isRead = numberValue(entry.item.value(QStringLiteral("isRead")));
        record->readPersons = numberValue(entry.item.value(QStringLiteral("readCount")));
        // Storing a group event may itself change conversation rows.
        const bool roomEvent = record->isRoomControlMsg();
        // Previews collected so far go out before insert(), so that a row changed by the event is
        // not overwritten later by an older preview.
        if (roomEvent) rows.flush();
        // What insert() does not store must not become the preview either, so the record is
        // dropped before both ways of updating the conversation row.
        if (!record->insert(key)) continue;
        if (roomEvent) record->updateUserLastMessage(0);
        else rows.add(record);
    }
}

// --- further reads ---------------------------------------------------------------------

JXMessageObject::MessageList JXMessageObject::getSystemChatByPage(int page, const QString& types) {
    // Returns one page of the service account's messages, newest first and as stored, limited to
    // the types named in a comma-separated list.
    if (myUserId().isEmpty() || !checkTableCreatedInDb(FDBDatabase::shared().get(), kServiceAccount)) return {};
    QVariantList values;
    QStringList marks;
    // The numbers are parsed and bound one by one, so nothing from the text enters the statement.
    // The list "1,,x, 80" yields the types 1 and 80.
    for (const QString& part : types.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int type = part.trimmed().toInt(&ok);
        if (!ok) continue;
        marks << QStringLiteral("?");
        values << type;
    }
    // If no part was a number there is no type to ask for, and the result is empty rather than
    // unfiltered.
    if (marks.isEmpty()) return {};
    // Page 2 gives offset 40, and a negative page counts as page 0. The widening to 64 bits comes
    // before the multiplication, so a large page number does not overflow an int.
    values << qint64(std::max(page, 0)) * kSystemPageSize << kSystemPageSize;
    return readRows(QStringLiteral("select * from %1 where type in (%2) AND isDelete=0 order by timeSend "
                                   "desc,messageNo desc limit ?,?")
                        .arg(q(FDBTableName::messageTable(kServiceAccount)), marks.join(QLatin1Char(','))),
                    values);
}

QList<std::shared_ptr<JXMsgAndUserObject>> JXMessageObject::fetchRecentChatByPage(int page) {
    QList<std::shared_ptr<JXMsgAndUserObject>> out;
    // Pages run purely by last message time, without regard to pinned chats. The status has an
    // upper bound only, so a row with status -1 is included.
    if (!FDBModel::tableExists(QStringLiteral("friend"))) return out;
    FDBDatabase::shared()->FDB_enumerateQuery(
        // A row never given a status (NULL) counts as 0, as rows once stored it.
        QStringLiteral("select * from friend where ifnull(status,0)<=8 and length(content)>0 order by timeSend desc "
                       "limit ?,?"),
        {qint64(std::max(page, 0)) * kSystemPageSize, kSystemPageSize},
        [&out](const QVariantMap& row) { out << recentPair(row); });
    return out;
}

// All rows at once, pinned chats first. Here the status has to lie between 0 and 8, so a row with
// status -1, which the paged read returns, is left out.
QList<std::shared_ptr<JXMsgAndUserObject>> JXMessageObject::fetchRecentChat() {
    QList<std::shared_ptr<JXMsgAndUserObject>> out;
    if (!FDBModel::tableExists(QStringLiteral("friend"))) return out;
    FDBDatabase::shared()->FDB_enumerateQuery(
        // A row never given a status (NULL) counts as 0, as rows once stored it.
        QStringLiteral("select * from friend where ifnull(status,0) between 0 and 8 and length(content)>0 order by "
                       "openTopChatTime desc, timeSend desc"),
        {}, [&out](const QVariantMap& row) { out << recentPair(row); });
    return out;
}

// Already oldest first from the query: there is no limit that would have to keep the newest rows,
// so no reversal is needed.
JXMessageObject::MessageList JXMessageObject::fetchImageMessageListWithUser(const QString& key) {
    if (myUserId().isEmpty() || !checkTableCreatedInDb(FDBDatabase::shared().get(), key)) return {};
    return readRows(QStringLiteral("select * from %1 where type=2 AND isDelete=0 order by timeSend asc,messageNo asc")
                        .arg(q(FDBTableName::messageTable(key))),
                    {});
}

JXMessageObject::MessageList JXMessageObject::fetchSearchMessageWithUserId(const QString& key, const QString& search) {
    if (myUserId().isEmpty() || !checkTableCreatedInDb(FDBDatabase::shared().get(), key)) return {};
    // The match runs in SQL on the content as stored, and only on messages of type 1. The
    // backslash named in ESCAPE has to be the same character containsPattern puts before wildcards
    // in the search text.
    return readRows(QStringLiteral("select * from %1 where content like ? ESCAPE '\\' and type = 1 AND isDelete=0 "
                                   "order by timeSend desc,messageNo desc")
                        .arg(q(FDBTableName::messageTable(key))),
                    {FDBLike::containsPattern(search)});
}

int JXMessageObject::getLineNumWithUserId(const QString& key) {
    if (myUserId().isEmpty() || !checkTableCreatedInDb(FDBDatabase::shared().get(), key)) return 0;
    // Counts the messages up to and including this record's time, so others with the same time
    // count too. For stored times 10, 20, 20 and 30, a record with time 20 gets 3.
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("select count(*) num from %1 where timeSend <= ? and type<>26 AND isDelete=0")
            .arg(q(FDBTableName::messageTable(key))),
        {numberValue(timeSend)});
    return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("num")).toInt() : 0;
}

QList<std::shared_ptr<FMUserModel>> JXMessageObject::fetchReadList() {
    QList<std::shared_ptr<FMUserModel>> readers;
    const QString key = sessionId();
    if (myUserId().isEmpty() || !checkTableCreatedInDb(FDBDatabase::shared().get(), key)) return readers;
    // A receipt is itself a row in the conversation table whose content is the id of the message
    // that was read. Its sender is therefore the reader and its time the time of reading. Two
    // receipts from one person would give two entries.
    for (const auto& receipt : readRows(QStringLiteral("select * from %1 where content=? AND isDelete=0")
                                            .arg(q(FDBTableName::messageTable(key))),
                                        {text(messageId)})) {
        auto reader = std::make_shared<FMUserModel>();
        reader->userId = receipt->fromUserId();
        reader->setUserNickname(receipt->fromUserName);
        reader->setTimeSend(receipt->timeSend.toDouble());
        readers << reader;
    }
    return readers;
}

// Asks the stored row, not this record's own isRead field, which may differ from it. A missing
// table, a missing row and a NULL value all come back as false.
bool JXMessageObject::queryIsRead() {
    const FMMessageKey message = key();
    if (!checkTableCreatedInDb(FDBDatabase::shared().get(), message.conversationId)) return false;
    // FDBMessageRow supplies both the condition and its values; the two have to be used together,
    // with the same key that chose the table.
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("select isRead from %1 where %2").arg(q(FDBTableName::messageTable(message.conversationId)), FDBMessageRow::where()),
        FDBMessageRow::values(message));
    return rows && !rows->isEmpty() && rows->first().value(QStringLiteral("isRead")).toLongLong() != 0;
}

// Finds the stored row the same way as queryIsRead. The result 0 stands for no table, no row or no
// recorded time, so a caller cannot tell these apart.
double JXMessageObject::queryReadTime() {
    const FMMessageKey message = key();
    if (!checkTableCreatedInDb(FDBDatabase::shared().get(), message.conversationId)) return 0;
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("select readTime from %1 where %2").arg(q(FDBTableName::messageTable(message.conversationId)), FDBMessageRow::where()),
        FDBMessageRow::values(message));
    return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("readTime")).toDouble() : 0;
}
