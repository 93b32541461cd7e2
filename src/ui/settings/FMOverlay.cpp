/*
 * Lays a covering widget over a host, keeps it at the host's size and holds back keys from the
 * widgets behind it, and also draws a rounded box button. Showing the overlay installs it as event
 * filter on the host, for resizes, and on the application, for keys; removing it takes both
 * filters off again. A press outside the panel goes to the opener's callback, which decides
 * whether to close.
 */
#include "ui/settings/FMOverlay.h"

#include "ui/kit/FMKit.h"
#include "ui/kit/FMWindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

FMOverlay::FMOverlay(QWidget* parent) : FMView(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
}

FMOverlay::~FMOverlay() { qApp->removeEventFilter(this); }

void FMOverlay::showOver(QWidget* host) {
    if (!host) return;
    if (QWidget* old = parentWidget(); old && old != host) old->removeEventFilter(this);
    if (parentWidget() != host) {
        setParent(host);
        host->installEventFilter(this);
    }
    setGeometry(host->rect());
    // Needed even if the overlay was visible before, since setParent hides a widget.
    show();
    raise();
    // The keyboard is covered too: the focus comes here, and keys meant for
    // what lies behind go nowhere.
    qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
    if (!isAncestorOf(QApplication::focusWidget())) setFocus(Qt::OtherFocusReason);
}

void FMOverlay::removeFromSuperview() {
    QWidget* old = parentWidget();
    if (!old) return;
    old->removeEventFilter(this);
    qApp->removeEventFilter(this);
    hide();
    // With no parent the host no longer deletes the overlay, so its holder must delete it or show
    // it again.
    setParent(nullptr);
}

bool FMOverlay::eventFilter(QObject* watched, QEvent* e) {
    // The application filter sees events of other objects too, hence the check for the host.
    if (watched == parentWidget() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    const QEvent::Type type = e->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride ||
         type == QEvent::Shortcut) &&
        watched->isWidgetType() && isVisible()) {
        auto* target = static_cast<QWidget*>(watched);
        QWidget* host = parentWidget();
        // Behind the overlay: inside its host's window but not inside the overlay.
        if (host && target != this && !isAncestorOf(target) && target->window() == host->window()) return true;
    }
    return FMView::eventFilter(watched, e);
}

void FMOverlay::mousePressEvent(QMouseEvent* e) {
    // Not passed on: the overlay covers what lies behind it.
    e->accept();
    if (m_panel && m_panel->geometry().contains(e->position().toPoint())) return;
    if (didClickBackView) didClickBackView();
}

// Falls back to the main window when no window is active; null when there is neither.
QWidget* fmKeyWindowContent() {
    QWidget* window = QApplication::activeWindow();
    if (!window) window = FMKit::mainWindow();
    if (!window) return nullptr;
    if (auto* fm = qobject_cast<FMWindow*>(window)) return fm->contentView() ? fm->contentView() : fm;
    return window;
}

FMBoxButton::FMBoxButton(const QString& text, const QColor& fill, const QColor& textColor, const QColor& border,
                         QWidget* parent)
    : QAbstractButton(parent), m_fill(fill), m_text(textColor), m_border(border) {
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
}

void FMBoxButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset puts the 1 pixel outline on whole pixels: a width of 100 gives edges at
    // 0.5 and 99.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(m_border.isValid() ? QPen(m_border, 1) : Qt::NoPen);
    p.setBrush(isDown() ? m_fill.darker(110) : m_fill);
    p.drawRoundedRect(box, 5, 5);
    p.setPen(m_text);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}
