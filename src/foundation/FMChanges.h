#pragma once

#include "foundation/FMMessageKey.h"
#include "foundation/FMSubject.h"

#include <functional>
#include <vector>

#include <QMetaType>
#include <QString>
#include <QVariant>

// Typed change values. Each names what changed and how (flags may combine);
// a subscriber looks only at the kinds and flags it shows.

// One message of a conversation.
struct FMMessageUpdate {
    enum Flag {
        New = 1,        // stored and announced
        Sent = 2,       // the server acknowledged it
        Read = 4,       // read state changed
        Recalled = 8,   // withdrawn by its sender
        Deleted = 16,   // deleted (its row stays as a tombstone)
        Edited = 32,    // content changed (decrypted, verified, rewritten)
        Failed = 64,    // not acknowledged in time
        Received = 128, // an attachment finished or failed downloading
    };
    QString conversationId; // the conversation key ("msg_" + key is its table)
    QString senderId;       // whose message: with the id, it names one row
    QString messageId;
    int flags = 0;
    // The record itself (a std::shared_ptr<JXMessageObject>) where the poster
    // holds it: always with New, which is the one announcement of a stored
    // message, so its readers share the record instead of copying it.
    QVariant record;

    bool has(Flag f) const { return (flags & f) != 0; }
    FMMessageKey key() const { return {conversationId, senderId, messageId}; }
    // The same change of the same message, whichever record carried it.
    bool operator==(const FMMessageUpdate& o) const { return key() == o.key() && flags == o.flags; }
};

// One row of the conversation list; an empty id with Reloaded means every row.
struct FMConversationUpdate {
    enum Flag {
        Added = 1,
        Changed = 2,  // last message, time or settings of the row
        Removed = 4,
        Unread = 8,   // the unread count changed
        Reloaded = 16, // re-read it (or, with no id, the whole list) from the store
    };
    QString conversationId;
    int flags = 0;

    bool has(Flag f) const { return (flags & f) != 0; }
    bool operator==(const FMConversationUpdate&) const = default;
};

// One contact or group; an empty id with Reloaded means the whole list.
struct FMContactUpdate {
    enum Flag {
        Added = 1,
        Changed = 2,  // profile fields (name, avatar, remarks)
        Removed = 4,
        Members = 8,  // a group's member list
        Reloaded = 16,
        FriendList = 32, // the friend set: a friend added, removed or blacklisted, or the whole list
    };
    QString userId;
    int flags = 0;
    // The record written (a std::shared_ptr<FMUserModel>) where the write
    // holds one: a reader showing that row takes it as it is.
    QVariant record;

    bool has(Flag f) const { return (flags & f) != 0; }
    // The same change of the same row, whichever record carried it.
    bool operator==(const FMContactUpdate& o) const { return userId == o.userId && flags == o.flags; }
};

// A person's or group's avatar image changed (the cached image was replaced).
struct FMAvatarUpdate {
    QString userId; // user id or group jid
    bool operator==(const FMAvatarUpdate&) const = default;
};

// The friend tags; an empty id with Reloaded means the whole list.
struct FMTagUpdate {
    enum Flag {
        Changed = 2, // a tag's name or members
        Removed = 4,
        Reloaded = 16,
    };
    QString tagId;
    int flags = 0;

    bool has(Flag f) const { return (flags & f) != 0; }
    bool operator==(const FMTagUpdate&) const = default;
};

// A group's shared files; an empty share id with Reloaded means the room's list.
struct FMSharedFileUpdate {
    enum Flag {
        Added = 1,
        Changed = 2, // upload or download state
        Removed = 4,
        Reloaded = 16,
        // A member's file event (401-403) in the group whose jid is roomId:
        // the server's list moved on, the stored rows are behind it.
        OnServer = 32,
    };
    QString roomId;
    QString shareId;
    int flags = 0;

