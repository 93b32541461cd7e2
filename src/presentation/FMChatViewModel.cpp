#include "presentation/FMChatViewModel.h"

#include "api/FMGetUserInfoAPI.h"
#include "api/FMGroupInfoAPI.h"
#include "api/FMHistoryAPI.h"
#include "api/FMSynTaskReader.h"
#include "foundation/FMChanges.h"
#include "foundation/FMIdentity.h"
#include "foundation/JXConstant.h"
#include "presentation/FMChatRows.h"
#include "presentation/FMChatSender.h"
#include "storage/FDBServer.h"
#include "storage/FMKeptMessage.h"
#include "storage/FMMessageManager.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMessageType.h"

#include <cmath>

namespace {

constexpr uint kEncryptTypeEndToEnd = 3;
constexpr int kGroupDissolved = 2;

bool isBurningForMe(const JXMessageObject& m) { return m.isReadDel.toBool() && !m.getIsMySend(); }
bool isRead(const JXMessageObject& m) { return m.isRead.toLongLong() != 0; }

// A record naming just the conversation; the store fills it in.
std::shared_ptr<FMUserModel> recordOf(const QString& conversationId) {
    auto record = std::make_shared<FMUserModel>();
    record->userId = conversationId;
    return record;
}

} // namespace

FMChatViewModel::FMChatViewModel(const QString& conversationId, Services services, QObject* parent)
    : FMChatViewModel(recordOf(conversationId), std::move(services), parent) {}

FMChatViewModel::FMChatViewModel(std::shared_ptr<FMUserModel> record, Services services, QObject* parent)
    : QObject(parent), m_conversationId(record ? record->userId : QString()), m_services(std::move(services)),
      m_user(std::move(record)) {
    refreshUser();
    m_history = std::make_unique<FMChatHistoryModel>(m_conversationId);
    m_history->setRemovesDeletedRows(true);
    m_history->setPagesOnlyOnRequest(true);
    if (!m_services.myUserId.isEmpty()) m_history->setMyUserId(m_services.myUserId);

    auto& hub = FMChangeHub::shared();
    m_messages = hub.messages().subscribe([this](const FMMessageUpdate& u) {
        if (u.has(FMMessageUpdate::New)) onNewMessage(u.record);
    });
    // The conversation's row: title, members, and a dissolution stored for
    // the group (which stops sending).
    m_contacts = hub.contacts().subscribe([this](const FMContactUpdate& u) {
        if (u.userId != m_conversationId && !u.userId.isEmpty()) return;
        refreshUser();
        Q_EMIT titleChanged(title());
    });
    // A conversation deleted from the list covers the chat showing it.
    m_deletions = hub.conversations().subscribe([this](const FMConversationUpdate& u) {
        if (u.has(FMConversationUpdate::Removed) && !u.conversationId.isEmpty())
            onConversationDeleted(u.conversationId);
    });
}

FMChatViewModel::~FMChatViewModel() { *m_alive = false; close(); }

std::shared_ptr<JXTimerSource> FMChatViewModel::clock() const {
    return m_services.clock ? m_services.clock : JXTimerSource::shared();
}

void FMChatViewModel::refreshUser() {
    if (auto stored = FDBModel::FDB_read<FMUserModel>(m_conversationId)) {
        // A dissolution learnt while open is kept over an older record.
        if (m_user && m_user->groupStatus == kGroupDissolved) stored->groupStatus = kGroupDissolved;
        // Written into the shared record: the screen and the sender read it too.
        if (m_user) *m_user = *stored;
        else m_user = stored;
    } else if (!m_user) {
        m_user = std::make_shared<FMUserModel>();
        m_user->userId = m_conversationId;
    }
}

bool FMChatViewModel::isGroup() const { return m_user && !m_user->roomId.isEmpty(); }

QString FMChatViewModel::title() const {
    if (!m_user) return {};
    if (!isGroup()) return m_user->showNickName();
    const auto members = FDBServer::readGroupMemberList(m_user->roomId);
    return QStringLiteral("%1(%2)").arg(m_user->showNickName()).arg(members.size());
}

void FMChatViewModel::open() {
    close();
    // Starting the conversation (again) shows it.
    if (m_covered) {
        m_covered = false;
        Q_EMIT coveredChanged(false);
    }
    refreshUser();
    m_history->reload();
    destroyExpiredBurns();
    Q_EMIT titleChanged(title());
    const std::weak_ptr<bool> alive = m_alive;
    m_userTimer = clock()->schedule(kRequestDelay, false, [this, alive] {
        if (alive.lock() && *alive.lock()) requestUserInfo();
    });
    m_historyTimer = clock()->schedule(kRequestDelay, false, [this, alive] {
        if (alive.lock() && *alive.lock()) requestHistory();
    });
    countdownTick();
}

