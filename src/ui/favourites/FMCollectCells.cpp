/*
 * Paints the rows of the favourites list, with one cell kind for each sort of content. The shared
 * paint reads the row's value, draws the background and the right-aligned date column, and leaves
 * the content the space up to 15 px before that column. Rows with transfers follow the same path
 * but lay a progress band under the text. Still pictures come from FMChatImageStore; running GIFs
 * come from one shared player that asks the lists to repaint as frames change. registerKinds
 * enters the kinds in FMRowKinds under their names.
 */
#include "ui/favourites/FMCollectCells.h"

#include "presentation/FMEmojiFaces.h"
#include "presentation/FMFavourites.h"
#include "presentation/FMRowModel.h"
#include "ui/chat/FMChatImageStore.h"
#include "ui/chat/FMMediaCellPaint.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMRichText.h"
#include "ui/kit/FMTheme.h"

#include "files/FMImageLoader.h"
#include "presentation/FMOfficialUiArticles.h"
#include "ui/kit/ProfilePhotoView.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMovie>
#include <QPointer>
#include <QSet>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionViewItem>
#include <QTextDocument>
#include <QTextOption>

namespace {

const QColor kMainText(0, 0, 0);
const QColor kDarkGrey(64, 64, 64);
const QColor kLightGrey(136, 136, 136);
const QColor kWhite95(242, 242, 242);

QFont font(int pixels) { return FMTheme::fontOfSize(pixels); }

// The list whose row is being painted (main thread only).
const QWidget* s_paintingView = nullptr;

// The rounded square of an icon or picture.
QPainterPath rounded(const QRect& r) {
    QPainterPath path;
    path.addRoundedRect(QRectF(r), 5, 5);
    return path;
}

// A named image, else the drawn stand-in of the voice and link icons.
void namedIcon(QPainter* p, const QRect& r, const QString& name) {
    // The shipped image is fitted inside the square with its proportions kept and then centred: a
    // 100×50 image in a 60 px square is drawn 60×30.
    if (const QPixmap shipped = FMKit::namedImage(name); !shipped.isNull()) {
        const QSize fit = shipped.deviceIndependentSize().toSize().scaled(r.size(), Qt::KeepAspectRatio);
        p->drawPixmap(QRect(r.center() - QPoint(fit.width() / 2, fit.height() / 2), fit), shipped);
        return;
    }
    // Voice and link are kept out of this branch because they are drawn by hand below. A name
    // without the icon_file_ prefix also falls through and gets the link drawing.
    if (name.startsWith(QLatin1String("icon_file_")) && name != QLatin1String("icon_file_voice") &&
        name != QLatin1String("icon_file_link")) {
        FMMediaCellPaint::fileIcon(p, r, name);
        return;
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QColor tint = name == QLatin1String("icon_file_voice") ? QColor(72, 84, 223) : QColor(30, 150, 220);
    p->fillPath(rounded(r.adjusted(6, 6, -6, -6)), tint);
    QPen pen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap);
    p->setPen(pen);
    const QPointF c = QRectF(r).center();
    if (name == QLatin1String("icon_file_voice")) {
        // Three sound arcs.
        for (int i = 1; i <= 3; ++i) {
            // The arcs share a centre 12 px left of the middle, with radii 6, 12 and 18. QPainter
            // counts angles in sixteenths of a degree, so each runs from -45° through 90° and
            // bulges to the right.
            const qreal rad = 6.0 * i;
            p->drawArc(QRectF(c.x() - 12 - rad, c.y() - rad, 2 * rad, 2 * rad), -45 * 16, 90 * 16);
        }
    } else {
        // Two chain links.
        p->drawRoundedRect(QRectF(c.x() - 15, c.y() - 6, 18, 12), 6, 6);
        // The second link starts 3 px left of the centre while the first ends 3 px right of it, so
        // the two overlap by 6 px and look joined.
        p->drawRoundedRect(QRectF(c.x() - 3, c.y() - 6, 18, 12), 6, 6);
    }
    p->restore();
}

// Text wrapped into `r`, cut at its bottom.
void wrapped(QPainter* p, const QRect& r, const QString& text, const QFont& f, const QColor& color) {
    if (text.isEmpty() || r.width() <= 0 || r.height() <= 0) return;
    p->save();
    p->setClipRect(r);
    p->setFont(f);
    p->setPen(color);
    // Between words; inside a word only when it is longer than the line.
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    p->drawText(QRectF(r), text, option);
    p->restore();
}

// The running animations of GIF pictures, by address: the bytes loaded once,
// a movie playing them, and the lists that show one repainted at each frame.
// The oldest animations beyond a few go.
class FMGifFrames : public QObject {
public:
    // The player is made on first use and parented to qApp, so the application object has to exist
    // by then and deletes the player when it goes.
    static FMGifFrames& shared() {
        static auto* frames = new FMGifFrames(qApp);
        return *frames;
    }

