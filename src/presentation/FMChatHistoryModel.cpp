#include "presentation/FMChatHistoryModel.h"

#include "foundation/FMIdentity.h"
#include "foundation/FMString.h"
#include "presentation/FMModelThreads.h"
#include "storage/FDBMessageErase.h"
#include "storage/FDBServer.h"
#include "storage/FMMessageManager.h"
#include "storage/JXMessageObject.h"

#include <algorithm>

namespace {

// Read receipts never show as rows.
constexpr qint32 kReadReceiptType = 26;

bool hasTime(const JXMessageObject& m) {
    return m.timeSend.isValid() && !m.timeSend.isNull();
}

// History order, the store's: send time, then the server's number (both
// sides of a conversation share it), then row number; rows without a time
// come first.
bool isBefore(const JXMessageObject& a, const JXMessageObject& b) {
    if (hasTime(a) != hasTime(b)) return !hasTime(a);
    if (hasTime(a) && a.timeSend.toDouble() != b.timeSend.toDouble()) return a.timeSend.toDouble() < b.timeSend.toDouble();
    if (hasTime(a) && a.seqNo.toLongLong() != b.seqNo.toLongLong()) return a.seqNo.toLongLong() < b.seqNo.toLongLong();
    return a.messageNo.toLongLong() < b.messageNo.toLongLong();
}

} // namespace

FMChatHistoryModel::Source FMChatHistoryModel::Source::store() {
    Source s;
    s.page = [](const QString& key, const QVariant& time, const QVariant& no, int limit) {
        return FDBServer::fetchMessageListWithUser(key, time, no, quint64(std::max(limit, 0)));
    };
    s.one = [](const FMMessageKey& message) -> Message {
        auto m = FDBServer::fetchMsgFromUserId(message);
        return m ? FMMessageManager::getMsgBeforeShow(m) : nullptr;
    };
    s.kept = [](const FMMessageKey& message) -> Message {
        auto m = FDBServer::fetchMsgRowFromUserId(message);
        return m ? FMMessageManager::getMsgBeforeShow(m) : nullptr;
    };
    return s;
}

FMChatHistoryModel::FMChatHistoryModel(const QString& conversationId, QObject* parent)
    : FMChatHistoryModel(conversationId, Source::store(), parent) {}

FMChatHistoryModel::FMChatHistoryModel(const QString& conversationId, Source source, QObject* parent)
    : FMRowModel(parent), m_conversationId(conversationId), m_source(std::move(source)) {
    m_rows = rowsOf(readPage(nullptr));
    m_atTop = m_rows.size() < kPageSize;
    markHeaders(0, int(m_rows.size()) - 1);
    auto& hub = FMChangeHub::shared();
    m_messages = hub.messages().subscribe([this](const FMMessageUpdate& u) {
        if (u.conversationId != m_conversationId) return;
        FMModelThreads::run(this, [this, u] { apply(u); });
    });
    m_conversations = hub.conversations().subscribe([this](const FMConversationUpdate& u) {
        if (u.conversationId != m_conversationId) return;
        if (!u.has(FMConversationUpdate::Reloaded) && !u.has(FMConversationUpdate::Removed)) return;
        FMModelThreads::run(this, [this] { reload(); });
    });
    // Names, cards and groups' notices shown in rows come from other records.
    m_contacts = hub.contacts().subscribe([this](const FMContactUpdate& u) {
        FMModelThreads::run(this, [this, id = u.userId] { contactChanged(id); });
    });
}

FMChatHistoryModel::Messages FMChatHistoryModel::readPage(const Message& before) const {
    if (!m_source.page || m_conversationId.isEmpty()) return {};
    Messages page = before ? m_source.page(m_conversationId, before->timeSend, before->messageNo, kPageSize)
                           : m_source.page(m_conversationId, QVariant(), QVariant(), kPageSize);
    page.removeIf([](const Message& m) { return !m; });
    return page;
}

FMChatHistoryModel::Message FMChatHistoryModel::messageAt(int row) const {
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).message : nullptr;
}

bool FMChatHistoryModel::showsTime(int row) const {
    return row >= 0 && row < m_rows.size() && m_rows.at(row).showTime;
}

