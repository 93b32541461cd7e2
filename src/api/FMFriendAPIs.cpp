#include "api/FMFriendAPIs.h"
#include "storage/FMSQLTags.h"

#include "contacts/FMFriendManager.h"
#include "contacts/FMNickManager.h"
#include "foundation/FMChanges.h"
#include "foundation/FMDispatch.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMLog.h"
#include "foundation/FMNotification.h"
#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/FMReports.h"
#include "foundation/JXConstant.h"
#include "foundation/JXSliceScheduler.h"
#include "foundation/JXTimerSource.h"
#include "http/FMRequestSigning.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBLockWait.h"
#include "storage/FDBRowPlan.h"
#include "storage/FDBSharedTables.h"
#include "storage/FDBTableName.h"
#include "storage/FMFriendTagModel.h"
#include "storage/FMMessageSender.h"
#include "storage/FMSQL.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "storage/FDBIdList.h"
#include "storage/FMStoreWrites.h"

#include <QHash>
#include <QSet>

#include <cmath>

namespace {

QString L(const QString& key) { return JXConstant::sharedInstance()->LocalizedWithStr(key); }

// "resultCode" of an error reply, 0 when it is no number.
qint64 resultCodeOf(const QVariant& reply) {
    const QVariant code = reply.toMap().value(QStringLiteral("resultCode"));
    if (!FMRequestSigning::isNumber(code)) return 0;
    const double d = code.toDouble();
    return std::isfinite(d) ? static_cast<qint64>(std::trunc(d)) : 0;
}

bool isServerCode(const FMAPIResult& r, qint64 code) {
    return r.error.kind == FMError::Kind::Server && r.error.serverCode == code;
}

std::shared_ptr<FMUserModel> storedFriend(const QString& userId) {
    if (userId.isEmpty()) return nullptr;
    return FDBModel::FDB_read<FMUserModel>(userId);
}


} // namespace

// --- base -------------------------------------------------------------------------------

FMFriendEndpoint::FMFriendEndpoint(const FMFriendEndpoint& other) : FMAPIRequest(other) {
    if (other.m_wrapped) completion = other.m_callerCompletion;
}

void FMFriendEndpoint::apiRequest() {
    if (!m_wrapped) {
        m_wrapped = true;
        m_callerCompletion = completion;
        // The completion lives inside this object, so it never outlives it.
        completion = [this](const FMAPIResult& result) {
            FMAPIResult outcome = result;
            if (!reportToCaller(outcome)) return;
            if (m_callerCompletion) m_callerCompletion(outcome);
        };
    }
    FMAPIRequest::apiRequest();
}

bool FMFriendEndpoint::reportToCaller(FMAPIResult&) { return true; }

void FMFriendEndpoint::sendControl(int type, const QString& toUserId, const QString& toUserName,
                                   const QString& content, const QString& fileName) {
    if (toUserId.isEmpty()) return;
    const FMIdentity& me = FMAccount::get();
    auto m = std::make_shared<JXMessageObject>();
    m->setMsgId();
    m->setFromUserId(me.userId());
    m->fromUserName = me.nickname();
    m->setToUserId(toUserId);
    m->toUserName = toUserName;
    if (!content.isNull()) m->content = content;
    if (!fileName.isEmpty()) m->setFileName(fileName);
    m->type = qint64(type);
    m->timeSend = JXTimerSource::shared()->now(); // local time, no server offset
    m->isSend = 0;
    FMSender::get().sendMessage(m, QString());
}

// --- friend list ------------------------------------------------------------------------

QVariantMap FMGetFriendListAPI::apiParams() const {
    return {{QStringLiteral("userId"), FMAccount::get().userId()},
            {QStringLiteral("pageIndex"), 0},
            {QStringLiteral("pageSize"), pageSize}};
}

std::shared_ptr<FMGetFriendListAPI> FMGetFriendListAPI::start(int pageSize, Completion done) {
    auto api = std::make_shared<FMGetFriendListAPI>();
    api->pageSize = pageSize;
    api->completion = std::move(done);
    api->request()();
    return api;
}

QString FMGetFriendListAPI::friendIdOf(const QVariantMap& item) {
    const QVariant v = item.value(QStringLiteral("toUserId"));
    if (FMRequestSigning::isNumber(v)) {
        const double d = v.toDouble();
        if (!std::isfinite(d) || d != std::trunc(d)) return QString();
        return QString::number(static_cast<qint64>(d));
    }
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        if (s.isEmpty()) return QString();
        for (const QChar c : s)
            if (!c.isDigit()) return QString();
        return s;
    }
    return QString();
}

