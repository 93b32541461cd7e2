#pragma once

#include "foundation/JXTimerSource.h"

#include <QSet>
#include <QString>
#include <QtGlobal>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// The burst clock of new-message announcements: a stream of new messages
// becomes one conversation-list reload ("xmppAllMsgNotifaction") instead of one
// per message; the list re-reads the rows of the conversations announced. It
// is the IM session's state (JXXMPP.msgTimer, lastMsgTime, unreloadMsgCount,
// notifyNewMsg); the session forwards to the shared instance.
//
// Each announced message restarts the clock and asks for a check 0.75 s later;
// the check posts the reload when more than 0.7 s passed without a new
// message or 51 or more messages are waiting, then stops the clock.
// The checks asked for wait in a queue served by one timer of the clock (a
// timer per message made a backlog of n messages cost n^2): checks due at
// the same millisecond are one check, as they would find the same state.
//
// lastMsgTime counts quarter seconds as the 250 ms tick did (one quarter at
// once, one more every 250 ms), but it is worked out from the clock when read,
// so no timer thread runs and tests drive time by hand.
class FMNewMsgBurst {
public:
    static FMNewMsgBurst& shared();

    // Runs on `clock`'s monotonic time and timers (tests); null: the process
    // clock again. Also stops the burst clock and zeroes the count.
    void setClock(std::shared_ptr<JXTimerSource> clock);

    // A new message was announced: restart the clock, count it, check later.
    // The reload it leads to re-reads the conversations announced since the
    // last one; a message that names none makes it a reload of the whole list.
    // `alsoShownIn` is another row the message's preview lands in.
    void messageAnnounced(const QString& conversationId = QString(), const QString& alsoShownIn = QString());
    // Checks asked for and not yet made (at most one per millisecond).
    int pendingChecks() const;

    // JXXMPP.msgTimer: whether the clock runs.
    bool msgTimer() const;
    // Seconds since the last announced message, in steps of 0.25.
    float lastMsgTime() const;
    void setLastMsgTime(float value);
    qint64 unreloadMsgCount() const;
    void setUnreloadMsgCount(qint64 value);

    // The deferred check (JXXMPP.notifyNewMsg).
    void notifyNewMsg();
    // A batch stored outside the burst (a room's pull answered): the named
    // reload alone, its rows having been announced by their own writes.
    void batchStored();

    static constexpr int kTickMs = 250;
    static constexpr int kCheckDelayMs = 750;
    static constexpr float kQuietSeconds = 0.7f;
    static constexpr qint64 kReloadCount = 51;

private:
    FMNewMsgBurst();
    qint64 now() const;
    float ticksLocked() const;
    void stopLocked();
    // Keeps the one timer set for the earliest waiting check.
    void armLocked();
    void checksDue();

    mutable std::mutex m_lock;
    std::shared_ptr<JXTimerSource> source() const;

    std::shared_ptr<JXTimerSource> m_clock;
    bool m_running = false;
    qint64 m_startMs = 0;
    float m_base = 0;
    qint64 m_unreloadMsgCount = 0;
    // The conversations announced since the last reload; `m_touchedAll`
    // when one announcement named none.
    QSet<QString> m_touched;
    bool m_touchedAll = false;
    // Due times (ms of the clock's monotonic time) of the checks asked for,
    // earliest first; the timer is set for the first.
    std::deque<qint64> m_checks;
    std::shared_ptr<JXTimerSource::Timer> m_timer;
    qint64 m_timerDue = 0;
    quint64 m_generation = 0;
};
