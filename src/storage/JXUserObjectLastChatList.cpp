// The recent-conversation list merged into table "friend".
#include "storage/JXUserObject.h"
#include "storage/JXLastChatListMerge.h"

#include "foundation/FMChanges.h"
#include "foundation/JXSliceScheduler.h"
#include "foundation/FMDate.h"
#include "foundation/FMDispatch.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMLog.h"
#include "foundation/FMNumber.h"
#include "foundation/FMString.h"
#include "foundation/TimeUtil.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBLockWait.h"
#include "storage/FDBIdList.h"
#include "storage/FMGroupPeriods.h"
#include "storage/FMJSONText.h"
#include "storage/FMMessageManager.h"
#include "storage/FMMessageTexts.h"
#include "storage/FMReceivedTime.h"
#include "storage/FMStoreChanges.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMessageType.h"
#include "storage/JXSeqNoModel.h"
#include "storage/JXSynTask.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const QString kCreatorAggregateId = QStringLiteral("LOCAL_10005");

QString idText(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return {};
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        if (std::isfinite(d) && d == std::trunc(d)) return QString::number(qint64(d));
    }
    return v.toString();
}

qint64 int64Of(const QVariant& v) {
    const QVariant n = FMNumber::fm_numberObject(v);
    if (!n.isValid()) return 0;
    const double d = n.toDouble();
    return std::isfinite(d) ? qint64(std::clamp(d, -9.2e18, 9.2e18)) : 0;
}

QString stringOrEmpty(const QVariant& v) {
    return v.typeId() == QMetaType::QString ? v.toString() : QString(QStringLiteral(""));
}

bool truthy(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    return int64Of(v) != 0;
}

// What the merge needs of the stored conversation rows, read once for the
// whole list: a row per entry would cost a query and a full record each.
struct StoredRow {
    QVariantMap columns;
    bool blacklisted() const { return columns.value(QStringLiteral("status")).toLongLong() < 0; }
};

// The rows of the named conversations, read as the slice starts: a row
// deleted or written by a live message since the last slice is seen as it
// is now.
QHash<QString, StoredRow> storedRows(const QStringList& ids) {
    QHash<QString, StoredRow> out;
    auto db = FDBDatabase::shared();
    if (!db->isExistTable(QStringLiteral("friend"))) return out;
    db->FDB_enumerateQuery(
        QStringLiteral("select userId, roomId, status, companyId, joinSeqNo, isMySend, timeSend, userType, maxSeqNo, "
                       "userNickname, lastMsgId, "
                       "CASE WHEN json_valid(lastMessage) THEN json_extract(lastMessage,'$.isReadDel') END AS lastIsReadDel "
                       "from friend where userId IN (SELECT value FROM json_each(?))"),
        {FDBIdList(ids)}, [&](const QVariantMap& row) { out.insert(row.value(QStringLiteral("userId")).toString(), {row}); });
    return out;
}

// The fields of a stored row the merge reads or writes back.
std::shared_ptr<FMUserModel> rowFrom(const QString& id, const QVariantMap& c) {
    auto row = std::make_shared<FMUserModel>();
    row->userId = id;
    auto text = [&](const char* k) {
        const QVariant v = c.value(QLatin1String(k));
        return (!v.isValid() || v.isNull()) ? QString() : v.toString();
    };
    row->roomId = text("roomId");
    row->setUserNickname(text("userNickname"));
    row->joinSeqNo = text("joinSeqNo");
    for (const char* k : {"status", "companyId", "isMySend", "timeSend", "userType"}) {
        const QVariant v = c.value(QLatin1String(k));
        if (v.isValid() && !v.isNull()) row->setValue(k, v);
    }
    return row;
}

// Sync tasks of the named conversations, by conversation.
QHash<QString, JXSynTask::Tasks> storedTasks(const QStringList& ids) {
    QHash<QString, JXSynTask::Tasks> out;
    if (!JXSynTask::checkTableCreatedInDb()) return out;
    FDBDatabase::shared()->FDB_enumerateQuery(
        QStringLiteral("select * from synTask where userId IN (SELECT value FROM json_each(?))"), {FDBIdList(ids)},
        [&](const QVariantMap& row) {
            auto t = JXSynTask::taskFromDataset(row);
            out[t->userId] << t;
        });
    return out;
}