void FMGetFriendListAPI::apiRequest() {
    // The reply answers for the rows as they stand now.
    m_askedAt = FMStoreWrites::askMark();
    FMFriendEndpoint::apiRequest();
}

void FMGetFriendListAPI::applyFriendList(const QVariant& data) {
    FMStoreWrites::storeLists([&] {
        if (data.typeId() != QMetaType::QVariantList) return;
        const QVariantList items = data.toList();
        FDBDatabase::shared()->FDB_inTransaction([&] {
            mergeFriendList(items);
            return true;
        });
    });
}

void FMGetFriendListAPI::mergeFriendList(const QVariantList& items) {
    MergeProgress progress;
    progress.askedAt = FMStoreWrites::askMark();
    mergeFriendItems(items, 0, items.size(), progress);
    pruneFriends(progress);
}

void FMGetFriendListAPI::mergeFriendItems(const QVariantList& items, qsizetype from, qsizetype to,
                                          MergeProgress& progress) {
    // The items' ids first: the stored rows they name are read with their
    // column values.
    QList<QPair<QVariantMap, QString>> named;
    QStringList namedIds;
    for (qsizetype i = from; i < to; ++i) {
        const QVariant& element = items.at(i);
        if (element.typeId() != QMetaType::QVariantMap) continue;
        QVariantMap item = element.toMap();
        QString id = friendIdOf(item);
        if (id.isEmpty()) continue;
        // A blacklisted user comes with its friendship status and the flag
        // beside it; stored, the blacklist is the status.
        if (FMRequestSigning::isNumber(item.value(QStringLiteral("blacklist"))) &&
            item.value(QStringLiteral("blacklist")).toInt() == 1)
            item.insert(QStringLiteral("status"), -1);
        progress.named.insert(id);
        namedIds << id;
        named.append({std::move(item), std::move(id)});
    }

    // The stored rows of these ids are read once, with their stored column
    // values, so an update writes only what changes and no row is looked up
    // again before its write.
    struct Stored {
        std::shared_ptr<FMUserModel> row;
        FDBModel::StoredRow columns;
        int copies = 0; // rows holding this id
    };
    QHash<QString, Stored> stored;
    if (!namedIds.isEmpty() && FMSQL::sharedInstance()->fm_createTable(&FMUserModel::staticMetaObject, false)) {
        const FMUserModel proto;
        std::optional<FDBModel::StoredRowReader> reader;
        FDBRows::step(QStringLiteral("SELECT * FROM %1 WHERE userId IN (SELECT value FROM json_each(?))")
                          .arg(FDBTableName::quoted(FDBSharedTables::friendTableName())),
                      {FDBIdList(namedIds)}, proto,
                      [&](const FDBRowPlan& plan, sqlite3_stmt* stmt, const FDBResultSet& cursor) {
                          auto row = std::make_shared<FMUserModel>();
                          plan.fill(*row, stmt);
                          Stored& entry = stored[row->userId];
                          ++entry.copies;
                          entry.row = std::move(row); // the last of several, as a map by id keeps it
                          if (!reader) reader.emplace(proto, cursor.columnNames());
                          entry.columns = reader->read(stmt);
                      });
    }

    // Rows written since the list was asked keep what was written: a whole
    // row (written by a later profile answer, or removed) is left as it is,
    // and a row's columns changed since (by an accepted change or a later
    // list answer) keep their stored values.
    const QHash<QString, QStringList> newer = FMStoreWrites::writtenSince(namedIds, progress.askedAt);
    // What each row took from the list: the columns its item carries, no
    // more (a profile asked before and answered after keeps the rest).
    QHash<QString, QStringList> answered;
    answered.reserve(named.size());
    static const QStringList columnList = FMUserModel().FDB_keysSet();
    static const QSet<QString> tableColumns(columnList.cbegin(), columnList.cend());
    QStringList lastSet, lastColumns;

    // Once a write may have moved a row to another id, what was read no
    // longer tells which rows exist: each write then looks for itself.
    bool readIsCurrent = true;
    for (const auto& [item, id] : named) {
        const auto since = newer.constFind(id);
        if (since != newer.constEnd() && since->contains(QString())) continue;
        const QStringList kept = since != newer.constEnd() ? *since : QStringList();
        QStringList set;
        const bool again = progress.written.contains(id);
        progress.written.insert(id);
        // A row an earlier slice of this reply added was not stored when the
        // reply came: a repeated item makes its record anew, as at once.
        const auto it = progress.added.contains(id) ? stored.constEnd() : stored.constFind(id);
        if (it != stored.constEnd() && it->row) {
            const std::shared_ptr<FMUserModel>& row = it->row;
            QList<QVariant> keptValues;
            for (const QString& column : kept) keptValues << row->value(column.toLatin1().constData());
            row->yy_modelSetWithDictionary(item, {}, &set);
            for (qsizetype k = 0; k < kept.size(); ++k) row->setValue(kept.at(k).toLatin1().constData(), keptValues.at(k));
            if (readIsCurrent && !again && it->copies == 1 && row->FDB_isStoredRow(it->columns)) {
                row->FDB_updateChanged(it->columns);
            } else {
                if (!row->FDB_isStoredRow(it->columns)) readIsCurrent = false;
                row->FDB_update();
            }
        } else {
            auto row = FMBaseModel::yy_modelWithDictionary<FMUserModel>(item, {}, &set);
            row->userId = id;
            if (!again) progress.added.insert(id);
            if (readIsCurrent && !again) row->FDB_insertNew();
            else row->FDB_insert(); // a repeated id finds its own row and adds none
        }
        // Items mostly carry the same keys: their columns are worked out once.
        if (set != lastSet) {
            lastSet = set;
            lastColumns = set;
            lastColumns.removeIf([](const QString& name) { return !tableColumns.contains(name); });
        }
        // (No columns would read as the whole row.)
        if (!lastColumns.isEmpty()) answered[id] += lastColumns;
    }
    FMStoreWrites::noteAnswered(answered, progress.askedAt);
}

