#pragma once

#include "ui/kit/FMTheme.h"
#include "ui/kit/FMView.h"

#include <QFont>
#include <QLabel>

// The red unread counter: hidden at 0, the number up to 99, "99+" above;
// sized around its text, never narrower than high and never lower than
// minSize, centred on the frame it is given.
class FMUnReadNumLabel : public FMView {
    Q_OBJECT
public:
    explicit FMUnReadNumLabel(QWidget* parent = nullptr);

    QLabel* numLabel() const { return m_num; }
    QColor backColor() const { return m_backColor; }
    void setBackColor(const QColor& color);
    QFont numFont() const { return m_font; }
    void setNumFont(const QFont& font);
    double minSize() const { return m_minSize; }
    void setMinSize(double size);
    qint64 unReadNum() const { return m_count; }
    void setUnReadNum(qint64 count);

    // Sizes and places the badge around the centre of the requested frame.
    void setFrame(const QRect& requested);
    QRect frame() const { return geometry(); }
    double cornerRadius() const { return height() / 2.0; }

    static QString textForCount(qint64 count);
    static QColor defaultBackColor() { return FMTheme::color(FMTheme::Color::Badge); }
    static constexpr double kMinSize = 15;
    // Badge size for a text of lw x lh: H = max(lh + 2, min), W = max(lw + 2, H).
    static QSizeF badgeSize(double lw, double lh, double minSize);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QLabel* m_num = nullptr;
    QColor m_backColor = defaultBackColor();
    QFont m_font;
    double m_minSize = kMinSize;
    qint64 m_count = 0;
    QRect m_requested;
};
