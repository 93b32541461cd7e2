/*
 * Makes the small widgets that cards share: themed labels, separator lines and two button looks,
 * both based on FilledButton, which paints a rounded background beneath what FMButton draws. The
 * factories return widgets without a parent, so the caller has to place them in a layout or give
 * them one. Theme colours are read once, at creation.
 */
#include "ui/cards/FMCardParts.h"

#include "ui/kit/FMKit.h"

#include <QPainter>

namespace FMCardParts {

void FilledButton::paintEvent(QPaintEvent* e) {
    {
        // The inner block ends this painter before the base class paints; two painters may not be
        // active on one widget.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(border.isValid() ? QPen(border, 1) : QPen(Qt::NoPen));
        p.setBrush(fill.isValid() ? fill : Qt::transparent);
        // Half a pixel inwards keeps the 1 px border whole; on the bare rect its outer half would
        // be clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    FMButton::paintEvent(e);
}

FMLabel* label(const QString& text, FMTheme::Font font, FMTheme::Color color, bool bold) {
    auto* l = new FMLabel(text);
    l->setFont(FMTheme::font(font, bold));
    l->setTextColor(FMTheme::color(color));
    return l;
}

QFrame* line(bool vertical) {
    auto* f = new QFrame;
    f->setFrameShape(QFrame::NoFrame);
    // A frame without a shape paints nothing, so the line is really its auto-filled Window colour.
    f->setAutoFillBackground(true);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, FMTheme::color(FMTheme::Color::Separator));
    f->setPalette(p);
    if (vertical) f->setFixedWidth(1);
    else f->setFixedHeight(1);
    return f;
}

FMButton* accentButton(const QString& text, int minWidth, int height) {
    auto* b = new FilledButton;
    b->setText(text);
    b->setTextColor(FMTheme::color(FMTheme::Color::OnShade));
    b->fill = FMTheme::color(FMTheme::Color::Accent);
    b->radius = 5;
    b->setContentInsets(QMarginsF(20, 0, 20, 0));
    b->setMinimumWidth(minWidth);
    b->setFixedHeight(height);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

FMButton* plainButton(const QString& text, int minWidth, int height) {
    auto* b = new FilledButton;
    b->setText(text);
    b->setTextColor(FMTheme::color(FMTheme::Color::SecondaryText));
    b->fill = FMTheme::color(FMTheme::Color::Background);
    b->border = FMTheme::color(FMTheme::Color::Border);
    b->radius = 3;
    b->setContentInsets(QMarginsF(20, 0, 20, 0));
    b->setMinimumWidth(minWidth);
    b->setFixedHeight(height);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

void setPlain(FMLabel* label, const QString& text) {
    // Set before the text, so that a name containing markup is shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

} // namespace FMCardParts
