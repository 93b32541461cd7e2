#pragma once

#include "foundation/JXTimerSource.h"
#include "storage/JXSeqNoModel.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

class JXMessageObject;
class JXXMPP;

// Sequence numbers and gap repair of one account's IM session. The server
// numbers each conversation's messages; this keeps, per conversation, the
// highest number seen and the numbers known to be missing. Small gaps are
// pulled number by number from the API server, a large one (51 or more)
// becomes a stored sync task. Pulled messages re-enter the session's
// incoming road as received, flagged as pulled, so they are held and
// verified like live ones, stored once and not checked; a missing number
// is settled once its pulled message went through that road.
//
// Sweeps: about 3, 6, 9 and 12 s after each authentication, and every 10 s
// while there was activity in the last 10 s. Both run on the session's
// clock, on the main thread.
class JXSynSeqNo : public QObject {
    Q_OBJECT
public:
    using Msg = std::shared_ptr<JXMessageObject>;
    // A missing number asked for this often without coming back is given up.
    static constexpr int kMaxPullTries = 3;
    static constexpr int kImmediatePull = 20;   // missing numbers that pull at once
    static constexpr int kTaskGap = 51;         // a difference this large becomes a sync task

    struct PullReply {
        QString userId;
        QVariantList items;
        bool failed = false;
    };
    // Sends one pull and answers once; the default goes to the API server.
    using Puller = std::function<void(const JXSeqNoModel& record, std::function<void(const PullReply&)> done)>;

    // Attaches itself to `session` (which then checks every received or
    // acknowledged message here); detaches when destroyed.
    explicit JXSynSeqNo(JXXMPP& session, QObject* parent = nullptr);
    ~JXSynSeqNo() override;

    void setPuller(Puller puller) { m_puller = std::move(puller); }

    // The conversation whose numbers a message's number belongs to, or
    // empty when it belongs to none: the server numbers only some types, and
    // a frame only in its own conversation. A room frame's is the room the
    // frame came through; a one-to-one frame's is its sender's conversation
    // with this account (`me`), which the body must name as well. No other
    // id of the body (an objectId naming a room, say) speaks for a number.
    static QString numberedConversation(const JXMessageObject& m, const QString& me);

    // One received or acknowledged message. Inside a transaction, what it
    // changes in memory follows that transaction.
    virtual void checkMsgSeqNo(const Msg& m);
    // The same on the next turn of the main queue; the messages queued in one
    // turn are checked together, their writes in one transaction.
    void checkLater(const Msg& m);
    // The session's state changed (1 authenticated, -1 offline).
    void onLoginChanged(int state);
    // Starts whichever sweep timer is not running.
    void checkSeqNoUpdate();
    // Activity that keeps the 10 s sweep going (own message acknowledged, group pull).
    void touch();

    const QHash<QString, JXSeqNoModel>& records() const { return m_records; }
    const QSet<QString>& groupOffLoseSeqNo() const { return m_groupOffLoseSeqNo; }
    bool delaySweepRunning() const { return m_delayTimer != nullptr; }
    bool messageSweepRunning() const { return m_msgTimer != nullptr; }

    // A pull's answer (public for the endpoint's callback and tests). Its
    // messages re-enter the incoming road in their received form.
    void didPull(const QString& key, const PullReply& reply);
    // A pulled message went through the incoming road (stored, or taken by
    // its effect and acknowledged): its number is no longer missing in the
    // conversation it was pulled for.
    void pulledMessageHandled(const Msg& m);
    // The conversation a pulled message was pulled for, until it went
    // through the incoming road; empty for any other.
    QString pulledFor(const JXMessageObject& m) const;
    // A pulled message went through the incoming road in a transaction that
    // was kept: a number it did not settle was tried once more. One whose
    // transaction failed on the store is not told here, so its number is
    // asked again by a later sweep without using up a try.
    void pulledTried(const Msg& m);

private:
    void pull(JXSeqNoModel& r);
    // The conversation's numbers as they were, put back when the open
    // transaction is not kept (its records come again and are checked anew).
    void keepForRollback(const QString& key);
    // A pull asked while a transaction is open leaves once it is kept.
    void pullOnceKept(const QString& key);
    // The numbers of the conversation a pulled message was pulled for (no
    // longer waiting for it), and its number; nullptr for none.
    JXSeqNoModel* takePulled(const Msg& m, QString& nText);
    void sweep(bool messageLoop);
    double now() const;
    void delayTick();
    void messageTick();
    // Answers the numbers the items carry.
    QSet<QString> reenter(const QString& key, const QVariantList& items, bool isGroup);
    // One more try of a missing number; given up after the last.
    void countTry(JXSeqNoModel& r, QStringList& lose, const QString& number);

    JXXMPP& m_session;
    Puller m_puller;
    QHash<QString, JXSeqNoModel> m_records;
    QSet<QString> m_groupOffLoseSeqNo;
    double m_lastDelayMsgTimeSend = 0;
    double m_lastMsgTimeSend = 0;
    std::shared_ptr<JXTimerSource::Timer> m_delayTimer;
    std::shared_ptr<JXTimerSource::Timer> m_msgTimer;
    QList<Msg> m_pending;
    // The conversation each re-entered message was pulled for, by its id and
    // number, until it went through the incoming road (or the next login).
    QHash<QString, QString> m_pulledFor;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