void FMGetFriendListAPI::pruneFriends(const MergeProgress& progress) {
    // Friends and one-way users the reply no longer names (the rows the
    // friend list proper holds; ids only, no record is built), unless
    // written since the list was asked (a friend accepted meanwhile).
    QStringList unnamed;
    FDBDatabase::shared()->FDB_enumerateQuery(
        QStringLiteral("SELECT userId FROM friend WHERE userType=0 AND (status=1 OR status=2) AND isGroup=0"), {},
        [&](const QVariantMap& r) {
            const QString id = r.value(QStringLiteral("userId")).toString();
            if (!progress.named.contains(id)) unnamed << id;
        });
    const QHash<QString, QStringList> newer = FMStoreWrites::writtenSince(unnamed, progress.askedAt);
    QHash<QString, QStringList> stale; // removed whole
    for (const QString& id : std::as_const(unnamed)) {
        if (newer.contains(id)) continue;
        FMUserModel gone;
        gone.userId = id;
        gone.FDB_delete();
        stale.insert(id, {});
    }
    FMStoreWrites::noteAnswered(stale, progress.askedAt);
}

void FMGetFriendListAPI::applyFriendListInSlices(const QVariant& data, int sliceItems, std::function<void()> merged) {
    mergeInSlices(data, sliceItems, FMStoreWrites::askMark(), [merged = std::move(merged)](const QVariant&) {
        if (merged) merged();
    });
}

