/*
 * Loads one conversation into a history model and keeps the selection and the sent receipts beside
 * it. loadData() must succeed before loadHistoryMessageList() can fetch older rows or rowsShown()
 * can send receipts; both loads end with reloadSubject(), on which a view takes history() again.
 * Selected rows are plain indexes, so a new first page empties the set.
 */
#include "presentation/FMChatRoomReactor.h"

#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatRows.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"

#include <algorithm>

FMChatRoomReactor::FMChatRoomReactor(QObject* parent) : QObject(parent) {}

FMChatRoomReactor::~FMChatRoomReactor() = default;

bool FMChatRoomReactor::loadData(const QVariant& conversationId) {
    // A number is refused, not converted: the id must come as a string.
    if (conversationId.typeId() != QMetaType::QString) return false;
    const QString id = conversationId.toString();
    if (id.isEmpty()) return false;
    m_user = FMUserModel::FDB_read<FMUserModel>(id);
    if (!m_user) return false;
    m_page = 0;
    m_selected.clear();
    auto history = std::make_unique<FMChatHistoryModel>(m_user->userId);
    history->setPagesOnlyOnRequest(true);
    // A deleted message leaves the room as it leaves the chat: a burnt one
    // must not stay to be played (and read) again.
    history->setRemovesDeletedRows(true);
    history->setLayout(FMChatKinds::Layout::Alternative);
    // The view lets go of the old model when it takes the new one.
    std::unique_ptr<FMChatHistoryModel> old = std::move(m_history);
    // `old` lives until this function returns, so a directly connected slot can still touch the
    // earlier model.
    m_history = std::move(history);
    Q_EMIT reloadSubject();
    return true;
}

void FMChatRoomReactor::loadHistoryMessageList() {
    ++m_page;
    if (m_user && m_history && m_history->hasOlder()) m_history->fetchOlder();
    Q_EMIT reloadSubject();
}

int FMChatRoomReactor::messageCount() const { return m_history ? m_history->rowCount() : 0; }

void FMChatRoomReactor::setIsEdit(bool edit) {
    m_isEdit = edit;
    if (!edit) m_selected.clear();
}

bool FMChatRoomReactor::rowChosen(int row) {
    if (!m_isEdit || row < 0) return false;
    // Taken out before the range check, so a selected row can be dropped even when the messages
    // have since become fewer.
    if (m_selected.remove(row)) return true;
    if (row >= messageCount()) return false;
    m_selected.insert(row);
    return true;
}

void FMChatRoomReactor::rowsShown(int first, int last) {
    if (!m_user || !m_user->isSendMsgState || !m_history) return;
    for (int row = std::max(first, 0); row <= last && row < m_history->rowCount(); ++row) {
        const auto m = m_history->messageAt(row);
        if (!m || m->messageId.isEmpty() || !FMChatRows::sendsReceiptWhenShown(*m)) continue;
        if (m_receiptsSent.contains(m->key())) continue;
        // Taken before the send, so that it tells the state the message was shown in.
        const bool unread = m->isRead.toLongLong() == 0;
        m->sendAlreadyReadMsg();
        if (unread) m_receiptsSent.insert(m->key());
    }
}