void FMChatViewModel::readSyncTasks() {
    if (m_conversationId.isEmpty()) return;
    // A stale task would stay for ever and stop the recent list from making
    // a new one: reading them prunes the filled ones.
    m_tasks = std::make_shared<FMSynTaskReader>(m_conversationId, isGroup());
    m_tasks->open();
    if (!asksHistory()) return;
    const std::weak_ptr<bool> alive = m_alive;
    m_tasks->fetchNext([this, alive](const FMSynTaskReader::Page& page) {
        if (!alive.lock() || !*alive.lock() || !page.error.isSuccess() || page.stored == 0) return;
        m_history->reload();
    });
}

int FMChatViewModel::openSyncTasks() const { return m_tasks ? int(m_tasks->tasks().size()) : 0; }

void FMChatViewModel::close() {
    for (auto* timer : {&m_userTimer, &m_historyTimer})
        if (*timer) {
            (*timer)->invalidate();
            timer->reset();
        }
}

bool FMChatViewModel::asksHistory() const {
    if (!m_user) return false;
    if (isGroup()) return m_user->groupStatus == 0;
    return !m_user->isBeenBlack;
}

bool FMChatViewModel::canSend() const {
    if (m_services.isOnline && !m_services.isOnline()) return false;
    return asksHistory();
}

bool FMChatViewModel::followsNewRows(double contentHeight, double visibleBottom) {
    return contentHeight - visibleBottom <= kFollowDistance;
}

void FMChatViewModel::requestUserInfo() {
    const std::weak_ptr<bool> alive = m_alive;
    auto done = [this, alive] {
        if (!alive.lock() || !*alive.lock()) return;
        refreshUser();
        Q_EMIT titleChanged(title());
        if (m_user && m_user->encryptType == kEncryptTypeEndToEnd)
            m_tipTimer = clock()->schedule(kRequestDelay, false, [this, alive] {
                if (alive.lock() && *alive.lock()) showEncryptionTip();
            });
    };
    if (isGroup()) {
        auto api = std::make_shared<FMGetGroupInfoAPI>();
        api->roomId = m_user->roomId;
        api->reportsWaiting = false;
        api->reportsFailure = false; // a failure keeps the stored record, quietly
        api->completion = [done](const FMAPIResult& result) { if (result.isSuccess()) done(); };
        api->request()();
        return;
    }
    auto api = std::make_shared<FMGetUserInfoAPI>();
    api->userId = m_conversationId;
    api->reportsWaiting = false;
    api->reportsFailure = false;
    api->completion = [done](const FMAPIResult& result) { if (result.isSuccess()) done(); };
    api->request()();
}

void FMChatViewModel::requestHistory() {
    m_history->reload();
    if (!asksHistory() || !m_services.asksServerHistory) return;
    auto api = std::make_shared<FMGetRoamingMessageListAPI>();
    api->toUserId = m_user->userId;
    api->isGroup = isGroup();
    api->pageSize = m_services.historyPageSize;
    api->setStartTime(m_user->lastSysncTime());
    api->reportsFailure = false;
    if (m_services.clock) {
        const auto source = m_services.clock;
        api->clock = [source] { return source->now(); };
    }
    const std::weak_ptr<bool> alive = m_alive;
    api->onHistory = [this, alive](const QVariantList&, const FMError& error) {
        if (!alive.lock() || !*alive.lock() || !error.isSuccess()) return;
        m_history->reload();
        destroyExpiredBurns();
    };
    api->request()();
}

void FMChatViewModel::showEncryptionTip() {
    auto tip = std::make_shared<JXMessageObject>();
    tip->type = qint64(JXMessageTypeRemind);
    const FMIdentity* account = FMAccount::current();
    tip->timeSend = account ? account->serverTime(clock()->now()) : clock()->now();
    tip->content = JXConstant::sharedInstance()->LocalizedWithStr(
        QStringLiteral("JX_PrivateChatWithEnd-to-endEncryptionOnMessages"));
    m_history->append(tip);
}

void FMChatViewModel::rowsShown(int first, int last) {
    if (!m_user || !m_user->isSendMsgState) return;
    for (int row = std::max(first, 0); row <= last && row < m_history->rowCount(); ++row) {
        const Message m = m_history->messageAt(row);
        if (!m || !FMChatRows::sendsReceiptWhenShown(*m)) continue;
        // Payment notices are only announced: showing one acknowledges nothing.
        if (FMChatRows::kindOf(*m, m_conversationId) == QLatin1String("FMWalletMsgCell")) continue;
        // The store's read flag stops repeats once the receipt is
        // acknowledged; until then a row shown again sends nothing more.
        if (m->messageId.isEmpty() || m_receiptsSent.contains(m->key())) continue;
        const bool unread = m->isRead.toLongLong() == 0;
        m->sendAlreadyReadMsg();
        if (unread) m_receiptsSent.insert(m->key());
    }
}