// What the slices of one list share: the stored row of each conversation as
// its first slice read it (none when it had none). A conversation named again
// in a later slice merges against that row, as a merge in one pass does, not
// against what the earlier slice wrote.
struct MergeProgress {
    QHash<QString, std::optional<StoredRow>> firstRead;
    // The server's clock when the list came: no time of it lies later.
    FMReceivedTime::ServerClock arrival = FMReceivedTime::clockNow();
};

// A creator's article carries its title in JSON content.
QString articleTitle(const QString& content) {
    const QString t = content.trimmed();
    const bool object = t.startsWith(QLatin1Char('{')) && t.endsWith(QLatin1Char('}'));
    const bool array = t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'));
    if (!object && !array) return content;
    const QJsonDocument doc = QJsonDocument::fromJson(t.toUtf8());
    if (doc.isObject() && doc.object().contains(QStringLiteral("title")))
        return doc.object().value(QStringLiteral("title")).toVariant().toString();
    return content;
}

} // namespace

namespace {
QStringList mergeLastChatList(JXUserObject& writer, const QVariantList& entries, qsizetype from, qsizetype to,
                              MergeProgress& progress);
} // namespace

bool JXUserObject::updateUserLastChatList(const QVariantList& entries) {
    // Reads and writes as one transaction: one lock of the file, one commit.
    const auto merge = [&] {
        MergeProgress progress;
        mergeLastChatList(*this, entries, 0, entries.size(), progress);
        JXLastListWindow::sharedInstance()->close();
    };
    bool ran = false;
    FDBDatabase::shared()->FDB_inTransaction([&] {
        ran = true;
        merge();
        return true;
    });
    if (!ran) merge();
    // Any row may have changed: the lists read theirs again.
    FMStoreChanges::contactChanged(QString(), QVariant());
    return true;
}

