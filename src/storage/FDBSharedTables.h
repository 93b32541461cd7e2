#pragma once

#include <QString>
#include <QStringList>

// Tables that several record classes write through both mappers get one
// layout, whichever class or mapper touches them first.
//
// "friend" (users, friends, groups and conversation rows): "_id" row number,
// "userId" declared TEXT (so ids such as 007 or 20-digit ids keep their text)
// with an index for the by-id lookups every writer makes, and the other 123
// columns untyped. It holds every column that any record class of the table
// writes, so no write fails for a missing column.
//
// "GroupMember_<room id>" (one row per member of a group, written by both
// mappers): the columns of "friend", with "userId" TEXT UNIQUE so the two
// mappers can never hold a member twice.
//
// "SharedFile_<room id>" (a group's shared files): "_id" row number,
// "shareId" TEXT UNIQUE and the shared-file columns.
class FDBSharedTables {
public:
    static const QString& friendTableName();
    static const QStringList& friendColumns(); // without "_id"
    static bool isGroupMemberTable(const QString& tableName);
    static bool isSharedFileTable(const QString& tableName);
    static const QStringList& sharedFileColumns(); // without "_id"

    static bool isSharedTable(const QString& tableName);
    // Makes sure a shared table exists (and records it as made sure of).
    // false when the name is not a shared table or the statement fails. A
    // per-group table also gets the writer's `columns` that its layout lacks.
    static bool createIfNeeded(const QString& tableName, const QStringList& columns = {});
};
