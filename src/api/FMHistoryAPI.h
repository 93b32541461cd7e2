#pragma once

#include "api/FMAPIRequest.h"
#include "foundation/FMWiring.h"

#include <QVariantList>

// What the history endpoints need from above the API layer: joining every
// stored group on the IM connection. The account session's services
// implement it; the fallback does nothing.
class FMHistoryLinks {
public:
    virtual ~FMHistoryLinks() = default;
    virtual void joinAllRooms();
    static FMHistoryLinks& fallback();
};
using FMHistoryLink = FMWired<FMHistoryLinks>;

// Where a group's history page goes: the road every received record of a
// group takes (its judgement against this account's membership, its
// effects by type, its store), installed by the layer that carries the
// records. `take` answers false when nothing took the page (the fallback):
// a group's records are then stored by no other way.
class FMGroupHistoryIntake {
public:
    virtual ~FMGroupHistoryIntake() = default;
    // The items of one page of group `jid`'s history, in the caller's transaction.
    virtual bool take(const QVariantList& items, const QString& jid);
    static FMGroupHistoryIntake& fallback();
};
using FMGroupHistoryLink = FMWired<FMGroupHistoryIntake>;

// "tigase/getLastChatList": the conversations that changed while the client
// was away. Asking for it opens the recent-list window of the sequence
// check (JXLastListWindow), so merging the reply makes no sync task for
// conversations that got live messages meanwhile. With the chat-sync window
// -2 (no history wanted) nothing is asked: the stored groups are joined.
class FMGetLastChatListAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMGetLastChatListAPI)
public:
    // Seconds since 1970 for "now" on the local clock (tests give their
    // own); the start is asked on the server's clock.
    std::function<double()> clock;
    // The typed outcome: the list's entries (empty for a non-array reply).
    std::function<void(const QVariantList& entries, const FMError& error)> onList;

    FMGetLastChatListAPI();
    void apiOutcome(const FMAPIResult& result) override;
    QString apiUrl() const override { return QStringLiteral("tigase/getLastChatList"); }
    bool apiIsCanRequest() const override;
    QVariantMap apiParams() const override;

    // The user default that marks an account's first fetch as done.
    static QString firstFetchKey(const QString& userId);
    // What the conversation list does with the outcome: a non-empty list is
    // merged in slices (JXLastChatListMerge, the first `mergeDelaySeconds`
    // later), then the stored groups are joined; anything else only joins
    // them, at once.
    static void applyOutcome(const QVariantList& entries, const FMError& error, double mergeDelaySeconds = 3.0,
                             std::function<void()> merged = {});
};

// "tigase/chat_msgs" for an official account's feed ("receiver" = the
// account's chat id): one page of its newest messages from the beginning up
// to now, all kinds ("maxType" 500), stored as the account's one-to-one
// history. The sync time of the conversation is not moved.
class FMAccountFeedSyncAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMAccountFeedSyncAPI)
public:
    static constexpr int kPageSize = 50;
    static constexpr int kMaxType = 500;

    QString receiver;
    // Seconds since 1970 for "now" on the local clock (the process clock
    // when not set); the window is asked on the server's clock.
    std::function<double()> clock;
    // Once per run: the page's items (stored already on success).
    std::function<void(const QVariantList& items, const FMError& error)> onPage;

    FMAccountFeedSyncAPI();
    void apiOutcome(const FMAPIResult& result) override;
    QString apiUrl() const override { return QStringLiteral("tigase/chat_msgs"); }
    bool apiIsCanRequest() const override { return !receiver.isEmpty(); }
    QVariantMap apiParams() const override;
};

// "tigase/chat_msgs" (one-to-one, "receiver") or "tigase/chat_muc_msgs"
// (group, "roomId"): the stored history of one conversation in a time window
// with 60 s of overlap at each end, stored through the history import. A
// full page is followed by the next page of the same window; only after the
// last page does the conversation's sync time move to the window's end (and
// onHistory run, with the last page's items), so a window larger than a
// page is never skipped. A failed page leaves the sync time where it was.
class FMGetRoamingMessageListAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMGetRoamingMessageListAPI)
public:
    QString toUserId;
    bool isGroup = false;
    int pageIndex = 0;
    int pageSize = 10000;
    // Seconds since 1970 for "now" on the local clock (the process clock
    // when not set); the window's end is asked on the server's clock.
    std::function<double()> clock;
    std::function<void(const QVariantList& items, const FMError& error)> onHistory;

    FMGetRoamingMessageListAPI();
    void apiOutcome(const FMAPIResult& result) override;
    // Times in seconds; a value from 1e12 to 9999999999999 is taken as
    // milliseconds and stored back as seconds.
    double startTime() const;
    double endTime() const;
    void setStartTime(double v) { m_startTime = v; }
    void setEndTime(double v) { m_endTime = v; }

    QString apiUrl() const override;
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }

    // Stores history items of a conversation through the history import, in one commit.
    static void storeHistory(const QVariantList& items, const QString& conversationId, bool isGroup);

private:
    mutable double m_startTime = 0;
    mutable double m_endTime = 0;
    bool m_windowFixed = false; // a later page: the window is the first page's
};
