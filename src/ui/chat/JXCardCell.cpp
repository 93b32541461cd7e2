/*
 * Sizes and paints the rows that show a fixed 250 x 100 card in their bubble. Heights come from
 * the row value alone, without measuring text, because the card does not grow: a title is cut to a
 * number of lines and the footer is elided. Painting runs from back to front: the common frame,
 * the white ground, then picture, title and footer.
 */
#include "ui/chat/JXCardCell.h"

#include "ui/kit/FMTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

// Another member's group message with a time header takes 180 + 15 = 195, matching the 15 points
// by which bubbleTop() lowers the card under the name.
int JXCardShapedCell::rowHeight(const FMChatRowValue& v) {
    const int height = v.showTime ? 180 : 140;
    return v.isGroup && !v.isMySend ? height + kGroupNameHeight : height;
}

int JXCardShapedCell::heightForWidth(const QModelIndex& index, int) const { return rowHeight(valueOf(index)); }

JXChatCellLayout JXCardShapedCell::layout(const FMChatRowValue& v, const QRect& content) const {
    return layoutFor(v, content, QSize(kCardWidth, kCardHeight));
}

void JXCardShapedCell::paintWhiteCard(QPainter* p, const QRect& bubble) {
    QPainterPath path;
    path.addRoundedRect(bubble, 3, 3);
    p->fillPath(path, FMTheme::color(FMTheme::Color::OtherBubble));
}

// For a user card the line lies 75 below the bubble's top; the footer text then has the 24 points
// from 76 to the card's lower edge, and ends 10 short of the right side.
void JXCardShapedCell::paintFooter(QPainter* p, const QRect& bubble, int y, int left, const QString& text,
                                   const QColor& line) {
    p->fillRect(QRect(bubble.left(), y, bubble.width(), 1), line);
    const QRect footer(bubble.left() + left, y + 1, bubble.width() - left - 10, bubble.bottom() - y);
    FMRowPaint::elidedText(p, footer, text, FMTheme::fontOfSize(13), FMTheme::color(FMTheme::Color::SecondaryText));
}

// Lays the lines out first and draws them afterwards, because centring needs their total height.
// Text beyond `lines` is never laid out and so drops without an ellipsis.
void JXCardShapedCell::paintWrapped(QPainter* p, const QRect& rect, const QString& text, const QFont& font,
                                    const QColor& color, int lines, Qt::Alignment vertical) {
    if (text.isEmpty()) return;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    for (int count = 0; count < lines; ++count) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(rect.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    // Lines taller together than the rectangle would give a negative offset; the floor of 0 keeps
    // the first line visible and lets the clip cut the end.
    const qreal top = vertical & Qt::AlignVCenter ? rect.top() + std::max(0.0, (rect.height() - y) / 2) : rect.top();
    p->save();
    p->setClipRect(rect);
    p->setPen(color);
    layout.draw(p, QPointF(rect.left(), top));
    p->restore();
}

void JXCardCell::paintContent(QPainter* p, const QStyleOptionViewItem&, const QRect& content,
                              const QModelIndex& index) const {
    const FMChatRowValue v = valueOf(index);
    const JXChatCellLayout l = layout(v, content);
    paintFrame(p, v, l);
    // Must follow paintFrame(), which fills an own bubble in the own colour; the white ground
    // covers that, so own and others' cards look alike.
    paintWhiteCard(p, l.bubble);
    const QRect avatar = avatarRect(l.bubble);
    if (!v.imageId.isEmpty()) {
        FMRowPaint::avatar(p, avatar, v.imageId, false, avatar.width() / 2.0);
    } else {
        p->setPen(Qt::NoPen);
        p->setBrush(FMTheme::color(FMTheme::Color::SecondaryBackground));
        p->drawEllipse(avatar);
    }
    paintWrapped(p, nameRect(l.bubble), v.title, FMTheme::fontOfSize(15), FMTheme::color(FMTheme::Color::BubbleText), 2,
                 Qt::AlignVCenter);
    paintFooter(p, l.bubble, avatar.bottom() + 1 + 10, 15, v.caption, QColor(227, 227, 227));
}
