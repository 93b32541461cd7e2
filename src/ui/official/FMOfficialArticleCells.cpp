/*
 * Draws article messages as white cards in a chat list and measures their rows. The content string
 * is parsed into a Card where it is needed; the base class paints ground, title, covers and extras
 * in that order and asks the subclass where title and covers go. The row heights and the
 * rectangles drawn in them rest on the same constants, so a change to one side has to be matched
 * on the other. Covers are requested while painting, and the widget is repainted once the bytes
 * arrive. registerKinds() ties each cell class to the kind name that rows carry.
 */
#include "ui/official/FMOfficialArticleCells.h"

#include "files/FMImageLoader.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMRowModel.h"
#include "ui/articles/FMOfficialArticleArt.h"
#include "ui/kit/FMTheme.h"
#include "ui/kit/ProfilePhotoView.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSet>
#include <QStyleOptionViewItem>
#include <QTextLayout>

#include <cmath>

using FMOfficialUiArticles::Card;

namespace {

// Serves both measuring and drawing; if the two used different fonts, titles would be cut off or
// leave a gap before the covers.
QFont titleFont() { return FMTheme::fontOfSize(16, true); }
const QColor kTile(248, 248, 248);

// The picture of a loadable address, or null while it loads; a failed
// address is asked again the next time the row is painted.
QPixmap coverOf(const QString& address, const QWidget* view) {
    if (address.isEmpty()) return {};
    QPixmap cached = FMWebImage::cachedPixmap(address);
    if (!cached.isNull() || !FMImageLoader::isFetchable(address)) return cached;
    // Addresses with a request under way, shared by all rows and views. A row may be painted many
    // times before the answer comes, and without this set each paint would start another load.
    static QSet<QString> loading;
    if (loading.contains(address)) return {};
    loading.insert(address);
    // The view may be destroyed before the load ends, so the callback holds a guarded pointer. The
    // const is cast away because update() is not a const method.
    QPointer<QWidget> target = const_cast<QWidget*>(view);
    FMWebImage::loader()->load(address, FMImageLoader::RetryFailed, [target](const QByteArray& data, const QString& key) {
        // The entry is removed on failure too, which lets a later paint ask again. Empty data asks
        // for no repaint: that paint would request the failing address at once and could go round
        // in a loop.
        loading.remove(key);
        if (target && !data.isEmpty()) target->update();
    });
    // When the picture is already in the cache by the time load() returns, this same paint can
    // draw it.
    return FMWebImage::cachedPixmap(address);
}

// Height of `text` wrapped at words in `width` (at any character when a
// word is longer than the line).
qreal wrappedHeight(const QString& text, const QFont& font, qreal width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width comes first: setting it fills the line with text, which gives the line its
        // height and tells the next createLine() where to start.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

// Breaks lines with the same font, wrap mode and width rules as wrappedHeight(), so a rectangle of
// that height holds the whole text. In a shorter rectangle the clip cuts off what is left, without
// an ellipsis.
void drawWrapped(QPainter* p, const QRectF& rect, const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(rect.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    p->save();
    p->setClipRect(rect);
    p->setPen(Qt::black);
    layout.draw(p, rect.topLeft());
    p->restore();
}

void drawCover(QPainter* p, const QRectF& rect, const QString& address, const QWidget* view) {
    QPainterPath round;
    round.addRoundedRect(rect, 5, 5);
    p->save();
    p->setClipPath(round);
    // The tile is painted first and stays visible while the picture loads, when loading fails and
    // when there is no address. The clip path rounds the corners of tile and picture alike.
    p->fillRect(rect, kTile);
    const QPixmap picture = coverOf(FMOfficialUiArticles::loadableAddress(address), view);
    if (!picture.isNull()) {
        // Aspect fill: the picture covers the tile, centred.
        const QSizeF size = picture.deviceIndependentSize().scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
        // The scaled picture may be larger than the tile, and the clip trims the excess. A square
        // picture on a 380 x 190 tile becomes 380 x 380, with 95 cut off at the top and at the
        // bottom.
        const QRectF target(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(),
                            size.height());
        p->drawPixmap(target, picture, QRectF(picture.rect()));
    }
    p->restore();
}

// The kinds that have a card to click. The empty kind is registered below but left out here, so
// isArticleKind() is false for it.
const QStringList& articleKinds() {
    static const QStringList kinds{
        FMOfficialUiArticles::kindName(FMOfficialUiArticles::Layout::Video),
        FMOfficialUiArticles::kindName(FMOfficialUiArticles::Layout::Single),
        FMOfficialUiArticles::kindName(FMOfficialUiArticles::Layout::Multi)};
    return kinds;
}

// Swallows presses, releases and double clicks on an article row's margins.
class MarginClicks : public QObject {
public:
    // The view is the parent, so the filter is deleted with it and m_view stays valid for as long
    // as the filter lives.
    explicit MarginClicks(QAbstractItemView* view) : QObject(view), m_view(view) {}
    bool eventFilter(QObject*, QEvent* e) override {
        const auto type = e->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick)
            return false;
        // The filter sits on the viewport, so the position is already in the coordinates that
        // indexAt() and visualRect() use. The cast relies on the type check above.
        const QPoint at = static_cast<QMouseEvent*>(e)->position().toPoint();
        const QModelIndex index = m_view->indexAt(at);
        if (!index.isValid()) return false;
        if (!FMOfficialArticleCell::isArticleKind(index.data(FMRowModel::RowKindRole).toString())) return false;
        // True stops the event before the viewport handles it; a click inside the card passes on
        // as usual.
        return !FMOfficialArticleCell::cardRect(m_view->visualRect(index)).contains(at);
    }

private:
    QAbstractItemView* m_view;
};

} // namespace

// --- The common card -------------------------------------------------------------------------

QRect FMOfficialArticleCell::cardRect(const QRect& row) {
    // A row 630 wide and 100 high gives a card at x = 110, 410 wide and 90 high. A row lower than
    // the two margins, such as a collapsed one, gives height 0 instead of a negative one.
    return {row.left() + (row.width() - kCardWidth) / 2, row.top() + kMargin, kCardWidth,
            std::max(0, row.height() - 2 * kMargin)};
}

qreal FMOfficialArticleCell::titleHeight(const QString& title) {
    // An empty field is still one line high.
    return std::max(QFontMetricsF(titleFont()).height(), wrappedHeight(title, titleFont(), kTitleWidth));
}

int FMOfficialArticleCell::heightForWidth(const QModelIndex& index, int) const {
    // Rounded up so that a fraction never cuts the card: a title 20 high with several covers needs
    // 159.444 and gets 160. The small subtraction keeps a sum like 160.0000001 from becoming 161.
    // The row's width plays no part, as the card's width is fixed.
    return int(std::ceil(heightOfContent(index.data(FMChatHistoryModel::ContentRole).toString()) - 1e-6));
}

QStringList FMOfficialArticleCell::shownCovers(const Card& c) const {
    // Without covers a single empty address is returned, because paint() stops at the shorter of
    // the two lists and would otherwise leave out the grey tile.
    return c.covers.isEmpty() ? QStringList{QString()} : QStringList{c.covers.first()};
}

void FMOfficialArticleCell::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Card c = FMOfficialUiArticles::cardOf(index.data(FMChatHistoryModel::ContentRole).toString());
    if (!c.isObject) return;
    const QRect card = cardRect(option.rect);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath ground;
    ground.addRoundedRect(QRectF(card), 3, 3);
    p->fillPath(ground, Qt::white);
    drawWrapped(p, titleRect(card, c), c.title, titleFont());
    const QList<QRectF> rects = coverRects(card, c);
    const QStringList covers = shownCovers(c);
    for (int i = 0; i < rects.size() && i < covers.size(); ++i) drawCover(p, rects.at(i), covers.at(i), option.widget);
    // Extras come last so that they lie on top of the covers.
    paintExtras(p, card, c);
    p->restore();
}

