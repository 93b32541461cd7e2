#pragma once

#include "api/FMAPIRequest.h"

#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

// The friend endpoints. Each writes an accepted change into the friend's row
// of table "friend", tells the screens (FMNotification subjects, FMChangeHub
// contact changes) and, for the friendship changes, sends the other side a
// control message over the IM session. Every local write follows the
// server's success reply. Main thread only.

// Base of the friend endpoints: lets an endpoint keep an intermediate outcome
// (a run that is repeated) from the caller's completion, or read an error
// reply as a success for the caller.
class FMFriendEndpoint : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMFriendEndpoint)
public:
    FMFriendEndpoint() = default;
    // A copy starts unwrapped, with the caller's own completion.
    FMFriendEndpoint(const FMFriendEndpoint& other);
    void apiRequest() override;

    // Sends a friend-event control message to `toUserId` (not stored here).
    static void sendControl(int type, const QString& toUserId, const QString& toUserName, const QString& content,
                            const QString& fileName);

protected:
    // Adjusts a run's outcome before the caller's completion hears it;
    // false holds it back (another run follows).
    virtual bool reportToCaller(FMAPIResult& result);

private:
    Completion m_callerCompletion;
    bool m_wrapped = false;
};

// "friends/attention/list": the whole friend list, merged into table "friend".
class FMGetFriendListAPI : public FMFriendEndpoint {
    Q_GADGET
    FM_MODEL(FMGetFriendListAPI)
public:
    static constexpr int kDefaultPageSize = 10000;
    int pageSize = kDefaultPageSize;

    QString apiUrl() const override { return QStringLiteral("friends/attention/list"); }
    QVariantMap apiParams() const override;
    void apiRequest() override;
    void apiDoSuccess(const QVariant& data) override;
    // Its merge writes in slices of the account's write lane, each its own write.
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::Nothing; }

    // Fetches the list and merges it; `done` hears the one outcome.
    static std::shared_ptr<FMGetFriendListAPI> start(int pageSize = kDefaultPageSize, Completion done = {});
    // Merges a reply: an array updates or adds each item's row and deletes
    // the stored friends and one-way users it does not name; anything else
    // changes no row. Always announces the refreshed list.
    static void applyFriendList(const QVariant& data);
    // The same in slices, a job of the account's write lane
    // (FDBDatabase::writeLane): a slice stops after `sliceItems` items or
    // when the turn is spent, whichever comes first, each its own
    // transaction, and the main loop turns between slices, so tens of
    // thousands of friends never hold the thread for long. Replies are
    // merged one after the other in the order they came; other writes may
    // come between a reply's slices, and a row written after the list was
    // asked (here: when this is called) is neither overwritten nor pruned
    // (FMStoreWrites::writtenSince). The first slice runs at once when the
    // lane is idle. `merged` runs after the prune and the announcements.
    // When the account session that started it ends, the slices left are
    // dropped without reaching its database.
    static constexpr int kSliceItems = 500;
    static void applyFriendListInSlices(const QVariant& data, int sliceItems, std::function<void()> merged);
    // A list item's "toUserId" as text: a number, or a text of digits;
    // empty for anything else.
    static QString friendIdOf(const QVariantMap& item);

private:
    // The array's merge and prune, inside the caller's transaction.
    static void mergeFriendList(const QVariantList& items);
    // The merge in slices of a reply to a list asked at mark `askedAt`;
    // `merged` gets the reply.
    static void mergeInSlices(const QVariant& data, int sliceItems, quint64 askedAt,
                              std::function<void(const QVariant& reply)> merged);
    // What the slices of one reply share: the mark of its asking, the ids
    // named so far, written so far, and added (not stored before the reply).
    struct MergeProgress {
        quint64 askedAt = 0;
        QSet<QString> named;
        QSet<QString> written;
        QSet<QString> added;
    };
    // Items [from, to): each row updated or added, but for what was written
    // since the list was asked.
    static void mergeFriendItems(const QVariantList& items, qsizetype from, qsizetype to, MergeProgress& progress);
    // Deletes the friends and one-way users the reply leaves out, but for
    // those written since it was asked.
    static void pruneFriends(const MergeProgress& progress);

    quint64 m_askedAt = 0; // the mark of the run's asking
};

// "friends/attention/add": ask to be friends, or become friends at once.
class FMAddFriendAPI : public FMFriendEndpoint {
    Q_GADGET
    FM_MODEL(FMAddFriendAPI)
    Q_PROPERTY(QString toUserId MEMBER toUserId)
    Q_PROPERTY(QString toUserNickName MEMBER toUserNickName)
    Q_PROPERTY(uint fromAddType MEMBER fromAddType)
public:
    // "Busy, try again": repeated at most this many times, waiting
    // kRetryBaseMs, then twice as long each time.
    static constexpr int kMaxRetries = 5;
    static constexpr int kRetryBaseMs = 500;
    static constexpr qint64 kRetryCode = 100526;

    QString toUserId;
    QString toUserNickName;
    uint fromAddType = 0;
    // Accepting the peer's request: a "friends" reply sends 501 (request
    // passed) instead of 508, and a "request waiting" reply sends nothing.
    bool answersRequest = false;
    int retries() const { return m_retries; }

