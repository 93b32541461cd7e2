/*
 * Watches application events to dismiss a view on an outside press or Escape. One filter on the
 * view itself follows its Show and Hide, and these switch a second filter on the whole application
 * on and off. The close callback does the actual closing.
 */
#include "ui/kit/FMPopover.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

FMPopover::FMPopover(QWidget* view, std::function<void()> close, std::function<QWidget*()> toggle)
    : QObject(view), m_view(view), m_close(std::move(close)), m_toggle(std::move(toggle)) {
    view->installEventFilter(this);
    // A view that is already showing sends no Show event, so its state is taken here.
    follow(view->isVisible());
}

FMPopover::~FMPopover() { follow(false); }

void FMPopover::follow(bool shown) {
    // Every press and key of the application passes by only while the view shows.
    if (shown == m_watching) return;
    m_watching = shown;
    if (shown) qApp->installEventFilter(this);
    else qApp->removeEventFilter(this);
}

bool FMPopover::isOutside(QObject* target, const QPoint& globalPos) const {
    if (!target || !target->isWidgetType()) return false; // the widget it reaches next decides
    auto* widget = static_cast<QWidget*>(target);
    if (widget == m_view || m_view->isAncestorOf(widget)) return false;
    // Catches a press within the view's rectangle that is delivered to a widget other than the
    // view or its descendants.
    if (QRect(m_view->mapToGlobal(QPoint(0, 0)), m_view->size()).contains(globalPos)) return false;
    QWidget* toggle = m_toggle ? m_toggle() : nullptr;
    return !(toggle && (widget == toggle || toggle->isAncestorOf(widget)));
}

bool FMPopover::eventFilter(QObject* watched, QEvent* event) {
    // The guarded pointer becomes null while the view is being destroyed, before this child object
    // goes.
    if (!m_view) return false;
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
        if (watched == m_view) follow(event->type() == QEvent::Show);
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (m_watching && m_view->isVisible() &&
            isOutside(watched, static_cast<QMouseEvent*>(event)->globalPosition().toPoint()) && m_close)
            m_close();
        return false;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
        // The first Escape is the pop-over's: no shortcut of the window under
        // it and no view there sees it.
        if (m_watching && m_view->isVisible() && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == m_view->window()) {
            // Accepting the ShortcutOverride makes Qt send the key as a KeyPress instead of
            // triggering a shortcut; only that KeyPress closes the view.
            event->accept();
            if (event->type() == QEvent::KeyPress && m_close) m_close();
            return true;
        }
        return false;
    default:
        return false;
    }
}
