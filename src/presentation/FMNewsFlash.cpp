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
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>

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
        if (!msg || msg->fromUserId() != kId) return;
        // Asked right after the store wrote the row: the same test that
        // made it count nothing. Off screen the row counts again, and what
        // came while a screen was open is no news any more.
        if (JXMessageObject::currentChatUserId() == kId) ++m_arrivals;
        else m_arrivals = 0;
        getCurrendUnreadCount();
    });
}

QString FMQuickMsgManager::countText(qint64 count) {
    if (count <= 0) return QString(QLatin1String(""));
    return QString::number(std::min<qint64>(count, 99));
}

void FMQuickMsgManager::getCurrendUnreadCount() {
    const auto row = conversationRow(); // the one row of "1300"
    setUnreadQuickMsgCount((row ? std::max<qint64>(row->unReadMsgs, 0) : 0) + m_arrivals);
}

void FMQuickMsgManager::setUnreadQuickMsgCount(qint64 count) {
    m_count = std::clamp<qint64>(count, 0, 99);
    Q_EMIT unreadQuickMsgCountText(countText(count));
}

void FMQuickMsgManager::cleanUnReadCount() {
    JXMessageObject store;
    store.updateNewMsgToUserID(kId); // announces the row's unread count
    m_arrivals = 0;
    setUnreadQuickMsgCount(0);
}

void FMQuickMsgManager::clearArrivals() {
    m_arrivals = 0;
    getCurrendUnreadCount();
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

FMNewsFlashModel::~FMNewsFlashModel() {
    // What came while this screen was open is no news for the next one.
    if (!m_counter) return;
    disconnect(m_counter, nullptr, this, nullptr);
    m_counter->clearArrivals();
}

void FMNewsFlashModel::requestDataSource() {
    QList<FMNewsFlashRow> rows;
    for (const auto& item : FMQuickMsgStore::fetchQuickMsgList()) rows << FMNewsFlashRow{*item};
    setupNewMsgButtonString(QString());
    setRows(rows);
    // Read once per showing; a page no longer lowers the count.
    if (m_counter) m_counter->cleanUnReadCount();
    requestPage(m_page);
}

void FMNewsFlashModel::headerRefresh() {
    m_page = 0;
    requestPage(0);
}

void FMNewsFlashModel::footerRefresh() {
    // One later page at a time: a second rest at the bottom before the reply
    // would ask for the same page again and append it twice.
    if (m_footerOut) return;
    requestPage(m_page + 1);
}

void FMNewsFlashModel::requestPage(qint64 page) {
    if (page > 0) m_footerOut = true;
    auto api = std::make_shared<FMGetQuickMsgListAPI>();
    if (const auto row = conversationRow()) api->quickId = row->lastMessage.value(QStringLiteral("objectId")).toString();
    api->pageIndex = page;
    api->reportsWaiting = false;
    QPointer<FMNewsFlashModel> self(this);
    api->completion = [self, page](const FMAPIResult& result) {
        if (!self) return;
        if (page > 0) self->m_footerOut = false;
        if (result.isSuccess()) self->handleReply(page, result.data);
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
        // The newest items are on screen now: the button counts from here.
        if (m_counter) m_counter->clearArrivals();
        setupNewMsgButtonString(QString());
        setRows(fresh);
    } else {
        QList<FMNewsFlashRow> all = rows();
        all << fresh;
        setRows(all);
    }
    if (rows().isEmpty()) return;
    const FMQuickMsgModel& newest = rows().first().item;
    // The row changes only when its last item does: the item it already
    // shows (the one its message announced, named by its id or, where the
    // row came from the server's list without it, by its title) keeps its
    // time and place, so opening the screen moves no row.
    const auto row = conversationRow();
    if (row && ((!newest.msgId.isEmpty() &&
                 row->lastMessage.value(QStringLiteral("objectId")).toString() == newest.msgId) ||
                row->content == newest.title))
        return;
    const qint64 seconds = qint64(newest.createSeconds());
    // The row keeps seconds like every other conversation row.
    // The row's write announces it to the conversation list.
    FMFriendManager::sharedManager()->update(kId, newest.title, seconds, false);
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
    if (!std::isfinite(price)) return QString();
    // Cut from the decimal text the server sent (the shortest text that reads
    // back as the same number), not from the binary value: 2.3 stays 2.30
    // and 1.23999999 goes down to 1.23.
    QString text = QString::number(std::fabs(price), 'f', QLocale::FloatingPointShortest);
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    QString whole = dot < 0 ? text : text.left(dot);
    QString fraction = dot < 0 ? QString() : text.mid(dot + 1);
    const bool cut = fraction.size() > 2 && fraction.mid(2).contains(QRegularExpression(QStringLiteral("[1-9]")));
    fraction = (fraction + QStringLiteral("00")).left(2);
    if (price < 0 && cut) {
        // Downwards for a negative value: one cent further from zero.
        qint64 cents = whole.toLongLong() * 100 + fraction.toLongLong() + 1;
        whole = QString::number(cents / 100);
        fraction = QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
    }
    const bool negative = price < 0 && (whole.toLongLong() != 0 || fraction.toLongLong() != 0);
    return (negative ? QStringLiteral("-") : QString()) + whole + QLatin1Char('.') + fraction;
}

QString FMNewsFlashModel::changeText(double change) {
    const QString sign = change >= 0 ? QStringLiteral("+") : QString();
    return sign + QString::asprintf("%.02f%%", change);
}
