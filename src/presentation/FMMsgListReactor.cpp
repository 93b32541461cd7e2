#include "presentation/FMMsgListReactor.h"

#include "foundation/FMChanges.h"
#include "foundation/FMUserDefault.h"
#include "presentation/FMConversationListModel.h"
#include "presentation/FMConversationSearchModel.h"
#include "presentation/FMMessagePreview.h"
#include "presentation/FMModelThreads.h"
#include "storage/FMHiddenChats.h"
#include "storage/FMMessageManager.h"
#include "storage/FMSQL.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMsgAndUserObject.h"
#include "storage/JXUserObject.h"

#include <QSettings>

#include <algorithm>
#include <cmath>

namespace FMMsgListRows {

namespace {
double secondsOf(const QVariant& time) { return time.isValid() && !time.isNull() ? time.toDouble() : 0; }

template <class User>
void applyOwnLastMessage(FMConversationRowValue& v, const QVariantMap& lastMessage, const User& user) {
    JXMessageObject last;
    if (!lastMessage.isEmpty()) last.setFromJSON(lastMessage);
    v.preview = FMMessagePreview::getNickAndLastContentAttributedString(last, user);
    v.previewText = v.preview.string();
    v.timeText = timeText(v.previewText, lastMessage.isEmpty() ? 0 : secondsOf(last.timeSend));
}
} // namespace

QString timeText(const QString& previewText, double timeSend) {
    if (previewText.isEmpty() || previewText == QStringLiteral(" ") || !(timeSend > 0)) return {};
    return FMMessageManager::getMsgListFormatTime(qint64(std::floor(timeSend)));
}

FMConversationRowValue rowValue(const JXMsgAndUserObject& item) {
    FMConversationRowValue v = FMConversationRows::rowValue(item);
    if (item.user) applyOwnLastMessage(v, item.user->lastMessage, *item.user);
    return v;
}

FMConversationRowValue rowValue(const FMUserModel& user) {
    FMConversationRowValue v = FMConversationRows::rowValue(user);
    applyOwnLastMessage(v, user.lastMessage, user);
    return v;
}

} // namespace FMMsgListRows

FMMsgListReactor::FMMsgListReactor(FMConversationListModel* conversations, PasswordDigest digest,
                                   std::shared_ptr<FMSQL> queries, QObject* parent)
    : FMRowModel(parent), m_conversations(conversations), m_digest(std::move(digest)), m_queries(std::move(queries)) {
    // The list model has applied a change: the rows follow.
    if (conversations) {
        const auto reload = [this] { loadData(); };
        connect(conversations, &QAbstractItemModel::modelReset, this, reload);
        connect(conversations, &QAbstractItemModel::rowsInserted, this, reload);
        connect(conversations, &QAbstractItemModel::rowsRemoved, this, reload);
        connect(conversations, &QAbstractItemModel::rowsMoved, this, reload);
        connect(conversations, &QAbstractItemModel::dataChanged, this, reload);
    }
    // Friends, groups and profiles: the search and the hidden block read them.
    m_contacts = FMChangeHub::shared().contacts().subscribe([this](const FMContactUpdate&) {
        FMModelThreads::run(this, [this] { loadData(); });
    });
}

FMMsgListReactor::~FMMsgListReactor() = default;

FMConversationListModel* FMMsgListReactor::conversations() const { return m_conversations; }

void FMMsgListReactor::setSearchText(const QString& text) {
    m_searchText = text;
    loadData();
}

void FMMsgListReactor::setIsSearchEdit(bool editing) {
    m_isSearchEdit = editing;
    loadData();
}

void FMMsgListReactor::loadData() {
    if (m_pending) return;
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_pending) loadNow();
        },
        Qt::QueuedConnection);
}

FMMsgListCellModel FMMsgListReactor::conversationRow(const JXMsgAndUserObject& item) const {
    FMMsgListCellModel row;
    row.cellType = FMMsgListCellModel::Conversation;
    row.row = FMMsgListRows::rowValue(item);
    return row;
}

