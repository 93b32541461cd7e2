/*
 * Keeps the process-wide record of which account session is live, which requests belong to it and
 * who hears that its work has ended. A session's number comes from open, is ended by endWork and
 * cleared by close. Cancelling requests needs cancelInFlight before close, which drops their
 * entries without running them. Callbacks are taken out under the mutex and run after it is
 * released.
 */
#include "foundation/FMAccountScope.h"

#include "foundation/FMLog.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace FMAccountScope {
namespace {

// The mutex guards the plain members; the atomics are also read without it. Numbers and tickets
// start at 1, which leaves 0 to mean none.
struct State {
    std::mutex mutex;
    std::atomic<quint64> current{0};
    std::atomic<quint64> workEnded{0}; // the last scope whose work ended
    std::atomic<int> tests{0};
    std::atomic<int> expectingOutside{0};
    std::atomic<int> outside{0};
    quint64 lastId = 0;
    Ticket lastTicket = 0;
    struct Work {
        quint64 scope;
        std::function<void()> cancel;
    };
    std::map<Ticket, Work> work;
    std::vector<std::function<void(quint64)>> closeListeners;
};

State& state() {
    static State* s = new State; // lives for the process: late untracks stay harmless
    return *s;
}

} // namespace

bool isLive() { return state().current.load() != 0 || state().tests.load() > 0; }

quint64 current() { return state().current.load(); }

quint64 open() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const quint64 id = ++s.lastId;
    s.current.store(id);
    return id;
}

void endWork(quint64 id) {
    State& s = state();
    // Swapping the id in and comparing the old value makes a repeat for the same scope return
    // here, so close after endWork does not call the listeners twice.
    if (id == 0 || s.workEnded.exchange(id) == id) return;
    std::vector<std::function<void(quint64)>> listeners;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        listeners = s.closeListeners;
    }
    // Outside the lock: a listener may track or reach other work.
    for (const auto& listener : listeners) listener(id);
}

bool takesWork() {
    const State& s = state();
    const quint64 now = s.current.load();
    // After open gives 3 and endWork(3) runs, current is still 3, so this turns false while isLive
    // stays true.
    if (now != 0) return now != s.workEnded.load();
    return s.tests.load() > 0;
}

void close(quint64 id) {
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        for (auto it = s.work.begin(); it != s.work.end();) it = it->second.scope == id ? s.work.erase(it) : std::next(it);
        quint64 expected = id;
        // Clears the live number only if it is still this scope's: closing 1 while 2 is live
        // leaves 2 in place.
        s.current.compare_exchange_strong(expected, 0);
    }
    endWork(id);
}

void onWorkEnded(std::function<void(quint64)> listener) {
    if (!listener) return;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.closeListeners.push_back(std::move(listener));
}

void checkReach(const char* service, const std::source_location& caller) {
    if (isLive()) return;
    State& s = state();
    s.outside.fetch_add(1);
    qCWarning(lcSession).noquote() << QStringLiteral("%1 reached outside a live account session by %2 (%3:%4)")
                                          .arg(QLatin1String(service), QLatin1String(caller.function_name()),
                                               QLatin1String(caller.file_name()))
                                          .arg(caller.line());
#ifndef NDEBUG
    if (s.expectingOutside.load() == 0) std::abort();
#endif
}

int outsideReaches() { return state().outside.load(); }

Ticket track(std::function<void()> cancel) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Read under the lock that close holds while clearing, so no entry can be filed for a scope
    // after close has swept its work.
    const quint64 scope = s.current.load();
    if (scope == 0 || !cancel) return 0;
    const Ticket ticket = ++s.lastTicket;
    s.work.emplace(ticket, State::Work{scope, std::move(cancel)});
    return ticket;
}

void untrack(Ticket ticket) {
    if (ticket == 0) return;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.work.erase(ticket);
}

void cancelInFlight(quint64 id) {
    State& s = state();
    std::vector<std::function<void()>> cancels;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        for (auto it = s.work.begin(); it != s.work.end();) {
            if (it->second.scope != id) {
                ++it;
                continue;
            }
            // The entry is gone before its action runs, so a later untrack of that ticket finds
            // nothing.
            cancels.push_back(std::move(it->second.cancel));
            it = s.work.erase(it);
        }
    }
    // Outside the lock: a cancel may untrack or start other work.
    for (auto& cancel : cancels) cancel();
}

int trackedCount() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return int(s.work.size());
}

TestSession::TestSession() { state().tests.fetch_add(1); }
TestSession::~TestSession() { state().tests.fetch_sub(1); }

Outside::Outside() {
    // Takes the whole test count and later adds it back, so test sessions opened meanwhile stay
    // counted. A live account session still makes isLive true.
    m_tests = state().tests.exchange(0);
    state().expectingOutside.fetch_add(1);
}

Outside::~Outside() {
    state().expectingOutside.fetch_sub(1);
    state().tests.fetch_add(m_tests);
}

} // namespace FMAccountScope
