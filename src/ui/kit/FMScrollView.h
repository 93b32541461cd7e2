#pragma once

#include <QScrollArea>

class QWheelEvent;

// The toolkit's scroll view: no frame, transparent, a vertical scroll bar
// and no horizontal one. Scrolling can be switched off, and an axis without
// elasticity keeps a wheel turn against its edge to itself: with nothing
// left to scroll the event stops here instead of scrolling an enclosing
// view. A dropped event is accepted, so no parent sees it.
class FMScrollView : public QScrollArea {
    Q_OBJECT
public:
    // How an axis behaves at its ends: None drops wheel turns against an
    // end; the others let them pass as Qt does.
    enum class Elasticity { Automatic, None, Allowed };

    explicit FMScrollView(QWidget* parent = nullptr);

    // False: no wheel event scrolls the view.
    bool isEnableScroll() const { return m_enableScroll; }
    void setIsEnableScroll(bool on) { m_enableScroll = on; }
    Elasticity horizontalElasticity() const { return m_horizontal; }
    void setHorizontalElasticity(Elasticity e) { m_horizontal = e; }
    Elasticity verticalElasticity() const { return m_vertical; }
    void setVerticalElasticity(Elasticity e) { m_vertical = e; }

    // Whether the wheel filter drops an event with these deltas (Qt's sense:
    // positive turns toward the start of the axis) at the current position.
    bool dropsWheel(QPoint delta) const;

protected:
    void wheelEvent(QWheelEvent* e) override;

private:
    bool m_enableScroll = true;
    Elasticity m_horizontal = Elasticity::Automatic;
    Elasticity m_vertical = Elasticity::Automatic;
};