void FMGetFriendListAPI::mergeInSlices(const QVariant& data, int sliceItems, quint64 askedAt,
                                       std::function<void(const QVariant& reply)> merged) {
    // A job of the account's write lane: replies merge one after the other
    // in the order they came. Other writes may come between the slices (the
    // incoming records, an accepted change): the rows written since the
    // list was asked keep what was written (the marks of FMStoreWrites).
    // Each slice is its own transaction and the loop turns between them;
    // the prune follows the last items in a slice of its own, and the
    // announcements and `merged` come after it. A slice a lock another
    // process holds stops kept nothing: the lane waits for the file and the
    // slice runs again from where it stood (its items then count as written
    // once already, so each finds its row again and writes it whole).
    struct Merge {
        QVariant reply;
        QVariantList items;
        bool isList = false;
        bool pruned = false;
        qsizetype next = 0;
        qsizetype sliceItems = kSliceItems;
        MergeProgress progress;
        std::function<void(const QVariant&)> merged;
        // Tens of thousands of parsed items and ids: freed off the main
        // thread, whether the merge ended or was dropped.
        ~Merge() {
            FMDispatch::release(std::move(items));
            FMDispatch::release(std::move(reply));
            FMDispatch::release(std::move(progress));
        }
    };
    auto merge = std::make_shared<Merge>();
    merge->isList = data.typeId() == QMetaType::QVariantList;
    if (merge->isList) merge->items = data.toList();
    merge->reply = data;
    merge->sliceItems = std::max(sliceItems, 1);
    merge->progress.askedAt = askedAt;
    merge->merged = std::move(merged);
    JXSliceScheduler::shared().start(FDBDatabase::shared()->writeLane(), nullptr, [merge](const JXSliceScheduler::Turn& turn) {
        // Up to sliceItems items, a part at a time until the turn is spent.
        constexpr qsizetype kPart = 100;
        const auto db = FDBDatabase::shared();
        const qsizetype end = std::min(merge->items.size(), merge->next + merge->sliceItems);
        if (merge->next < end) {
            qsizetype next = merge->next;
            const auto written = db->lockWait().write({.block = [&] {
                do {
                    const qsizetype to = std::min(end, next + kPart);
                    mergeFriendItems(merge->items, next, to, merge->progress);
                    next = to;
                } while (next < end && !turn.spent());
                return true;
            }, .lane = db->writeLane()});
            if (written != FDBLockWait::Outcome::Held) merge->next = next;
            return true;
        }
        if (merge->isList && !merge->pruned) {
            const auto written = db->lockWait().write({.block = [&] {
                pruneFriends(merge->progress);
                return true;
            }, .lane = db->writeLane()});
            merge->pruned = written != FDBLockWait::Outcome::Held;
            return true;
        }
        FMStoreWrites::storeLists({});
        if (merge->merged) merge->merged(merge->reply);
        return false;
    });
}

void FMGetFriendListAPI::apiDoSuccess(const QVariant& data) {
    // The completion follows the last slice: what comes next (the groups, the
    // IM session's backlog) finds every friend's row.
    auto self = std::static_pointer_cast<FMGetFriendListAPI>(shared_from_this());
    mergeInSlices(data, kSliceItems, m_askedAt,
                  [self](const QVariant& reply) { self->FMFriendEndpoint::apiDoSuccess(reply); });
}

// --- add ------------------------------------------------------------------------------------

bool FMAddFriendAPI::willRetry(const QVariantMap& reply) const {
    return resultCodeOf(reply) == kRetryCode && m_retries < kMaxRetries;
}

bool FMAddFriendAPI::reportToCaller(FMAPIResult& result) {
    return !(isServerCode(result, kRetryCode) && m_retries < kMaxRetries);
}

void FMAddFriendAPI::apiDoError(const QVariant& reply) {
    if (!willRetry(reply.toMap())) {
        FMFriendEndpoint::apiDoError(reply);
        return;
    }
    // The server is busy: the same request again, later each time.
    const int delay = kRetryBaseMs << m_retries;
    ++m_retries;
    qCInfo(lcApi) << "friend request busy; retry" << m_retries << "in" << delay << "ms";
    auto self = std::static_pointer_cast<FMAddFriendAPI>(shared_from_this());
    JXTimerSource::shared()->schedule(delay / 1000.0, false, [self] { self->apiRequest(); });
}

FMAddFriendAPI::Reply FMAddFriendAPI::replyOf(const QVariant& data) {
    if (data.typeId() != QMetaType::QVariantMap) return Reply::Requested;
    const QVariant typeValue = data.toMap().value(QStringLiteral("type"));
    const int type = FMRequestSigning::isNumber(typeValue) ? typeValue.toInt() : 0;
    switch (type) {
    case 1: return Reply::Requested;
    case 5: return Reply::Refused;
    default: return Reply::Friends;
    }
}

void FMAddFriendAPI::apiDoSuccess(const QVariant& data) {
    const QString hello = L(QStringLiteral("JXUserInfoVC_Hello"));
    switch (replyOf(data)) {
    case Reply::Requested:
        // An answer to the peer's request never turns into a request of our own.
        if (answersRequest) break;
        sendControl(500, toUserId, toUserNickName, hello, QString());
        afterStored([] { FMReports::send(FMReport::Kind::FriendGreeted); });
        break;
    case Reply::Friends: {
        auto row = storedFriend(toUserId);
        const bool existed = row != nullptr;
        if (!row) {
            row = std::make_shared<FMUserModel>();
            row->userId = toUserId;
        }
        row->status = FMFriendStatusFriend;
        if (!toUserId.isEmpty())
            FMStoreWrites::writeContact(row, {QStringLiteral("status")},
                                        existed ? FMContactUpdate::Changed : FMContactUpdate::Added);
        if (answersRequest) {
            // "Request passed": its receipt leaves the start-chat line.
            sendControl(501, toUserId, toUserNickName, QString(), QString());
        } else {
            sendControl(508, toUserId, toUserNickName, hello, QString());
            if (!toUserId.isEmpty()) JXMessageObject::msgWithFriendStatus(toUserId, 2);
        }
        afterStored([] { FMReports::send(FMReport::Kind::FriendAdded); });
        break;
    }
    case Reply::Refused:
        afterStored([] { FMReports::send(FMReport::Kind::FriendAddRefused); });
        break;
    case Reply::Unknown:
        break;
    }
    FMFriendEndpoint::apiDoSuccess(data);
}

