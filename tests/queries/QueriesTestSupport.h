#pragma once

// A fresh account per test, rows of table "friend" and of conversation tables.

#include "storage/FMUserModel.h"
#include "foundation/FMNotification.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBTableName.h"
#include "storage/JXMessageObject.h"
#include "storage/StorageTestSupport.h"

#include <QVariantMap>
#include <gtest/gtest.h>
#include <sqlite3.h>

// Readable values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace queries_test {

using storage_test::countRows;
using storage_test::StorageTest;

inline FDBDatabase& db() {
    return *FDBDatabase::shared();
}

// A row of table "friend" written through the first mapper.
inline FMUserModel friendRow(const QString& userId, const QString& nickname, int status = FMFriendStatusFriend) {
    FMUserModel u;
    u.userId = userId;
    u.setUserNickname(nickname);
    u.status = status;
    return u;
}

inline FMUserModel groupRow(const QString& userId, const QString& roomId, const QString& name) {
    FMUserModel g;
    g.userId = userId;
    g.roomId = roomId;
    g.setUserNickname(name);
    g.status = FMFriendStatusFriend;
    g.setUserType(FMUserTypeGroup);
    return g;
}

// Values a subject carried while the recorder lived.
struct SubjectRecorder {
    QVariantList values;
    FMSubscription token;
    explicit SubjectRecorder(FMSubject& subject)
        : token(subject.subscribe([this](const QVariant& v) { values << v; })) {}
};

inline QVariant scalar(const QString& sql, const QVariantList& values = {}) {
    const auto rows = db().FDB_executeQuery(sql, values);
    if (!rows || rows->isEmpty() || rows->first().isEmpty()) return {};
    return rows->first().first();
}

// A message of the conversation with `peer`, sent by `from`.
inline std::shared_ptr<JXMessageObject> message(const QString& id, const QString& from, const QString& to,
                                                double timeSend, int type = 1, const QString& content = {}) {
    auto m = std::make_shared<JXMessageObject>();
    m->messageId = id;
    m->setFromUserId(from);
    m->setToUserId(to);
    m->timeSend = timeSend;
    m->type = type;
    m->content = content.isNull() ? QStringLiteral("text of ") + id : content;
    return m;
}

// Stores a message into "msg_" + key through the store's de-duplicating insert.
inline bool store(const std::shared_ptr<JXMessageObject>& m, const QString& key) {
    return m->doInsertMsg(FMAccount::get().userId(), key);
}

inline QStringList messageIds(const QList<std::shared_ptr<JXMessageObject>>& list) {
    QStringList out;
    for (const auto& m : list) out << (m ? m->messageId : QStringLiteral("<null>"));
    return out;
}

// A column of one stored row (deleted rows included).
inline QVariant storedColumn(const QString& key, const QString& messageId, const QString& column) {
    return scalar(QStringLiteral("SELECT %1 FROM %2 WHERE messageId=?")
                      .arg(column, FDBTableName::quoted(FDBTableName::messageTable(key))),
                  {messageId});
}

// The statements the account's connection runs while it lives, and the
// steps of SQLite's virtual machine they take.
class StatementTrace {
public:
    StatementTrace() : m_db(db().db()) { sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &on, this); }
    ~StatementTrace() { stop(); }
    void stop() {
        if (m_db) sqlite3_trace_v2(m_db, 0, nullptr, nullptr);
        m_db = nullptr;
    }
    QStringList statements;
    qint64 steps = 0;

    // The query plans of the reads among them, one line per step.
    QStringList readPlans() const {
        QStringList lines;
        for (const QString& statement : statements) {
            if (!statement.trimmed().startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive)) continue;
            const auto plan = FDBDatabase::shared()->FDB_executeQuery(QStringLiteral("EXPLAIN QUERY PLAN ") + statement);
            if (plan)
                for (const auto& step : *plan) lines << step.value(QStringLiteral("detail")).toString() + "  <- " + statement;
        }
        return lines;
    }
    // A step that reads a table whole (not the schema's own, not down an
    // index in order) or sorts.
    static bool scansOrSorts(const QString& planLine) {
        const bool whole = planLine.startsWith(QLatin1String("SCAN ")) &&
                           !planLine.startsWith(QLatin1String("SCAN sqlite_")) &&
                           !planLine.contains(QLatin1String(" USING INDEX ")) &&
                           !planLine.contains(QLatin1String(" USING COVERING INDEX "));
        return whole || planLine.contains(QLatin1String("TEMP B-TREE"));
    }

private:
    static int on(unsigned type, void* self, void* p, void* x) {
        auto* me = static_cast<StatementTrace*>(self);
        auto* statement = static_cast<sqlite3_stmt*>(p);
        if (type == SQLITE_TRACE_STMT) {
            char* expanded = sqlite3_expanded_sql(statement);
            me->statements << QString::fromUtf8(expanded ? expanded : static_cast<const char*>(x));
            sqlite3_free(expanded);
        }
        if (type == SQLITE_TRACE_PROFILE) me->steps += sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_VM_STEP, 0);
        return 0;
    }
    sqlite3* m_db;
};

} // namespace queries_test
