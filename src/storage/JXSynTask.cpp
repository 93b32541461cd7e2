/*
 * Keeps the sync tasks of conversations, each a span of sequence numbers with its times and
 * message ids, in an SQLite table. Writes pass through run(), which first makes sure the table and
 * its index exist. fieldValues() turns a task into bound values and taskFromDataset() turns a row
 * back into a task. The database gives the taskId at insert and it is not copied back to the
 * object, so update() and the other calls that work by id need a task read from the table.
 */
#include "storage/JXSynTask.h"

#include "foundation/FMLog.h"
#include "storage/FDBDatabase.h"
#include "storage/FMStoreChanges.h"
#include "storage/JXMessageObject.h"

#include <algorithm>

namespace {

// Keeps null and empty text apart: null text becomes an invalid value, while "" stays empty text.
QVariant nullable(const QString& s) { return s.isNull() ? QVariant() : QVariant(s); }

QString textOf(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return {};
    return v.toString();
}

// Text that is no number gives an invalid value, not 0, so it cannot pass for a real time: "12.5"
// gives 12.5, "abc" gives nothing.
QVariant dateOf(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return {};
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? QVariant(d) : QVariant();
}

bool run(const QString& sql, const QVariantList& values) {
    if (!JXSynTask::checkTableCreatedInDb()) return false;
    QString error;
    const bool ok = FDBDatabase::shared()->FDB_executeUpdate(sql, values, &error);
    if (!ok) qCWarning(lcStorage) << "synTask statement failed:" << error;
    return ok;
}

} // namespace

QString JXSynTask::createStatement() {
    return QStringLiteral(
               "CREATE  TABLE  IF NOT EXISTS '%1' ('taskId' INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL  UNIQUE "
               ",'startSeqNo' VARCHAR DEFAULT 0,'endSeqNo' VARCHAR,'startTime' DATETIME,'endTime' DATETIME,'lastTime' "
               "DATETIME,'startMsgId' VARCHAR,'endMsgId' VARCHAR,'userId' VARCHAR,'roomId' VARCHAR,'isLoading' "
               "INTEGER, 'isFinish' INTEGER)")
        .arg(getTableName());
}

bool JXSynTask::checkTableCreatedInDb() {
    auto db = FDBDatabase::shared();
    if (db->isKnownTable(getTableName())) return true;
    if (!db->FDB_executeUpdate(createStatement())) return false;
    // Tasks are looked up and deleted by conversation: without the index each
    // of those statements reads every task, and merging a recent-conversation
    // list of thousands of conversations (a task each) grew with its square.
    if (!db->FDB_executeUpdate(QStringLiteral("CREATE INDEX IF NOT EXISTS \"synTask_userId\" ON '%1' ('userId')")
                                   .arg(getTableName())))
        return false;
    // Remembered only after both statements worked. A failure leaves the table unknown, so the
    // next call tries again, and IF NOT EXISTS lets the part already done pass.
    db->rememberTable(getTableName());
    return true;
}

// The order must match the column lists in insert(), insertAll() and update(), as values are bound
// by position. taskId is left out so that inserts let the database number the row.
QVariantList JXSynTask::fieldValues() const {
    return {nullable(startSeqNo), nullable(endSeqNo), startTime,    endTime,   lastTime, nullable(startMsgId),
            nullable(endMsgId),   nullable(userId),   nullable(roomId), isLoading, isFinish};
}

bool JXSynTask::insert() {
    // The column's DEFAULT 0 applies only when an insert leaves the column out. This one names it,
    // so an empty start is set to "0" by hand, which also changes the object itself.
    if (startSeqNo.isEmpty()) startSeqNo = QStringLiteral("0");
    const bool ok = run(QStringLiteral("INSERT INTO '%1' ('startSeqNo','endSeqNo','startTime','endTime','lastTime','startMsgId',"
                              "'endMsgId','userId','roomId','isLoading','isFinish') VALUES (?,?,?,?,?,?,?,?,?,?,?)")
                   .arg(tableName),
               fieldValues());
    FMStoreChanges::syncTaskStored(userId);
    return ok;
}

bool JXSynTask::insertAll(const Tasks& tasks) {
    constexpr qsizetype kRowsPerStatement = 256; // 11 values a row, well under SQLite's bound
    const QString head = QStringLiteral("INSERT INTO '%1' ('startSeqNo','endSeqNo','startTime','endTime','lastTime',"
                                        "'startMsgId','endMsgId','userId','roomId','isLoading','isFinish') VALUES ")
                             .arg(getTableName());
    const QString row = QStringLiteral("(?,?,?,?,?,?,?,?,?,?,?)");
    bool ok = true;
    // 600 tasks go out as 256, 256 and 88 rows; a full batch binds 2816 values. An empty list runs
    // no statement and answers true.
    for (qsizetype from = 0; from < tasks.size(); from += kRowsPerStatement) {
        const qsizetype count = std::min(kRowsPerStatement, tasks.size() - from);
        QStringList rows;
        QVariantList values;
        for (qsizetype i = from; i < from + count; ++i) {
            JXSynTask& task = *tasks.at(i);
            if (task.startSeqNo.isEmpty()) task.startSeqNo = QStringLiteral("0");
            rows << row;
            values << task.fieldValues();
        }
        // run() stands to the left of && so that a batch is still tried after an earlier one
        // failed; one failure makes the whole answer false.
        ok = run(head + rows.join(QLatin1Char(',')), values) && ok;
    }
    for (const auto& task : tasks) FMStoreChanges::syncTaskStored(task->userId);
    return ok;
}