// --- delete ---------------------------------------------------------------------------------

bool FMDeleteFriendAPI::reportToCaller(FMAPIResult& result) {
    // Already gone on the server: a success for the caller.
    if (isServerCode(result, kAlreadyDeletedCode)) result = FMAPIResult{result.error.userInfo, {}};
    return true;
}

// A success for the caller (reportToCaller).
bool FMDeleteFriendAPI::apiHandlesCode(qint64 code) const { return code == kAlreadyDeletedCode; }

void FMDeleteFriendAPI::apiDoSuccess(const QVariant& data) {
    const auto row = storedFriend(toUserId);
    const QString name = row ? row->userNickname() : QString();
    const QString head = row ? row->userHead() : QString();
    FMFriendManager::deleteFriendFromSQL(toUserId);
    const QString peer = toUserId;
    // The notice follows the caller's success, on the main queue, whoever
    // is left: once, when the rows are gone here.
    afterStored([peer, name, head] {
        JXTimerSource::shared()->schedule(kNoticeDelayMs / 1000.0, false,
                                          [peer, name, head] { sendControl(505, peer, name, QString(), head); });
    });
    FMFriendEndpoint::apiDoSuccess(data);
}

// --- remark ---------------------------------------------------------------------------------

std::shared_ptr<FMSetFriendRemarkNameAPI> FMSetFriendRemarkNameAPI::keepingTheOther(
    const QString& toUserId, const std::optional<QString>& remark, const std::optional<QString>& describe) {
    const auto stored = storedFriend(toUserId);
    const auto either = [](const std::optional<QString>& given, const QString& kept) {
        const QString text = given ? *given : kept;
        return text.isNull() ? QString(QLatin1String("")) : text;
    };
    auto api = std::make_shared<FMSetFriendRemarkNameAPI>();
    api->toUserId = toUserId;
    api->remarkName = either(remark, stored ? stored->remarkName : QString());
    api->friendDescribe = either(describe, stored ? stored->userDescription : QString());
    return api;
}

QVariantMap FMSetFriendRemarkNameAPI::apiParams() const {
    QVariantMap params{{QStringLiteral("toUserId"), toUserId}};
    if (!remarkName.isNull()) params.insert(QStringLiteral("remarkName"), remarkName);
    if (!friendDescribe.isNull()) params.insert(QStringLiteral("describe"), friendDescribe);
    return params;
}

void FMSetFriendRemarkNameAPI::apiDoSuccess(const QVariant& data) {
    auto row = storedFriend(toUserId);
    if (row) {
        QStringList keys;
        if (!remarkName.isNull()) {
            row->remarkName = remarkName;
            keys << QStringLiteral("remarkName");
        }
        if (!friendDescribe.isNull()) {
            row->userDescription = friendDescribe;
            keys << QStringLiteral("userDescription");
        }
        FMNickManager::setNeedUpdateNick(toUserId);
        FMStoreWrites::updateContact(row, keys);
    } else {
        FMNickManager::setNeedUpdateNick(toUserId);
        FMStoreWrites::updateContact(nullptr);
    }
    FMFriendEndpoint::apiDoSuccess(data);
}

QVariantMap FMSetFriendPhoneRemarkAPI::apiParams() const {
    return {{QStringLiteral("toUserId"), toUserId}, {QStringLiteral("phoneRemark"), phoneRemark}};
}

void FMSetFriendPhoneRemarkAPI::apiDoSuccess(const QVariant& data) {
    auto row = storedFriend(toUserId);
    if (row) row->telephone = phoneRemark;
    FMStoreWrites::updateContact(row, {QStringLiteral("telephone")});
    FMFriendEndpoint::apiDoSuccess(data);
}

// --- blacklist ------------------------------------------------------------------------------

