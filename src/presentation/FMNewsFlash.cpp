#include "presentation/FMNewsFlash.h"

#include "api/FMFriendAPIs.h"
#include "api/FMGetQuickMsgListAPI.h"
#include "contacts/FMFriendManager.h"
#include "foundation/FMChanges.h"
#include "storage/FDBModel.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

const QString kId = QString::fromLatin1(FMNewsFlashModel::kConversationId);

std::shared_ptr<FMUserModel> conversationRow() { return FDBModel::FDB_read<FMUserModel>(kId); }

QDateTime localTimeOf(const FMQuickMsgModel& item) {
    return QDateTime::fromMSecsSinceEpoch(qint64(item.createSeconds() * 1000.0)).toLocalTime();
}

} // namespace

// --- counter --------------------------------------------------------------------------------

FMQuickMsgManager::FMQuickMsgManager(QObject* parent) : QObject(parent) {
    m_newMsg = FMChangeHub::shared().messages().subscribe([this](const FMMessageUpdate& u) {
        if (!u.has(FMMessageUpdate::New)) return;
        const auto msg = u.record.value<std::shared_ptr<JXMessageObject>>();
        if (msg && msg->fromUserId() == kId) getCurrendUnreadCount();
    });
}

FMQuickMsgManager* FMQuickMsgManager::sharedManager() {
    static FMQuickMsgManager* manager = [] {
        auto* m = new FMQuickMsgManager(qApp);
        m->getCurrendUnreadCount();
        return m;
    }();
    return manager;
}

QString FMQuickMsgManager::countText(qint64 count) {
    if (count <= 0) return QString(QLatin1String(""));
    return QString::number(std::min<qint64>(count, 99));
}

void FMQuickMsgManager::getCurrendUnreadCount() {
    const auto row = conversationRow(); // the one row of "1300"
    setUnreadQuickMsgCount(row ? row->unReadMsgs : 0);
}

void FMQuickMsgManager::setUnreadQuickMsgCount(qint64 count) {
    m_count = std::clamp<qint64>(count, 0, 99);
    Q_EMIT unreadQuickMsgCountText(countText(count));
}

void FMQuickMsgManager::cleanUnReadCount() {
    JXMessageObject store;
    store.updateNewMsgToUserID(kId); // announces the row's unread count
    setUnreadQuickMsgCount(0);
}

// --- screen model ---------------------------------------------------------------------------

FMNewsFlashModel::FMNewsFlashModel(FMQuickMsgManager* counter, QObject* parent)
    : FMRowListModel<FMNewsFlashRow>(QString::fromLatin1(kRowKind),
                                     [](const FMNewsFlashRow& r) { return r.item.msgId; },
                                     [](const FMNewsFlashRow& r) { return r.item.title; }, parent),
      m_counter(counter) {
    if (m_counter)
        connect(m_counter, &FMQuickMsgManager::unreadQuickMsgCountText, this,
                &FMNewsFlashModel::setupNewMsgButtonString);
    // The service account's row (its switches).
    FMChangeHub::shared().contacts().subscribe(this, [this](const FMContactUpdate& u) {
        if (u.userId == kId) Q_EMIT switchesChanged();
    });
}

void FMNewsFlashModel::requestDataSource() {
    QList<FMNewsFlashRow> rows;
    for (const auto& item : FMQuickMsgStore::fetchQuickMsgList()) rows << FMNewsFlashRow{*item};
    setupNewMsgButtonString(QString());
    setRows(rows);
    Q_EMIT changed();
    // Read once per showing; a page no longer lowers the count.
    if (m_counter) m_counter->cleanUnReadCount();
    requestPage(m_page);
}

void FMNewsFlashModel::headerRefresh() {
    m_page = 0;
    requestPage(0);
}

void FMNewsFlashModel::footerRefresh() { requestPage(m_page + 1); }

void FMNewsFlashModel::requestPage(qint64 page) {
    auto api = std::make_shared<FMGetQuickMsgListAPI>();
    if (const auto row = conversationRow()) api->quickId = row->lastMessage.value(QStringLiteral("objectId")).toString();
    api->pageIndex = page;
    api->reportsWaiting = false;
    QPointer<FMNewsFlashModel> self(this);
    api->completion = [self, page](const FMAPIResult& result) {
        if (!result.isSuccess()) return;
        const QVariant& data = result.data;
        if (self) self->handleReply(page, data);
    };
    api->request()();
    Q_EMIT switchesChanged();
}