int FMChatHistoryModel::rowOf(const FMMessageKey& message) const {
    if (message.isEmpty()) return -1;
    // Changes mostly concern recent messages: search from the bottom.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        const JXMessageObject& m = *m_rows.at(i).message;
        if (m.messageId == message.messageId && m.fromUserId() == message.senderId) return i;
    }
    return -1;
}

QString FMChatHistoryModel::myUserId() const {
    if (!m_myUserId.isEmpty()) return m_myUserId;
    const FMIdentity* account = FMAccount::current();
    return account ? account->userId() : QString();
}

FMChatHistoryModel::Row FMChatHistoryModel::makeRow(const Message& m, bool showTime) const {
    Row r;
    r.message = m;
    r.showTime = showTime;
    computeValue(r);
    r.valueReady = true;
    return r;
}

void FMChatHistoryModel::computeValue(Row& r) const {
    r.kind = FMChatRows::kindOf(*r.message, m_conversationId, m_layout);
    // A reply shows its quoted message as kept here now, where it is, and
    // that it was removed where only its tombstone is left.
    const bool quotes = FMChatKinds::contentOf(r.message->typeValue()) == FMChatKinds::Content::Reply;
    r.quoted = quotes ? FMChatRows::quotedKeyOf(*r.message, m_conversationId) : FMMessageKey{};
    const Message quoted = r.quoted.isEmpty() || !m_source.kept ? nullptr : m_source.kept(r.quoted);
    r.value = FMChatRows::rowValue(*r.message, myUserId(), r.showTime, quoted.get());
    ++m_valuesComputed;
}

void FMChatHistoryModel::refreshQuotesOf(const FMMessageKey& message) {
    if (message.isEmpty()) return;
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row).quoted == message) refreshValue(row);
}

void FMChatHistoryModel::setLayout(FMChatKinds::Layout layout) {
    if (layout == m_layout) return;
    m_layout = layout;
    // Rows already valued chose their cells in the other layout.
    for (Row& r : m_rows)
        if (r.valueReady) computeValue(r);
}

void FMChatHistoryModel::refreshValue(int row) {
    if (row < 0 || row >= m_rows.size()) return;
    Row& r = m_rows[row];
    const FMChatRowValue before = r.value;
    const QString kind = r.kind;
    computeValue(r);
    if (r.value == before && r.kind == kind) return;
    m_changing = true;
    noteRecordChanged(row, rowKey(row));
    m_changing = false;
}

void FMChatHistoryModel::refreshRow(const FMMessageKey& message) { refreshValue(rowOf(message)); }

void FMChatHistoryModel::contactChanged(const QString& id) {
    if (id.isEmpty()) {
        // A whole list read again (a burst): one pass over the rows, later.
        if (m_contactsQueued) return;
        m_contactsQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_contactsQueued = false;
                for (int row = 0; row < m_rows.size(); ++row)
                    if (FMChatRows::dependsOnContacts(m_rows.at(row).value)) refreshValue(row);
            },
            Qt::QueuedConnection);
        return;
    }
    // One contact or group: the rows that name it, at once.
    const bool conversation = FMString::isEqualToUserId(m_conversationId, id);
    for (int row = 0; row < m_rows.size(); ++row) {
        const Row& r = m_rows.at(row);
        if (!FMChatRows::dependsOnContacts(r.value)) continue;
        const JXMessageObject& m = *r.message;
        // A reply names whoever its quote does.
        const bool quotes = FMChatKinds::contentOf(r.value.type) == FMChatKinds::Content::Reply;
        const bool names = conversation || quotes || FMString::isEqualToUserId(m.fromUserId(), id) ||
                           FMString::isEqualToUserId(m.toUserId(), id) || m.objectId == id || r.value.imageId == id;
        if (names) refreshValue(row);
    }
}

int FMChatHistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant FMChatHistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.model() != this || index.row() >= m_rows.size()) return {};
    const Row& r = m_rows.at(index.row());
    const JXMessageObject& m = *r.message;
    switch (role) {
    case RowKeyRole: return rowKey(index.row());
    case RowKindRole: return r.kind;
    case RowValueRole: return QVariant::fromValue(r.value);
    case Qt::DisplayRole:
    case PreviewRole: return m.isDelete ? QString() : FMMessageManager::getLastContent(m);
    case MessageIdRole: return m.messageId;
    case TypeRole: return m.typeValue();
    case ContentRole: return m.isDelete ? QString() : m.content;
    case FromUserIdRole: return m.fromUserId();
    case FromUserNameRole: return m.fromUserName;
    case TimeSendRole: return hasTime(m) ? QVariant(m.timeSend.toDouble()) : QVariant();
    case IsMySendRole: return m.getIsMySend();
    case SendStateRole: return m.isSend.toInt();
    case IsReadRole: return m.isRead.toLongLong() != 0;
    case ReadPersonsRole: return m.readPersons.toInt();
    case IsDeletedRole: return m.isDelete;
    case ReceiveStateRole: return m.isReceive.toInt();
    default: return {};
    }
}

QString FMChatHistoryModel::rowKey(int row) const {
    const Message m = messageAt(row);
    return m ? keyOf(*m, m_rows.at(row).showTime) : QString();
}

QString FMChatHistoryModel::keyOf(const JXMessageObject& m, bool header) {
    // Records without an id (the tip line) are told apart by their object.
    if (m.messageId.isEmpty())
        return QStringLiteral("@%1").arg(quintptr(&m), 0, 16) + (header ? QStringLiteral("#t") : QString());
    // A received id or sender may hold "#": doubled, so no key reads as
    // another's with the sender or header mark.
    const auto escaped = [](QString s) { return s.replace(QLatin1Char('#'), QLatin1String("##")); };
    return escaped(m.messageId) + QStringLiteral("#s") + escaped(m.fromUserId()) +
           (header ? QStringLiteral("#t") : QString());
}

void FMChatHistoryModel::markHeaders(int first, int last) {
    for (int i = std::max(first, 0); i <= last && i < m_rows.size(); ++i) {
        const JXMessageObject* previous = i > 0 ? m_rows.at(i - 1).message.get() : nullptr;
        Row& r = m_rows[i];
        const bool header = r.showTime || FMChatRows::showsHeaderAfter(previous, *r.message);
        if (header == r.showTime && r.valueReady) continue;
        r.showTime = header;
        computeValue(r);
        r.valueReady = true;
    }
}

FMChatHistoryModel::Rows FMChatHistoryModel::rowsOf(const Messages& page) {
    Rows rows;
    rows.reserve(page.size());
    for (const Message& m : page) {
        Row r;
        r.message = m;
        rows.append(std::move(r));
    }
    return rows;
}

QHash<int, QByteArray> FMChatHistoryModel::roleNames() const {
    QHash<int, QByteArray> names = FMRowModel::roleNames();
    names.insert({{Qt::DisplayRole, "display"},       {MessageIdRole, "messageId"},      {TypeRole, "type"},
            {ContentRole, "content"},           {PreviewRole, "preview"},          {FromUserIdRole, "fromUserId"},
            {FromUserNameRole, "fromUserName"}, {TimeSendRole, "timeSend"},        {IsMySendRole, "isMySend"},
            {SendStateRole, "sendState"},       {IsReadRole, "isRead"},            {ReadPersonsRole, "readPersons"},
            {IsDeletedRole, "isDeleted"},       {ReceiveStateRole, "receiveState"}});
    return names;
}

bool FMChatHistoryModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !m_onRequest && hasOlder();
}

void FMChatHistoryModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || m_onRequest) return;
    fetchOlder();
}