namespace {

// Merges entries [from, to) and answers the conversations whose rows it
// wrote (or tried to: a newer stored row keeps its values).
QStringList mergeLastChatList(JXUserObject& writer, const QVariantList& entries, qsizetype from, qsizetype to,
                              MergeProgress& progress) {
    const QString me = FMAccount::get().userId();
    QStringList ids;
    for (qsizetype i = from; i < to; ++i) ids << idText(entries.at(i).toMap().value(QStringLiteral("jid")));
    QHash<QString, StoredRow> stored = storedRows(ids);
    for (const QString& id : std::as_const(ids)) {
        const auto first = progress.firstRead.constFind(id);
        if (first == progress.firstRead.constEnd()) {
            const auto now = stored.constFind(id);
            progress.firstRead.insert(id, now == stored.constEnd() ? std::nullopt : std::optional<StoredRow>(*now));
        } else if (*first) {
            stored.insert(id, **first);
        } else {
            stored.remove(id);
        }
    }
    QHash<QString, JXSynTask::Tasks> tasks = storedTasks(ids);
    const auto window = JXLastListWindow::sharedInstance();
    // Looked up per entry: a backlog received during the window names
    // thousands of conversations (the window's own set, shared, not rebuilt).
    const QSet<QString> liveIds = window->receiveMsgUserIds;
    QList<JXUserObject::LastListRow> rows;
    // New sync tasks are stored together after the pass (in their order).
    JXSynTask::Tasks newTasks;
    QSet<QString> newTaskIds;

    for (qsizetype i = from; i < to; ++i) {
        const QVariantMap e = entries.at(i).toMap();
        auto has = [&](const char* k) { return e.contains(QLatin1String(k)); };
        auto at = [&](const char* k) { return e.value(QLatin1String(k)); };

        // 1. Blacklist.
        const QString id = idText(at("jid"));
        const auto found = stored.constFind(id);
        if (found != stored.constEnd() && found->blacklisted()) continue;
        // A room's newest message written while this account was out of it
        // is no preview of its own.
        if (truthy(at("isRoom")) &&
            !FMGroupPeriods::holds(id, JXMessageTypes::isSeqNo(qint32(int64Of(at("type")))) ? int64Of(at("seqNo")) : 0,
                                   FMDate::fm_secondsFromTimeNumber(double(int64Of(at("timeSend"))))))
            continue;

        // 2. The stored row, or one made only to carry the values.
        std::shared_ptr<FMUserModel> row;
        if (found != stored.constEnd()) {
            row = rowFrom(id, found->columns);
        } else {
            row = std::make_shared<FMUserModel>();
            row->userId = id;
        }

        // 3. Last message.
        const QString preview = JXUserObject::getLastListContent(e);
        const qint64 encryptType = int64Of(at("encryptType"));
        const bool creator = has("userType") && int64Of(at("userType")) == 2;
        // The list does not carry the burn-after-reading flag: the message
        // the row already shows keeps its own, and its words stay out.
        const bool shownAlready = found != stored.constEnd() && !at("messageId").toString().isEmpty() &&
                                  found->columns.value(QStringLiteral("lastMsgId")).toString() == at("messageId").toString();
        // The message the row already shows keeps the time it was stored
        // with; another lists by its own time within the server's clock, or
        // by what the row holds where its time is none a clock gives.
        const double heldTime =
            found != stored.constEnd() ? found->columns.value(QStringLiteral("timeSend")).toDouble() : 0;
        double time = heldTime;
        if (!shownAlready || !FMReceivedTime::usable(heldTime)) {
            const bool newer = found == stored.constEnd() ||
                               int64Of(at("seqNo")) > int64Of(found->columns.value(QStringLiteral("maxSeqNo")));
            const std::optional<double> listed = FMReceivedTime::listed(
                FMDate::fm_secondsFromTimeNumber(double(int64Of(at("timeSend")))), progress.arrival, heldTime, newer);
            // A message not known to be newer than what the row shows, with
            // no time of its own, changes nothing.
            if (!listed) continue;
            time = *listed;
        }
        const bool burns = JXMessageTypes::isReadDel(int64Of(at("type"))) &&
                           (truthy(at("isReadDel")) ||
                            (shownAlready && truthy(found->columns.value(QStringLiteral("lastIsReadDel")))));
        JXMessageObject last;
        last.type = at("type");
        last.timeSend = time;
        last.content = burns ? QStringLiteral("") : preview;
        if (burns) last.isReadDel = qint64(1);
        last.messageId = at("messageId").toString();
        last.setFromId(at("from"));
        last.setToId(at("to"));
        last.fromUserName = stringOrEmpty(at("fromUserName"));
        last.seqNo = int64Of(at("seqNo"));
        last.setEncryptType(quint64(std::max<qint64>(encryptType, 0)));
        last.isEncrypt = truthy(at("isEncrypt")) || encryptType != 0;
        if (creator) last.subType = 3;
        const QString lastText = FMJSONText::record(last);
        row->type.setVariant(at("type"));
        row->setTimeSend(time);

        // 4. Creator name.
        if (has("userType")) {
            row->setUserType(int(int64Of(at("userType"))));
            if (creator) {
                const bool toMe = FMString::isEqualToUserId(at("to").toString(), me);
                row->setUserNickname(stringOrEmpty(toMe ? at("fromUserName") : at("toUserName")));
            }
        }

        // 5. Sync task of a one-to-one conversation behind the server.
        if (!truthy(at("isRoom")) && !liveIds.contains(id)) {
            const qint32 s = qint32(int64Of(at("seqNo")));
            const QVariant maxValue =
                found != stored.constEnd() ? found->columns.value(QStringLiteral("maxSeqNo")) : QVariant();
            const QString maxText = (!maxValue.isValid() || maxValue.isNull()) ? QString() : maxValue.toString();
            const qint32 m = qint32(maxText.toLongLong());
            JXSynTask::Tasks& own = tasks[id];
            bool covered = false;
            for (const auto& task : own)
                if (qint32(task->endSeqNo.toLongLong()) > s) covered = true;
            if (!covered && m < s) {
                if (!maxText.isEmpty()) {
                    JXSynTask::deleteTaskWithUserId(id, maxText);
                    const auto replaced = [&](const auto& t) { return t->startSeqNo == maxText; };
                    own.removeIf(replaced);
                    if (newTaskIds.contains(id))
                        newTasks.removeIf([&](const auto& t) { return t->userId == id && replaced(t); });
                }
                auto task = std::make_shared<JXSynTask>();
                task->userId = id;
                task->startSeqNo = maxText;
                task->startTime = row->timeSend();
                task->endSeqNo = QString::number(qint32(s + 1));
                task->endTime = time;
                newTasks << task;
                newTaskIds.insert(id);
                own << task;
            }
        }

        // 6. Red packets between other members are not ours to show.
        if (has("type")) {
            const qint64 type = int64Of(at("type"));
            if (type == 28 || type == 83) {
                const QString myId = me;
                const bool mine = FMString::isEqualToUserId(at("to").toString(), myId) ||
                                  FMString::isEqualToUserId(at("from").toString(), myId);
                if (!mine) continue;
            }
        }

        // 8. Encryption mark and preview: ciphertext is kept as received and
        // decrypted when the list reads its rows.
        row->lastMsgId = at("messageId").toString();
        row->lastMsgEncryptType = burns ? 0 : uint(std::max<qint64>(encryptType, 0));
        row->content = burns ? FMMessageManager::getLastContent(last) : encryptType <= 0 ? preview : at("content").toString();

        // 9. A creator's row may be written whole: it carries its last message as a map too.
        if (row->userType() == 2) row->lastMessage = last.toJSONMap();
        rows << JXUserObject::LastListRow{row, lastText};

        // 10. The aggregate row of the creator accounts.
        if (row->userType() == 2) {
            auto aggregate = std::make_shared<FMUserModel>();
            aggregate->userId = kCreatorAggregateId;
            aggregate->setUserNickname(FMMessageTexts::L(QStringLiteral("创作号消息")));
            aggregate->setUserType(1000);
            aggregate->type = row->type;
            aggregate->setTimeSend(row->timeSend());
            aggregate->lastMessage = row->lastMessage;
            QString text = row->content;
            const qint64 type = row->type;
            if (type == 80 || type == 81) text = articleTitle(text);
            const QString prefix = row->userNickname() + QLatin1Char(':');
            if (!text.startsWith(prefix)) text = prefix + text;
            aggregate->content = text;
            rows << JXUserObject::LastListRow{aggregate, lastText};
        }
    }

    JXSynTask::insertAll(newTasks);
    writer.updateLastListContent(rows);
    QStringList written;
    for (const auto& row : std::as_const(rows)) written << row.row->userId;
    return written;
}

// A merge in slices, a job of the account's write lane.
struct SlicedMerge {
    QVariantList entries;
    qsizetype next = 0;
    bool begun = false;
    int sliceEntries = JXLastChatListMerge::kSliceEntries;
    MergeProgress progress;
    std::function<void()> merged;