bool FMOfficialArticleCell::isArticleKind(const QString& kind) { return articleKinds().contains(kind); }

void FMOfficialArticleCell::ignoreMarginClicks(QAbstractItemView* view) {
    if (!view) return;
    view->viewport()->installEventFilter(new MarginClicks(view));
}

void FMOfficialArticleCell::registerKinds() {
    // The static initialiser runs once per process, so later calls register nothing again.
    static const bool once = [] {
        using FMOfficialUiArticles::Layout;
        using FMOfficialUiArticles::kindName;
        FMRowKinds::add<FMOfficialAccountsVideoCell>(kindName(Layout::Video));
        FMRowKinds::add<FMOfficialAccountsSingleImageCell>(kindName(Layout::Single));
        FMRowKinds::add<FMOfficialAccountsMutableImageCell>(kindName(Layout::Multi));
        FMRowKinds::add<FMOfficialAccountsEmptyCell>(FMOfficialUiArticles::emptyKindName());
        return true;
    }();
    (void)once;
}

// --- Video -----------------------------------------------------------------------------------

qreal FMOfficialAccountsVideoCell::heightOfContent(const QString& content) const {
    const Card c = FMOfficialUiArticles::cardOf(content);
    // 0 collapses the row when the content is no JSON object; paint() draws nothing in that case
    // either.
    return c.isObject ? titleHeight(c.title) + kFixedParts : 0;
}