void FMChatHistoryModel::fetchOlder() {
    // Observers of a change being announced may ask for more: not now.
    if (m_atTop || m_changing) return;
    // The anchor is the oldest row shown; an empty model reads the newest page.
    const Message oldest = m_rows.isEmpty() ? nullptr : m_rows.first().message;
    if (oldest && !oldest->messageNo.isValid()) {
        // No place in the table to page from (never the case for stored rows).
        m_atTop = true;
        return;
    }
    const Messages page = readPage(oldest);
    if (page.size() < kPageSize) m_atTop = true;
    if (page.isEmpty()) return;
    m_changing = true;
    beginInsertRows(QModelIndex(), 0, int(page.size()) - 1);
    Rows added = rowsOf(page);
    for (auto it = added.rbegin(); it != added.rend(); ++it) m_rows.prepend(std::move(*it)); // grows at the front
    markHeaders(0, int(page.size()));
    endInsertRows();
    m_changing = false;
}

void FMChatHistoryModel::reload() {
    m_changing = true;
    beginResetModel();
    m_rows = rowsOf(readPage(nullptr));
    m_atTop = m_rows.size() < kPageSize;
    markHeaders(0, int(m_rows.size()) - 1);
    ++m_resets;
    endResetModel();
    m_changing = false;
}

void FMChatHistoryModel::apply(const FMMessageUpdate& u) {
    const FMMessageKey key{m_conversationId, u.senderId, u.messageId};
    // The replies quoting the message show it as kept: they follow its
    // arrival, changes, recall and deletion.
    refreshQuotesOf(key);
    const int row = rowOf(key);
    if (row < 0) {
        if (u.has(FMMessageUpdate::New)) insertNew(key);
        return;
    }
    // Re-read the row; a message no longer readable was deleted: its row
    // stays, shown as deleted, until the history is read again.
    Message fresh = m_source.one ? m_source.one(key) : nullptr;
    if (!fresh && m_removesDeleted) return removeRow(row);
    if (!fresh) {
        // As the store keeps it: nothing of what it said or sent.
        fresh = m_rows.at(row).message->copyModel();
        FDBMessageErase::erase(*fresh);
    }
    // A recalled message becomes a notice line, without a time header.
    const bool header = !u.has(FMMessageUpdate::Recalled) && m_rows.at(row).showTime;
    const QString oldKey = rowKey(row);
    m_rows[row] = makeRow(fresh, header);
    m_changing = true;
    // What was measured for the record goes.
    noteRecordChanged(row, oldKey);
    m_changing = false;
}

void FMChatHistoryModel::rereadMessage(const FMMessageKey& message) {
    if (rowOf(message) >= 0)
        apply(FMMessageUpdate{m_conversationId, message.senderId, message.messageId, FMMessageUpdate::Edited, {}});
}

void FMChatHistoryModel::removeRow(int row) {
    m_changing = true;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    m_changing = false;
}

void FMChatHistoryModel::append(const Message& message) {
    if (!message || (!message->messageId.isEmpty() && rowOf(message->key()) >= 0)) return;
    const bool header =
        FMChatRows::showsHeaderAfter(m_rows.isEmpty() ? nullptr : m_rows.last().message.get(), *message);
    const int row = int(m_rows.size());
    m_changing = true;
    beginInsertRows(QModelIndex(), row, row);
    m_rows.append(makeRow(message, header));
    endInsertRows();
    m_changing = false;
}

void FMChatHistoryModel::moveToEnd(const FMMessageKey& message) {
    const int row = rowOf(message);
    if (row < 0) return;
    const Message m = m_rows.at(row).message;
    removeRow(row);
    append(m);
}

void FMChatHistoryModel::insertNew(const FMMessageKey& message) {
    if (!m_source.one) return;
    const Message m = m_source.one(message);
    if (!m || m->typeValue() == kReadReceiptType) return;
    // Older than the oldest row while older pages are unread: a later page
    // brings it.
    if (!m_atTop && !m_rows.isEmpty() && isBefore(*m, *m_rows.first().message)) return;
    const auto pos = std::upper_bound(m_rows.begin(), m_rows.end(), m,
                                      [](const Message& a, const Row& b) { return isBefore(*a, *b.message); });
    const int row = int(pos - m_rows.begin());
    const bool header = FMChatRows::showsHeaderAfter(row > 0 ? m_rows.at(row - 1).message.get() : nullptr, *m);
    m_changing = true;
    beginInsertRows(QModelIndex(), row, row);
    m_rows.insert(row, makeRow(m, header));
    endInsertRows();
    m_changing = false;
}
