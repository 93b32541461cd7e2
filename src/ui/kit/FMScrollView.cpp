/*
 * Sets up a frameless, transparent scroll area and filters its wheel events. `wheelEvent` asks
 * `dropsWheel` first and passes on to Qt only what that lets through.
 */
#include "ui/kit/FMScrollView.h"

#include "ui/kit/FMTheme.h"

#include <QScrollBar>
#include <QWheelEvent>

FMScrollView::FMScrollView(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FMTheme::styleScrollBars(this);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setContentsMargins(0, 0, 0, 0);
}

bool FMScrollView::dropsWheel(QPoint delta) const {
    if (!m_enableScroll) return true;
    const QScrollBar* h = horizontalScrollBar();
    const QScrollBar* v = verticalScrollBar();
    // Only a turn along a single axis is dropped; a diagonal one passes. With the vertical bar at
    // its minimum and no elasticity, a delta of (0, 120) is dropped while (0, -120) scrolls.
    // Content that fits has minimum equal to maximum, so both are dropped.
    if (m_horizontal == Elasticity::None && delta.y() == 0 && delta.x() != 0) {
        if (delta.x() > 0 && h->value() <= h->minimum()) return true;
        if (delta.x() < 0 && h->value() >= h->maximum()) return true;
    }
    if (m_vertical == Elasticity::None && delta.x() == 0 && delta.y() != 0) {
        if (delta.y() > 0 && v->value() <= v->minimum()) return true;
        if (delta.y() < 0 && v->value() >= v->maximum()) return true;
    }
    return false;
}

void FMScrollView::wheelEvent(QWheelEvent* e) {
    const QPoint delta = e->pixelDelta().isNull() ? e->angleDelta() : e->pixelDelta();
    if (dropsWheel(delta)) return e->accept();
    QScrollArea::wheelEvent(e);
}