    // What a success reply's "type" means: 1 a request is waiting (as is a
    // reply whose data is no dictionary), 5 refused (the peer blacklisted
    // us); any other type (missing, null or not a number counting as 0)
    // makes the two friends at once. Unknown is never answered now.
    enum class Reply { Requested, Friends, Refused, Unknown };
    static Reply replyOf(const QVariant& data);

    QString apiUrl() const override { return QStringLiteral("friends/attention/add"); }
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
    void apiDoError(const QVariant& reply) override;

protected:
    bool reportToCaller(FMAPIResult& result) override;

private:
    bool willRetry(const QVariantMap& reply) const;
    int m_retries = 0;
};

// "friends/delete": the friendship ends on both sides.
class FMDeleteFriendAPI : public FMFriendEndpoint {
    Q_GADGET
    FM_MODEL(FMDeleteFriendAPI)
    Q_PROPERTY(QString toUserId MEMBER toUserId)
public:
    static constexpr qint64 kAlreadyDeletedCode = 100510;
    static constexpr int kNoticeDelayMs = 500;
    QString toUserId;

    QString apiUrl() const override { return QStringLiteral("friends/delete"); }
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
    bool apiHandlesCode(qint64 code) const override;

protected:
    bool reportToCaller(FMAPIResult& result) override;
};

// "friends/remark": the friend's remark and description.
class FMSetFriendRemarkNameAPI : public FMFriendEndpoint {
    Q_GADGET
    FM_MODEL(FMSetFriendRemarkNameAPI)
public:
    QString toUserId;
    QString remarkName;     // null: not sent
    QString friendDescribe; // null: not sent

    // The request a screen sends: the service takes a missing field as
    // empty, so the one not given goes as stored for the friend.
    static std::shared_ptr<FMSetFriendRemarkNameAPI> keepingTheOther(const QString& toUserId,
                                                                     const std::optional<QString>& remark,
                                                                     const std::optional<QString>& describe);

    QString apiUrl() const override { return QStringLiteral("friends/remark"); }
    bool apiIsCanRequest() const override { return !remarkName.isNull() || !friendDescribe.isNull(); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};

// "friends/modify/phoneRemark": the phone number kept for the friend.
class FMSetFriendPhoneRemarkAPI : public FMFriendEndpoint {
    Q_GADGET
    FM_MODEL(FMSetFriendPhoneRemarkAPI)
public:
    QString toUserId;
    QString phoneRemark;

    QString apiUrl() const override { return QStringLiteral("friends/modify/phoneRemark"); }
    bool apiIsCanRequest() const override { return !toUserId.isEmpty() && !phoneRemark.isEmpty(); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};

// "friends/blacklist/add".
class FMFriendAddBlackListAPI : public FMFriendEndpoint {
    Q_GADGET
    FM_MODEL(FMFriendAddBlackListAPI)
    Q_PROPERTY(QString toUserId MEMBER toUserId)
public:
    QString toUserId;
    QString apiUrl() const override { return QStringLiteral("friends/blacklist/add"); }
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};

// "friends/blacklist/delete".
class FMFriendRemoveBlackListAPI : public FMFriendEndpoint {
    Q_GADGET
    FM_MODEL(FMFriendRemoveBlackListAPI)
    Q_PROPERTY(QString toUserId MEMBER toUserId)
public:
    QString toUserId;
    QString apiUrl() const override { return QStringLiteral("friends/blacklist/delete"); }
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};

// "friends/update/OfflineNoPushMsg": one conversation switch, chosen by `type`.
class FMSetFriendNoPushMsgAPI : public FMFriendEndpoint {
    Q_GADGET
    FM_MODEL(FMSetFriendNoPushMsgAPI)
public:
    enum SwitchType : uint { DoNotDisturb = 0, BurnAfterReading = 1, Pinned = 2 };
    QString toUserId;
    bool offlineNoPushMsg = false;
    uint type = DoNotDisturb;

    QString apiUrl() const override { return QStringLiteral("friends/update/OfflineNoPushMsg"); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};

// "friends/member/setHideChatSwitch".
class FMSetFriendHideChatAPI : public FMFriendEndpoint {
    Q_GADGET
    FM_MODEL(FMSetFriendHideChatAPI)
public:
    QString toUserId;
    bool hideChatSwitch = false;

    QString apiUrl() const override { return QStringLiteral("friends/member/setHideChatSwitch"); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};

// "friends/modify/encryptType": 0 plain, 1 3DES, 2 AES, 3 end-to-end.
class FMSetFriendEncryptTypeAPI : public FMFriendEndpoint {
    Q_GADGET
    FM_MODEL(FMSetFriendEncryptTypeAPI)
public:
    QString toUserId;
    uint encryptType = 0;

    QString apiUrl() const override { return QStringLiteral("friends/modify/encryptType"); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};

// "friendGroup/list": the friend tags, stored by "groupId" (none deleted).
// The completion gets the list of tag records (empty when the reply
// was no non-empty array).
class FMTagListAPI : public FMFriendEndpoint {
    Q_GADGET
    FM_MODEL(FMTagListAPI)
public:
    QString apiUrl() const override { return QStringLiteral("friendGroup/list"); }
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};
