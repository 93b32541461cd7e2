#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <memory>

class FMUserModel;

// The contacts service over table "friend": the fixed entries at the head of
// the contact list, the ordinary friends and their search, deleting a friend
// locally, the preview of a fixed conversation and starting a chat.
// Main thread only; the shared instance is made once and kept.
class FMFriendManager {
public:
    using Users = QList<std::shared_ptr<FMUserModel>>;

    static std::shared_ptr<FMFriendManager> sharedManager();

    // New friends, tags, blacklist, official accounts: made fresh each call.
    Users getLocalSystemFriend() const;
    // Friends (status 2, users) without the fixed entries and the own account.
    Users getNotSystemFriendFromSQL() const;
    // Friends whose nickname contains the text ("%" and "_" match only themselves).
    Users searchNotSystemFriendFromSQL(const QString& text) const;

    // Removes the friend's row, marks the conversation's messages deleted and
    // tells the friend lists.
    static void deleteFriendFromSQL(const QString& userId);

    // Writes a conversation row's preview and time; with `isClearUnreadCount`
    // the unread count goes down by one, never below 0.
    bool update(const QString& userId, const QString& lastContent, qint64 lastTime, bool isClearUnreadCount);

    // Makes sure the conversation row exists with a preview (opening it is
    // the main screen's: FMChatOpening, src/presentation).
    static void startChatToUser(const FMUserModel& user);

    // Service accounts, fixed conversations and local entries: never ordinary friends.
    static const QSet<QString>& fixedIds();
};
