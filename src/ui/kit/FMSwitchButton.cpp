/*
 * Draws and drives a two-state switch whose on/off value is the button's own checked flag. Mouse
 * events run startTracking(), continueTracking() and stopTracking(); the last picks the new state,
 * starts the thumb's run and emits clicked(). Repeating timers advance the progress of thumb and
 * track fill and ask for a repaint, and layoutThumb() turns that progress into positions and
 * colours. It also stores the ratio from which the next thumb run starts. Changing the state ends
 * running transitions, so the thumb's run has to begin after setState().
 */
#include "ui/kit/FMSwitchButton.h"

#include "foundation/FMLog.h"
#include "ui/kit/FMTheme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace {


QColor blend(const QColor& from, const QColor& to, double ratio) {
    // The thumb overshoots its travel, which gives ratios below 0 or above 1; the clamp holds the
    // colour at the nearer end.
    ratio = std::clamp(ratio, 0.0, 1.0);
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * ratio),
                            float(from.greenF() + (to.greenF() - from.greenF()) * ratio),
                            float(from.blueF() + (to.blueF() - from.blueF()) * ratio),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * ratio));
}

// Half way toward the highlight colour (white).
QColor highlighted(const QColor& c) { return blend(c, FMTheme::color(FMTheme::Color::Background), 0.5); }
QColor offGrey() { return FMTheme::color(FMTheme::Color::SwitchOff); }

} // namespace

FMSwitchButton::FMSwitchButton(QWidget* parent) : QAbstractButton(parent) {
    // state() reads the checked flag, and setChecked() has no effect on a button that is not
    // checkable.
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(35, 25);
}

// A transition still running would tick every 10 ms for the rest of the process.
FMSwitchButton::~FMSwitchButton() {
    if (m_backgroundTimer) m_backgroundTimer->invalidate();
    if (m_thumbTimer) m_thumbTimer->invalidate();
}

QColor FMSwitchButton::defaultTintColor() { return FMTheme::color(FMTheme::Color::SwitchOn); }

void FMSwitchButton::setTintColor(const QColor& color) {
    if (color == m_tint) return;
    m_tint = color;
}

void FMSwitchButton::setAllowsMixedState(bool on) {
    if (on) qCWarning(lcApp) << "FMSwitchButton does not support mixed state.";
}

void FMSwitchButton::setState(int state) {
    // A value other than On counts as Off.
    setChecked(state == On);
    checkStateSet();
}

void FMSwitchButton::checkStateSet() {
    completeBackgroundTransition();
    completeThumbTransition();
    update();
}

// Two half circles joined by straight lines, inset 2 at the sides and 4 at top and bottom. For 35
// x 25 the radius is 8.5 and the arc centres lie at x 10.5 and 24.5. The frame's origin is not
// used.
QPainterPath FMSwitchButton::trackPath(const QRectF& frame) {
    const double W = frame.width(), H = frame.height(), r = trackRadius(frame);
    QPainterPath path;
    path.moveTo(r + 2, 4);
    path.arcTo(QRectF(2, 4, 2 * r, 2 * r), 90, 180);
    path.lineTo(W - r - 2, H - 4);
    path.arcTo(QRectF(W - 2 * r - 2, 4, 2 * r, 2 * r), 270, 180);
    path.closeSubpath();
    return path;
}

QRectF FMSwitchButton::thumbRect(const QRectF& frame, bool on, bool pressed) {
    // For 35 x 25 the thumb is 15 wide, at x 3 when off and 17 when on. Pressed it is 19 wide and
    // the on position becomes 13, so it grows inward from the end it rests at.
    const double d = 2 * (frame.height() / 2 - 4 - 1);
    const double w = pressed ? d + 4 : d;
    const double x = on ? frame.x() + frame.width() - w - 3 : 3;
    return QRectF(x, 5, w, d);
}