void FMFriendAddBlackListAPI::apiDoSuccess(const QVariant& data) {
    auto row = storedFriend(toUserId);
    sendControl(507, toUserId, row ? row->userNickname() : QString(), QString(), row ? row->userHead() : QString());
    if (row) row->status = FMFriendStatusBlack;
    FMStoreWrites::updateFriend(row, toUserId, {QStringLiteral("status")});
    afterStored([] { FMReports::send(FMReport::Kind::Blacklisted); });
    FMFriendEndpoint::apiDoSuccess(data);
}

void FMFriendRemoveBlackListAPI::apiDoSuccess(const QVariant& data) {
    auto row = storedFriend(toUserId);
    sendControl(509, toUserId, row ? row->userNickname() : QString(), L(QStringLiteral("JXMessageObject_BeFriendAndChat")),
                row ? row->userHead() : QString());
    if (row) row->status = FMFriendStatusFriend;
    FMStoreWrites::updateFriend(row, toUserId, {QStringLiteral("status")});
    if (!toUserId.isEmpty()) JXMessageObject::msgWithFriendStatus(toUserId, 2);
    afterStored([] { FMReports::send(FMReport::Kind::Unblacklisted); });
    FMFriendEndpoint::apiDoSuccess(data);
}

// --- conversation switches ------------------------------------------------------------------

QVariantMap FMSetFriendNoPushMsgAPI::apiParams() const {
    return {{QStringLiteral("userId"), FMAccount::get().userId()},
            {QStringLiteral("toUserId"), toUserId},
            {QStringLiteral("offlineNoPushMsg"), offlineNoPushMsg ? 1 : 0},
            {QStringLiteral("type"), type}};
}

void FMSetFriendNoPushMsgAPI::apiDoSuccess(const QVariant& data) {
    auto row = storedFriend(toUserId);
    QStringList keys;
    if (row) {
        switch (type) {
        case DoNotDisturb:
            row->offlineNoPushMsg = offlineNoPushMsg;
            keys << QStringLiteral("offlineNoPushMsg");
            break;
        case BurnAfterReading:
            row->isOpenSnapchat = offlineNoPushMsg;
            keys << QStringLiteral("isOpenSnapchat");
            break;
        case Pinned:
            row->setOpenTopChatTime(offlineNoPushMsg ? JXTimerSource::shared()->now() : 0);
            keys << QStringLiteral("openTopChatTime");
            break;
        default:
            break;
        }
    }
    FMStoreWrites::updateContact(row, keys, FMContactUpdate::Changed, FMConversationUpdate::Changed);
    FMFriendEndpoint::apiDoSuccess(data);
}

QVariantMap FMSetFriendHideChatAPI::apiParams() const {
    return {{QStringLiteral("toUserId"), toUserId}, {QStringLiteral("hideChatSwitch"), hideChatSwitch ? 1 : 0}};
}

void FMSetFriendHideChatAPI::apiDoSuccess(const QVariant& data) {
    auto row = storedFriend(toUserId);
    if (row) row->setHideChatSwitch(hideChatSwitch);
    FMStoreWrites::updateContact(row, {QStringLiteral("hideChatSwitch")}, FMContactUpdate::Changed,
                                 FMConversationUpdate::Changed, FMStoreWrites::FriendList);
    FMFriendEndpoint::apiDoSuccess(data);
}

QVariantMap FMSetFriendEncryptTypeAPI::apiParams() const {
    return {{QStringLiteral("toUserId"), toUserId}, {QStringLiteral("encryptType"), encryptType}};
}

void FMSetFriendEncryptTypeAPI::apiDoSuccess(const QVariant& data) {
    auto row = storedFriend(toUserId);
    if (row) {
        row->encryptType = encryptType;
        FMStoreWrites::updateContact(row, {QStringLiteral("encryptType")});
    }
    FMFriendEndpoint::apiDoSuccess(data);
}

// --- tags -----------------------------------------------------------------------------------

void FMTagListAPI::apiDoSuccess(const QVariant& data) {
    QList<std::shared_ptr<FMFriendTagModel>> tags;
    // A list (an empty one too) is the whole set: deleting the last tag must
    // empty the store and the screens.
    if (data.typeId() == QMetaType::QVariantList) {
        for (const QVariant& element : data.toList()) {
            if (element.typeId() != QMetaType::QVariantMap) continue;
            auto tag = std::make_shared<FMFriendTagModel>();
            tag->setFromJSON(element.toMap());
            if (!tag->groupId.isEmpty()) tags << tag;
        }
        FMSQLTags::replaceTagList(tags); // announces the tags
    }
    FMFriendEndpoint::apiDoSuccess(QVariant::fromValue(tags));
}
