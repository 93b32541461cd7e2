/*
 * Paints one progress value as a bar, a gradient line, a pie or a ring, depending on the style.
 * Setters store a changed value and call redraw, which also starts or stops the sweep animation to
 * match the style and then schedules a paint. While the sweep runs, its ticks call update
 * directly, so they do not add to m_redraws.
 */
#include "ui/kit/FMProgressView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

FMProgressView::FMProgressView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

FMProgressView* FMProgressView::initWithStyle(quint64 style, QWidget* parent) {
    auto* view = new FMProgressView(parent);
    view->setStyle(style);
    return view;
}

void FMProgressView::redraw() {
    ++m_redraws;
    // Only the animated style keeps its sweep running.
    if (m_style == AnimatedGradientLine && !m_sweep) {
        m_sweep = new QVariantAnimation(this);
        m_sweep->setStartValue(0.0);
        m_sweep->setEndValue(1.0);
        m_sweep->setDuration(1000);
        // A loop count of -1 repeats the one-second sweep until the animation is deleted on a
        // change of style.
        m_sweep->setLoopCount(-1);
        connect(m_sweep, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        m_sweep->start();
    } else if (m_style != AnimatedGradientLine && m_sweep) {
        delete m_sweep;
        m_sweep = nullptr;
    }
    update();
}

// Without an animation the phase is 1.0, which draws the line at its full length.
double FMProgressView::sweepPhase() const { return m_sweep ? m_sweep->currentValue().toDouble() : 1.0; }

void FMProgressView::setStyle(quint64 style) {
    if (style == m_style) return;
    m_style = style;
    redraw();
}

void FMProgressView::setTintColor(const QColor& color) {
    if (color == m_tint) return;
    m_tint = color;
    redraw();
}

void FMProgressView::setSubTintColor(const QColor& color) {
    // An invalid colour means no sub-tint; setting one passes this check and redraws each time.
    if (color == m_subTint && m_subTint.isValid()) return;
    m_subTint = color;
    redraw();
}

void FMProgressView::setProgress(double progress) {
    if (progress == m_progress) return;
    m_progress = std::clamp(progress, 0.0, 1.0);
    redraw();
}

// The width runs from one height, a round blob at progress 0, to the full width: a 200 by 10 bar
// at 0.5 is 190 * 0.5 + 10 = 105 wide. The lower limit is min(h, w) because std::clamp needs it
// not to exceed the upper one, even in a view taller than wide.
double FMProgressView::lineBarWidth(const QRectF& r, double progress) {
    const double w = r.width(), h = r.height();
    return std::clamp((w - h) * progress + h, std::min(h, w), w);
}

// The pen is centred on the circle, so half its width lies outside: a side of 40 with a line of 4
// gives 18, and the stroke ends exactly at 20.
double FMProgressView::ringRadius(const QRectF& r, double lineWidth) {
    return (std::min(r.width(), r.height()) - lineWidth) / 2;
}

void FMProgressView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const double w = r.width(), h = r.height();
    // An invalid QColor would paint black, so an unset sub-tint is made transparent.
    const QColor sub = m_subTint.isValid() ? m_subTint : QColor(Qt::transparent);
    switch (m_style) {
    case Line: {
        const double radius = h / 2;
        QPainterPath track;
        track.addRoundedRect(r, radius, radius);
        p.fillPath(track, sub);
        QPainterPath bar;
        bar.addRoundedRect(QRectF(0, 0, lineBarWidth(r, m_progress), h), radius, radius);
        p.fillPath(bar, m_tint);
        break;
    }
    case GradientLine:
    case AnimatedGradientLine: {
        const double filled = m_progress * w * (m_style == AnimatedGradientLine ? sweepPhase() : 1.0);
        // The gradient spans the target length, not the part drawn so far, so the sweep uncovers
        // fixed colours: at width 200, progress 0.5 and phase 0.5 it draws 50 of 100 and stops
        // halfway to the tint. The minimum of 1 keeps the two ends apart at progress 0.
        QLinearGradient g(QPointF(0, h / 2), QPointF(std::max(1.0, m_progress * w), h / 2));
        g.setColorAt(0, Qt::white);
        g.setColorAt(1, m_tint);
        p.setPen(QPen(QBrush(g), h, Qt::SolidLine, Qt::RoundCap));
        if (filled > 0) p.drawLine(QPointF(0, h / 2), QPointF(filled, h / 2));
        break;
    }
    case Sector: {
        const QPointF c(r.x() + w / 2, r.y() + h / 2);
        // Leaves room for the 2-wide outline inside the widget.
        const double radius = (std::min(w, h) - 2) / 2;
        const QRectF circle(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
        p.setPen(QPen(m_tint, 2));
        p.drawEllipse(circle);
        QPainterPath pie;
        pie.moveTo(c);
        // Starts at 12 o'clock; the negative sweep runs clockwise.
        pie.arcTo(circle, 90, -sweepDegrees(m_progress));
        pie.closeSubpath();
        p.fillPath(pie, m_tint);
        break;
    }
    case Ring: {
        const double lw = m_ringLineWidth;
        const QPointF c(r.x() + w / 2, r.y() + h / 2);
        const double radius = ringRadius(r, lw);
        const QRectF circle(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
        p.setPen(QPen(sub, lw));
        p.drawEllipse(circle);
        // At progress 0 just the sub-tint circle is drawn.
        if (m_progress > 0) {
            p.setPen(QPen(m_tint, lw));
            // Qt angles run counter-clockwise from 3 o'clock in 1/16 degrees.
            p.drawArc(circle, 90 * 16, int(-sweepDegrees(m_progress) * 16));
        }
        break;
    }
    default: break;
    }
}
