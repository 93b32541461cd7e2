#pragma once

#include "session/FMAccountSession.h"

#include <QPointer>

// How a window, screen or view that serves an account holds its session: it
// answers the session while it runs and null once the session has ended or
// is gone, so nothing of it is reached after its end.
class FMSessionGuard {
public:
    FMSessionGuard(FMAccountSession* session = nullptr) : m_session(session) {}

    FMAccountSession* get() const { return running(m_session.data()); }
    // `session` while it runs, else null.
    static FMAccountSession* running(FMAccountSession* session) {
        return session && !session->hasEnded() ? session : nullptr;
    }
    operator FMAccountSession*() const { return get(); }
    FMAccountSession* operator->() const { return get(); }

private:
    QPointer<FMAccountSession> m_session;
};
