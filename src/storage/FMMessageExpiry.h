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
class FMMessageExpiry {
public:
    static constexpr int kDefaultIntervalMs = 60 * 1000;

    // The one instance, made on the main thread.
    static FMMessageExpiry& shared();

    // Sweeps now and then every `intervalMs`.
    void start(int intervalMs = kDefaultIntervalMs);
    void stop();
    bool isActive() const { return m_timer && m_timer->isValid(); }
    int interval() const { return m_intervalMs; }

    // One sweep: the keys of the conversations that lost messages.
    QStringList sweep();

private:
    FMMessageExpiry();
    std::shared_ptr<JXTimerSource::Timer> m_timer;
    int m_intervalMs = 0;
};
