#include "api/FMMessageDeletionAPI.h"

#include "foundation/FMIdentity.h"
#include "foundation/FMNotification.h"
#include "foundation/TimeUtil.h"
#include "storage/FDBLockWait.h"
#include "storage/FDBServer.h"
#include "storage/FMKeptDeletion.h"
#include "storage/FMMessageSender.h"
#include "storage/FMMessageTexts.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "foundation/JXTimerSource.h"
#include "storage/FMStoreWrites.h"


namespace {

using FMMessageTexts::L;

// A control message from the signed-in account, to be completed and sent
// by the IM session.
std::shared_ptr<JXMessageObject> controlMessage(int type, const QString& to) {
    auto m = std::make_shared<JXMessageObject>();
    m->timeSend = TimeUtil::now();
    m->setFromUserId(FMAccount::get().userId());
    m->setToUserId(to);
    m->type = type;
    m->isSend = 0;
    return m;
}


} // namespace

// --- delete or withdraw ----------------------------------------------------------

FMMsgDeleteOrWithdrawAPI::FMMsgDeleteOrWithdrawAPI() = default;

// Each run's outcome once, whatever it was (a delete of what the service
// has none of is done here: no error).
void FMMsgDeleteOrWithdrawAPI::apiOutcome(const FMAPIResult& result) {
    if (!onDone) return;
    onDone(apiHandlesCode(result.error.serverCode) ? FMError{} : result.error);
}

bool FMMsgDeleteOrWithdrawAPI::apiHandlesCode(qint64 code) const {
    // A withdrawal of what the service never carried recalls nothing from
    // anyone: it stays refused.
    return deleteType != 2 && code == kNoSuchMessageCode;
}

void FMMsgDeleteOrWithdrawAPI::apiDoError(const QVariant& reply) {
    const QVariant code = reply.toMap().value(QStringLiteral("resultCode"));
    if (!apiHandlesCode(code.toLongLong())) {
        FMAPIRequest::apiDoError(reply);
        return;
    }
    // The person asked for it gone and the service holds none: gone here too.
    apiDoSuccess(QVariant());
}

QVariantMap FMMsgDeleteOrWithdrawAPI::apiParams() const {
    QVariantMap p{{QStringLiteral("messageId"), message.messageId},
                  {QStringLiteral("type"), isGroup ? 2 : 1},
                  {QStringLiteral("delete"), deleteType}};
    if (!message.conversationId.isEmpty()) p.insert(QStringLiteral("roomJid"), message.conversationId);
    return p;
}

void FMMsgDeleteOrWithdrawAPI::apiDoSuccess(const QVariant& data) {
    const QString& roomJid = message.conversationId;
    // Here now, or once another process lets the file go.
    if (deleteType != 2) {
        FMKeptDeletion::deleteHere(message); // announces the deletion
    } else {
        FMKeptDeletion::withdrawHere(message, L(QStringLiteral("JX_AlreadyWithdraw")));
        // Sent even when the message is no longer stored here.
        auto notice = controlMessage(202, roomJid);
        notice->content = message.messageId;
        notice->fromUserName = FMAccount::get().nickname();
        notice->setIsGroup(isGroup);
        if (isOfficial) notice->subType = 3;
        FMSender::get().sendMessage(notice, isGroup ? roomJid : QString());
        if (!isGroup) notice->notifyReceipt();
    }
    FMAPIRequest::apiDoSuccess(data);
}

// --- clearing --------------------------------------------------------------------

FMClearMsgHistoryAPI::FMClearMsgHistoryAPI() = default;

// Each run's outcome once, whatever it was.
void FMClearMsgHistoryAPI::apiOutcome(const FMAPIResult& result) {
    if (onDone) onDone(result.error);
}

void FMClearMsgHistoryAPI::apiDoSuccess(const QVariant& data) {
    if (type == 2) {
        // The peer clears the conversation up to this message's time.
        auto clear = controlMessage(96, toUserId);
        clear->isRead = 0;
        clear->isReadDel = 0;
        FMSender::get().sendMessage(clear, QString());
    }
    FMKeptDeletion::clearHistoryHere(toUserId);
    FMAPIRequest::apiDoSuccess(data);
}

FMClearGroupMsgHistoryAPI::FMClearGroupMsgHistoryAPI() = default;

// Each run's outcome once, whatever it was.
void FMClearGroupMsgHistoryAPI::apiOutcome(const FMAPIResult& result) {
    if (onDone) onDone(result.error);
}

