#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>

class FMSharedFileModel;
class FMUserModel;

// Class-level queries over the account database that span tables (message
// tables and conversation rows). Runs on FDBDatabase::shared().
class FDBServer {
public:
    // Soft-deletes the messages of a conversation sent before `beforeTime`
    // (seconds; 0 or less: all), blanks the conversation row's preview and
    // unread count when its last message is older than that, and announces
    // the id on clearAllMsgHistoryNotify then msgHistoryChangeNotify.
    // NO for an empty id or one that cannot name a table (nothing else done).
    static bool deleteAllMsg(const QString& key, double beforeTime);

    // --- groups, members and shared files (FDBServerGroups.cpp) -------------
    // Ids are texts; an id that cannot name a table counts as missing.

    // Groups this account still belongs to, hidden ones left out.
    static QList<std::shared_ptr<FMUserModel>> fetchGroupList();
    // The members of a group by role (owner, administrators, members,
    // invisible), each with its `roomId` and the friend remark when there is
    // one. Empty for a missing id or table (no table is created).
    static QList<std::shared_ptr<FMUserModel>> readGroupMemberList(const QString& roomId);
    // Replaces the member table with the server's member dictionaries in one
    // transaction: listed members merged or inserted, the others deleted. An
    // empty list changes nothing. Always YES.
    static bool writeGroupMemberList(const QString& roomId, const QVariantList& membersDictArr);
    // Empties the member table and writes the records, in one transaction.
    static bool writeGroupMemberList(const QString& roomId, const QList<std::shared_ptr<FMUserModel>>& memberList);
    // Writes those columns of the member's row (the whole member when it has
    // no row yet). NO for a missing room id or member table.
    static bool updateMemberInfo(const FMUserModel& member, const QStringList& keys);
    // Deletes the members and announces the room on
    // groupMemberListChangeNotify. NO when the member table is missing.
    static bool deleteGroupMember(const QString& roomId, const QStringList& userIds);
    // The group's row, its members and (content included) its messages are
    // removed; friendListDidChangeSubject then groupListChangeNotify fire.
    static bool deleteGroupAndMsgs(const QString& userId, const QString& roomId);
    // A group's shared files, newest first.
    static QList<std::shared_ptr<FMSharedFileModel>> fetchSharedFileListFromRoom(const QString& roomId);
    static std::shared_ptr<FMSharedFileModel> fetchSharedFileFromRoom(const QString& roomId, const QString& shareId);
    // Writes the files and deletes the stored ones missing from the list,
    // except uploads from this client still in progress. Always YES.
    static bool saveSharedFileListToRoom(const QString& roomId,
                                         const QList<std::shared_ptr<FMSharedFileModel>>& files);
    static bool deleteSharedFileFromRoom(const QString& roomId, const QString& shareId);
};
