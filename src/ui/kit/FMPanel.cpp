/*
 * Places a pop-over panel beside an anchor rectangle and shows it, at once or after a delay. An
 * anchored show stores the anchor and direction, then updatePanelFrame clears the earlier flip,
 * frameFor computes a frame with y upward, and applyFrame turns it into widget geometry.
 * showPanelIsCenter then brings the panel up. The preferred fields are shared state: a flip is
 * written back into preferredDirection, so the direction last asked for is not kept.
 */
#include "ui/kit/FMPanel.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

FMPanel::FMPanel(QWidget* parent) : FMWindow(parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    m_background = Qt::transparent;
    setAttribute(Qt::WA_TranslucentBackground);
    // Panels are mostly kept by their owner and shown again and again; one
    // shown and forgotten asks for WA_DeleteOnClose.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

// The upper bound is tested last and therefore wins: with a negative upper, for a panel larger
// than the room, the result is that negative value and not 0.
double FMPanel::clampRange(double v, double upper) {
    if (v < 0) v = 0;
    if (v > upper) v = upper;
    return v;
}

double FMPanel::handleXRange(double x, const QSizeF& size) const {
    return clampRange(x, visibleScreenSize().width() - preferredSpace - size.width());
}

double FMPanel::handleYRange(double y, const QSizeF& size) const {
    return clampRange(y, visibleScreenSize().height() - preferredSpace - size.height());
}

// With y upward, r.bottom(), which is y + height, is the anchor's upper edge and r.y() its lower
// one. Only the axis along the anchor's side is clamped; the other axis decides the flip. For an
// anchor at y = 700 and 40 high, a gap of 8, a panel 200 high and a visible height of 900,
// direction 0 gives y = 748. The top would be at 948, so it flips to direction 1 and y = 492.
QRectF FMPanel::frameFor(const QRectF& r, double s, quint64& direction, bool& toggled, const QSizeF& size,
                         const QSizeF& visible) {
    static const quint64 flipped[] = {1, 0, 3, 2, 5, 4, 7, 6};
    const double W = size.width(), H = size.height(), Vw = visible.width(), Vh = visible.height();
    const auto clampX = [&](double v) { return clampRange(v, Vw - s - W); };
    const auto clampY = [&](double v) { return clampRange(v, Vh - s - H); };
    for (;;) {
        double x = 0, y = 0;
        bool flip = false;
        switch (direction) {
        case 0: x = clampX(r.center().x() - W / 2); y = r.bottom() + s; flip = y + H > Vh; break;
        case 1: x = clampX(r.center().x() - W / 2); y = r.y() - s - H; flip = y < 0; break;
        case 2: x = r.x() - s - W; y = clampY(r.center().y() - H / 2); flip = x < 0; break;
        case 3: x = r.right() + s; y = clampY(r.center().y() - H / 2); flip = x > Vw - W; break;
        case 4: x = r.x() - s - W; y = clampY(r.y()); flip = x < 0; break;
        case 5: x = r.right() + s; y = clampY(r.y()); flip = x > Vw - W; break;
        case 6: x = r.x() - s - W; y = clampY(r.bottom() - H); flip = x < 0; break;
        case 7: x = r.right() + s; y = clampY(r.bottom() - H); flip = x > Vw - W; break;
        default: break;
        }
        // One flip per update: the second computation keeps what it finds.
        if (flip && direction < 8 && !toggled) {
            // Set before the retry, so the loop ends after two passes even when neither side fits.
            toggled = true;
            direction = flipped[direction];
            continue;
        }
        return QRectF(x, y, W, H);
    }
}

QSizeF FMPanel::visibleScreenSize() const {
    QWidget* main = FMKit::mainWindow();
    QScreen* s = main ? main->screen() : nullptr;
    if (!s) return {0, 0};
    return s->availableGeometry().size();
}

QRectF FMPanel::getPanelFrame() {
    // Pending layout work has to be done before size() is read, as the frame is built from it.
    if (layout()) layout()->activate();
    return frameFor(preferredRect, preferredSpace, preferredDirection, isToggledPreferred, QSizeF(size()),
                    visibleScreenSize());
}

void FMPanel::applyFrame(const QRectF& frame) {
    // Bottom-left frames to the screen's top-left geometry.
    const double Vh = visibleScreenSize().height();
    // A frame at y = 492 and 200 high in a visible height of 900 gets its top at 900 - 492 - 200 =
    // 208.
    setGeometry(QRectF(frame.x(), Vh - frame.y() - frame.height(), frame.width(), frame.height()).toRect());
    repaint();
}

void FMPanel::updatePanelFrame() {
    isToggledPreferred = false;
    applyFrame(getPanelFrame());
}

QRectF FMPanel::screenRectOfView(QWidget* view) const {
    // A window without a native handle has no place on screen yet, so the result is an empty
    // rectangle.
    if (!view || !view->window() || !view->window()->windowHandle()) return {};
    return screenRectOf(view, view->rect());
}

QRectF FMPanel::screenRectOf(QWidget* view, const QRect& rect) const {
    if (!view) return {};
    const QPoint topLeft = view->mapToGlobal(rect.topLeft());
    const double Vh = visibleScreenSize().height();
    return QRectF(topLeft.x(), Vh - topLeft.y() - rect.height(), rect.width(), rect.height());
}

void FMPanel::showPanelToRect(const QRectF& rect, quint64 direction) {
    m_pendingShow.start(0.5, [this, rect, direction] {
        preferredRect = rect;
        preferredDirection = direction;
        updatePanelFrame();
        showPanelIsCenter(false);
    });
}

void FMPanel::showPanelToView(QWidget* view, quint64 direction) {
    // The view may be destroyed during the delay; the guarded pointer is then null and the anchor
    // becomes an empty rectangle.
    QPointer<QWidget> anchor(view);
    m_pendingShow.start(0.5, [this, anchor, direction] {
        preferredRect = screenRectOfView(anchor);
        preferredDirection = direction;
        updatePanelFrame();
        showPanelIsCenter(false);
    });
}

void FMPanel::showPanel() { showPanelIsCenter(true); }

void FMPanel::showPanelIsCenter(bool center) {
    setUp();
    if (QWidget* main = FMKit::mainWindow()) {
        // The main window is raised first so that the panel, raised and activated further down,
        // ends up above it.
        main->raise();
        main->activateWindow();
    }
    FMNavigationWindowManager::sharedInstance()->pushWindow(this);
    show();
    raise();
    activateWindow();
    if (center)
        if (QScreen* s = screen()) move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void FMPanel::closePanel() { closeWindow(); }

void FMPanel::closeWindow() {
    // A close before a pending anchored show ends that show too: the panel
    // would otherwise come back after the user closed it.
    m_pendingShow.cancel();
    FMWindow::closeWindow();
}
