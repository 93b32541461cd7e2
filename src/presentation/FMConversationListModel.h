#pragma once

#include "foundation/FMChanges.h"
#include "presentation/FMRowModel.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class JXMsgAndUserObject;

// The conversation list for the main screen: the listed rows in list order
// (FMConversationRows::arrange: pinned first, then newest). Each row's
// FMRowModel value is its FMConversationRowValue, keyed by conversation id. Changes from the hub are gathered and applied
// on the next turn of the model's event loop against a fresh read of the
// rows they name (of the whole list when one names none): a changed row is a
// dataChanged (and a move when its place changed), a new conversation one
// insert, a gone one one remove; a burst of messages costs one read.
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
    // Reads the named conversations' rows (none for one that is not listed);
    // changes that name their conversations are applied by reading just those.
    using RowReader = std::function<Items(const QStringList& conversationIds)>;
    static RowReader storeRowReader();

    explicit FMConversationListModel(QObject* parent = nullptr);
    explicit FMConversationListModel(Reader reader, QObject* parent = nullptr);
    FMConversationListModel(Reader reader, RowReader rowReader, QObject* parent = nullptr);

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

    // How many full reads of the list the model made.
    int fullReads() const { return m_fullReads; }

private:
    void schedule(const QString& conversationId);
    void applyPending();
    // Makes the rows `fresh` (in list order): removes, moves, inserts runs
    // of new rows, and notes the rows whose shown values changed.
    void apply(const Items& fresh);
    // Puts one conversation's fresh row (or its absence) in place.
    void placeRow(const QString& id, const Item& fresh);
    static QVariantList snapshot(const JXMsgAndUserObject& item);
    static QString idOf(const Item& item);

    Reader m_reader;
    RowReader m_rowReader;
    Items m_rows;
    bool m_pending = false;
    bool m_pendingAll = false;
    QSet<QString> m_pendingIds;
    int m_fullReads = 0;
    FMSubscription m_messages;
    FMSubscription m_conversations;
};
