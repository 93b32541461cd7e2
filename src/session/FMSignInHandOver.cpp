/*
 * Brings together two events that can come in either order, the end of a sign-in and the end of
 * its database opening, and calls one of two callbacks after the later one. The state records
 * whether the sign-in has ended, and the opening itself knows whether it is finished.
 */
#include "session/FMSignInHandOver.h"

#include "storage/FDBOpening.h"

#include <utility>

FMSignInHandOver::FMSignInHandOver(Ready ready, Refused refused, QObject* parent)
    : QObject(parent), m_ready(std::move(ready)), m_refused(std::move(refused)) {}

FMSignInHandOver::~FMSignInHandOver() = default;

QString FMSignInHandOver::account() const { return m_opening ? m_opening->accountId() : QString(); }

void FMSignInHandOver::accountKnown(const QString& userId) {
    if (userId.isEmpty() || m_state == State::Waiting || account() == userId) return;
    open(userId);
    m_state = State::Opening;
}

void FMSignInHandOver::signInEnded(const QString& userId) {
    if (userId.isEmpty()) return;
    // An opening that accountKnown() began for this account is kept; otherwise it starts only now.
    if (account() != userId) open(userId);
    m_state = State::Waiting;
    if (m_opening->isFinished()) handOver();
}

void FMSignInHandOver::open(const QString& userId) {
    // The one held before goes without being waited for.
    m_opening = std::make_unique<FDBOpening>(userId);
    // Queued: the hand-over lets the opening go, which must not happen
    // inside its own signal.
    connect(m_opening.get(), &FDBOpening::finished, this, [this] {
        // Checked on arrival, since by then signInEnded() may have handed over already or another
        // opening may have taken its place.
        if (m_state == State::Waiting && m_opening && m_opening->isFinished()) handOver();
    }, Qt::QueuedConnection);
}

void FMSignInHandOver::handOver() {
    // Members are cleared before the callback runs, so it can begin another sign-in on this
    // object.
    std::unique_ptr<FDBOpening> opening = std::move(m_opening);
    m_state = State::Idle;
    const QString userId = opening->accountId();
    if (opening->isOpen()) {
        if (m_ready) m_ready(userId, std::move(opening));
    } else if (m_refused) {
        m_refused(userId);
    }
}