void FMNewsFlashModel::handleReply(qint64 page, const QVariant& data) {
    if (data.typeId() != QMetaType::QVariantList || data.toList().isEmpty()) return;
    // Only a page that brought items moves the index on.
    m_page = page;
    QHash<QString, bool> folds;
    for (const FMNewsFlashRow& r : rows()) folds.insert(r.item.msgId, r.item.isFoldContent);
    QList<FMNewsFlashRow> fresh;
    for (const QVariant& element : data.toList()) {
        if (element.typeId() != QMetaType::QVariantMap) continue;
        FMNewsFlashRow r;
        r.item.setFromJSON(element.toMap());
        r.item.isFoldContent = folds.value(r.item.msgId, true);
        fresh << r;
    }
    if (page == 0) {
        setupNewMsgButtonString(QString());
        setRows(fresh);
    } else {
        QList<FMNewsFlashRow> all = rows();
        all << fresh;
        setRows(all);
    }
    Q_EMIT changed();
    if (rows().isEmpty()) return;
    const FMQuickMsgModel& newest = rows().first().item;
    // The row keeps seconds like every other conversation row.
    // The row's write announces it to the conversation list.
    FMFriendManager::sharedManager()->update(kId, newest.title, qint64(newest.createSeconds()), false);
}

void FMNewsFlashModel::toggleFold(int row) {
    if (row < 0 || row >= rowCount()) return;
    FMNewsFlashRow r = valueAt(row);
    r.item.isFoldContent = !r.item.isFoldContent;
    updateRow(row, r);
}

void FMNewsFlashModel::setupNewMsgButtonString(const QString& text) {
    m_buttonTitle = QStringLiteral("%@条新快讯").replace(QStringLiteral("%@"), text);
    m_buttonShown = !text.isEmpty() && text.toInt() >= 1;
    Q_EMIT buttonChanged();
}

bool FMNewsFlashModel::isPinned() const {
    const auto row = conversationRow();
    return row && row->isOpenTopChat();
}

bool FMNewsFlashModel::isMuted() const {
    const auto row = conversationRow();
    return row && row->offlineNoPushMsg;
}

void FMNewsFlashModel::setPinned(bool on) { sendSwitch(FMSetFriendNoPushMsgAPI::Pinned, on); }
void FMNewsFlashModel::setMuted(bool on) { sendSwitch(FMSetFriendNoPushMsgAPI::DoNotDisturb, on); }

void FMNewsFlashModel::sendSwitch(uint type, bool on) {
    auto api = std::make_shared<FMSetFriendNoPushMsgAPI>();
    api->toUserId = kId;
    api->offlineNoPushMsg = on;
    api->type = type;
    QPointer<FMNewsFlashModel> self(this);
    // Whatever the outcome, the switches show what is stored.
    api->completion = [self](const FMAPIResult&) {
        if (self) QMetaObject::invokeMethod(self.data(), [self] {
            if (self) Q_EMIT self->switchesChanged();
        }, Qt::QueuedConnection);
    };
    api->request()();
}

QString FMNewsFlashModel::copyText(const FMQuickMsgModel& item, const QString& website) {
    QString text = localTimeOf(item).toString(QStringLiteral("MM月dd日 HH:mm"));
    text += QStringLiteral("\n\n");
    text += item.content;
    text += QStringLiteral("\n\n");
    text += QStringLiteral("分享自：奎布-一款专为链圈人士设计的社交生态APP");
    text += QStringLiteral("\n");
    text += QStringLiteral("下载地址:%1").arg(website);
    return text;
}

QString FMNewsFlashModel::timeText(const FMQuickMsgModel& item) {
    return localTimeOf(item).toString(QStringLiteral("MM-dd HH:mm"));
}

QString FMNewsFlashModel::priceText(double price) {
    // Down to the cent; the small nudge keeps 2.3 (stored as 2.2999...) at 2.30.
    const double cents = std::floor(price * 100.0 + 1e-7);
    return QString::number(cents / 100.0, 'f', 2);
}

QString FMNewsFlashModel::changeText(double change) {
    const QString sign = change >= 0 ? QStringLiteral("+") : QString();
    return sign + QString::asprintf("%.02f%%", change);
}
