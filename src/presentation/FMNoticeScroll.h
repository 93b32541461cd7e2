#pragma once

#include "foundation/JXTimerSource.h"

#include <QObject>

#include <functional>
#include <memory>

// The slow scroll of a one-line text wider than its area: 1 second after
// start, the text moves left 1 point per 0.05 s (the first step at once)
// until its end is in view, holds there 1 second, goes back to its start,
// holds 1 second and scrolls again. A text that fits stays still. Hidden,
// it runs no timer at all; shown again, it starts over. On the injected
// clock (the process clock by default). Main thread.
class FMNoticeScroll : public QObject {
    Q_OBJECT
public:
    static constexpr double kStep = 0.05;
    static constexpr double kHold = 1.0;

    explicit FMNoticeScroll(std::shared_ptr<JXTimerSource> clock = nullptr, QObject* parent = nullptr);
    ~FMNoticeScroll() override;

    // How far the text must move for its end to come into view (the text's
    // width less the area's), read when a scroll starts; 0 or less: it fits.
    std::function<double()> overflow;

    // From the start: back to 0, then the first hold.
    void start();
    // Back to 0, no timer.
    void stop();
    // Hidden: stops; shown: starts over.
    void setVisible(bool visible);
    bool isVisible() const { return m_visible; }

    double maxMoveDistance() const { return m_max; }
    double moveDistance() const { return m_move; }
    // The text's left edge in its area.
    double offset() const { return -m_move; }
    // Whether a timer is pending (a hold or the steps).
    bool isRunning() const { return m_timer != nullptr; }

Q_SIGNALS:
    void offsetChanged(double offset);

private:
    void begin();
    void tick();
    void setMove(double move);
    JXTimerSource& clock() const;

    std::shared_ptr<JXTimerSource> m_clock;
    std::shared_ptr<JXTimerSource::Timer> m_timer;
    double m_max = 0;
    double m_move = 0;
    bool m_visible = true;
};