void FMChatViewModel::resend(int row) {
    const Message m = m_history->messageAt(row);
    if (!m || !m->getIsMySend() || m->messageId.isEmpty()) return;
    // Sending again, stored as a send is: a store that does not keep it
    // leaves the message failed where it is, unsent, and the person is told.
    const QVariant state = m->isSend, received = m->timeReceive;
    if (!FMKeptMessage::keepChange([&] { return m->updateIsSend(0); })) {
        m->isSend = state;
        m->timeReceive = received;
        return;
    }
    m->timeSend = clock()->now();
    m_history->moveToEnd(m->key());
    if (!m->isUpload.isValid() || m->isUpload.toBool()) {
        if (m_services.send) m_services.send(m, m_user ? m_user->roomId : QString());
        return;
    }
    // Its file never reached the server: this same message (same id) uploads
    // it again through the front the first send used, and goes out once it
    // is up; a file gone meanwhile fails it again.
    FMChatSender::startUpload(m);
}

void FMChatViewModel::bubblePressed(int row) {
    const Message m = m_history->messageAt(row);
    if (!m || !isBurningForMe(*m) || isRead(*m)) return;
    // This message alone, read now (announced once kept); its receipt
    // leaves once the mark is kept, so a press while a lock waits sends none.
    const double now = clock()->now();
    m->markReadThenSendReceipt([now](JXMessageObject& read) { return read.updateIsRead(now, read.key()); }, now);
    countdownTick();
}

int FMChatViewModel::burnSecondsLeft(const FMMessageKey& message) const {
    const Message m = m_history->messageAt(m_history->rowOf(message));
    if (!m || !isBurningForMe(*m) || !isRead(*m)) return -1;
    // Without a read time it was read long ago.
    if (!m->readTime.isValid() || m->readTime.isNull()) return 0;
    const double elapsed = std::max(0.0, clock()->now() - m->readTime.toDouble());
    return std::max(0, int(std::trunc(double(FMChatRows::kBurnSeconds) - elapsed)));
}

void FMChatViewModel::destroyBurnt(const Message& m) {
    // The store's delete takes the files made of it along.
    if (m) FMMessageManager::destoryAfterReadWithMsg(m);
}

void FMChatViewModel::destroyExpiredBurns() {
    QList<Message> expired;
    for (int row = 0; row < m_history->rowCount(); ++row) {
        const Message m = m_history->messageAt(row);
        if (m && burnSecondsLeft(m->key()) == 0) expired << m;
    }
    for (const Message& m : expired) destroyBurnt(m);
}

void FMChatViewModel::countdownTick() {
    destroyExpiredBurns();
    bool running = false;
    for (int row = 0; row < m_history->rowCount(); ++row) {
        const Message m = m_history->messageAt(row);
        if (!m || burnSecondsLeft(m->key()) <= 0) continue;
        running = true;
        Q_EMIT countdownChanged(m->key());
    }
    if (!running) {
        if (m_countdownTimer) m_countdownTimer->invalidate();
        m_countdownTimer.reset();
        return;
    }
    if (m_countdownTimer && m_countdownTimer->isValid()) return;
    const std::weak_ptr<bool> alive = m_alive;
    m_countdownTimer = clock()->schedule(1.0, true, [this, alive] {
        if (alive.lock() && *alive.lock()) countdownTick();
    });
}

void FMChatViewModel::setIsEdit(bool edit) {
    if (edit == m_isEdit) return;
    m_isEdit = edit;
    m_selected.clear();
    Q_EMIT isEditChanged(edit);
}

void FMChatViewModel::toggleSelected(int row) {
    if (!m_isEdit) return;
    const Message m = m_history->messageAt(row);
    if (!m || m->messageId.isEmpty() || !FMChatRows::showsTick(m->typeValue())) return;
    if (!m_selected.remove(m->key())) m_selected.insert(m->key());
}

bool FMChatViewModel::isSelected(int row) const {
    const Message m = m_history->messageAt(row);
    return m && !m->messageId.isEmpty() && m_selected.contains(m->key());
}

QSet<int> FMChatViewModel::selectedRows() const {
    QSet<int> rows;
    for (const FMMessageKey& id : m_selected) {
        const int row = m_history->rowOf(id);
        if (row >= 0) rows.insert(row);
    }
    return rows;
}

QList<int> FMChatViewModel::menuActions(int row) const {
    const Message m = m_history->messageAt(row);
    if (!m) return {};
    QList<int> actions = FMChatRows::menuActions(*m);
    // A withdrawal would ask the service to recall what it never carried
    // (the row's own record says so, read with it).
    if (m->isLocalLine()) actions.removeAll(FMChatRows::Withdraw);
    return actions;
}

void FMChatViewModel::onNewMessage(const QVariant& value) {
    // A group notice refreshes its own group's record (title and notice).
    const auto m = value.value<std::shared_ptr<JXMessageObject>>();
    if (!m || m->typeValue() != JXMessageTypeGroupNotice) return;
    const auto room = FDBModel::FDB_read<FMUserModel>(m->sessionId());
    if (!room || room->roomId.isEmpty()) return;
    auto api = std::make_shared<FMGetGroupInfoAPI>();
    api->roomId = room->roomId;
    api->reportsWaiting = false;
    api->reportsFailure = false;
    api->request()();
}

void FMChatViewModel::onConversationDeleted(const QString& conversationId) {
    const bool covered = conversationId == m_conversationId;
    if (covered == m_covered) return;
    m_covered = covered;
    Q_EMIT coveredChanged(covered);
}
