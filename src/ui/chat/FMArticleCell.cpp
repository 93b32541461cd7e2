/*
 * Draws article rows of a chat as a white card in one of three forms: title beside a cover, title
 * over three thumbnails, or title over a video cover with a play mark. Static geometry functions
 * derive each part from the card rectangle, and layout() and paintContent() both take that
 * rectangle from cardRect(), so the clickable area matches what is drawn. Pictures come from a
 * cache; a miss starts a load, the grey ground is painted meanwhile, and a repaint later picks the
 * picture up.
 */
#include "ui/chat/FMArticleCell.h"

#include "files/FMImageLoader.h"
#include "presentation/FMChatHistoryModel.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMTheme.h"
#include "ui/kit/ProfilePhotoView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSet>
#include <QStyleOptionViewItem>

#include <cmath>

using FMSystemRows::ArticleForm;

namespace {

constexpr qreal kInset = FMSystemRows::kArticleInset;
const QColor kCoverGround(248, 248, 248);

// Aspect fill into a rounded rectangle over the light grey ground.
void paintCover(QPainter* p, const QRectF& rect, const QPixmap& picture) {
    // The picture is scaled to cover the rectangle and centred, so its overflow needs this clip: a
    // square picture in a 90 x 60 cover becomes 90 x 90 and loses 15 at top and bottom. The clip
    // replaces the caller's card clip until restore() brings that back.
    QPainterPath round;
    round.addRoundedRect(rect, 5, 5);
    p->save();
    p->setClipPath(round);
    p->fillRect(rect, kCoverGround);
    if (!picture.isNull()) {
        const QSizeF size = picture.deviceIndependentSize().scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(),
                            size.height());
        p->drawPixmap(target, picture, QRectF(picture.rect()));
    }
    p->restore();
}

void paintPlayMark(QPainter* p, const QRectF& rect) {
    const QPixmap image = FMKit::namedImage(QStringLiteral("official_accounts_play"));
    if (!image.isNull()) {
        const QSizeF size = image.deviceIndependentSize().scaled(rect.size(), Qt::KeepAspectRatio);
        p->drawPixmap(QRectF(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2,
                             size.width(), size.height()),
                      image, QRectF(image.rect()));
        return;
    }
    // A dark disc with a white triangle, fitted into the mark's height.
    const qreal side = std::min(rect.width(), rect.height());
    // In the 100 x 60 mark this gives a disc 60 across; r is then 13.2, so the triangle runs from
    // 9.24 left of the centre to 13.2 right of it.
    const QRectF disc(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0, 0, 0, 110));
    p->drawEllipse(disc);
    p->setBrush(Qt::white);
    const QPointF c = disc.center();
    const qreal r = side * 0.22;
    p->drawPolygon(QPolygonF({QPointF(c.x() - r * 0.7, c.y() - r), QPointF(c.x() - r * 0.7, c.y() + r),
                              QPointF(c.x() + r, c.y())}));
    p->restore();
}

} // namespace

QFont FMArticleCell::titleFont() { return FMTheme::fontOfSize(16, true); }

double FMArticleCell::titleHeight() { return QFontMetricsF(titleFont()).height(); }

// Rounded up because the title's height may be fractional; rounding down would cut into the card's
// bottom inset.
int FMArticleCell::rowHeight(ArticleForm form) {
    return int(std::ceil(FMSystemRows::articleHeight(form, titleHeight())));
}

QRect FMArticleCell::cardRect(const QRect& content, ArticleForm form) {
    // A 630 wide row puts the 410 wide card 110 from the left; a 100 high row leaves a card 90
    // high.
    const int width = FMSystemRows::kArticleCardWidth;
    return {content.left() + (content.width() - width) / 2, content.top() + 5, width, rowHeight(form) - 10};
}

JXChatCellLayout FMArticleCell::layout(const FMChatRowValue&, const QRect& content) const {
    JXChatCellLayout l;
    l.bubble = cardRect(content, m_form);
    l.height = rowHeight(m_form);
    return l;
}

QRectF FMArticleCell::titleRect(const QRectF& card, ArticleForm form) {
    if (form == ArticleForm::Single) {
        // Left of the cover, 15 from it.
        const QRectF cover = coverRect(card, form);
        return {card.left() + kInset, card.top() + kInset, cover.left() - kInset - card.left() - kInset,
                card.height() - 2 * kInset};
    }
    return {card.left() + kInset, card.top() + kInset, card.width() - 2 * kInset, titleHeight()};
}

