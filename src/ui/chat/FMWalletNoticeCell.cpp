/*
 * Turns a payment message into a WalletNotice and paints it as a card of fixed width. noticeAt
 * reads the model's roles, partsOf computes the rectangles from the top down, and paintContent
 * fills them. Each rectangle hangs on the one above it, so moving one shifts those below and the
 * card's lower edge. Texts that are too wide are elided in their rectangles, except the amount,
 * which is cut by the card's clip.
 */
#include "ui/chat/FMWalletNoticeCell.h"

#include "presentation/FMChatHistoryModel.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMTheme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

const QColor kGrey(136, 136, 136);
const QColor kText(40, 40, 40);

// Rounded up to whole points, so the font's full height fits in its row.
qreal lineHeight(const QFont& font) { return std::ceil(QFontMetricsF(font).height()); }

FMSystemRows::WalletNotice noticeAt(const QModelIndex& index) {
    return FMSystemRows::walletNoticeOf(index.data(FMChatHistoryModel::TypeRole).toInt(),
                                        index.data(FMChatHistoryModel::ContentRole).toString(),
                                        index.data(FMChatHistoryModel::TimeSendRole));
}

// Stands in for the icon's artwork: a coloured disc with a sign.
void drawIcon(QPainter* p, const QRectF& rect, const QString& name) {
    if (name.isEmpty()) return;
    const QPixmap image = FMKit::namedImage(name);
    if (!image.isNull()) {
        // Fits the picture into rect without distorting it: 40 × 20 in a square of 20 becomes 20 ×
        // 10, centred. The device-independent size is used so that a high-resolution picture keeps
        // its proper size, while the source rectangle below is in real pixels.
        const QSizeF size = image.deviceIndependentSize().scaled(rect.size(), Qt::KeepAspectRatio);
        p->drawPixmap(QRectF(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2,
                             size.width(), size.height()),
                      image, QRectF(image.rect()));
        return;
    }
    struct Look {
        const char* suffix;
        QColor color;
        const char* sign;
    };
    static const Look looks[] = {{"redpacket", QColor(242, 85, 66), "¥"}, {"extract", QColor(255, 153, 0), "↓"},
                                 {"reward", QColor(230, 170, 20), "★"},   {"charge", QColor(40, 180, 99), "+"},
                                 {"send", QColor(0, 145, 255), "↑"}};
    for (const Look& look : looks) {
        // Matched on the end of the name, so what precedes it does not matter. A name with none of
        // these endings draws nothing.
        if (!name.endsWith(QLatin1String(look.suffix))) continue;
        p->setPen(Qt::NoPen);
        p->setBrush(look.color);
        p->drawEllipse(rect);
        p->setPen(Qt::white);
        p->setFont(FMTheme::fontOfSize(12, true));
        p->drawText(rect, Qt::AlignCenter, QString::fromUtf8(look.sign));
        return;
    }
}

} // namespace

QFont FMWalletMsgCell::boldOf(int size) { return FMTheme::fontOfSize(size, true); }

FMWalletMsgCell::Parts FMWalletMsgCell::partsOf(const FMSystemRows::WalletNotice& n, const QRect& content) {
    Parts s;
    const qreal width = FMSystemRows::kWalletCardWidth;
    // Centres the card in the row: a card 360 wide in content 800 wide starts 220 from the left.
    // In content narrower than the card the result lies left of the content.
    const qreal left = content.left() + (content.width() - width) / 2.0;
    s.time = QRectF(left, content.top() + 5, width, 20);
    const qreal top = s.time.bottom() + 10;
    const qreal inner = left + 15, innerWidth = width - 30;
    s.icon = QRectF(inner, top + 15, 20, 20);
    const QFont row = FMTheme::fontOfSize(14);
    const qreal rowHeight = lineHeight(row);
    // Centred on the icon's middle and not aligned with its top, as the row height depends on the
    // font. It ends 15 before the card's right edge.
    s.description = QRectF(s.icon.right() + 10, s.icon.center().y() - rowHeight / 2,
                           left + width - 15 - (s.icon.right() + 10), rowHeight);
    s.caption = QRectF(inner, s.icon.bottom() + 25, innerWidth, lineHeight(FMTheme::fontOfSize(13)));
    s.amount = QRectF(inner, s.caption.bottom() + 10, innerWidth, lineHeight(amountFont()));
    // The three captions share the first one's width, so the values line up.
    const qreal tipsWidth = std::ceil(QFontMetricsF(row).horizontalAdvance(n.key1));
    qreal y = s.amount.bottom() + 30;
    for (int i = 0; i < 3; ++i) {
        s.tips[i] = QRectF(inner, y, tipsWidth, rowHeight);
        const qreal valueLeft = s.tips[i].right() + 10;
        s.values[i] = QRectF(valueLeft, y, left + width - 15 - valueLeft, rowHeight);
        y = s.tips[i].bottom() + 15;
    }
    // Computed last because the card ends 15 below the third row, whose position depends on the
    // font heights above it.
    s.card = QRectF(left, top, width, s.tips[2].bottom() + 15 - top);
    return s;
}

