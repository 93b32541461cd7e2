#pragma once

#include "foundation/FMChanges.h"
#include "foundation/JXSliceScheduler.h"
#include "foundation/JXTimerSource.h"
#include "presentation/FMRowModel.h"
#include "storage/JXConversationRows.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class JXMsgAndUserObject;

// The conversation list for the main screen: the listed rows in list order
// (FMConversationRows::arrange: pinned first, then newest). Each row's
// FMRowModel value is its FMConversationRowValue, keyed by conversation id.
// Changes from the hub are gathered and applied on the next turn of the
// model's event loop against a fresh read of the rows they name (of the
// whole list when one names none): a changed row is a dataChanged (and a
// move when its place changed), a new conversation one insert, a gone one
// one remove; a burst of messages costs one read. The work of a change is
// in proportion to the rows it names, not to the rows listed: a row is
// found by its id and placed by a binary search of the sorted rows.
//
// A row keeps its place as long as it still sorts there: among rows that
// compare equal (the same time) it neither moves when it is read again nor
// when the whole list is. The store's whole list is read a slice per turn
// of the main thread's scheduler (JXSliceScheduler): a scan of the table for
// the listed ids, then their rows a slice at a time, top first, so
// thousands of stored conversations never hold the thread (the first steps
// come with the model).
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
    // A step of a scan for the listed conversations' ids (and what orders
    // them) after a position of the scan (JXConversationRows::scanIds): with
    // a RowReader, the whole list is read by a scan over a few turns, then
    // a slice of its rows at a time, top first.
    using IdReader = std::function<JXConversationRows::ListedIds(qint64 after)>;
    static IdReader storeIdReader();

    explicit FMConversationListModel(QObject* parent = nullptr);
    explicit FMConversationListModel(Reader reader, QObject* parent = nullptr);
    FMConversationListModel(Reader reader, RowReader rowReader, QObject* parent = nullptr);
    FMConversationListModel(Reader reader, RowReader rowReader, IdReader idReader, QObject* parent = nullptr);

    Item itemAt(int row) const;
    // The unread total of the listed rows (FMConversationRows::unreadTotal).
    qint64 unreadTotal(const QString& openConversationId) const;
    int rowOfConversation(const QString& conversationId) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Reads the whole list again and applies the difference (what a change
    // naming no conversation does on the next turn): the first steps now,
    // the others on the following turns.
    void refresh();
    // Reads one conversation's row now and puts it in place (or takes it
    // out): for a caller that stored it just now and needs its row at once.
    void readConversation(const QString& conversationId);

    // How many full reads of the list the model made.
    int fullReads() const { return m_fullReads; }

    // Changes are applied at most once per `ms` milliseconds of the process
    // clock (a frame of the screen); 0, the default, applies them on the
    // next turn.
    void setFrameInterval(int ms) { m_frameSeconds = ms / 1000.0; }

private:
    void schedule(const QString& conversationId);
    void requestApply();
    void applyPending();
    // Starts a read of the whole list: in steps with an IdReader (the
    // first ones now), else in one go.
    void startFullRead();
    // The steps of a read of the whole list, a slice per turn (the first now).
    void startFill();
    // The next steps of a read of the whole list until the turn is spent:
    // the scan for the ids, then slices of their rows.
    void readFillSlices(const JXSliceScheduler::Turn& turn);
    void scanDone();
    bool filling() const { return m_scanning || m_fillNext < m_fill.size(); }
    // Makes the rows follow `fresh` (read rows, any order) for the
    // conversations `named`: a named row missing from `fresh` goes, a listed
    // one is updated in place or moved, a new one inserted (runs of new rows
    // that go to the same place are one insert). With `whole`, every row not
    // in `fresh` goes.
    void applyRows(Items fresh, const QSet<QString>& named, bool whole);
    // Removes the rows at `rows` (any order), runs of neighbours at once.
    void removeRows(QList<int> rows);
    // Binary searches of the sorted rows.
    int upperBound(const JXMsgAndUserObject& item) const;
    int rowOfItem(const Item& item) const;
    static QVariantList snapshot(const JXMsgAndUserObject& item);
    static QString idOf(const Item& item);

    Reader m_reader;
    RowReader m_rowReader;
    IdReader m_idReader;
    Items m_rows;                     // sorted by FMConversationRows::listsBefore
    QHash<QString, Item> m_byId;      // the listed rows by conversation id
    bool m_pending = false;
    bool m_pendingAll = false;
    QSet<QString> m_pendingIds;
    bool m_scanning = false;          // a whole-list read is scanning for ids
    qint64 m_scanAfter = 0;
    QList<JXConversationRows::ListedId> m_scanned;
    QStringList m_fill;               // ids of a whole-list read still to read
    qsizetype m_fillNext = 0;
    int m_fullReads = 0;
    double m_frameSeconds = 0;
    double m_lastApplyAt = -1;        // monotonic seconds of the process clock
    std::shared_ptr<JXTimerSource::Timer> m_frameEnd;
    std::shared_ptr<JXSliceScheduler::Job> m_fillJob;
    FMSubscription m_messages;
    FMSubscription m_conversations;
};
