#include "ui/kit/FMUnReadNumLabel.h"

#include "ui/kit/FMTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

FMUnReadNumLabel::FMUnReadNumLabel(QWidget* parent) : FMView(parent) {
    m_font = FMTheme::font(FMTheme::Font::Caption);
    m_num = new QLabel(this);
    m_num->setAlignment(Qt::AlignCenter);
    m_num->setTextFormat(Qt::PlainText);
    m_num->setWordWrap(false);
    m_num->setFont(m_font);
    m_num->setAttribute(Qt::WA_TranslucentBackground);
    QPalette white = m_num->palette();
    white.setColor(QPalette::WindowText, FMTheme::color(FMTheme::Color::Background));
    m_num->setPalette(white);
    m_num->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
}

QString FMUnReadNumLabel::textForCount(qint64 count) {
    if (count < 1) return QString(QLatin1String(""));
    if (count <= 99) return QString::number(count);
    return QStringLiteral("99+");
}

QSizeF FMUnReadNumLabel::badgeSize(double lw, double lh, double minSize) {
    const double H = std::max(lh + 2, minSize);
    const double W = std::max(lw + 2, H);
    return {W, H};
}

void FMUnReadNumLabel::setBackColor(const QColor& color) {
    m_backColor = color;
    update();
}

void FMUnReadNumLabel::setNumFont(const QFont& font) {
    if (font == m_font) return;
    m_font = font;
    m_num->setFont(font);
    if (!m_requested.isNull()) setFrame(m_requested);
    update();
}

void FMUnReadNumLabel::setMinSize(double size) {
    if (size == m_minSize) return;
    m_minSize = size;
    if (!m_requested.isNull()) setFrame(m_requested);
    update();
}

void FMUnReadNumLabel::setUnReadNum(qint64 count) {
    if (count == m_count) return;
    m_count = count;
    m_num->setText(textForCount(count));
    setVisible(count != 0);
    if (!m_requested.isNull()) setFrame(m_requested);
    update();
}

void FMUnReadNumLabel::setFrame(const QRect& requested) {
    m_requested = requested;
    m_num->adjustSize();
    const QSize text = m_num->text().isEmpty() ? QSize(0, QFontMetrics(m_font).height()) : m_num->sizeHint();
    const QSizeF size = badgeSize(text.width(), text.height(), m_minSize);
    const int W = int(std::ceil(size.width())), H = int(std::ceil(size.height()));
    const QPointF centre = QRectF(requested).center();
    setGeometry(int(std::lround(centre.x() - W / 2.0)), int(std::lround(centre.y() - H / 2.0)), W, H);
    m_num->setGeometry((W - text.width()) / 2, (H - text.height()) / 2, text.width(), text.height());
}

void FMUnReadNumLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    const double r = std::min(width(), height()) / 2.0;
    pill.addRoundedRect(QRectF(rect()), r, r);
    p.fillPath(pill, m_backColor);
}
