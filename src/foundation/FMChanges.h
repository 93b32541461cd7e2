#pragma once

#include "foundation/FMSubject.h"

#include <QMetaType>
#include <QString>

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
    QString messageId;
    int flags = 0;

    bool has(Flag f) const { return (flags & f) != 0; }
    bool operator==(const FMMessageUpdate&) const = default;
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
    };
    QString userId;
    int flags = 0;

    bool has(Flag f) const { return (flags & f) != 0; }
    bool operator==(const FMContactUpdate&) const = default;
};

Q_DECLARE_METATYPE(FMMessageUpdate)
Q_DECLARE_METATYPE(FMConversationUpdate)
Q_DECLARE_METATYPE(FMContactUpdate)

// The one hub of typed changes: a hot subject per kind (see FMSubjectT), so
// values go synchronously to the subscribers present on the posting thread.
// The named notifications and FMNotification's subjects are still posted
// beside these for the observers that read them.
class FMChangeHub {
public:
    static FMChangeHub& shared();

    FMSubjectT<FMMessageUpdate>& messages() { return m_messages; }
    FMSubjectT<FMConversationUpdate>& conversations() { return m_conversations; }
    FMSubjectT<FMContactUpdate>& contacts() { return m_contacts; }

    // Posting shortcuts; an update without flags is not sent.
    static void postMessage(const QString& conversationId, const QString& messageId, int flags);
    static void postConversation(const QString& conversationId, int flags);
    static void postContact(const QString& userId, int flags);

private:
    FMChangeHub() = default;
    FMSubjectT<FMMessageUpdate> m_messages;
    FMSubjectT<FMConversationUpdate> m_conversations;
    FMSubjectT<FMContactUpdate> m_contacts;
};
