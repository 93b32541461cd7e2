// Message utilities around the store: the conversation on screen, the list
// time text, outgoing messages, burn after reading and forwarding.

#include "storage/FMMessageManager.h"

#include "storage/FMUserModel.h"
#include "foundation/FMChanges.h"
#include "foundation/FMDate.h"
#include "foundation/FMNotification.h"
#include "foundation/FMString.h"
#include "foundation/TimeUtil.h"
#include "foundation/versionManage.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMReports.h"
#include "storage/FDBLockWait.h"
#include "storage/FMKeptAction.h"
#include "storage/FDBMessageErase.h"
#include "storage/FDBModel.h"
#include "storage/FDBServer.h"
#include "storage/FDBTableName.h"
#include "storage/FMKeptMessage.h"
#include "storage/FMMessageSender.h"
#include "storage/FMMessageTexts.h"
#include "storage/FMReceivedTime.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMessageObject_p.h"
#include "storage/JXMessageType.h"

#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <mutex>

using FMMessageTexts::L;

namespace {

// A conversation's message lifetime ("chatRecordTimeOut", days as text): the
// expiry time for a message made now, or 0 (never) when none is set.
double expiryFromNow(const QString& lifetimeDays, double now) {
    if (lifetimeDays.isEmpty()) return 0;
    const double days = FMMessageTexts::leadingDouble(lifetimeDays);
    return days > 0 ? now + days * 24 * 60 * 60 : 0;
}

QString fill(const QString& format, std::initializer_list<qint64> numbers) {
    QString out = format;
    for (qint64 n : numbers) {
        const int at = out.indexOf(QLatin1String("%zd"));
        const int padded = out.indexOf(QLatin1String("%02zd"));
        if (padded >= 0 && (at < 0 || padded < at))
            out.replace(padded, 5, QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')));
        else if (at >= 0)
            out.replace(at, 3, QString::number(n));
    }
    return out;
}

// A copy of `msg` addressed to one chosen target.
std::shared_ptr<JXMessageObject> forwardedCopy(const JXMessageObject& msg, const FMUserModel& target) {
    auto copy = msg.copyModel();
    copy->setMsgId();
    copy->timeSend = TimeUtil::now();
    copy->setFromUserId(JXMessageValues::myUserId());
    copy->fromUserName = JXMessageValues::myUserNickname();
    const bool article = msg.typeValue() == JXMessageTypeArticle;
    if (article) copy->type = qint64(JXMessageTypeLink);
    copy->isRead = qint64(0);
    const qint32 t = msg.typeValue();
    const bool burnable = t == JXMessageTypeText || t == JXMessageTypeImage || t == JXMessageTypeVoice ||
                          t == JXMessageTypeVideo;
    copy->isReadDel = qint64(!article && burnable && target.isOpenSnapchat ? 1 : 0);
    copy->toId = target.userId;
    copy->setToUserId(target.userId);
    copy->setIsGroup(target.isGroup());
    copy->isSend = qint64(0);
    if (const double expiry = expiryFromNow(target.chatRecordTimeOut, TimeUtil::now()); expiry > 0)
        copy->setDeleteTime(expiry);
    if (article) {
        // A shared article travels as a link that names the article.
        QVariantMap content = FMString::fm_JSONValue(copy->content).toMap();
        if (!content.contains(QStringLiteral("id"))) {
            QString id = content.value(QStringLiteral("url")).toString();
            const QString base = versionManage::sharedInstance()->mpArticleUrl();
            if (!base.isEmpty()) id.replace(base, QString());
            content.insert(QStringLiteral("id"), id);
            copy->content = QString::fromUtf8(QJsonDocument::fromVariant(content).toJson(QJsonDocument::Compact));
        }
    }
    return copy;
}

} // namespace

// --- the list time text --------------------------------------------------------------------

QString FMMessageManager::getMsgListFormatTime(qint64 time) {
    const TimeUtil::Components d = TimeUtil::componentsOfDate(FMDate::fm_dateWithTimeIntervalSince1970(double(time)));
    const double nowSeconds = TimeUtil::now();
    const TimeUtil::Components now =
        TimeUtil::componentsOfDate(FMDate::fm_dateWithTimeIntervalSince1970(nowSeconds));
    const qint64 elapsed = qint64(std::floor(nowSeconds)) - time;
    const bool sameWeek = d.year == now.year && d.month == now.month && d.weekOfMonth == now.weekOfMonth;

    if (sameWeek && d.day == now.day) {
        // A time ahead of the clock shows itself, never "just now".
        if (elapsed >= 0 && elapsed < 60) return L(QStringLiteral("刚刚"));
        if (elapsed >= 0 && elapsed < 1800) return fill(L(QStringLiteral("%zd分钟前")), {elapsed / 60});
        return fill(QStringLiteral("%02zd:%02zd"), {d.hour, d.minute});
    }
    // Yesterday only for a time that has passed: a later day is no yesterday.
    if (elapsed >= 0 && elapsed < 86400) return L(QStringLiteral("昨天"));
    if (sameWeek) {
        static const char* const kDays[] = {"TimeUtil_Sun", "TimeUtil_Mon", "TimeUtil_Tue", "TimeUtil_Wed",
                                            "TimeUtil_Thu", "TimeUtil_Fri", "TimeUtil_Sat"};
        if (d.weekday >= 1 && d.weekday <= 7) return L(QString::fromLatin1(kDays[d.weekday - 1]));
    }
    if (d.year == now.year) return fill(QStringLiteral("%zd/%zd"), {d.month, d.day});
    return fill(QStringLiteral("%zd/%zd/%zd"), {d.year, d.month, d.day});
}

// --- outgoing messages ---------------------------------------------------------------------

std::shared_ptr<JXMessageObject> FMMessageManager::prepareSendMsgToUserId(const QString& userId, qint64 type,
                                                                         const QString& content) {
    if (userId.isEmpty() || type == 0 || content.isEmpty()) return nullptr;
    const auto row = FDBModel::FDB_read<FMUserModel>(userId);

    auto msg = std::make_shared<JXMessageObject>();
    msg->setMsgId();
    msg->chatType = row && row->isGroup() ? 2 : 1;
    msg->type = type;
    msg->setFromUserId(JXMessageValues::myUserId());
    msg->fromUserName = JXMessageValues::myUserNickname();
    msg->setToUserId(row ? row->userId : QString());
    msg->setIsGroup(row && row->isGroup());
    msg->isSend = qint64(0);
    msg->isRead = qint64(0);
    msg->isReadDel = qint64(isReadDelMsgType(type) && row && row->isOpenSnapchat ? 1 : 0);
    if (msg->isSeqNoMsg()) msg->seqNo = qint64(-1);

    const double local = TimeUtil::now();
    const FMReceivedTime::ServerClock clock = FMReceivedTime::clockAt(FMAccount::get(), local);
    msg->timeSend = ownSendTime(*msg, clock.server, clock.uncertainty);
    if (row) {
        if (const double expiry = expiryFromNow(row->chatRecordTimeOut, local); expiry > 0) msg->setDeleteTime(expiry);
    }
    msg->content = content;
    return msg;
}

namespace {
// How far past the server's clock an own send may run to come after what it
// answers.
double followedUpTo(double server, double uncertainty) {
    return server + std::max(uncertainty, 0.0) + FMReceivedTime::kFollowedAhead;
}
// The earliest the server's clock may read: a friend who answers at once,
// however right his clock, writes after it.
double earliestOf(double server, double uncertainty) { return server - std::max(uncertainty, 0.0); }
} // namespace

double FMMessageManager::ownSendTime(const JXMessageObject& msg, double server, double uncertainty) {
    const double followed = followedUpTo(server, uncertainty);
    // The conversation's page index, read below: a step down it, no scan.
    if (const QString table = FDBTableName::messageTable(msg.sessionId()); FDBModel::tableExists(table))
        FDBServer::ensurePageIndex(table);
    const double newest = FDBServer::newestSendTime(msg.sessionId(), followed, msg.messageId);
    qint64 ms = FMDate::fm_millisecondsFromSeconds(earliestOf(server, uncertainty));
    if (newest > 0)
        ms = std::max(ms, std::min(FMDate::fm_millisecondsFromSeconds(newest) + 1,
                                   FMDate::fm_millisecondsFromSeconds(followed)));
    return double(ms) / 1000.0;
}

double FMMessageManager::goingOutTime(const JXMessageObject& msg, double server, double uncertainty) {
    qint64 ms = FMDate::fm_millisecondsFromSeconds(earliestOf(server, uncertainty));
    const bool stamped = msg.timeSend.isValid() && !msg.timeSend.isNull();
    if (const double made = stamped ? msg.timeSend.toDouble() : 0; made > 0 && made <= followedUpTo(server, uncertainty))
        ms = std::max(ms, FMDate::fm_millisecondsFromSeconds(made));
    return double(ms) / 1000.0;
}

std::shared_ptr<JXMessageObject> FMMessageManager::getMsgBeforeShow(const std::shared_ptr<JXMessageObject>& msg) {
    // A send whose later state waits for the file shows as it will be stored.
    if (msg && msg->getIsMySend())
        if (const auto state = FMKeptMessage::shownSendState(msg->key())) msg->isSend = qint64(*state);
    return msg;
}

// --- burn after reading ---------------------------------------------------------------------

void FMMessageManager::destoryAfterReadWithMsg(const std::shared_ptr<JXMessageObject>& msg) {
    if (!msg) return;
    // The read receipt speaks of the burn: made of the record as it was
    // read, it leaves once the delete is kept, now or once a file another
    // process holds is free (in a later session when this one ends first:
    // the burn waits on disk).
    const auto read = msg->copyModel();
    // Deleted with its content, not only flagged.
    msg->isDelete = true;
    FDBLockWait::Write w;
    w.block = [msg, read] { return burnRead(msg, read, {}); };
    FMKeptAction burn;
    burn.kind = FMKeptAction::Kind::Burn;
    burn.message = msg->key();
    w.action = burn;
    FDBDatabase::shared()->lockWait().write(std::move(w));
}

bool FMMessageManager::burnRead(const std::shared_ptr<JXMessageObject>& msg, const std::shared_ptr<JXMessageObject>& read,
                                const std::function<void(std::function<void()>)>& owe) {
    FDBDatabase::shared()->whenKept([read, owe] {
        if (owe) owe([read] { read->sendAlreadyReadMsg(); });
        else read->sendAlreadyReadMsg();
    });
    const QString key = msg->sessionId();
    // The conversation row must not go on showing what was burnt
    // (another sender's message of the same id previewed there stays).
    if (auto row = FDBModel::FDB_read<FMUserModel>(key);
        row && !msg->messageId.isEmpty() &&
        (row->lastMsgId == msg->messageId ||
         row->lastMessage.value(QStringLiteral("messageId")).toString() == msg->messageId)) {
        const QString shownFrom = row->lastMessage.value(QStringLiteral("fromUserId")).toString();
        if (shownFrom.isEmpty() || shownFrom == msg->fromUserId()) {
            FDBMessageErase::blankPreview(*row);
            row->FDB_updateWithKeys({QStringLiteral("type"), QStringLiteral("content"), QStringLiteral("lastMessage")});
        }
    }
    // Erased last, so those told of it find the row blank already.
    FDBServer::deleteMsgId(msg->key());
    return true;
}

// --- forwarding ----------------------------------------------------------------------------

QList<std::shared_ptr<FMUserModel>> FMMessageManager::forwardCandidates() {
    QList<std::shared_ptr<FMUserModel>> candidates = FDBServer::fetchFriendList();
    candidates << FDBServer::fetchGroupList();
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const std::shared_ptr<FMUserModel>& a, const std::shared_ptr<FMUserModel>& b) {
                         if (!a || !b) return false;
                         if (a->timeSend() != b->timeSend()) return a->timeSend() > b->timeSend();
                         return a->createTime() > b->createTime();
                     });
    return candidates;
}

void FMMessageManager::sendForwardedMsg(const std::shared_ptr<JXMessageObject>& msg,
                                        const QList<std::shared_ptr<FMUserModel>>& targets) {
    if (!msg) return;
    FMKeptMessage::Refusals refusals;
    for (const auto& target : targets) {
        if (!target) continue;
        auto copy = forwardedCopy(*msg, *target);
        // An article's link is not kept in the local history.
        if (msg->typeValue() != JXMessageTypeArticle &&
            !FMKeptMessage::keep(*copy, FMKeptMessage::Announce::No, &refusals))
            continue;
        FMSender::get().sendMessage(copy, target->isGroup() ? target->userId : QString());
        copy->notifyNewMsg();
        FMReports::send(FMReport::Kind::ForwardSent);
    }
}
