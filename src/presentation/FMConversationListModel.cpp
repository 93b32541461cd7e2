#include "presentation/FMConversationListModel.h"

#include "presentation/FMConversationRow.h"
#include "presentation/FMModelThreads.h"
#include "storage/FMMessageManager.h"
#include "storage/JXConversationRows.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMsgAndUserObject.h"
#include "storage/JXUserObject.h"
#include "foundation/FMDispatch.h"

#include <QHash>
#include <QSet>

#include <utility>

FMConversationListModel::Reader FMConversationListModel::storeReader() {
    return [] { return JXMessageObject().fetchMessageListWithFriend(); };
}

FMConversationListModel::RowReader FMConversationListModel::storeRowReader() {
    return [](const QStringList& ids) { return JXConversationRows::readNamed(ids); };
}

FMConversationListModel::FMConversationListModel(QObject* parent)
    : FMConversationListModel(storeReader(), storeRowReader(), parent) {}

FMConversationListModel::FMConversationListModel(Reader reader, QObject* parent)
    : FMConversationListModel(std::move(reader), nullptr, parent) {}

FMConversationListModel::FMConversationListModel(Reader reader, RowReader rowReader, QObject* parent)
    : FMRowModel(parent), m_reader(std::move(reader)), m_rowReader(std::move(rowReader)) {
    if (m_reader) m_rows = m_reader();
    FMConversationRows::arrange(m_rows);
    auto& hub = FMChangeHub::shared();
    // Every message change may alter a row's preview, time, unread count or place.
    m_messages = hub.messages().subscribe([this](const FMMessageUpdate& u) {
        FMModelThreads::run(this, [this, id = u.conversationId] { schedule(id); });
    });
    m_conversations = hub.conversations().subscribe([this](const FMConversationUpdate& u) {
        // A whole-list reload names no conversation.
        FMModelThreads::run(this, [this, id = u.conversationId] { schedule(id); });
    });
}

QString FMConversationListModel::idOf(const Item& item) {
    return item && item->user ? item->user->userId : QString();
}

FMConversationListModel::Item FMConversationListModel::itemAt(int row) const {
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

qint64 FMConversationListModel::unreadTotal(const QString& openConversationId) const {
    return FMConversationRows::unreadTotal(m_rows, openConversationId);
}

int FMConversationListModel::rowOfConversation(const QString& conversationId) const {
    for (int i = 0; i < m_rows.size(); ++i)
        if (idOf(m_rows.at(i)) == conversationId) return i;
    return -1;
}

int FMConversationListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant FMConversationListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.model() != this || index.row() >= m_rows.size()) return {};
    const JXMsgAndUserObject& item = *m_rows.at(index.row());
    const FMUserModel& user = *item.user;
    switch (role) {
    case RowKeyRole: return user.userId;
    case RowKindRole: return QStringLiteral("FMMsgListCell2");
    case RowValueRole: return QVariant::fromValue(FMConversationRows::rowValue(item));
    case Qt::DisplayRole:
    case NameRole: return user.remarkName.isEmpty() ? user.userNickname() : user.remarkName;
    case ConversationIdRole: return user.userId;
    case LastMessageRole: return item.message ? FMMessageManager::getLastContent(*item.message) : QString();
    case LastMessageIdRole: return item.message ? item.message->messageId : QString();
    case TimeSendRole: return user.timeSend() > 0 ? QVariant(user.timeSend()) : QVariant();
    case UnreadCountRole: return user.unReadMsgs;
    case IsGroupRole: return user.isGroup();
    case IsPinnedRole: return user.openTopChatTime() > 0;
    default: return {};
    }
}

QHash<int, QByteArray> FMConversationListModel::roleNames() const {
    QHash<int, QByteArray> names = FMRowModel::roleNames();
    names.insert(QHash<int, QByteArray>{{Qt::DisplayRole, "display"},     {ConversationIdRole, "conversationId"},
                  {NameRole, "name"},               {LastMessageRole, "lastMessage"},
                  {LastMessageIdRole, "lastMessageId"}, {TimeSendRole, "timeSend"},
                  {UnreadCountRole, "unreadCount"}, {IsGroupRole, "isGroup"},
                  {IsPinnedRole, "isPinned"}});
    return names;
}

QVariantList FMConversationListModel::snapshot(const JXMsgAndUserObject& item) {
    const FMUserModel& u = *item.user;
    // Everything a row shows: a change of any of it repaints the row.
    QVariantList out{u.remarkName, u.userNickname(), u.timeSend(), u.unReadMsgs, u.isGroup(), u.openTopChatTime(),
                     u.content, u.lastMsgId, u.offlineNoPushMsg, u.recommendedGroup, u.atType, u.lastMessage,
                     u.showNickName()};
    if (item.message) out << item.message->content << item.message->type << item.message->messageId;
    return out;
}

void FMConversationListModel::schedule(const QString& conversationId) {
    if (conversationId.isEmpty()) m_pendingAll = true;
    else m_pendingIds.insert(conversationId);
    if (m_pending) return;
    m_pending = true;
    FMDispatch::mainAsync(this, [this] {
        if (m_pending) applyPending();
    });
}