    // Thousands of parsed entries and stored rows: freed off the main
    // thread, whether the merge ended or was dropped.
    ~SlicedMerge() {
        FMDispatch::release(std::move(entries));
        FMDispatch::release(std::move(progress));
    }

    bool runSlice(const JXSliceScheduler::Turn& turn) {
        if (!std::exchange(begun, true))
            qCInfo(lcStorage) << "merging the recent-conversation list:" << entries.size() << "conversations";
        if (next < entries.size()) {
            const qsizetype end = std::min(entries.size(), next + qsizetype(std::max(sliceEntries, 1)));
            // A part at a time until the turn is spent: each part reads the
            // rows it merges as it starts, as a slice of its own would.
            constexpr qsizetype kPart = 100;
            // A slice a lock another process holds stops kept nothing: the
            // lane waits for the file, and the slice runs again from here.
            QStringList written;
            qsizetype upTo = next;
            const auto db = FDBDatabase::shared();
            const auto outcome = db->lockWait().write({.block = [&] {
                do {
                    const qsizetype to = std::min(end, upTo + kPart);
                    written += mergeLastChatList(*JXUserObject::sharedInstance(), entries, upTo, to, progress);
                    upTo = to;
                } while (upTo < end && !turn.spent());
                return true;
            }, .lane = db->writeLane()});
            if (outcome == FDBLockWait::Outcome::Held) return true;
            next = upTo;
            // The list reads just these rows and shows them as they come.
            for (const QString& id : std::as_const(written))
                FMChangeHub::postConversation(id, FMConversationUpdate::Changed);
            // What follows the last entries has a slice of its own.
            return true;
        }
        JXLastListWindow::sharedInstance()->close();
        // Names of creator rows may have changed: the lists read theirs again.
        FMStoreChanges::contactChanged(QString(), QVariant());
        if (merged) merged();
        return false;
    }
};

} // namespace

