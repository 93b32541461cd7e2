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

} // namespace queries_test