    // The current frame (null until the bytes are here or when they are no
    // GIF); `view` is repainted at every later frame.
    QImage frame(const QString& address, QWidget* view) {
        if (address.isEmpty()) return {};
        auto it = m_movies.find(address);
        if (it == m_movies.end()) {
            load(address);
            return {};
        }
        Entry& e = it.value();
        if (view && !e.views.contains(view)) e.views << view;
        return e.movie ? e.movie->currentImage() : QImage();
    }

private:
    using QObject::QObject;

    // QMovie reads from the buffer while it plays, so the buffer must outlive the movie. The
    // shared pointer lets copies of an entry, such as the one put in the hash, refer to the same
    // buffer.
    struct Entry {
        std::shared_ptr<QBuffer> bytes;
        QMovie* movie = nullptr;
        QList<QPointer<QWidget>> views;
    };

    void load(const QString& address) {
        // Rows are painted many times while a download runs; this keeps each of those paints from
        // starting another one.
        if (m_loading.contains(address)) return;
        // A file on disk is read and started within this call, so it needs no entry in m_loading.
        if (QFileInfo(address).isAbsolute() && QFileInfo(address).isFile()) {
            QFile f(address);
            if (f.open(QIODevice::ReadOnly)) start(address, f.readAll());
            return;
        }
        // The key is used for fetching alone. m_loading and m_movies stay keyed by the address as
        // the row gave it, because frame() looks it up in that form.
        const QString key = FMOfficialUiArticles::loadableAddress(address);
        if (!FMImageLoader::isFetchable(key)) return;
        m_loading.insert(address);
        // The answer may arrive after the player has been destroyed with the application, so the
        // callback checks the guarded pointer before it touches a member.
        QPointer<FMGifFrames> self(this);
        FMWebImage::loader()->load(key, FMImageLoader::RetryFailed, [self, address](const QByteArray& data, const QString&) {
            if (!self) return;
            self->m_loading.remove(address);
            // Empty data stores no entry, and the address has already left m_loading, so a later
            // paint can ask for it again.
            if (!data.isEmpty()) self->start(address, data);
        });
    }

    void start(const QString& address, const QByteArray& data) {
        if (m_movies.contains(address)) return;
        while (m_order.size() >= kKept) drop(m_order.takeFirst());
        // The loop above has left at most 23 entries, so this one brings the total to no more than
        // 24.
        Entry e;
        e.bytes = std::make_shared<QBuffer>();
        e.bytes->setData(data);
        e.bytes->open(QIODevice::ReadOnly);
        e.movie = new QMovie(e.bytes.get(), QByteArray(), this);
        // Bytes that do not form an animation still get an entry, with a null movie. frame() then
        // finds the address and returns a null image instead of loading it anew, and picture()
        // goes on to the still image.
        if (!e.movie->isValid()) {
            delete e.movie;
            e.movie = nullptr;
        } else {
            // Decoded frames are kept, so later rounds of the loop need no decoding. This costs
            // memory for each movie, which the limit on entries holds down.
            e.movie->setCacheMode(QMovie::CacheAll);
            // The address is captured rather than a reference to the entry, because entries can
            // move or vanish as the hash changes; repaint() looks it up afresh.
            connect(e.movie, &QMovie::frameChanged, this, [this, address] { repaint(address); });
            e.movie->start();
        }
        m_movies.insert(address, e);
        m_order << address;
    }

    void repaint(const QString& address) {
        auto it = m_movies.find(address);
        // A missing entry is normal here: starting a movie can signal its first frame before
        // start() has put the entry in the hash.
        if (it == m_movies.end()) return;
        auto& views = it.value().views;
        // A destroyed list leaves a null QPointer behind. These go first, since the loop below
        // calls through each pointer that remains.
        views.removeAll(QPointer<QWidget>());
        // update() only schedules a paint, so several GIFs that change frame in the same event
        // loop pass lead to a single repaint of the list.
        for (const auto& v : views) v->update();
    }

    void drop(const QString& address) {
        // The entry is held in a local until the movie is deleted, so the buffer it reads from is
        // released after it.
        const Entry e = m_movies.take(address);
        delete e.movie;
    }