void FMConversationListModel::applyPending() {
    if (m_pendingAll || !m_rowReader) {
        refresh();
        return;
    }
    m_pending = false;
    // The named rows are read in one go, however many: a merge in slices
    // names hundreds at a time, and a full read of thousands of rows at each
    // would hold the thread far longer than the slice did.
    const QSet<QString> ids = std::exchange(m_pendingIds, {});
    Items fresh = m_rowReader(QStringList(ids.cbegin(), ids.cend()));
    FMConversationRows::arrange(fresh);
    // A few rows are put in place one by one (a pass over the list each);
    // more are merged with the rows kept in one pass and applied as a read
    // of the whole list would be.
    constexpr int kPlacedOneByOne = 16;
    if (ids.size() <= kPlacedOneByOne) {
        QHash<QString, Item> byId;
        for (const Item& i : std::as_const(fresh)) byId.insert(idOf(i), i);
        for (const QString& id : ids) placeRow(id, byId.value(id));
        return;
    }
    Items next;
    next.reserve(m_rows.size() + fresh.size());
    auto f = fresh.cbegin();
    for (const Item& kept : std::as_const(m_rows)) {
        if (ids.contains(idOf(kept))) continue;
        while (f != fresh.cend() && FMConversationRows::listsBefore(*(*f)->user, *kept->user)) next << *f++;
        next << kept;
    }
    while (f != fresh.cend()) next << *f++;
    apply(next);
}

void FMConversationListModel::placeRow(const QString& id, const Item& fresh) {
    const int current = rowOfConversation(id);
    if (!fresh) {
        if (current < 0) return;
        beginRemoveRows(QModelIndex(), current, current);
        m_rows.removeAt(current);
        endRemoveRows();
        return;
    }
    // Its place among the other rows: after every row that lists before it.
    int target = 0;
    for (int row = 0; row < m_rows.size(); ++row) {
        if (row == current) continue;
        if (!FMConversationRows::listsBefore(*fresh->user, *m_rows.at(row)->user)) ++target;
        else break;
    }
    if (current < 0) {
        beginInsertRows(QModelIndex(), target, target);
        m_rows.insert(target, fresh);
        endInsertRows();
        return;
    }
    if (target != current) {
        beginMoveRows(QModelIndex(), current, current, QModelIndex(), target > current ? target + 1 : target);
        m_rows.move(current, target);
        endMoveRows();
    }
    const bool changed = snapshot(*m_rows.at(target)) != snapshot(*fresh);
    m_rows[target] = fresh;
    if (changed) noteRecordChanged(target, id);
}

void FMConversationListModel::refresh() {
    m_pending = false;
    m_pendingAll = false;
    m_pendingIds.clear();
    ++m_fullReads;
    Items fresh = m_reader ? m_reader() : Items();
    FMConversationRows::arrange(fresh);
    apply(fresh);
}

void FMConversationListModel::apply(const Items& fresh) {
    QSet<QString> kept;
    for (const Item& i : fresh) kept.insert(idOf(i));

    // Gone rows first, bottom up.
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (kept.contains(idOf(m_rows.at(row)))) continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_rows.removeAt(row);
        endRemoveRows();
    }
    // Then place every row of the fresh list in order: rows above `target`
    // are final, so a row found below it moves up, missing ones are inserted.
    QSet<QString> held;
    for (const Item& i : std::as_const(m_rows)) held.insert(idOf(i));
    for (int target = 0; target < fresh.size(); ++target) {
        const Item& item = fresh.at(target);
        const QString id = idOf(item);
        int current = -1;
        if (held.contains(id))
            for (int row = target; row < m_rows.size(); ++row)
                if (idOf(m_rows.at(row)) == id) { current = row; break; }
        if (current < 0) {
            // A run of rows the list does not hold goes in as one insert:
            // the first read of thousands of conversations is one change
            // for the view and for what follows the rows, not thousands.
            int end = target + 1;
            while (end < fresh.size() && !held.contains(idOf(fresh.at(end)))) ++end;
            beginInsertRows(QModelIndex(), target, end - 1);
            m_rows.insert(target, end - target, Item());
            for (int row = target; row < end; ++row) m_rows[row] = fresh.at(row);
            endInsertRows();
            target = end - 1;
            continue;
        }
        if (current != target) {
            beginMoveRows(QModelIndex(), current, current, QModelIndex(), target);
            m_rows.move(current, target);
            endMoveRows();
        }
        // A row kept as it was (named changes keep the other rows' objects)
        // has not changed: no snapshot of each of thousands of rows per read.
        const bool changed = m_rows.at(target) != item && snapshot(*m_rows.at(target)) != snapshot(*item);
        m_rows[target] = item;
        if (changed) noteRecordChanged(target, id);
    }
    // Left over: second copies of an id the fresh list holds once.
    if (m_rows.size() > fresh.size()) {
        beginRemoveRows(QModelIndex(), int(fresh.size()), int(m_rows.size()) - 1);
        m_rows.resize(fresh.size());
        endRemoveRows();
    }
}
