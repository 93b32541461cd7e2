#include "api/FMHistoryAPI.h"

#include "foundation/FMIdentity.h"
#include "foundation/FMNotification.h"
#include "foundation/FMUserDefault.h"
#include "foundation/TimeUtil.h"
#include "http/JXServer.h"
#include "storage/FMAccountProfile.h"
#include "storage/FDBDatabase.h"
#include "storage/FMUserModel.h"
#include "storage/JXLastChatListMerge.h"
#include "storage/JXMessageObject.h"
#include "storage/JXSeqNoModel.h"
#include "storage/JXUserObject.h"
#include "foundation/JXTimerSource.h"
#include "storage/FMStoreWrites.h"


#include <algorithm>
#include <cmath>

namespace {

QVariantList listOf(const QVariant& v) { return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList(); }

double milliToSeconds(double& stored) {
    if (stored >= 1e12 && stored <= 9999999999999.0) stored /= 1000.0;
    return stored;
}

qint64 whole(double seconds) { return std::isfinite(seconds) ? qint64(std::trunc(seconds)) : 0; }

// The service answers by the times it took its messages, on its own clock:
// a window asked on a local clock that is off would miss what was written.
// `localSeconds` on the server's clock, as this client reckons it.
double onTheServersClock(double localSeconds) { return FMAccount::get().serverTime(localSeconds); }
double serversNow(const std::function<double()>& clock) { return onTheServersClock(clock ? clock() : TimeUtil::now()); }

} // namespace

void FMHistoryLinks::joinAllRooms() {}

FMHistoryLinks& FMHistoryLinks::fallback() {
    static FMHistoryLinks nothing;
    return nothing;
}

// --- recent list ---------------------------------------------------------------

FMGetLastChatListAPI::FMGetLastChatListAPI() {
    reportsWaiting = false;
}

void FMGetLastChatListAPI::apiOutcome(const FMAPIResult& result) {
    if (onList) onList(result.isSuccess() ? listOf(result.data) : QVariantList(), result.error);
}

QString FMGetLastChatListAPI::firstFetchKey(const QString& userId) {
    return QStringLiteral("kISFirstGetLastChatList_%1").arg(userId);
}

bool FMGetLastChatListAPI::apiIsCanRequest() const {
    if (FMUserDefault::objectForKey(firstFetchKey(FMAccount::get().userId())).toBool()) return true;
    const auto me = FMAccountProfile::current();
    if (!me || qint32(me->chatSyncTimeLen) != -2) return true;
    // No history wanted: the groups are joined without asking.
    FMHistoryLink::get().joinAllRooms();
    return false;
}

QVariantMap FMGetLastChatListAPI::apiParams() const {
    const QString key = firstFetchKey(FMAccount::get().userId());
    const double now = serversNow(clock);
    qint64 start = 0;
    if (!FMUserDefault::objectForKey(key).toBool()) {
        const auto me = FMAccountProfile::current();
        const qint32 days = me ? qint32(me->chatSyncTimeLen) : 0;
        start = (days == 0 || days == -1) ? 0 : whole(now - double(days) * 86400.0);
        FMUserDefault::setObject(true, key);
    } else {
        // Kept on the local clock when the session went offline.
        const double away = JXServer::sharedInstance()->lastOfflineTime();
        start = std::isfinite(away) && away > 0 ? whole(onTheServersClock(away)) : 0;
    }
    JXLastListWindow::sharedInstance()->isGetLastList = true;
    return {{QStringLiteral("startTime"), start}};
}

void FMGetLastChatListAPI::applyOutcome(const QVariantList& entries, const FMError& error, double mergeDelaySeconds,
                                        std::function<void()> merged) {
    if (!error.isSuccess() || entries.isEmpty()) {
        // Nothing to merge: the window the request opened closes here.
        JXLastListWindow::sharedInstance()->close();
        FMHistoryLink::get().joinAllRooms();
        if (merged) merged();
        return;
    }
    // In slices, announcing the rows as they go.
    JXLastChatListMerge::start(entries, mergeDelaySeconds, [merged] {
        FMHistoryLink::get().joinAllRooms();
        if (merged) merged();
    });
}

// --- an account's feed ----------------------------------------------------------

FMAccountFeedSyncAPI::FMAccountFeedSyncAPI() {
    reportsWaiting = false;
    reportsFailure = false;
}

QVariantMap FMAccountFeedSyncAPI::apiParams() const {
    const double now = serversNow(clock);
    return {{QStringLiteral("receiver"), receiver},
            {QStringLiteral("startTime"), 0},
            {QStringLiteral("endTime"), qint64(std::trunc(now * 1000.0))},
            {QStringLiteral("maxType"), kMaxType},
            {QStringLiteral("pageIndex"), 0},
            {QStringLiteral("pageSize"), kPageSize}};
}

