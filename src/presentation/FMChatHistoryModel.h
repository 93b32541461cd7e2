#pragma once

#include "foundation/FMChanges.h"
#include "presentation/FMChatRows.h"
#include "presentation/FMRowModel.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class JXMessageObject;

// One conversation's history for the chat screen, oldest row first. Opens on
// the newest page; fetchMore adds the next older page at the top. Follows the
// change hub: a new message of the conversation is one row insert, a changed
// one a dataChanged of its row; a reload of the conversation starts over on
// the newest page. Lives on the thread it was made on; updates posted on
// another thread are handled there.
//
// A row is its message: the conversation's message of that sender and id
// (another sender may use the same id for a message of its own); changes,
// reads and actions find it by that key.
//
// As a row model (painted rows): the key is the message's id and sender,
// marked when the row shows its time header, so a measured height stands
// for (message, header, content) and a changed record says recordChanged; the kind is the row's
// cell class (FMChatRows::kindOf), the value an FMChatRowValue. A row shows
// the time header when it is the first one read or comes more than 900 s
// after the row before it; a header once given is kept.
class FMChatHistoryModel : public FMRowModel {
    Q_OBJECT
public:
    using Message = std::shared_ptr<JXMessageObject>;
    using Messages = QList<Message>;

    enum Role {
        MessageIdRole = Qt::UserRole + 1,
        TypeRole,         // message type number
        ContentRole,      // stored content, plain text
        PreviewRole,      // one-line text of any type (also Qt::DisplayRole)
        FromUserIdRole,
        FromUserNameRole,
        TimeSendRole,     // seconds
        IsMySendRole,
        SendStateRole,    // isSend: 0 pending, 1 delivered, negative failed
        IsReadRole,
        ReadPersonsRole,
        IsDeletedRole,
        ReceiveStateRole, // attachment state (isReceive)
    };
    Q_ENUM(Role)

    static constexpr int kPageSize = 20;

    // Where rows come from; the store's page queries by default. `page`
    // answers up to `limit` messages older than the anchor (the newest ones
    // for an invalid anchor), oldest first; `one` a stored, not deleted
    // message or null; `kept` what the store keeps of a message, its
    // tombstone when it was deleted, or null (what a reply's quote shows).
    struct Source {
        std::function<Messages(const QString& conversationId, const QVariant& beforeTimeSend,
                               const QVariant& beforeMessageNo, int limit)>
            page;
        std::function<Message(const FMMessageKey& message)> one;
        std::function<Message(const FMMessageKey& message)> kept;
        static Source store();
    };

    explicit FMChatHistoryModel(const QString& conversationId, QObject* parent = nullptr);
    FMChatHistoryModel(const QString& conversationId, Source source, QObject* parent = nullptr);

    QString conversationId() const { return m_conversationId; }
    Message messageAt(int row) const;
    // The row of a message (its sender and id; the model holds one
    // conversation), or -1.
    int rowOf(const FMMessageKey& message) const;
    // Whether the row shows its time header (the list's decision, kept in
    // the row: the record is shared and not the list's to mark).
    bool showsTime(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex& parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex& parent = QModelIndex()) override;

    // Starts over on the newest page (a reset).
    void reload();
    // Reads one shown message again and redraws its row (a row that fetches
    // its missing file again).
    void rereadMessage(const FMMessageKey& message);
    // Computes a shown row's value again from its record (a transfer that
    // ended, a file that appeared); says recordChanged only when it differs.
    void refreshRow(const FMMessageKey& message);
    // Row values computed so far (each when its record or a record it names
    // changed; never while painting).
    int valuesComputed() const { return m_valuesComputed; }

    // Appends a message at the end (one row insert), with its header
    // decided against the last row; nothing when it is already shown.
    // For records shown before or without being stored (the encryption tip).
    void append(const Message& message);
    // Moves a row to the end with a fresh header decision (a resend).
    void moveToEnd(const FMMessageKey& message);
    // Older rows only when asked (fetchOlder): a view never pages by itself
    // (a chat's view sits at its bottom, where views ask for more).
    void setPagesOnlyOnRequest(bool value) { m_onRequest = value; }
    bool hasOlder() const { return !m_atTop && !m_changing; }
    void fetchOlder();
    // A message deleted from the store leaves its row (instead of staying
    // as a deleted tombstone).
    void setRemovesDeletedRows(bool value) { m_removesDeleted = value; }
    // The own account id (own red packets); the signed-in account's by default.
    void setMyUserId(const QString& id) { m_myUserId = id; }
    // The layout whose cells paint the rows (the chat's by default).
    void setLayout(FMChatKinds::Layout layout);
    // Full resets so far (opening, reloads).
    int resetCount() const { return m_resets; }
    // The row's height key (message id, sender and header).
    QString rowKey(int row) const;
    // The height key of a row showing `m`, with or without its header.
    static QString keyOf(const JXMessageObject& m, bool header);

private:
    // One row: the shared record, the list's header decision and what the
    // painted row shows, computed when the row or what it names changes.
    struct Row {
        Message message;
        bool showTime = false;
        bool valueReady = false;
        QString kind;
        FMChatRowValue value;
        FMMessageKey quoted; // a reply's quoted message
    };
    using Rows = QList<Row>;
    static Rows rowsOf(const Messages& page);
    Row makeRow(const Message& m, bool showTime) const;
    void computeValue(Row& r) const;
    void refreshValue(int row);
    // The replies quoting the message (it arrived, changed or went) computed again.
    void refreshQuotesOf(const FMMessageKey& message);
    void contactChanged(const QString& id);
    QString myUserId() const;
    void apply(const FMMessageUpdate& update);
    void insertNew(const FMMessageKey& message);
    Messages readPage(const Message& before) const;
    // Headers of the rows [first, last] (a page or the whole list).
    void markHeaders(int first, int last);
    void removeRow(int row);

    QString m_conversationId;
    Source m_source;
    Rows m_rows;
    bool m_atTop = false;
    bool m_changing = false; // a change is being announced: no nested page
    bool m_removesDeleted = false;
    bool m_onRequest = false;
    QString m_myUserId;
    FMChatKinds::Layout m_layout = FMChatKinds::Layout::Chat;
    int m_resets = 0;
    mutable int m_valuesComputed = 0;
    bool m_contactsQueued = false;
    FMSubscription m_messages;
    FMSubscription m_conversations;
    FMSubscription m_contacts;
};
