#pragma once

#include "ui/kit/FMKit.h"
#include "ui/kit/FMWindow.h"

#include <QRectF>
#include <QSizeF>

// Base of the pop-over panels: borderless, shown beside an anchor on one of
// eight sides (below), a gap away, kept inside the main window's screen, and
// flipped once to the opposite side when the preferred side does not fit.
// Frames here are screen frames with the origin at the bottom left of the
// visible area and y upward; the panel converts when it places itself.
//   0 above, centred      1 below, centred        (0 <-> 1)
//   2 left, centred       3 right, centred        (2 <-> 3)
//   4 left, bottoms       5 right, bottoms        (4 <-> 5)
//   6 left, tops          7 right, tops           (6 <-> 7)
//   8 and more: the screen origin, never flipped.
class FMPanel : public FMWindow {
    Q_OBJECT
public:
    explicit FMPanel(QWidget* parent = nullptr);

    double preferredSpace = 0;
    QRectF preferredRect;
    quint64 preferredDirection = 0;
    bool isToggledPreferred = false;

    // Clears the flip, works out the frame and applies it.
    void updatePanelFrame();
    // The frame for the current anchor and direction (may flip once, stored).
    QRectF getPanelFrame();
    double handleXRange(double x, const QSizeF& size) const;
    double handleYRange(double y, const QSizeF& size) const;

    // Shown at the anchor 0.5 s later (a close before then cancels it).
    void showPanelToRect(const QRectF& rect, quint64 direction);
    void showPanelToView(QWidget* view, quint64 direction);
    // At once, centred on the screen.
    void showPanel();
    void showPanelIsCenter(bool center);
    void closePanel();
    bool isShowPending() const { return m_pendingShow.isPending(); }

    // Width and height of the visible area of the main window's screen (0, 0
    // without one).
    virtual QSizeF visibleScreenSize() const;
    // A view's bounds as a screen frame in the panel's coordinates (zero
    // without a view or a window).
    QRectF screenRectOfView(QWidget* view) const;
    // A rectangle in a view's coordinates (a row's avatar) as such a frame.
    QRectF screenRectOf(QWidget* view, const QRect& rect) const;

    // The frame rule itself, for any sizes. `direction` and `toggled` are
    // updated when the panel flips.
    static QRectF frameFor(const QRectF& anchor, double space, quint64& direction, bool& toggled,
                           const QSizeF& size, const QSizeF& visible);
    static double clampRange(double v, double upper);

    void showWindow() override { showPanelIsCenter(true); }
    void closeWindow() override;

private:
    void applyFrame(const QRectF& frame);
    FMKit::Delay m_pendingShow;
};
