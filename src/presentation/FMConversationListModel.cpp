#include "presentation/FMConversationListModel.h"

#include "presentation/FMConversationRow.h"
#include "presentation/FMModelThreads.h"
#include "storage/FMMessageManager.h"
#include "storage/JXConversationRows.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMsgAndUserObject.h"
#include "storage/JXUserObject.h"
#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Rows of a whole-list read per query: thousands of stored conversations
// come in over a few dozen turns, the top of the list first.
constexpr qsizetype kFillSlice = 100;
// Rows of table "friend" one step of the scan for the listed ids looks at.
constexpr int kScanRows = 2000;

bool before(const FMConversationListModel::Item& a, const FMConversationListModel::Item& b) {
    return FMConversationRows::listsBefore(*a->user, *b->user);
}

} // namespace

FMConversationListModel::Reader FMConversationListModel::storeReader() {
    return [] { return JXMessageObject().fetchMessageListWithFriend(); };
}

FMConversationListModel::RowReader FMConversationListModel::storeRowReader() {
    return [](const QStringList& ids) { return JXConversationRows::readNamed(ids); };
}

FMConversationListModel::IdReader FMConversationListModel::storeIdReader() {
    return [](qint64 after) { return JXConversationRows::scanIds(after, kScanRows); };
}

FMConversationListModel::FMConversationListModel(QObject* parent)
    : FMConversationListModel(storeReader(), storeRowReader(), storeIdReader(), parent) {}

FMConversationListModel::FMConversationListModel(Reader reader, QObject* parent)
    : FMConversationListModel(std::move(reader), nullptr, nullptr, parent) {}

FMConversationListModel::FMConversationListModel(Reader reader, RowReader rowReader, QObject* parent)
    : FMConversationListModel(std::move(reader), std::move(rowReader), nullptr, parent) {}

FMConversationListModel::FMConversationListModel(Reader reader, RowReader rowReader, IdReader idReader,
                                                 QObject* parent)
    : FMRowModel(parent), m_reader(std::move(reader)), m_rowReader(std::move(rowReader)),
      m_idReader(std::move(idReader)) {
    if (m_idReader && m_rowReader) {
        // The first steps now, the rest on the next turns.
        m_scanning = true;
        m_scanAfter = std::numeric_limits<qint64>::min();
        startFill();
    } else if (m_reader) {
        applyRows(m_reader(), {}, true);
    }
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
    const auto it = m_byId.constFind(conversationId);
    return it == m_byId.constEnd() ? -1 : rowOfItem(*it);
}

int FMConversationListModel::rowOfItem(const Item& item) const {
    // Among the rows that sort as it does.
    const auto from = std::lower_bound(m_rows.cbegin(), m_rows.cend(), item, before);
    const auto to = std::upper_bound(from, m_rows.cend(), item, before);
    for (auto it = from; it != to; ++it)
        if (*it == item) return int(it - m_rows.cbegin());
    // Not where its values say (a record changed behind the list's back).
    const qsizetype at = m_rows.indexOf(item);
    return at < 0 ? -1 : int(at);
}

int FMConversationListModel::upperBound(const JXMsgAndUserObject& item) const {
    const auto it = std::upper_bound(m_rows.cbegin(), m_rows.cend(), item, [](const JXMsgAndUserObject& a, const Item& b) {
        return FMConversationRows::listsBefore(*a.user, *b->user);
    });
    return int(it - m_rows.cbegin());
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
    requestApply();
}

void FMConversationListModel::requestApply() {
    if (m_pending) return;
    m_pending = true;
    const auto post = [this] {
        JXSliceScheduler::shared().post(this, [this](const JXSliceScheduler::Turn&) {
            if (m_pending) applyPending();
            return false;
        });
    };
    // Within a frame of the last apply, the changes wait for the frame's end
    // (never longer than a frame, should the clock be another by then).
    const auto clock = JXTimerSource::shared();
    const double wait = m_frameSeconds > 0 && m_lastApplyAt >= 0
                            ? std::min(m_lastApplyAt + m_frameSeconds - clock->monotonic(), m_frameSeconds)
                            : 0;
    if (wait > 0) m_frameEnd = clock->after(wait, this, post);
    else post();
}

void FMConversationListModel::applyPending() {
    m_pending = false;
    m_lastApplyAt = JXTimerSource::shared()->monotonic();
    if (!m_rowReader) {
        // Without a reader of named rows every change is a read of the list.
        if (m_pendingAll || !m_pendingIds.isEmpty()) refresh();
        return;
    }
    // The named rows are read in one go, however many: a merge in slices
    // names hundreds at a time.
    const QSet<QString> ids = std::exchange(m_pendingIds, {});
    if (!ids.isEmpty()) applyRows(m_rowReader(QStringList(ids.cbegin(), ids.cend())), ids, false);
    if (std::exchange(m_pendingAll, false)) startFullRead();
}

void FMConversationListModel::refresh() {
    m_pendingAll = false;
    startFullRead();
}

void FMConversationListModel::readConversation(const QString& conversationId) {
    if (conversationId.isEmpty()) return;
    if (!m_rowReader) {
        refresh();
        return;
    }
    m_pendingIds.remove(conversationId);
    applyRows(m_rowReader({conversationId}), {conversationId}, false);
}

void FMConversationListModel::startFullRead() {
    ++m_fullReads;
    if (m_idReader && m_rowReader) {
        // Rows stay as they are until the scan has found what is listed; a
        // change meanwhile names its row anyway.
        m_scanning = true;
        m_scanAfter = std::numeric_limits<qint64>::min();
        m_scanned.clear();
        m_fill.clear();
        m_fillNext = 0;
        startFill();
        return;
    }
    m_pendingIds.clear();
    m_fill.clear();
    m_fillNext = 0;
    applyRows(m_reader ? m_reader() : Items(), {}, true);
}

