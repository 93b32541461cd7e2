#pragma once

#include "foundation/FMChanges.h"
#include "presentation/FMRowModel.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class JXMsgAndUserObject;

// The conversation list for the main screen: the listed rows in list order
// (FMConversationRows::arrange: pinned first, then newest). Each row's
// FMRowModel value is its FMConversationRowValue, keyed by conversation id. Changes from the hub are gathered and applied
// on the next turn of the model's event loop against a fresh read of the
// list: a changed row is a dataChanged (and a move when its place changed),
// a new conversation one insert, a gone one one remove; a burst of messages
// costs one read of the list.
class FMConversationListModel : public FMRowModel {
    Q_OBJECT
public:
    using Item = std::shared_ptr<JXMsgAndUserObject>;
    using Items = QList<Item>;

    enum Role {
        ConversationIdRole = Qt::UserRole + 1,
        NameRole,          // remark, else nickname (also Qt::DisplayRole)
        LastMessageRole,   // one-line preview, plain text
        LastMessageIdRole,
        TimeSendRole,      // seconds of the last message
        UnreadCountRole,
        IsGroupRole,
        IsPinnedRole,
    };
    Q_ENUM(Role)

    // Reads the whole list (the model leaves out rows that are not listed);
    // the store's list query by default.
    using Reader = std::function<Items()>;
    static Reader storeReader();

    explicit FMConversationListModel(QObject* parent = nullptr);
    explicit FMConversationListModel(Reader reader, QObject* parent = nullptr);

    Item itemAt(int row) const;
    // The unread total of the listed rows (FMConversationRows::unreadTotal).
    qint64 unreadTotal(const QString& openConversationId) const;
    int rowOfConversation(const QString& conversationId) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Reads the list now and applies the difference (what a pending change
    // does on the next turn).
    void refresh();

private:
    void schedule();
    static QVariantList snapshot(const JXMsgAndUserObject& item);
    static QString idOf(const Item& item);

    Reader m_reader;
    Items m_rows;
    bool m_pending = false;
    FMSubscription m_messages;
    FMSubscription m_conversations;
};