    bool has(Flag f) const { return (flags & f) != 0; }
    bool operator==(const FMSharedFileUpdate&) const = default;
};

// The favourites (collected messages); an empty id with Reloaded means the list.
struct FMFavouriteUpdate {
    enum Flag {
        Changed = 2, // a favourite's details were stored
        Removed = 4,
        Reloaded = 16,
    };
    QString collectId;
    int flags = 0;

    bool has(Flag f) const { return (flags & f) != 0; }
    bool operator==(const FMFavouriteUpdate&) const = default;
};

// A friend request from or about one person (its row of the requests list).
struct FMFriendRequestUpdate {
    enum Flag {
        Received = 1, // a request or answer arrived
        Changed = 2,  // its state or unread mark
    };
    QString userId;
    int flags = 0;

    bool has(Flag f) const { return (flags & f) != 0; }
    bool operator==(const FMFriendRequestUpdate&) const = default;
};

Q_DECLARE_METATYPE(FMMessageUpdate)
Q_DECLARE_METATYPE(FMConversationUpdate)
Q_DECLARE_METATYPE(FMContactUpdate)
Q_DECLARE_METATYPE(FMAvatarUpdate)
Q_DECLARE_METATYPE(FMTagUpdate)
Q_DECLARE_METATYPE(FMSharedFileUpdate)
Q_DECLARE_METATYPE(FMFavouriteUpdate)
Q_DECLARE_METATYPE(FMFriendRequestUpdate)

// The one hub of typed changes: a hot subject per kind (see FMSubjectT), so
// values go synchronously to the subscribers present on the posting thread.
// Only the store posts here (FMStoreChanges and the record's announcements,
// src/storage; tools/layers/check_layers.py refuses a post anywhere else):
// a change is announced by the write that makes it.
class FMChangeHub {
public:
    static FMChangeHub& shared();

    FMSubjectT<FMMessageUpdate>& messages() { return m_messages; }
    FMSubjectT<FMConversationUpdate>& conversations() { return m_conversations; }
    FMSubjectT<FMContactUpdate>& contacts() { return m_contacts; }
    FMSubjectT<FMAvatarUpdate>& avatars() { return m_avatars; }
    FMSubjectT<FMTagUpdate>& tags() { return m_tags; }
    FMSubjectT<FMSharedFileUpdate>& sharedFiles() { return m_sharedFiles; }
    FMSubjectT<FMFavouriteUpdate>& favourites() { return m_favourites; }
    FMSubjectT<FMFriendRequestUpdate>& friendRequests() { return m_friendRequests; }

    // Posting shortcuts; an update without flags (or without its id where
    // it needs one) is not sent.
    static void postMessage(const FMMessageKey& message, int flags, const QVariant& record = QVariant());
    static void postConversation(const QString& conversationId, int flags);
    static void postContact(const QString& userId, int flags, const QVariant& record = QVariant());
    static void postAvatar(const QString& userId);
    static void postTag(const QString& tagId, int flags);
    static void postSharedFile(const QString& roomId, const QString& shareId, int flags);
    static void postFavourite(const QString& collectId, int flags);
    static void postFriendRequest(const QString& userId, int flags);

private:
    FMChangeHub() = default;
    // Sends at once, or once the posting thread's transaction committed
    // (FMAfterCommit).
    template <class Update>
    static void send(FMSubjectT<Update>& subject, Update update);
    FMSubjectT<FMMessageUpdate> m_messages;
    FMSubjectT<FMConversationUpdate> m_conversations;
    FMSubjectT<FMContactUpdate> m_contacts;
    FMSubjectT<FMAvatarUpdate> m_avatars;
    FMSubjectT<FMTagUpdate> m_tags;
    FMSubjectT<FMSharedFileUpdate> m_sharedFiles;
    FMSubjectT<FMFavouriteUpdate> m_favourites;
    FMSubjectT<FMFriendRequestUpdate> m_friendRequests;
};