// For a 410 x 90 single card with inset 15, h is 60 and the cover 90 x 60, leaving the title 275
// wide. The single title is measured from this cover, while the video cover is measured from its
// title, so neither branch may call back into the other.
QRectF FMArticleCell::coverRect(const QRectF& card, ArticleForm form) {
    if (form == ArticleForm::Single) {
        const qreal h = card.height() - 2 * kInset;
        return {card.right() - kInset - 1.5 * h, card.top() + kInset, 1.5 * h, h};
    }
    const QRectF title = titleRect(card, ArticleForm::Video);
    const qreal w = card.width() - 2 * kInset;
    return {card.left() + kInset, title.bottom() + kInset, w, w / 2};
}

QRectF FMArticleCell::stripRect(const QRectF& card) {
    const QRectF title = titleRect(card, ArticleForm::Multiple);
    const qreal w = card.width() - 2 * kInset;
    return {card.left() + kInset, title.bottom() + kInset, w, w * 2 / 9};
}

QRectF FMArticleCell::thumbnailRect(const QRectF& card, int i) {
    const QRectF strip = stripRect(card);
    // Two gaps of 10 separate the three: a 380 wide strip gives thumbnails 120 wide, starting at
    // 0, 130 and 260.
    const qreal w = (strip.width() - 2 * 10) / 3;
    return {strip.left() + i * (w + 10), strip.top(), w, strip.height()};
}

QRectF FMArticleCell::playRect(const QRectF& card) {
    const QPointF c = coverRect(card, ArticleForm::Video).center();
    return {c.x() - 50, c.y() - 30, 100, 60};
}

QPixmap FMArticleCell::pictureOf(const QString& url, const QWidget* view) {
    if (url.isEmpty()) return {};
    QPixmap cached = FMWebImage::cachedPixmap(url);
    if (!cached.isNull() || !FMImageLoader::isFetchable(url)) return cached;
    // Shared by all cells, so repeated paints don't request a url again while it is loading. The
    // callback clears the entry by the key it receives, which therefore has to equal the url.
    static QSet<QString> loading;
    if (loading.contains(url)) return {};
    loading.insert(url);
    QPointer<QWidget> target = const_cast<QWidget*>(view);
    FMWebImage::loader()->load(url, FMImageLoader::RetryFailed, [target](const QByteArray& data, const QString& key) {
        // Cleared on failure too, so a later paint can try again; with no repaint requested then,
        // a failing url doesn't loop through paint and load.
        loading.remove(key);
        // A failed picture keeps the grey ground; nothing is reported.
        if (target && !data.isEmpty()) target->update();
    });
    // Looks again in case the load has already filled the cache by the time it returns.
    return FMWebImage::cachedPixmap(url);
}

void FMArticleCell::paintContent(QPainter* p, const QStyleOptionViewItem& option, const QRect& content,
                                 const QModelIndex& index) const {
    const QString text = index.data(FMChatHistoryModel::ContentRole).toString();
    const FMSystemRows::Article article = FMSystemRows::articleOf(text, m_form);
    const QRectF card = cardRect(content, m_form);
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath ground;
    ground.addRoundedRect(card, 3, 3);
    p->fillPath(ground, Qt::white);
    p->save();
    p->setClipPath(ground);
    const QRectF title = titleRect(card, m_form);
    // The single form's title area is as high as its cover, so the text is confined to one line at
    // its top.
    const QRectF line(title.left(), title.top(), title.width(), titleHeight());
    FMRowPaint::elidedText(p, line.toAlignedRect(), article.title, titleFont(), Qt::black);
    const QWidget* view = option.widget;
    switch (m_form) {
    case ArticleForm::Single:
        // With no covers, value(0) is an empty url and the grey ground still shows, unlike the
        // thumbnails, which are left out.
        paintCover(p, coverRect(card, m_form), pictureOf(article.covers.value(0), view));
        break;
    case ArticleForm::Multiple:
        for (int i = 0; i < 3; ++i) {
            // Past the list's end a thumbnail is hidden.
            if (i >= article.covers.size()) break;
            paintCover(p, thumbnailRect(card, i), pictureOf(article.covers.at(i), view));
        }
        break;
    case ArticleForm::Video: {
        paintCover(p, coverRect(card, m_form), pictureOf(article.covers.value(0), view));
        paintPlayMark(p, playRect(card));
        break;
    }
    case ArticleForm::None: break;
    }
    p->restore();
}
