#pragma once

#include "foundation/FMSingleton.h"
#include "foundation/JXTimerSource.h"
#include "storage/FMWaitingQuestions.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// Asks the service about the received records that wait for its word
// (FMWaitingQuestions): one question per subject at a time, covering what
// waited about it when it left. A question leaves once the commit that keeps
// its record has happened, so it reads the store as committed. The answer's
// effects and the end of the waiting are stored together; what lives outside
// the store follows that commit (FDBDatabase::whenSettled), and nothing of it
// when it failed. A question the service never answered (no link, no usable
// reply: a busy service) decides nothing: its records wait and are asked
// again, a while later in this session (the while doubling, up to a minute,
// as long as no answer comes), at once when the link is back (also when it
// came back while the question was out), and in a later session too. An answer a lock another process holds on the file stops is
// kept until the file is free and stored then (FDBLockWait), its question
// out till then. An answer the store refused for another cause leaves its
// records waiting for the next session: nothing about that subject is
// asked again in this one. Records that came while a question was out are asked about
// once it is answered. Each kind's asker is installed by the layer that can
// ask the service; nothing is asked once the account session ended.
class FMServiceQuestions : public FMSingleton {
    Q_GADGET
    FM_ACCOUNT_SINGLETON(FMServiceQuestions)
public:
    using Kind = FMWaitingQuestions::Kind;
    using Waiting = FMWaitingQuestions::Waiting;
    // The service's answer; nothing when it gave none.
    using Answer = std::optional<QVariantMap>;

    struct Asker {
        // Asks the service about `subject` for the records `asked`;
        // `answered` is called once, on the main thread. An empty map
        // answers that nothing is left to ask about: every record is refused.
        std::function<void(const QString& subject, const QList<Waiting>& asked, std::function<void(Answer)> answered)>
            ask;
        // What the answer does to one record asked about, inside the
        // answer's transaction (what follows its commit waits for it,
        // FDBDatabase::whenSettled). false when its write failed.
        std::function<bool(const QString& subject, const Waiting& asked, const QVariantMap& answer)> settle;
    };

    void install(Kind kind, Asker asker);
    bool installed(Kind kind) const { return m_askers.contains(int(kind)); }
    // Keeps `record` waiting (in the caller's transaction) and, once that
    // is committed, asks about it unless a question about its subject is
    // out; false when it was not stored.
    bool keep(Kind kind, const QString& subject, const QString& slot, const JXMessageObject& record,
              const QString& nameBefore = QString());
    // Whether `record` is in the question out about `subject`.
    bool isAsked(Kind kind, const QString& subject, const JXMessageObject& record) const;
    // The IM link came up (what waits is asked) or went down.
    void online(bool isOnline);
    // The account session ended: nothing more is asked, answers change nothing.
    void end();

private:
    FMServiceQuestions() = default;
    using Topic = QPair<int, QString>;
    struct Out {
        QList<Waiting> asked;
        quint64 link = 0; // m_links when the question went out
    };
    void ask(Kind kind, const QString& subject);
    void askWaiting(Kind kind);
    void answered(Kind kind, const QString& subject, const Out& out, const Answer& answer);
    // The answer's writes ended: kept, or refused by the store.
    void stored(Kind kind, const QString& subject, const Out& out, bool kept);

    // An unanswered question is asked again, later each time while the
    // service keeps giving no answer, on the session's clock.
    void askLater(Kind kind, const QString& subject);

    QHash<int, Asker> m_askers;
    QHash<Topic, Out> m_out;
    QHash<Topic, std::shared_ptr<JXTimerSource::Timer>> m_retries;
    QHash<Topic, double> m_retryAfter; // seconds until the next try, doubling
    QSet<Topic> m_deferred; // answers that could not be stored: the next session asks
    quint64 m_links = 0;    // times the link came up
    bool m_online = false;
    bool m_ended = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
