/*
 * Keeps the scroll going with one timer slot, m_timer, which holds in turn the opening hold, the
 * repeating step and the holds at either end. start() leads to begin(), begin() to tick(), and the
 * tick that finds no room left schedules the way back to begin().
 */
#include "presentation/FMNoticeScroll.h"
#include <cmath>

FMNoticeScroll::FMNoticeScroll(std::shared_ptr<JXTimerSource> clock, QObject* parent)
    : QObject(parent), m_clock(std::move(clock)) {}

FMNoticeScroll::~FMNoticeScroll() { stop(); }

JXTimerSource& FMNoticeScroll::clock() const { return m_clock ? *m_clock : *JXTimerSource::shared(); }

void FMNoticeScroll::setMove(double move) {
    if (m_move == move) return;
    m_move = move;
    Q_EMIT offsetChanged(offset());
}

void FMNoticeScroll::stop() {
    if (m_timer) m_timer->invalidate();
    m_timer.reset();
    setMove(0);
}

void FMNoticeScroll::start() {
    stop();
    if (!m_visible) return;
    m_timer = clock().schedule(kHold, false, [this] { begin(); });
}

void FMNoticeScroll::setVisible(bool visible) {
    if (m_visible == visible) return;
    m_visible = visible;
    if (visible) start();
    else stop();
}

void FMNoticeScroll::begin() {
    m_timer.reset();
    // Read again for each round and rounded up, so whole steps reach the end: an overflow of 10.2
    // gives 11 moves of 1 point.
    m_max = overflow ? std::ceil(overflow()) : 0;
    if (m_max <= 0) {
        m_max = 0;
        return;
    }
    setMove(0);
    m_timer = clock().schedule(kStep, true, [this] { tick(); });
    tick();
}

void FMNoticeScroll::tick() {
    if (m_move + 1 > m_max) {
        // The end is in view: hold there, then back to the start and hold again.
        if (m_timer) m_timer->invalidate();
        m_timer = clock().schedule(kHold, false, [this] {
            setMove(0);
            m_timer = clock().schedule(kHold, false, [this] { begin(); });
        });
        return;
    }
    setMove(m_move + 1);
}