void FMConversationListModel::scanDone() {
    m_scanning = false;
    // Top first: pinned rows, then the newest.
    std::stable_sort(m_scanned.begin(), m_scanned.end(), [](const auto& a, const auto& b) {
        return a.pinned != b.pinned ? a.pinned : a.timeSend > b.timeSend;
    });
    m_fill.clear();
    m_fill.reserve(m_scanned.size());
    for (const auto& listed : std::as_const(m_scanned)) m_fill << listed.userId;
    m_scanned.clear();
    m_fillNext = 0;
    // Rows the list no longer holds go at once; the others are read again
    // slice by slice.
    const QSet<QString> listed(m_fill.cbegin(), m_fill.cend());
    QList<int> gone;
    for (auto it = m_byId.cbegin(); it != m_byId.cend(); ++it)
        if (!listed.contains(it.key())) gone << rowOfItem(it.value());
    removeRows(gone);
}

void FMConversationListModel::startFill() {
    if (m_fillJob && m_fillJob->isActive()) return;
    m_fillJob = JXSliceScheduler::shared().start(this, [this](const JXSliceScheduler::Turn& turn) {
        readFillSlices(turn);
        return filling();
    });
}

void FMConversationListModel::readFillSlices(const JXSliceScheduler::Turn& turn) {
    while (m_scanning) {
        const JXConversationRows::ListedIds part = m_idReader(m_scanAfter);
        m_scanned += part.ids;
        m_scanAfter = part.next;
        if (part.next < 0) scanDone();
        else if (turn.spent()) return;
    }
    // At least one slice per turn.
    while (m_fillNext < m_fill.size()) {
        const qsizetype to = std::min(m_fill.size(), m_fillNext + kFillSlice);
        const QStringList ids = m_fill.mid(m_fillNext, to - m_fillNext);
        m_fillNext = to;
        applyRows(m_rowReader(ids), QSet<QString>(ids.cbegin(), ids.cend()), false);
        if (turn.spent()) break;
    }
    if (m_fillNext >= m_fill.size()) {
        m_fill.clear();
        m_fillNext = 0;
    }
}

void FMConversationListModel::removeRows(QList<int> rows) {
    rows.removeAll(-1);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Bottom up, a run of neighbours at a time.
    for (qsizetype end = rows.size(); end > 0;) {
        qsizetype start = end - 1;
        while (start > 0 && rows.at(start - 1) == rows.at(start) - 1) --start;
        const int first = rows.at(start), last = rows.at(end - 1);
        beginRemoveRows(QModelIndex(), first, last);
        for (int row = first; row <= last; ++row) m_byId.remove(idOf(m_rows.at(row)));
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        end = start;
    }
}

void FMConversationListModel::applyRows(Items fresh, const QSet<QString>& named, bool whole) {
    FMConversationRows::arrange(fresh);
    // One row per conversation: the first the read gave.
    QHash<QString, Item> freshById;
    freshById.reserve(fresh.size());
    fresh.removeIf([&](const Item& i) {
        const QString id = idOf(i);
        if (freshById.contains(id)) return true;
        freshById.insert(id, i);
        return false;
    });

    // Gone rows first.
    QList<int> gone;
    if (whole) {
        for (auto it = m_byId.cbegin(); it != m_byId.cend(); ++it)
            if (!freshById.contains(it.key())) gone << rowOfItem(it.value());
    } else {
        for (const QString& id : named)
            if (!freshById.contains(id)) gone << rowOfConversation(id);
    }
    removeRows(gone);

    // Then the rows the list holds: in place while they still sort there
    // (a row read again unchanged never moves, not even among equals),
    // else moved to their place after the rows that sort as they do.
    Items added;
    for (const Item& item : std::as_const(fresh)) {
        const QString id = idOf(item);
        const auto listed = m_byId.constFind(id);
        if (listed == m_byId.constEnd()) {
            added << item;
            continue;
        }
        const Item old = *listed;
        int row = rowOfItem(old);
        const bool fits = (row == 0 || !before(item, m_rows.at(row - 1))) &&
                          (row + 1 >= m_rows.size() || !before(m_rows.at(row + 1), item));
        if (!fits) {
            // Its place among the others (the search sees the row where it
            // was, which sorts by its old values: one less above it then).
            int target = upperBound(*item);
            if (target > row) --target;
            if (target != row) {
                beginMoveRows(QModelIndex(), row, row, QModelIndex(), target > row ? target + 1 : target);
                m_rows.move(row, target);
                endMoveRows();
                row = target;
            }
        }
        m_rows[row] = item;
        m_byId[id] = item;
        if (old != item && snapshot(*old) != snapshot(*item)) noteRecordChanged(row, id);
    }

    // New rows last: each run that goes to the same place is one insert, so
    // a first read of thousands is one change for the view, not thousands.
    for (qsizetype i = 0; i < added.size();) {
        const int at = upperBound(*added.at(i));
        qsizetype end = i + 1;
        while (end < added.size() && upperBound(*added.at(end)) == at) ++end;
        beginInsertRows(QModelIndex(), at, at + int(end - i) - 1);
        m_rows.insert(at, end - i, Item());
        for (qsizetype k = i; k < end; ++k) {
            m_rows[at + (k - i)] = added.at(k);
            m_byId.insert(idOf(added.at(k)), added.at(k));
        }
        endInsertRows();
        i = end;
    }
}
