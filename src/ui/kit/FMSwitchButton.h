#pragma once

#include "ui/kit/FMKit.h"

#include <QAbstractButton>
#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

// The on/off switch: a rounded track with a round white thumb. A click
// toggles; a drag ends on the side where the thumb centre was let go; the
// thumb then runs to its end with a slight overshoot. A press while the
// thumb still runs is refused. The state set from code shows at once.
// A checkable Qt button (checked is on), so assistive technology reads its
// state and toggles it. The control sends clicked() at the end of a click,
// a drag or Space, and toggled() whenever its state changes.
class FMSwitchButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit FMSwitchButton(QWidget* parent = nullptr);
    ~FMSwitchButton() override;

    enum State : int { Off = 0, On = 1 };
    int state() const { return isChecked() ? On : Off; }
    // From code: shows at once and stops any running effect.
    void setState(int state);

    QColor tintColor() const { return m_tint; }
    void setTintColor(const QColor& color);
    static QColor defaultTintColor();

    bool allowsMixedState() const { return false; }
    // Mixed is refused (a request for it is logged).
    void setAllowsMixedState(bool on);

    // Geometry for a frame of W x H (origin x X).
    static QPainterPath trackPath(const QRectF& frame);
    static double trackRadius(const QRectF& frame) { return frame.height() / 2 - 4; }
    static QRectF thumbRect(const QRectF& frame, bool on, bool pressed);
    // The thumb's travel [minX, maxX] for a thumb of the given width.
    static std::pair<double, double> thumbTravel(const QRectF& frame, double thumbWidth);
    // The thumb's eased position (0..1 plus overshoot) for progress t toward `target`.
    static double easedThumb(double t, int target);
    // Grey 0.8 blended toward the tint by the thumb's position ratio.
    QColor blendedColor(double ratio) const;
    // Fill and outline of the resting looks.
    QColor fillColor() const;
    QColor strokeColor() const;

    // Works the thumb out as the next draw will (without drawing).
    void updateThumbLayout() { layoutThumb(nullptr); }
    // What the last draw showed (tests and the next press read it).
    double thumbX() const { return m_lastThumbX; }
    double currentThumbRatio() const { return m_thumbRatio; }
    bool isThumbAnimating() const { return m_thumbAnimating; }
    bool isBackgroundInTransition() const { return m_backgroundAnimating; }
    qint64 backgroundState() const { return m_backgroundState; }
    bool isTracking() const { return m_tracking; }

    // The tracking steps (points in the control's coordinates); the mouse
    // events call them.
    bool startTracking(const QPointF& point);
    void continueTracking(const QPointF& point);
    void stopTracking(const QPointF& point);

    QSize sizeHint() const override { return {35, 25}; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    // Any change of the checked state (from code or assistive technology)
    // shows at once.
    void checkStateSet() override;

private:
    // Works out the thumb and colours as a draw would; `paint` draws them.
    void layoutThumb(QPainter* paint);
    void beginBackgroundTransition(double target);
    void completeBackgroundTransition();
    void beginThumbTransition(double target);
    void completeThumbTransition();

    QColor m_tint = defaultTintColor();

    bool m_tracking = false;
    bool m_movedEnough = false;
    double m_trackStart = 0;
    QPointF m_initialPoint;
    QPointF m_trackingPoint;
    double m_trackingThumbCenterX = 0;
    double m_thumbRatio = 0;
    double m_lastThumbX = 3;
    QRectF m_trackingFrame;

    qint64 m_backgroundState = -1;
    bool m_backgroundAnimating = false;
    std::shared_ptr<JXTimerSource::Timer> m_backgroundTimer;
    double m_backgroundCurrent = 0;
    double m_backgroundTarget = 0;

    bool m_thumbAnimating = false;
    std::shared_ptr<JXTimerSource::Timer> m_thumbTimer;
    double m_thumbCurrent = 0;
    double m_thumbTarget = 0;
};
