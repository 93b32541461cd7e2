#pragma once

// A fresh account per test, rows of table "friend" and of conversation tables.

#include "contacts/FMUserModel.h"
#include "foundation/FMNotification.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBTableName.h"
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

} // namespace queries_test
