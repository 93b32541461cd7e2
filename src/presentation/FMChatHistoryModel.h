#pragma once

#include "foundation/FMChanges.h"

#include <QAbstractListModel>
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
class FMChatHistoryModel : public QAbstractListModel {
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
    // message or null.
    struct Source {
        std::function<Messages(const QString& conversationId, const QVariant& beforeTimeSend,
                               const QVariant& beforeMessageNo, int limit)>
            page;
        std::function<Message(const QString& conversationId, const QString& messageId)> one;
        static Source store();
    };

    explicit FMChatHistoryModel(const QString& conversationId, QObject* parent = nullptr);
    FMChatHistoryModel(const QString& conversationId, Source source, QObject* parent = nullptr);

    QString conversationId() const { return m_conversationId; }
    Message messageAt(int row) const;
    int rowOfMessage(const QString& messageId) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex& parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex& parent = QModelIndex()) override;

    // Starts over on the newest page (a reset).
    void reload();

private:
    void apply(const FMMessageUpdate& update);
    void insertNew(const QString& messageId);
    Messages readPage(const Message& before) const;

    QString m_conversationId;
    Source m_source;
    Messages m_rows;
    bool m_atTop = false;
    bool m_changing = false; // a change is being announced: no nested page
    FMSubscription m_messages;
    FMSubscription m_conversations;
};