    // The limit counts entries without a movie too. Age runs from when an entry was started, not
    // from when it was last painted, so a picture still in view can be dropped and is then loaded
    // again by its next paint.
    static constexpr int kKept = 24;
    QHash<QString, Entry> m_movies;
    QStringList m_order;
    QSet<QString> m_loading;
};

// The picture of an image or video row, filling the square (aspect fill); a
// GIF runs.
void picture(QPainter* p, const QRect& square, FMChatImageStore::Source kind, const FMFavouriteRowValue& v,
             const QWidget* view = nullptr) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setClipPath(rounded(square));
    // The grey square shows as long as neither a frame nor a still image is at hand.
    p->fillRect(square, kWhite95);
    if (v.animates && kind == FMChatImageStore::Source::Image) {
        // The paint option hands out a const widget, while the player has to call update() on it
        // later.
        const QImage frame = FMGifFrames::shared().frame(v.picture, const_cast<QWidget*>(view));
        if (!frame.isNull()) {
            // The frame is enlarged until it covers the square, and the clip path cuts the rest: a
            // 200×100 frame in a 60 px square becomes 120×60 and loses 30 px on either side.
            const QSizeF size = QSizeF(frame.size()).scaled(QSizeF(square.size()), Qt::KeepAspectRatioByExpanding);
            const QRectF target(QRectF(square).center().x() - size.width() / 2,
                                QRectF(square).center().y() - size.height() / 2, size.width(), size.height());
            p->drawImage(target, frame);
            p->restore();
            return;
        }
    }
    if (!v.picture.isEmpty()) {
        // The store is asked for a size in device pixels, so the picture stays sharp on dense
        // screens: a 60 px square at ratio 2 asks for 120×120.
        const qreal ratio = p->device() ? p->device()->devicePixelRatioF() : 1.0;
        const QImage image = FMChatImageStore::shared().picture(kind, v.picture, v.collectId, square.size() * ratio);
        if (!image.isNull()) p->drawImage(QRectF(square), image);
    }
    p->restore();
}

} // namespace

// --- shared frame ----------------------------------------------------------------------------

FMFavouriteRowValue FMCollectCellKind::valueOf(const QModelIndex& index) {
    // Two kinds of value can arrive: a stored record, converted on the spot, or a ready
    // FMFavouriteRowValue. With anything else, such as an invalid index, QVariant yields a default
    // value and the row is painted without content.
    const QVariant value = index.data(FMRowModel::RowValueRole);
    // The favourites list's rows carry the record itself.
    if (value.metaType() == QMetaType::fromType<FMFavouriteRow>())
        return FMFavouriteRows::valueOf(value.value<FMFavouriteRow>().item);
    return value.value<FMFavouriteRowValue>();
}

QRect FMCollectCellKind::iconRect(const QRect& row) {
    return {row.left() + 15, row.top() + (row.height() - kIconSide) / 2, kIconSide, kIconSide};
}

// The column is as wide as the longer of its two texts. In a row from x 0 to 399 with texts of 80
// and 60 px it starts at 399 - 15 - 80 = 304, and the content then ends at 289.
int FMCollectCellKind::dateColumnLeft(const QRect& row, const FMFavouriteRowValue& v) {
    const QFontMetrics fm(font(14));
    return row.right() - 15 - std::max(fm.horizontalAdvance(v.date), fm.horizontalAdvance(v.from));
}

int FMCollectCellKind::paintDateColumn(QPainter* p, const QRect& row, const FMFavouriteRowValue& v) {
    const QFont f = font(14);
    const QFontMetrics fm(f);
    const int left = dateColumnLeft(row, v);
    const int width = row.right() - 15 - left;
    const QRect date(left, row.top() + 20, width + 1, fm.height());
    // QRect::bottom() is the last pixel inside the rectangle, so the added 1 steps past it before
    // the 10 px gap.
    const QRect from(left, date.bottom() + 1 + 10, width + 1, fm.height());
    p->save();
    p->setFont(f);
    p->setPen(kLightGrey);
    p->drawText(date, Qt::AlignRight | Qt::AlignVCenter, v.date);
    p->drawText(from, Qt::AlignRight | Qt::AlignVCenter, v.from);
    p->restore();
    return left;
}

void FMCollectCellKind::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const FMFavouriteRowValue v = valueOf(index);
    const QRect r = option.rect;
    p->save();
    FMRowPaint::background(p, option, Qt::white);
    const int left = paintDateColumn(p, r, v);
    // The list being painted, repainted at a running picture's next frame.
    s_paintingView = option.widget;
    // paintContent has no widget parameter, so the list travels in s_paintingView for just the
    // length of this call; the image cell hands it to the GIF player.
    paintContent(p, r, left - 15, v, index);
    s_paintingView = nullptr;
    // The separator fills the row's last pixel line and is drawn last, so no content can cover it.
    p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), kWhite95);
    p->restore();
}