QRectF FMOfficialAccountsVideoCell::titleRect(const QRect& card, const Card& c) const {
    return {qreal(card.left() + kInset), qreal(card.top() + kInset), qreal(kTitleWidth), titleHeight(c.title)};
}

QList<QRectF> FMOfficialAccountsVideoCell::coverRects(const QRect& card, const Card& c) const {
    const QRectF title = titleRect(card, c);
    // The cover hangs below the measured title, so a title that wraps to one more line pushes it
    // down by that line. Its height is half its width, the 190 counted in kFixedParts.
    return {QRectF(card.left() + kInset, title.bottom() + kInset, kTitleWidth, kTitleWidth / 2.0)};
}

void FMOfficialAccountsVideoCell::paintExtras(QPainter* p, const QRect& card, const Card& c) const {
    const QRectF cover = coverRects(card, c).first();
    // A 100 x 60 box centred on the cover. The symbol is fitted into it without distortion, so a
    // square one comes out 60 x 60.
    const QRectF play(cover.center().x() - 50, cover.center().y() - 30, 100, 60);
    const QPixmap symbol = FMOfficialArt::image(QStringLiteral("official_accounts_play"));
    if (symbol.isNull()) return;
    // Aspect fit.
    const QSizeF size = symbol.deviceIndependentSize().scaled(play.size(), Qt::KeepAspectRatio);
    p->drawPixmap(QRectF(play.center().x() - size.width() / 2, play.center().y() - size.height() / 2, size.width(),
                         size.height()),
                  symbol, QRectF(symbol.rect()));
}

// --- Single cover ----------------------------------------------------------------------------

qreal FMOfficialAccountsSingleImageCell::heightOfContent(const QString&) const { return kHeight; }

// The title takes what the cover leaves. With the card at x = 110 the cover starts at 415, so the
// title runs from 125 to 400, 275 wide. Its height is fixed as well, and a longer title is
// clipped.
QRectF FMOfficialAccountsSingleImageCell::titleRect(const QRect& card, const Card& c) const {
    const QRectF cover = coverRects(card, c).first();
    return QRectF(QPointF(card.left() + kInset, card.top() + kInset),
                  QPointF(cover.left() - kInset, card.bottom() + 1 - kInset));
}

QList<QRectF> FMOfficialAccountsSingleImageCell::coverRects(const QRect& card, const Card&) const {
    // A 90 high card gives a cover 60 high and 90 wide. QRect::right() is the last column inside
    // the card, hence the + 1 to reach its edge.
    const qreal h = card.height() - 2.0 * kInset;
    const qreal w = h * 1.5;
    return {QRectF(card.right() + 1 - kInset - w, card.top() + kInset, w, h)};
}

// --- Several covers --------------------------------------------------------------------------

qreal FMOfficialAccountsMutableImageCell::heightOfContent(const QString& content) const {
    const Card c = FMOfficialUiArticles::cardOf(content);
    return c.isObject ? titleHeight(c.title) + kFixedParts : 0;
}

QRectF FMOfficialAccountsMutableImageCell::titleRect(const QRect& card, const Card& c) const {
    return {qreal(card.left() + kInset), qreal(card.top() + kInset), qreal(kTitleWidth), titleHeight(c.title)};
}

QList<QRectF> FMOfficialAccountsMutableImageCell::coverRects(const QRect& card, const Card& c) const {
    // Three slots; only those with an address are shown.
    const QRectF title = titleRect(card, c);
    const qreal top = title.bottom() + kInset;
    // Two gaps of 10 leave (380 - 20) / 3 = 120 for each slot, at offsets 0, 130 and 260. The slot
    // width stays the same with fewer covers, which then fill from the left.
    const qreal slot = (kTitleWidth - 2 * 10.0) / 3;
    const int shown = int(std::min<qsizetype>(3, c.covers.size()));
    QList<QRectF> out;
    for (int i = 0; i < shown; ++i) out << QRectF(card.left() + kInset + i * (slot + 10), top, slot, kCoverRowHeight);
    return out;
}

// Has to keep the same limit of three as coverRects(), since paint() pairs addresses and
// rectangles by index.
QStringList FMOfficialAccountsMutableImageCell::shownCovers(const Card& c) const { return c.covers.mid(0, 3); }