void FMAccountFeedSyncAPI::apiOutcome(const FMAPIResult& result) {
    const QVariantList items = result.isSuccess() ? listOf(result.data) : QVariantList();
    if (!items.isEmpty()) FMGetRoamingMessageListAPI::storeHistory(items, receiver, false);
    if (onPage) onPage(items, result.error);
}

// --- roaming history -----------------------------------------------------------

FMGetRoamingMessageListAPI::FMGetRoamingMessageListAPI() {
    reportsWaiting = false;
}

void FMGetRoamingMessageListAPI::apiOutcome(const FMAPIResult& result) {
    // The outcome comes before the reply is stored: a success is reported
    // by apiDoSuccess once the last page is in the store.
    if (result.isSuccess()) return;
    if (onHistory) onHistory(QVariantList(), result.error);
}

double FMGetRoamingMessageListAPI::startTime() const { return milliToSeconds(m_startTime); }
double FMGetRoamingMessageListAPI::endTime() const { return milliToSeconds(m_endTime); }

QString FMGetRoamingMessageListAPI::apiUrl() const {
    return isGroup ? QStringLiteral("tigase/chat_muc_msgs") : QStringLiteral("tigase/chat_msgs");
}

QVariantMap FMGetRoamingMessageListAPI::apiParams() const {
    qint64 start = 0;
    qint64 end = 0;
    if (m_windowFixed) {
        // A later page of the first page's window.
        start = whole(m_startTime);
        end = std::max(start, whole(m_endTime));
    } else {
        start = whole(startTime() - 60.0);
        if (start < 0) start = 0;
        m_startTime = double(start);
        const double given = endTime();
        const double now = serversNow(clock);
        end = whole(given > 0 ? given : now) + 60;
        m_endTime = double(end);
        if (start > end) end = start;
    }
    QVariantMap p{{QStringLiteral("startTime"), start * 1000},
                  {QStringLiteral("endTime"), end * 1000},
                  {QStringLiteral("maxType"), 0},
                  {QStringLiteral("pageIndex"), pageIndex},
                  {QStringLiteral("pageSize"), pageSize}};
    if (isGroup) p.insert(QStringLiteral("roomId"), toUserId);
    else p.insert(QStringLiteral("receiver"), toUserId.toLongLong());
    return p;
}

void FMGetRoamingMessageListAPI::apiDoSuccess(const QVariant& data) {
    const QVariantList items = listOf(data);
    if (pageSize > 0 && items.size() >= pageSize) {
        // More of the window is left: store this page, ask for the next one
        // of the same window; the sync time stays until the last page.
        storeHistory(items, toUserId, isGroup);
        auto next = std::make_shared<FMGetRoamingMessageListAPI>();
        next->toUserId = toUserId;
        next->isGroup = isGroup;
        next->clock = clock;
        next->onHistory = onHistory;
        next->reportsWaiting = reportsWaiting;
        next->pageIndex = pageIndex + 1;
        next->pageSize = pageSize;
        next->m_startTime = m_startTime;
        next->m_endTime = m_endTime;
        next->m_windowFixed = true;
        next->request()();
        return;
    }
    if (auto row = FDBModel::FDB_read<FMUserModel>(toUserId)) {
        row->setLastSysncTime(endTime());
        FMStoreWrites::updateContact(row, {QStringLiteral("lastSysncTime")});
    }
    storeHistory(items, toUserId, isGroup);
    if (onHistory) afterStored([onHistory = onHistory, items] { onHistory(items, FMError()); });
    FMAPIRequest::apiDoSuccess(data);
}

void FMGetRoamingMessageListAPI::storeHistory(const QVariantList& items, const QString& conversationId, bool isGroup) {
    // A group's records take the road every received group record takes.
    const auto store = [&] {
        if (isGroup) FMGroupHistoryLink::get().take(items, conversationId);
        else JXMessageObject().getHistory(items, conversationId);
    };
    // A window can hold thousands of messages: one commit for all of them.
    bool ran = false;
    FDBDatabase::shared()->FDB_inTransaction([&] {
        ran = true;
        store();
        return true;
    });
    if (!ran) store();
}

bool FMGroupHistoryIntake::take(const QVariantList&, const QString&) { return false; }

FMGroupHistoryIntake& FMGroupHistoryIntake::fallback() {
    static FMGroupHistoryIntake none;
    return none;
}