// --- text ------------------------------------------------------------------------------------

QRect FMCollectTextCell::titleRect(const QRect& row, const FMFavouriteRowValue& v) {
    // This has to give the same rectangle that paintContent builds from its `right` argument. If
    // the two differ, cutTextAt measures against a space other than the one the text was drawn in.
    const int right = dateColumnLeft(row, v) - 15;
    return {row.left() + 15, row.top() + 20, right - row.left() - 15, row.height() - 40};
}

QString FMCollectTextCell::cutTextAt(const QRect& row, const QModelIndex& index, const QPoint& pos) const {
    const FMFavouriteRowValue v = valueOf(index);
    const QRect title = titleRect(row, v);
    if (v.title.isEmpty() || title.width() <= 0 || !title.contains(pos)) return {};
    // The title is measured just as it is painted, with emoji faces put in and the same font and
    // width, since each of these affects where lines break. The caller gets the plain title back,
    // and only when it needs more height than the row gives it.
    const QSizeF needed = FMRichText::measure(FMEmoji::get().getFaceStringWithString(v.title), font(16), title.width(), 0);
    return needed.height() > title.height() ? v.title : QString();
}

void FMCollectTextCell::paintContent(QPainter* p, const QRect& row, int right, const FMFavouriteRowValue& v,
                                     const QModelIndex&) const {
    const QRect title(row.left() + 15, row.top() + 20, right - row.left() - 15, row.height() - 40);
    if (title.width() <= 0) return;
    p->save();
    // The title wraps to as many lines as it needs, so the clip keeps a long one out of the lower
    // margin.
    p->setClipRect(title);
    FMRichText::draw(p, QRectF(title), FMEmoji::get().getFaceStringWithString(v.title), font(16), kMainText, 0);
    p->restore();
}

// --- merged record -----------------------------------------------------------------------------

QList<QRect> FMCollectMutableCell::lineRects(const QRect& row, int right) {
    const int gap = 5;
    // Three lines and two gaps share the height between the 20 px margins. A 100 px row gives (100
    // - 40 - 10) / 3 = 16, with tops at 20, 41 and 62; the 2 px lost to integer division stay free
    // at the bottom.
    const int height = (row.height() - 40 - 2 * gap) / 3;
    QList<QRect> out;
    for (int i = 0; i < 3; ++i)
        out << QRect(row.left() + 15, row.top() + 20 + i * (height + gap), std::max(0, right - row.left() - 15), height);
    return out;
}

void FMCollectMutableCell::paintContent(QPainter* p, const QRect& row, int right, const FMFavouriteRowValue& v,
                                        const QModelIndex&) const {
    const QList<QRect> lines = lineRects(row, right);
    for (int i = 0; i < lines.size() && i < v.previews.size(); ++i) {
        const QString& text = v.previews.at(i);
        // An empty preview keeps its place, so the lines after it do not move up.
        if (text.isEmpty()) continue;
        // value() answers false past the end of the list, so a preview without a flag is drawn as
        // plain text.
        if (v.previewIsRich.value(i))
            FMRichText::drawLine(p, lines.at(i), FMEmoji::get().getFaceStringWithString(text), font(16), kMainText);
        else
            FMRowPaint::elidedText(p, lines.at(i), text, font(16), kMainText);
    }
}

// --- link ----------------------------------------------------------------------------------------

void FMCollectLinkCell::paintContent(QPainter* p, const QRect& row, int right, const FMFavouriteRowValue& v,
                                     const QModelIndex&) const {
    const QRect icon = iconRect(row);
    namedIcon(p, icon, v.icon);
    const int x = icon.right() + 1 + 15;
    const int w = right - x;
    if (w <= 0) return;
    const int titleHeight = QFontMetrics(font(16)).height();
    const int small = QFontMetrics(font(14)).height();
    const QRect title(x, icon.top(), w, titleHeight);
    // The lines are placed from both ends of the icon: the title at its top, the link at its
    // bottom and the caption 5 px above the link. With an icon from y 20 to 79 and small text 17
    // px high, the link starts at 63 and the caption at 41.
    const QRect link(x, icon.bottom() + 1 - small, w, small);
    const QRect caption(x, link.top() - 5 - small, w, small);
    FMRowPaint::elidedText(p, title, v.title, font(16), kMainText);
    FMRowPaint::elidedText(p, caption, v.linkCaption, font(14), kLightGrey);
    FMRowPaint::elidedText(p, link, v.link, font(14), kLightGrey);
}

// --- image -----------------------------------------------------------------------------------------

