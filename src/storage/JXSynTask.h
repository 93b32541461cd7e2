#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

// A stretch of a conversation's history the client knows it lacks and does
// not repair number by number: the numbers strictly between `startSeqNo` and
// `endSeqNo`. Kept in table "synTask" of the account's database so it
// survives restarts, until a screen showing the conversation fills the gap or
// finds it filled. Dates are seconds since 1970 (invalid: none); numbers are
// decimal text, as stored.
class JXSynTask {
public:
    QString tableName = QStringLiteral("synTask");
    QString userId;
    QString roomId;
    QString taskId;   // the row key as text; empty before insertion
    QVariant startTime;
    QVariant endTime;
    QVariant lastTime;
    QString startMsgId;
    QString endMsgId;
    QVariant isLoading;
    QVariant isFinish;
    QString startSeqNo;
    QString endSeqNo;

    using Tasks = QList<std::shared_ptr<JXSynTask>>;

    static QString getTableName() { return QStringLiteral("synTask"); }
    // The one statement the table is made with.
    static QString createStatement();
    static bool checkTableCreatedInDb();

    // A task without `startSeqNo` is stored (and kept) as "0".
    bool insert();
    // The tasks in order, as insert() each, in few statements: every
    // statement on this table looks its counter up among one row per
    // conversation table, so one statement per task grew with both counts.
    static bool insertAll(const Tasks& tasks);
    bool update();
    bool delete_();
    bool updateStartSeqNo();
    bool updateEndSeqNo();

    static bool deleteTaskWithRoomId(const QString& roomId);
    static bool deleteTaskWithUserId(const QString& userId);
    static bool deleteTaskWithUserId(const QString& userId, const QString& startSeqNo);

    // The conversation's tasks, highest start first, compared as numbers
    // (so "100" comes before "99"); empty when none or the query fails.
    static Tasks getTaskWithUserId(const QString& userId);

    // What a screen opening the conversation may still fetch: tasks with an
    // end above 0 whose gap holds no stored message. Every other task of the
    // conversation is deleted. Highest start first.
    static Tasks openTasksOfConversation(const QString& userId);

    static std::shared_ptr<JXSynTask> taskFromDataset(const QVariantMap& row);

private:
    QVariantList fieldValues() const;
};