void FMMsgListReactor::loadNow() {
    m_pending = false;
    ++m_loads;
    QList<FMMsgListCellModel> rows;
    const bool hiding = FMConversationSearchModel::isHidingOn();
    if (!m_searchText.isEmpty() && FMHiddenChats::matchesPassword(m_searchText, m_digest ? m_digest() : QString())) {
        // The hidden-chat block alone.
        FMMsgListCellModel header;
        header.cellType = FMMsgListCellModel::HideChatSwitch;
        header.isHideChat = hiding;
        rows << header;
        if (hiding) {
            for (const auto& user : FMSQL::searchFriendsWithHideChat()) {
                if (!user) continue;
                FMMsgListCellModel hidden;
                hidden.cellType = FMMsgListCellModel::HiddenConversation;
                hidden.row = FMMsgListRows::rowValue(*user);
                rows << hidden;
            }
        }
        FMMsgListCellModel end;
        end.cellType = FMMsgListCellModel::HideChatEnd;
        rows << end;
    } else if (!m_isSearchEdit && m_searchText.isEmpty()) {
        if (m_conversations)
            for (int i = 0; i < m_conversations->rowCount(); ++i)
                if (const auto item = m_conversations->itemAt(i)) rows << conversationRow(*item);
    } else {
        const FMSQL::Users matches = m_queries ? m_queries->fetchSearchFriendsWhereLike(m_searchText) : FMSQL::Users();
        for (const auto& user : matches) {
            // Hidden conversations are revealed by the password only.
            if (!user || (hiding && user->hideChatSwitch())) continue;
            FMMsgListCellModel hit;
            hit.cellType = FMMsgListCellModel::SearchHit;
            hit.row = FMConversationRows::rowValue(*user);
            rows << hit;
        }
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    Q_EMIT reloadTable();
}

void FMMsgListReactor::setHideChat(bool on) {
    // Announced: the conversation list reads the store again with the new rule.
    FMHiddenChats::setRevealed(!on);
    if (m_conversations) m_conversations->refresh();
    loadNow();
}

int FMMsgListReactor::rowOfConversation(const QString& conversationId) const {
    if (conversationId.isEmpty()) return -1;
    for (int row = int(m_rows.size()) - 1; row >= 0; --row)
        if (m_rows.at(row).opens() && m_rows.at(row).row.conversationId == conversationId) return row;
    return -1;
}

qint64 FMMsgListReactor::getTotalNewMsgCount(const QString& openConversationId) {
    qint64 total = 0;
    if (m_conversations)
        for (int i = 0; i < m_conversations->rowCount(); ++i) {
            const auto item = m_conversations->itemAt(i);
            if (!item || !item->user) continue;
            const FMUserModel& u = *item->user;
            if (u.offlineNoPushMsg || u.userId == QStringLiteral("LOCAL_10001") || u.userId == QStringLiteral("1500"))
                continue;
            if (!openConversationId.isEmpty() && u.userId == openConversationId) continue;
            total += u.unReadMsgs;
        }
    m_unread = std::max<qint64>(total, 0);
    return m_unread;
}

int FMMsgListReactor::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant FMMsgListReactor::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const FMMsgListCellModel& r = m_rows.at(index.row());
    const bool hasRow = r.cellType != FMMsgListCellModel::HideChatSwitch && r.cellType != FMMsgListCellModel::HideChatEnd;
    switch (role) {
    case RowKeyRole:
        return hasRow ? QStringLiteral("%1:%2").arg(r.cellType).arg(r.row.conversationId)
                      : QStringLiteral("#%1").arg(r.cellType);
    case RowKindRole:
        switch (r.cellType) {
        case FMMsgListCellModel::HideChatSwitch: return QString::fromLatin1(kSwitchKind);
        case FMMsgListCellModel::HideChatEnd: return QString::fromLatin1(kEndKind);
        case FMMsgListCellModel::SearchHit: return QString::fromLatin1(kSearchHitKind);
        default: return QString::fromLatin1(kCellKind);
        }
    case RowValueRole:
        if (r.cellType == FMMsgListCellModel::HideChatSwitch) {
            // The switch row paints what the main screen's search paints.
            FMConversationSearchRow s;
            s.type = FMConversationSearchRow::HideChatSwitch;
            s.isHideChat = r.isHideChat;
            return QVariant::fromValue(s);
        }
        return QVariant::fromValue(r.row);
    case Qt::UserRole: return QVariant::fromValue(r);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return hasRow ? r.row.name : QString();
    default: return {};
    }
}