void FMCollectImageCell::paintContent(QPainter* p, const QRect& row, int right, const FMFavouriteRowValue& v,
                                      const QModelIndex&) const {
    const QRect square = iconRect(row);
    picture(p, square, FMChatImageStore::Source::Image, v, s_paintingView);
    const int x = square.right() + 1 + 15;
    wrapped(p, QRect(x, square.top(), right - x, square.height()), v.title, font(16), kMainText);
}

// --- rows with transfers ---------------------------------------------------------------------------

QRect FMCollectTransferCellKind::bandRect(const QRect& row, const FMFavouriteTransfers::Band& band) {
    // The band is the row's width times the progress, limited to 0 to 1: 0.25 of a 400 px row
    // gives 100 px. An empty rectangle means no band, and paint() skips it by its zero width.
    if (!band.shown) return {};
    return {row.left(), row.top(), int(row.width() * std::clamp(band.progress, 0.0, 1.0)), row.height()};
}

// Stands in for the shared paint so that the band can go between the background and the texts. It
// does not set s_paintingView, so a cell of this kind that wanted running GIFs would have to be
// given the list some other way.
void FMCollectTransferCellKind::paint(QPainter* p, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
    const FMFavouriteRowValue v = valueOf(index);
    const QRect r = option.rect;
    p->save();
    FMRowPaint::background(p, option, Qt::white);
    if (context && context->transfers) {
        // The fraction done: a band from white to the tint, behind everything.
        const QRect band = bandRect(r, context->transfers->band(v.collectId));
        if (band.width() > 0) {
            QLinearGradient g(band.topLeft(), band.topRight());
            g.setColorAt(0, Qt::white);
            g.setColorAt(1, kWhite95);
            p->fillRect(band, g);
        }
    }
    const int left = paintDateColumn(p, r, v);
    paintContent(p, r, left - 15, v, index);
    p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), kWhite95);
    p->restore();
}

void FMCollectFileCell::paintContent(QPainter* p, const QRect& row, int right, const FMFavouriteRowValue& v,
                                     const QModelIndex&) const {
    const QRect icon = iconRect(row);
    namedIcon(p, icon, v.icon);
    const int x = icon.right() + 1 + 15;
    const int w = right - x;
    // In a row too narrow for text the icon is still painted; only the two lines are left out.
    if (w <= 0) return;
    const int titleHeight = QFontMetrics(font(15)).height();
    const int small = QFontMetrics(font(14)).height();
    FMRowPaint::elidedText(p, QRect(x, icon.top(), w, titleHeight), v.title, font(15), kDarkGrey);
    FMRowPaint::elidedText(p, QRect(x, icon.bottom() + 1 - small, w, small), v.second, font(14), kLightGrey);
}

void FMCollectVideoCell::paintContent(QPainter* p, const QRect& row, int right, const FMFavouriteRowValue& v,
                                      const QModelIndex&) const {
    const QRect square = iconRect(row);
    // No list is passed, because picture() runs GIFs for the Image source alone and a cover is a
    // still.
    picture(p, square, FMChatImageStore::Source::VideoCover, v);
    if (const QPixmap mark = FMKit::namedImage(QStringLiteral("icon_play")); !mark.isNull())
        p->drawPixmap(QRect(square.center() - QPoint(10, 10), QSize(20, 20)), mark);
    else
        FMMediaCellPaint::playButton(p, QRect(square.center() - QPoint(10, 10), QSize(20, 20)));
    const int x = square.right() + 1 + 15;
    wrapped(p, QRect(x, square.top(), right - x, square.height()), v.title, font(16), kMainText);
}

// --- registration ----------------------------------------------------------------------------------

void FMCollectCellKind::registerKinds() {
    // The static initialiser runs once per process, so further calls change nothing. The names are
    // separate strings, so renaming a class does not alter the name its rows are found by.
    static const bool once = [] {
        FMRowKinds::add<FMCollectTextCell>(QStringLiteral("FMCollectTextCell"));
        FMRowKinds::add<FMCollectMutableCell>(QStringLiteral("FMCollectMutableCell"));
        FMRowKinds::add<FMCollectLinkCell>(QStringLiteral("FMCollectLinkCell"));
        FMRowKinds::add<FMCollectImageCell>(QStringLiteral("FMCollectImageCell"));
        FMRowKinds::add<FMCollectFileCell>(QStringLiteral("FMCollectFileCell"));
        FMRowKinds::add<FMCollectVoiceCell>(QStringLiteral("FMCollectVoiceCell"));
        FMRowKinds::add<FMCollectVideoCell>(QStringLiteral("FMCollectVideoCell"));
        return true;
    }();
    (void)once;
}