void FMClearGroupMsgHistoryAPI::apiDoSuccess(const QVariant& data) {
    const auto rows = FDBModel::FDB_readWhereKey<FMUserModel>(QStringLiteral("roomId"), roomId);
    if (!roomId.isEmpty() && rows && !rows->isEmpty() && rows->first())
        FMKeptDeletion::clearHistoryHere(rows->first()->userId);
    FMAPIRequest::apiDoSuccess(data);
}

// --- expiry ----------------------------------------------------------------------

QString FMChatRecordTimeOutStr(quint64 expiredType) {
    switch (FMMsgExpiredType(expiredType)) {
    case FMMsgExpiredType::Hour: return QStringLiteral("0.04");
    case FMMsgExpiredType::Day: return QStringLiteral("1");
    case FMMsgExpiredType::Week: return QStringLiteral("7");
    case FMMsgExpiredType::Month: return QStringLiteral("30");
    case FMMsgExpiredType::Quarter: return QStringLiteral("90");
    case FMMsgExpiredType::Year: return QStringLiteral("365");
    default: return QStringLiteral("-1");
    }
}

QString FMExpiryNoticeText(const QString& timeOut) {
    if (timeOut == QLatin1String("-1")) return L(QStringLiteral("你设置了消息过期销毁时长为永不销毁"));
    const double days = timeOut.toDouble();
    QString key;
    if (days <= 0) key = QStringLiteral("JX_Forever");
    else if (qFuzzyCompare(days, 0.04)) key = QStringLiteral("JX_OneHour");
    else if (days == 1) key = QStringLiteral("JX_OneDay");
    else if (days == 7) key = QStringLiteral("JX_OneWeeks");
    else if (days == 30) key = QStringLiteral("JX_OneMonth");
    else if (days == 90) key = QStringLiteral("JX_OneQuarter");
    else key = QStringLiteral("JX_OneYear");
    const QString label = L(key);
    return FMMessageTexts::Lf(QStringLiteral("你设置了消息过期销毁时长为%@，%@后你发送的消息将自动销毁"), {label, label});
}

FMSetFriendMsgExpiredTimeAPI::FMSetFriendMsgExpiredTimeAPI() = default;

// Each run's outcome once, whatever it was.
void FMSetFriendMsgExpiredTimeAPI::apiOutcome(const FMAPIResult& result) {
    if (onDone) onDone(result.error);
}

QVariantMap FMSetFriendMsgExpiredTimeAPI::apiParams() const {
    return {{QStringLiteral("toUserId"), toUserId}, {QStringLiteral("chatRecordTimeOut"), getChatRecordTimeOutStr()}};
}

void FMSetFriendMsgExpiredTimeAPI::apiDoSuccess(const QVariant& data) {
    const QString t = getChatRecordTimeOutStr();
    auto setting = controlMessage(932, toUserId);
    setting->content = t;
    setting->isRead = 0;
    setting->isReadDel = 0;
    FMSender::get().sendMessage(setting, QString());
    setting->insert(QString());

    if (auto row = FDBModel::FDB_read<FMUserModel>(toUserId)) {
        row->chatRecordTimeOut = t;
        FMStoreWrites::writeContact(row, {QStringLiteral("chatRecordTimeOut")});
        const QString friendId = toUserId;
        const auto addNotice = [friendId, t] {
            // A local line in the conversation, stored and shown like a
            // received one; never sent. Now, or once a file another process
            // holds is free.
            const double at = FMAccount::get().serverTime(TimeUtil::now());
            FDBDatabase::shared()->lockWait().write([friendId, t, at] {
                JXMessageObject::LocalLine notice;
                notice.type = 10;
                notice.timeSend = at;
                notice.content = FMExpiryNoticeText(t);
                notice.toUserId = friendId;
                notice.fromUserId = FMAccount::get().userId();
                notice.fromUserName = FMAccount::get().nickname();
                JXMessageObject::writeLocalLine(notice, JXMessageObject::LocalLineShows::WithPreview);
                return true;
            });
        };
        if (noticeDelaySeconds <= 0) addNotice();
        else
            afterStored([delay = noticeDelaySeconds, addNotice] {
                JXTimerSource::shared()->schedule(delay, false, addNotice);
            });
    }
    FMAPIRequest::apiDoSuccess(data);
}

FMSetGroupMsgExpiredTimeAPI::FMSetGroupMsgExpiredTimeAPI() = default;

// Each run's outcome once, whatever it was.
void FMSetGroupMsgExpiredTimeAPI::apiOutcome(const FMAPIResult& result) {
    if (onDone) onDone(result.error);
}

QVariantMap FMSetGroupMsgExpiredTimeAPI::apiParams() const {
    return {{QStringLiteral("roomId"), roomId}, {QStringLiteral("chatRecordTimeOut"), getChatRecordTimeOutStr()}};
}