JXChatCellLayout FMWalletMsgCell::layout(const FMChatRowValue&, const QRect&) const { return {}; }

void FMWalletMsgCell::paintContent(QPainter* p, const QStyleOptionViewItem&, const QRect& content,
                                   const QModelIndex& index) const {
    const FMSystemRows::WalletNotice n = noticeAt(index);
    const Parts s = partsOf(n, content);
    p->setRenderHint(QPainter::Antialiasing);
    const QFont row = FMTheme::fontOfSize(14);
    // Drawn before the clip is set, because the time lies above the card and would be cut away.
    FMRowPaint::elidedText(p, s.time.toAlignedRect(), n.time, FMTheme::fontOfSize(13), kGrey, Qt::AlignHCenter);
    QPainterPath card;
    card.addRoundedRect(s.card, 5, 5);
    p->fillPath(card, Qt::white);
    p->save();
    // Keeps the contents inside the rounded card until the restore at the end.
    p->setClipPath(card);
    drawIcon(p, s.icon, n.icon);
    FMRowPaint::elidedText(p, s.description.toAlignedRect(), n.description, row, kText);
    FMRowPaint::elidedText(p, s.caption.toAlignedRect(), n.caption, FMTheme::fontOfSize(13), kGrey, Qt::AlignHCenter);
    // "amount coin": the amount in bold 36 and the code in bold 16 on one
    // baseline, centred; each font only where its part is.
    const QFontMetricsF big(amountFont()), small(coinFont());
    // The gap before the currency is a space in the large font, so it is part of the amount's
    // measured width.
    const QString amount = n.amount + QLatin1Char(' ');
    const qreal total = big.horizontalAdvance(amount) + small.horizontalAdvance(n.coin);
    // An amount too wide to centre starts at the left edge. In a space 330 wide, a total of 160
    // starts 85 in, while a total of 400 starts at 0.
    const qreal x = std::max(s.amount.left(), s.amount.center().x() - total / 2);
    // Text drawn at a point sits on its baseline, so the large font's ascent is added to the top;
    // the smaller code shares that line.
    const qreal baseline = s.amount.top() + big.ascent();
    p->setPen(kText);
    p->setFont(amountFont());
    p->drawText(QPointF(x, baseline), amount);
    p->setFont(coinFont());
    // The code gets only what the amount leaves, and the floor of 0 covers an amount that already
    // fills the space.
    p->drawText(QPointF(x + big.horizontalAdvance(amount), baseline),
                small.elidedText(n.coin, Qt::ElideRight, std::max<qreal>(0, s.amount.right() - x - big.horizontalAdvance(amount))));
    const QString tips[3] = {n.key1, n.key2, n.key3};
    const QString values[3] = {n.value1, n.value2, n.value3};
    for (int i = 0; i < 3; ++i) {
        FMRowPaint::elidedText(p, s.tips[i].toAlignedRect(), tips[i], row, kGrey);
        FMRowPaint::elidedText(p, s.values[i].toAlignedRect(), values[i], row, kText);
    }
    p->restore();
}
