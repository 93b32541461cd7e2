#pragma once

#include "foundation/JXSliceScheduler.h"
#include "foundation/JXTimerSource.h"

#include <QStringList>

#include <memory>

// Removes expired messages from every conversation on a timer of the process
// clock, so a conversation loses them on time whether or not its chat is on
// screen (the chat window also expires its own conversation each time it is
// shown). Each conversation that lost messages is announced on
// msgHistoryChangeNotify.
// The time is TimeUtil::now().
//
// A timed pass looks only at the tables that can hold messages that expire
// (FDBServer::expiringTables) and works through them a slice per turn, a job
// of the account's write lane (FDBDatabase::writeLane), so an account with
// thousands of conversations never holds the main thread for long and the
// merges do not come between its slices; the first pass starts on the
// turn after start(), off the sign-in's own work. The pass is the job of the
// account session under way: stop() or the session's end ends it.
class FMMessageExpiry {
public:
    static constexpr int kDefaultIntervalMs = 60 * 1000;

    // The one instance, made on the main thread.
    static FMMessageExpiry& shared();

    // A pass on the next turn of the main loop, then one every `intervalMs`.
    void start(int intervalMs = kDefaultIntervalMs);
    void stop();
    bool isActive() const { return m_timer && m_timer->isValid(); }
    int interval() const { return m_intervalMs; }
    // Tables of the timed pass still to look at.
    int tablesLeft() const { return int(m_left.size()); }

    // One whole pass now: the keys of the conversations that lost messages.
    QStringList sweep();

private:
    FMMessageExpiry();
    void beginPass();
    bool runSlice(const JXSliceScheduler::Turn& turn);
    std::shared_ptr<JXTimerSource::Timer> m_timer;
    std::shared_ptr<JXSliceScheduler::Job> m_pass;
    int m_intervalMs = 0;
    QStringList m_left;
};
