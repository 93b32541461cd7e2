#pragma once

#include <QtGlobal>

#include <functional>
#include <source_location>

// Whether a signed-in account's session is live. The account session opens
// the scope when it starts and closes it once it has ended. The per-account
// services (FM_ACCOUNT_SINGLETON, listed in FMAccountServices.h) check it
// when they are reached, so a service reached after the session's end - which
// would quietly make a fresh instance with no account - is caught. Requests
// started while a session is live are tracked, so the session's end can
// cancel the ones still out.
namespace FMAccountScope {

bool isLive();
// The live session's number (0: none); every open() takes a new one.
quint64 current();
quint64 open();
// The scope `id` takes no more work while its services still stand: the
// listeners of onWorkEnded hear it now (the main thread's scheduler cancels
// the session's jobs), and no job made from here on runs (takesWork). The
// session's end calls it before it takes down what the jobs write to.
void endWork(quint64 id);
// Whether work made now may run: a session is live and has not ended its work.
bool takesWork();
// The scope `id` is no longer live. Work it still tracks is forgotten, not
// cancelled (see cancelInFlight); its work ends too, when endWork did not
// end it before.
void close(quint64 id);
// Calls `listener` with the number of each scope whose work ends from now
// on (endWork, else close), on the ending thread. For the life of the process.
void onWorkEnded(std::function<void(quint64)> listener);

// Reaching the per-account service `service` from `caller`: outside a live
// scope, a warning naming both, and a debug build stops.
void checkReach(const char* service, const std::source_location& caller);
// Reaches outside a live scope since the process started.
int outsideReaches();

// Work that belongs to the live session (a request out): `cancel` runs when
// the session ends first. Answers 0 (nothing tracked) when no session is live.
using Ticket = quint64;
Ticket track(std::function<void()> cancel);
void untrack(Ticket ticket);
// Runs, once each, the cancel actions of the work `id` still tracks.
void cancelInFlight(quint64 id);
int trackedCount();

// A test or benchmark that builds its own per-account services stands in a
// session of its own while this lives (the test programs' main and every
// benchmark hold one). It makes them reachable; it tracks no requests.
class TestSession {
public:
    TestSession();
    ~TestSession();
    TestSession(const TestSession&) = delete;
    TestSession& operator=(const TestSession&) = delete;
};

// Steps outside every test session while it lives, to see the guard at work;
// reaches outside are then expected: warned, never stopped at.
class Outside {
public:
    Outside();
    ~Outside();
    Outside(const Outside&) = delete;
    Outside& operator=(const Outside&) = delete;

private:
    int m_tests = 0;
};

} // namespace FMAccountScope