bool JXSynTask::update() {
    QVariantList values = fieldValues();
    // The id fills the last placeholder, after the eleven columns. It is bound as text, and SQLite
    // turns it into a number to compare it with the INTEGER key.
    values << nullable(taskId);
    return run(QStringLiteral("update %1 set startSeqNo=?,endSeqNo=?,startTime=?,endTime=?,lastTime=?,startMsgId=?,"
                              "endMsgId=?,userId=?,roomId=?,isLoading=?,isFinish=? where taskId=?")
                   .arg(tableName),
               values);
}

bool JXSynTask::delete_() {
    return run(QStringLiteral("delete from %1 where taskId=?").arg(tableName), {nullable(taskId)});
}

// Writes only the start and its time, so the end stored in the row stays as it is, even where this
// object holds another.
bool JXSynTask::updateStartSeqNo() {
    return run(QStringLiteral("update %1 set startSeqNo=?,startTime=? where taskId=?").arg(tableName),
               {nullable(startSeqNo), startTime, nullable(taskId)});
}

bool JXSynTask::updateEndSeqNo() {
    return run(QStringLiteral("update %1 set endSeqNo=?,endTime=? where taskId=?").arg(tableName),
               {nullable(endSeqNo), endTime, nullable(taskId)});
}

bool JXSynTask::deleteTaskWithRoomId(const QString& roomId) {
    return run(QStringLiteral("delete from %1 where roomId=?").arg(getTableName()), {nullable(roomId)});
}

bool JXSynTask::deleteTaskWithUserId(const QString& userId) {
    return run(QStringLiteral("delete from %1 where userId=?").arg(getTableName()), {nullable(userId)});
}

// The start is compared as text, so it must be passed as stored: "0" finds a task that was
// inserted with an empty start, "" does not.
bool JXSynTask::deleteTaskWithUserId(const QString& userId, const QString& startSeqNo) {
    return run(QStringLiteral("delete from %1 where userId=? and startSeqNo=?").arg(getTableName()),
               {nullable(userId), nullable(startSeqNo)});
}

std::shared_ptr<JXSynTask> JXSynTask::taskFromDataset(const QVariantMap& row) {
    auto t = std::make_shared<JXSynTask>();
    t->userId = textOf(row.value(QStringLiteral("userId")));
    t->roomId = textOf(row.value(QStringLiteral("roomId")));
    t->taskId = textOf(row.value(QStringLiteral("taskId")));
    t->startSeqNo = textOf(row.value(QStringLiteral("startSeqNo")));
    t->endSeqNo = textOf(row.value(QStringLiteral("endSeqNo")));
    t->startMsgId = textOf(row.value(QStringLiteral("startMsgId")));
    t->endMsgId = textOf(row.value(QStringLiteral("endMsgId")));
    t->lastTime = dateOf(row.value(QStringLiteral("lastTime")));
    t->startTime = dateOf(row.value(QStringLiteral("startTime")));
    t->endTime = dateOf(row.value(QStringLiteral("endTime")));
    t->isLoading = row.value(QStringLiteral("isLoading"));
    t->isFinish = row.value(QStringLiteral("isFinish"));
    return t;
}

JXSynTask::Tasks JXSynTask::getTaskWithUserId(const QString& userId) {
    Tasks out;
    if (!checkTableCreatedInDb()) return out;
    // Numbers are stored as text; ordering the text would put "99" before "100".
    FDBDatabase::shared()->FDB_enumerateQuery(
        QStringLiteral("select * from synTask where userId = ? order by CAST(startSeqNo AS INTEGER) desc, taskId desc"),
        {nullable(userId)}, [&](const QVariantMap& row) { out << taskFromDataset(row); });
    return out;
}

// Not a plain read: tasks that are no longer open are deleted from the table on the way, and the
// rest are returned with the highest start first.
JXSynTask::Tasks JXSynTask::openTasksOfConversation(const QString& userId) {
    Tasks open;
    JXMessageObject reader;
    for (const auto& task : getTaskWithUserId(userId)) {
        const qint64 start = task->startSeqNo.toLongLong();
        const qint64 end = task->endSeqNo.toLongLong();
        // toLongLong() gives 0 for empty text, so a task without an end number is not kept. A task
        // from 10 to 20 stays open when the fetch returns no record and is deleted when it returns
        // one.
        const bool empty = end > 0 && reader.fetchMessageListUserId(userId, start, end).isEmpty();
        if (empty) open << task;
        else task->delete_();
    }
    return open;
}