void JXLastChatListMerge::start(const QVariantList& entries, double delaySeconds, std::function<void()> merged,
                                int sliceEntries) {
    auto merge = std::make_shared<SlicedMerge>();
    merge->entries = entries;
    merge->sliceEntries = sliceEntries;
    merge->merged = std::move(merged);
    // The session that asked ends the job, waiting or under way: its
    // database closes and its window goes; the next session asks again.
    JXSliceScheduler::shared().startAfter(delaySeconds, FDBDatabase::shared()->writeLane(), nullptr,
                                          [merge](const JXSliceScheduler::Turn& turn) { return merge->runSlice(turn); });
}

void JXUserObject::updateLastListContent(const QList<LastListRow>& merged) {
    auto db = FDBDatabase::shared();
    checkTableCreatedInDb();
    const QString sql = QStringLiteral(
        "update friend set type=?,content=?,joinSeqNo=?,isMySend=?,timeSend=?,lastMsgId=?,lastMsgEncryptType=? "
        ",lastMessage=? where userId=? AND (timeSend ISNULL OR timeSend=0 OR timeSend<=? "
        // A time no clock gives (one kept before it was refused) holds nothing off.
        "OR NOT (timeSend>=? AND timeSend<?))");
    const bool ok = db->FDB_inTransaction([&] {
        for (const LastListRow& one : merged) {
            const auto& row = one.row;
            if (!row->roomId.isEmpty()) {
                row->companyId = 0;
                if (!row->status.isPresent()) row->status = 2;
            }
            if (row->content.isEmpty()) row->content = QStringLiteral(" ");
            if (!row->hasTimeSend()) row->setTimeSend(TimeUtil::now());
            if (!row->companyId.isValid()) row->companyId = 0;
            if (row->userId == QLatin1String("1100")) row->setUserNickname(FMMessageTexts::L(QStringLiteral("资产助手")));
            if (row->userType() == 2) {
                const bool written = haveTheUser(*row)
                                         ? row->FDB_writeWithKeys({QStringLiteral("userNickname")})
                                         : (insertFriend(*row), true);
                if (!written) return false;
            }
            const QVariantList values{row->typeValue(),
                                      row->content,
                                      row->joinSeqNo.isNull() ? QVariant() : QVariant(row->joinSeqNo),
                                      row->isMySend(),
                                      row->timeSend(),
                                      row->lastMsgId,
                                      row->lastMsgEncryptType,
                                      one.lastMessage.isEmpty() ? QVariant() : QVariant(one.lastMessage),
                                      row->userId,
                                      row->timeSend(),
                                      FMReceivedTime::kUsableFrom,
                                      FMReceivedTime::kUsableUntil};
            if (!db->FDB_executeUpdate(sql, values)) return false;
        }
        return true;
    });
    // (A lock another process holds: the merge waits for the file.)
    if (!ok && db->transactionFault() != FDBDatabase::Fault::Busy)
        qCWarning(lcStorage) << "the recent-conversation list was not merged";
}
