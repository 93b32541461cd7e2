#include "contacts/FMServiceQuestions.h"

#include "foundation/FMLog.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBLockWait.h"
#include "storage/JXMessageObject.h"

#include <algorithm>

void FMServiceQuestions::install(Kind kind, Asker asker) {
    if (!asker.ask || !asker.settle) return;
    const bool first = !m_askers.contains(int(kind));
    m_askers.insert(int(kind), std::move(asker));
    if (first && m_online) askWaiting(kind);
}

bool FMServiceQuestions::keep(Kind kind, const QString& subject, const QString& slot, const JXMessageObject& record,
                              const QString& nameBefore) {
    if (m_ended || !installed(kind)) return false;
    if (!FMWaitingQuestions::keep(kind, subject, slot, record, nameBefore)) return false;
    FDBDatabase::shared()->whenKept([this, alive = std::weak_ptr<bool>(m_alive), kind, subject] {
        if (alive.lock()) ask(kind, subject);
    });
    return true;
}

bool FMServiceQuestions::isAsked(Kind kind, const QString& subject, const JXMessageObject& record) const {
    const auto out = m_out.constFind({int(kind), subject});
    if (out == m_out.cend()) return false;
    for (const Waiting& w : out->asked)
        if (w.record && w.record->isSameMessage(record)) return true;
    return false;
}

void FMServiceQuestions::online(bool isOnline) {
    m_online = isOnline;
    // Back online, everything waiting is asked at once; offline, nothing is.
    for (const auto& retry : std::as_const(m_retries))
        if (retry) retry->invalidate();
    m_retries.clear();
    m_retryAfter.clear();
    if (!isOnline || m_ended) return;
    ++m_links;
    for (const int kind : m_askers.keys()) askWaiting(Kind(kind));
}

void FMServiceQuestions::end() {
    m_ended = true;
    m_out.clear();
    for (const auto& retry : std::as_const(m_retries))
        if (retry) retry->invalidate();
    m_retries.clear();
}

void FMServiceQuestions::askLater(Kind kind, const QString& subject) {
    const Topic topic{int(kind), subject};
    if (m_ended || !m_online || m_retries.contains(topic)) return;
    constexpr double kFirst = 2.0, kLongest = 60.0;
    const double after = m_retryAfter.value(topic, kFirst);
    m_retryAfter.insert(topic, std::min(after * 2, kLongest));
    m_retries.insert(topic, JXTimerSource::shared()->schedule(
                                after, false, [this, alive = std::weak_ptr<bool>(m_alive), kind, subject, topic] {
                                    if (alive.expired()) return;
                                    m_retries.remove(topic);
                                    if (!m_ended && m_online) ask(kind, subject);
                                }));
}

void FMServiceQuestions::askWaiting(Kind kind) {
    if (m_ended) return;
    for (const QString& subject : FMWaitingQuestions::subjects(kind)) ask(kind, subject);
}

void FMServiceQuestions::ask(Kind kind, const QString& subject) {
    const Topic topic{int(kind), subject};
    if (m_ended || m_out.contains(topic) || m_deferred.contains(topic)) return;
    const auto asker = m_askers.constFind(int(kind));
    if (asker == m_askers.cend()) return;
    const auto askFn = asker->ask; // an answer given at once may install another asker
    const QList<Waiting> asked = FMWaitingQuestions::waiting(kind, subject);
    if (asked.isEmpty()) return;
    const Out out{asked, m_links};
    m_out.insert(topic, out);
    askFn(subject, asked, [this, alive = std::weak_ptr<bool>(m_alive), kind, subject, out](const Answer& answer) {
        if (alive.expired()) return;
        answered(kind, subject, out, answer);
    });
}

void FMServiceQuestions::answered(Kind kind, const QString& subject, const Out& out, const Answer& answer) {
    if (m_ended) return;
    const Topic topic{int(kind), subject};
    if (!answer) {
        m_out.remove(topic);
        // Unanswered is not refused: asked again once the link is back; at
        // once when it came back while this question was out (its failure
        // may be the drop's, landing after the reconnect that asked the rest).
        if (out.link != m_links && m_online) ask(kind, subject);
        else askLater(kind, subject);
        return;
    }
    m_retryAfter.remove(topic);
    const auto settle = m_askers.value(int(kind)).settle;
    if (!settle) {
        m_out.remove(topic);
        return;
    }
    // The answer's effects and the end of their waiting, together; what
    // they tell or move in memory follows the commit. A lock another
    // process holds keeps the answer until the file is free, its question
    // still out meanwhile, so nothing about the subject is asked twice.
    FDBDatabase::shared()->lockWait().write(
        [settle, kind, subject, out, answer] {
            for (const Waiting& w : out.asked) {
                if (!FMWaitingQuestions::forget(kind, subject, *w.record)) return false;
                if (!settle(subject, w, *answer)) return false;
            }
            return true;
        },
        [this, alive = std::weak_ptr<bool>(m_alive), kind, subject, out](FDBLockWait::Outcome outcome, FDBDatabase::Fault) {
            if (alive.expired() || m_ended) return;
            stored(kind, subject, out, outcome == FDBLockWait::Outcome::Kept);
        });
}

void FMServiceQuestions::stored(Kind kind, const QString& subject, const Out& out, bool kept) {
    const Topic topic{int(kind), subject};
    m_out.remove(topic);
    if (!kept) {
        // Ids stay out of the log.
        qCWarning(lcContacts) << "an answer of the service could not be stored; its question waits for the next session";
        m_deferred.insert(topic);
        return;
    }
    // What came while it was out (never what this answer settled).
    for (const Waiting& w : FMWaitingQuestions::waiting(kind, subject)) {
        const bool settled = std::any_of(out.asked.cbegin(), out.asked.cend(), [&w](const Waiting& a) {
            return a.record->isSameMessage(*w.record);
        });
        if (!settled) {
            ask(kind, subject);
            return;
        }
    }
}
