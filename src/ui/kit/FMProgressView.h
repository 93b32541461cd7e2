#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// A progress value from 0 to 1 in one of five styles: 0 line, 1 gradient
// line (the default), 2 gradient line sweeping in once a second, 3 sector,
// 4 ring.
class FMProgressView : public QWidget {
    Q_OBJECT
public:
    enum Style : quint64 { Line = 0, GradientLine = 1, AnimatedGradientLine = 2, Sector = 3, Ring = 4 };

    explicit FMProgressView(QWidget* parent = nullptr);
    static FMProgressView* initWithStyle(quint64 style, QWidget* parent = nullptr);

    quint64 style() const { return m_style; }
    void setStyle(quint64 style);
    QColor tintColor() const { return m_tint; }
    void setTintColor(const QColor& color);
    QColor subTintColor() const { return m_subTint; }
    void setSubTintColor(const QColor& color);
    double ringLineWidth() const { return m_ringLineWidth; }
    void setRingLineWidth(double width) { m_ringLineWidth = width; } // no redraw of its own
    double progress() const { return m_progress; }
    // Kept within 0..1.
    void setProgress(double progress);

    // Drawn pieces for a rectangle (what the styles draw, for any size).
    static double lineBarWidth(const QRectF& rect, double progress);
    static double ringRadius(const QRectF& rect, double lineWidth);
    // Sweep of the done arc or sector in degrees, clockwise from 12 o'clock.
    static double sweepDegrees(double progress) { return progress * 360.0; }
    // How many redraws happened (a change that draws nothing does not count).
    int redrawRequests() const { return m_redraws; }
    // The sweep of the animated style (0..1), 1 when not animating.
    double sweepPhase() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void redraw();

    quint64 m_style = GradientLine;
    QColor m_tint = Qt::white;
    QColor m_subTint;
    double m_ringLineWidth = 5;
    double m_progress = 0;
    int m_redraws = 0;
    QVariantAnimation* m_sweep = nullptr;
};