std::pair<double, double> FMSwitchButton::thumbTravel(const QRectF& frame, double thumbWidth) {
    return {frame.x() + 3, frame.x() + frame.width() - thumbWidth - 3};
}

// Progress runs 0 to 1 toward on and 1 to 0 toward off, and both curves meet 0 and 1 exactly. At t
// = 0.5 they give about 1.088 toward on and -0.088 toward off, which is the overshoot past the
// end.
double FMSwitchButton::easedThumb(double t, int target) {
    // Back easing with overshoot 1.70158: out toward on, in toward off.
    if (target == On) {
        const double u = t - 1;
        return 1 + u * u * (2.70158 * u + 1.70158);
    }
    return t * t * (2.70158 * t - 1.70158);
}

QColor FMSwitchButton::blendedColor(double ratio) const { return blend(offGrey(), m_tint, ratio); }

QColor FMSwitchButton::fillColor() const {
    if (isEnabled()) return state() == On ? m_tint : QColor(255, 255, 255, 0);
    return state() == On ? highlighted(m_tint) : QColor(Qt::white);
}

QColor FMSwitchButton::strokeColor() const {
    if (isEnabled()) return state() == On ? m_tint : offGrey();
    return state() == On ? highlighted(m_tint) : highlighted(offGrey());
}

void FMSwitchButton::layoutThumb(QPainter* p) {
    const QRectF frame = rect();
    // stopTracking() measures the thumb's centre against this width.
    if (m_tracking) m_trackingFrame = frame;
    const QRectF thumb = thumbRect(frame, state() == On, m_tracking);
    const auto [minX, maxX] = thumbTravel(frame, thumb.width());
    const double span = maxX - minX;
    const auto animatedX = [&] { return minX + easedThumb(m_thumbCurrent, int(m_thumbTarget)) * span; };

    double x = thumb.x();
    QColor fill, stroke;
    if (m_tracking || m_backgroundAnimating) {
        // The drag is an offset from the pressed resting place, not the pointer's own position. A
        // 6 point drag from off in a 35 wide switch puts x at 9.
        if (m_tracking) x = thumb.x() + (m_trackingPoint.x() - m_initialPoint.x());
        // The running thumb is left unclamped, or its overshoot would be cut off; a dragged one
        // stays within its travel.
        if (m_thumbAnimating) x = animatedX();
        else x = double(std::clamp(float(x), float(minX), float(maxX)));
        const double ratio = span > 0 ? (x - minX) / span : 0;
        fill = stroke = blendedColor(ratio);
        // For x = 9 and a 19 wide thumb the centre is 18.5, and 18.5 / 35 is about 0.53, so
        // letting go there means on.
        m_trackingThumbCenterX = x + thumb.width() / 2;
    } else {
        fill = fillColor();
        stroke = strokeColor();
        if (m_thumbAnimating) x = animatedX();
    }
    m_lastThumbX = x;
    // beginThumbTransition() starts from this ratio, so it must be up to date before a run begins.
    m_thumbRatio = span > 0 ? (x - minX) / span : 0;
    // Without a painter the call still refreshes the stored position and ratio, which the tracking
    // steps and the Space key rely on.
    if (!p) return;

    const double H = frame.height(), W = frame.width(), r = trackRadius(frame);
    QPainterPath track = trackPath(frame);
    // The inner shape lies within the track, so the odd-even rule leaves it empty. At progress 0
    // it has the track's full height; at 1 both its edges meet at H / 2 and the fill is complete.
    if (m_backgroundAnimating) {
        // The unfilled inner shape shrinks toward the right end as the fill grows.
        const double s = m_backgroundCurrent, e = s * r, q = r - e;
        QPainterPath inner;
        inner.moveTo(x + q, 4 + e);
        inner.lineTo(x + q, H - 4 - e);
        inner.lineTo(W - q - 2 - e, H - 4 - e);
        inner.arcTo(QRectF(W - q - 2 - e - q, H / 2 - q, 2 * q, 2 * q), 270, 180);
        inner.closeSubpath();
        track.addPath(inner);
        track.setFillRule(Qt::OddEvenFill);
    }
    p->setRenderHint(QPainter::Antialiasing);
    p->fillPath(track, fill);
    p->setPen(QPen(stroke, 2));
    // The outline follows a fresh outer path, because stroking `track` would also draw the edge of
    // the inner shape.
    p->drawPath(trackPath(frame));

    const QRectF knob(x, thumb.y(), thumb.width(), thumb.height());
    const double radius = H / 2 - 5;
    QColor shadow(0, 0, 0, isEnabled() ? 85 : 42);
    p->setPen(Qt::NoPen);
    // The widest and faintest layer goes down first. Enabled, the alphas are 21, 28 and 42 for i =
    // 3, 2 and 1, so the shadow darkens toward the thumb.
    for (int i = 3; i >= 1; --i) {
        QColor layer = shadow;
        layer.setAlpha(shadow.alpha() / (i + 1));
        p->setBrush(layer);
        p->drawRoundedRect(knob.translated(0, 2).adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5), radius, radius);
    }
    p->setBrush(Qt::white);
    QColor rim = offGrey();
    rim.setAlpha(128);
    p->setPen(QPen(rim, 0.5));
    p->drawRoundedRect(knob, radius, radius);
}

void FMSwitchButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    layoutThumb(&p);
}

bool FMSwitchButton::startTracking(const QPointF& point) {
    // A press during the thumb's run is refused, and mousePressEvent() then ignores the event.
    if (m_thumbAnimating) return false;
    m_tracking = true;
    m_movedEnough = false;
    m_initialPoint = m_trackingPoint = point;
    m_trackStart = FMKit::clock().now();
    // The value starts at -1 and setState() leaves it alone, so a press on a switch not yet
    // operated by mouse or Space starts no fill.
    if (m_backgroundState == 0) beginBackgroundTransition(1);
    update();
    return true;
}

void FMSwitchButton::continueTracking(const QPointF& point) {
    if (!m_tracking) return;
    m_trackingPoint = point;
    layoutThumb(nullptr);
    update();
    const QPointF d = point - m_initialPoint;
    // More than 2 points from the press makes it a drag: (1, 1) gives 2 and does not count, (2, 1)
    // gives 5 and does. The flag stays set even if the pointer comes back.
    if (d.x() * d.x() + d.y() * d.y() > 4) m_movedEnough = true;
}

void FMSwitchButton::stopTracking(const QPointF& point) {
    if (!m_tracking) return;
    m_trackingPoint = point;
    // This has to run while m_tracking is still true; afterwards the layout would give the resting
    // place instead of the release point.
    layoutThumb(nullptr); // the thumb as last drawn
    m_tracking = false;
    // A still press held longer than 0.5 is judged by position like a drag. At 35 wide the pressed
    // centre is 12.5 when off and 22.5 when on, so the state stays as it was.
    const bool click = !m_movedEnough && FMKit::clock().now() - m_trackStart <= 0.5;
    int next;
    if (click) {
        // Nothing advanced the state before this step: the click toggles here.
        next = state() == Off ? On : Off;
    } else {
        const double width = m_trackingFrame.width();
        next = width > 0 && m_trackingThumbCenterX / width >= 0.5 ? On : Off;
    }
    if (next == Off) {
        m_backgroundState = 1;
        beginBackgroundTransition(0);
    }
    // Ends both transitions through checkStateSet() but leaves m_thumbRatio as the layout above
    // set it, so the thumb runs on from where it was let go.
    setState(next);
    m_backgroundState = next == On ? 2 : 0;
    beginThumbTransition(next);
    // The mouse handlers do not call the base class, so clicked() has to be sent here.
    Q_EMIT clicked(next == On);
}

void FMSwitchButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !isEnabled() || !startTracking(e->position())) return e->ignore();
    e->accept();
}

void FMSwitchButton::mouseMoveEvent(QMouseEvent* e) {
    continueTracking(e->position());
    e->accept();
}

void FMSwitchButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return e->ignore();
    stopTracking(e->position());
    e->accept();
}

void FMSwitchButton::keyReleaseEvent(QKeyEvent* e) {
    // Space acted on its press.
    if (e->key() == Qt::Key_Space) return e->accept();
    QAbstractButton::keyReleaseEvent(e);
}

void FMSwitchButton::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space && !e->isAutoRepeat()) {
        if (m_thumbAnimating || !isEnabled()) return e->accept();
        // Brings the ratio up to date with the old state before it flips, so the thumb starts from
        // the end it is leaving.
        layoutThumb(nullptr);
        const int next = state() == Off ? On : Off;
        setState(next);
        m_backgroundState = next == On ? 2 : 0;
        beginThumbTransition(next);
        Q_EMIT clicked(next == On);
        return e->accept();
    }
    QAbstractButton::keyPressEvent(e);
}

void FMSwitchButton::beginBackgroundTransition(double target) {
    if (m_backgroundAnimating) return;
    if (m_backgroundTimer) m_backgroundTimer->invalidate();
    m_backgroundAnimating = true;
    m_backgroundCurrent = double(m_backgroundState);
    m_backgroundTarget = target;
    m_backgroundTimer = FMKit::clock().schedule(0.01, true, [self = QPointer<FMSwitchButton>(this)] {
        if (!self) return;
        // Steps of 0.05 take 20 ticks from 0 to 1, about 0.2 seconds.
        const double step = self->m_backgroundTarget < self->m_backgroundCurrent ? -0.05 : 0.05;
        self->m_backgroundCurrent += step;
        // 0.05 has no exact binary form, so the sum may stop just short of the target; the
        // tolerance avoids an extra tick and the exact value is set below.
        const bool reached = step > 0 ? self->m_backgroundCurrent >= self->m_backgroundTarget - 1e-9
                                      : self->m_backgroundCurrent <= self->m_backgroundTarget + 1e-9;
        self->update();
        if (reached) {
            self->m_backgroundCurrent = self->m_backgroundTarget;
            self->m_backgroundState = qint64(self->m_backgroundTarget);
            self->completeBackgroundTransition();
        }
    });
}

// Clears the timer and the flag but leaves progress and state values alone; the next layout uses
// the resting colours unless a drag is on.
void FMSwitchButton::completeBackgroundTransition() {
    if (m_backgroundTimer) m_backgroundTimer->invalidate();
    m_backgroundTimer.reset();
    m_backgroundAnimating = false;
}

void FMSwitchButton::beginThumbTransition(double target) {
    if (m_thumbAnimating) return;
    m_thumbAnimating = true;
    m_thumbCurrent = m_thumbRatio;
    // The target also picks the easing curve in layoutThumb(). If the ratio already equals it, the
    // first tick steps past, counts as reached and snaps back.
    m_thumbTarget = target;
    m_thumbTimer = FMKit::clock().schedule(0.01, true, [self = QPointer<FMSwitchButton>(this)] {
        if (!self) return;
        const double step = self->m_thumbTarget < self->m_thumbCurrent ? -0.05 : 0.05;
        self->m_thumbCurrent += step;
        const bool reached = step > 0 ? self->m_thumbCurrent >= self->m_thumbTarget - 1e-9
                                      : self->m_thumbCurrent <= self->m_thumbTarget + 1e-9;
        self->update();
        if (reached) {
            self->m_thumbCurrent = self->m_thumbTarget;
            self->completeThumbTransition();
        }
    });
}

void FMSwitchButton::completeThumbTransition() {
    if (m_thumbTimer) m_thumbTimer->invalidate();
    m_thumbTimer.reset();
    m_thumbAnimating = false;
}
