#pragma once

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
// (FDBServer::expiringTables) and works through them in slices of at most
// kSliceMs on the main loop, so an account with thousands of conversations
// never holds the main thread for long; the first pass starts on the turn
// after start(), off the sign-in's own work.
class FMMessageExpiry {
public:
    static constexpr int kDefaultIntervalMs = 60 * 1000;
    static constexpr int kSliceMs = 8;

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
    void runSlice();
    std::shared_ptr<JXTimerSource::Timer> m_timer;
    int m_intervalMs = 0;
    QStringList m_left;
    quint64 m_generation = 0;
};
