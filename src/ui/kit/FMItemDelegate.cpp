/*
 * Draws and measures list rows by passing them to kind objects chosen by a name the model gives.
 * The delegate reads that name from the index, finds or makes the kind, and lets it paint inside a
 * saved painter or answer a height. Measured heights are kept per row key and width until the
 * owner invalidates them. FMTableCellKind splits a row into tick column and content before its
 * subclass paints. The FMRowPaint functions are the drawing tools for such kinds, and their badge
 * and tick pixmaps are cached for the whole process.
 */
#include "ui/kit/FMItemDelegate.h"

#include "presentation/FMRowModel.h"
#include "ui/kit/FMAvatarProvider.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMTheme.h"
#include "ui/kit/FMUnReadNumLabel.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace FMRowPaint {

namespace {
qreal ratioOf(const QPainter* painter) {
    const QPaintDevice* device = painter ? painter->device() : nullptr;
    return device ? device->devicePixelRatioF() : 1.0;
}

// Badges come in at most a hundred texts: each is drawn once per ratio.
const QPixmap& badgePixmap(const QString& text, qreal dpr, const QColor& color = QColor()) {
    static QHash<QString, QPixmap> drawn;
    const QColor fill = color.isValid() ? color : FMUnReadNumLabel::defaultBackColor();
    // Text, ratio and fill make the key, so one number in red and in grey gives two entries. The
    // answer is a reference into this hash, and a later insert may move its entries: use it before
    // asking for another badge.
    const QString key = text + QLatin1Char('@') + QString::number(dpr) + QLatin1Char('#') + fill.name(QColor::HexArgb);
    if (const auto it = drawn.constFind(key); it != drawn.constEnd()) return *it;
    const QFont font = FMTheme::font(FMTheme::Font::Caption);
    const QFontMetrics metrics(font);
    const QSizeF size = FMUnReadNumLabel::badgeSize(metrics.horizontalAdvance(text), metrics.height(),
                                                    FMUnReadNumLabel::kMinSize);
    const QSize box(int(std::ceil(size.width())), int(std::ceil(size.height())));
    QPixmap pixmap(box * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const qreal r = box.height() / 2.0;
    p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(box)), r, r);
    p.setFont(font);
    p.setPen(FMTheme::color(FMTheme::Color::Background));
    p.drawText(QRect(QPoint(0, 0), box), Qt::AlignCenter, text);
    p.end();
    return *drawn.insert(key, pixmap);
}

const QPixmap& tickPixmap(bool isSelect) {
    static QPixmap yes, no;
    QPixmap& slot = isSelect ? yes : no;
    if (slot.isNull()) {
        const QPixmap source = FMKit::namedImage(isSelect ? QStringLiteral("icon_select_yes") : QStringLiteral("icon_select_no"));
        if (!source.isNull()) slot = source.scaled(kTickSide, kTickSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return slot;
}
} // namespace

QRect contentRect(const QRect& row, bool isEdit) {
    return isEdit ? row.adjusted(kTickColumnWidth, 0, 0, 0) : row;
}

void tick(QPainter* painter, const QRect& row, bool isSelect) {
    const QPixmap& image = tickPixmap(isSelect);
    if (image.isNull()) return;
    const QRect column(row.left(), row.top(), kTickColumnWidth, row.height());
    // The image is fitted into this rectangle whatever its pixel size. For a row at x 0 the column
    // spans 0 to 59, its centre is 29, and the tick covers 20 to 39.
    QRect at(QPoint(0, 0), QSize(kTickSide, kTickSide));
    at.moveCenter(column.center());
    painter->drawPixmap(at, image);
}

void background(QPainter* painter, const QStyleOptionViewItem& option, const QColor& base) {
    QColor fill = base;
    // Selection outranks hover, and either one replaces the base colour instead of being laid over
    // it.
    if (option.state & QStyle::State_Selected) fill = FMTheme::color(FMTheme::Color::SelectedRow);
    else if (option.state & QStyle::State_MouseOver) fill = FMTheme::color(FMTheme::Color::Hover);
    if (fill.isValid() && fill.alpha() > 0) painter->fillRect(option.rect, fill);
}

void separator(QPainter* painter, const QRect& row, int leftInset, const QColor& color) {
    painter->fillRect(QRect(row.left() + leftInset, row.bottom(), row.width() - leftInset, 1), color);
}

void avatar(QPainter* painter, const QRect& rect, const QString& id, bool isGroup, qreal radius, const QString& name) {
    const QPixmap picture = FMAvatarProvider::shared().avatar(id, isGroup, std::min(rect.width(), rect.height()),
                                                              ratioOf(painter), radius, name);
    if (!picture.isNull()) painter->drawPixmap(rect.topLeft(), picture);
}

QSize badgeSize(qint64 count) {
    // This is QSize(), with both sides at -1 and not 0, so check isValid() before adding the width
    // to a layout.
    if (count == 0) return {};
    const QPixmap& pixmap = badgePixmap(FMUnReadNumLabel::textForCount(count), 1.0);
    return pixmap.deviceIndependentSize().toSize();
}

QRect badge(QPainter* painter, const QPointF& centre, qint64 count, const QColor& color) {
    // Hidden exactly at 0, like the badge view.
    if (count == 0) return {};
    const QPixmap& pixmap = badgePixmap(FMUnReadNumLabel::textForCount(count), ratioOf(painter), color);
    const QSizeF size = pixmap.deviceIndependentSize();
    const QRect at(int(std::lround(centre.x() - size.width() / 2)), int(std::lround(centre.y() - size.height() / 2)),
                   int(size.width()), int(size.height()));
    painter->drawPixmap(at.topLeft(), pixmap);
    return at;
}

void elidedText(QPainter* painter, const QRect& rect, const QString& text, const QFont& font, const QColor& color,
                Qt::Alignment alignment, Qt::TextElideMode mode) {
    if (text.isEmpty() || rect.width() <= 0) return;
    const QFontMetrics metrics(font);
    // Server and peer texts are plain: one line, no markup.
    const QString line = metrics.elidedText(text, mode, rect.width(), Qt::TextSingleLine);
    int x = rect.left();
    // right() is left + width - 1, hence the + 1 below. With left 10, width 100 and an advance of
    // 40, right alignment starts at 110 - 40 = 70 and centring at 10 + 30 = 40. AlignRight wins
    // when both flags are set.
    if (alignment & (Qt::AlignRight | Qt::AlignHCenter)) {
        const int advance = metrics.horizontalAdvance(line);
        x = (alignment & Qt::AlignRight) ? rect.right() + 1 - advance : rect.left() + (rect.width() - advance) / 2;
    }
    // drawText wants the baseline: a rect 40 high at 0, with font height 16 and ascent 12, gives
    // 12 + 12 = 24. Vertical alignment flags have no effect here.
    const int y = rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent();
    painter->setFont(font);
    painter->setPen(color);
    painter->drawText(QPoint(x, y), line);
}

bool isCut(const QRect& rect, const QString& text, const QFont& font) {
    if (text.isEmpty()) return false;
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, std::max(0, rect.width()), Qt::TextSingleLine) != text;
}

QString cutTextAt(const QRect& rect, const QString& text, const QFont& font, const QPoint& pos) {
    return rect.contains(pos) && isCut(rect, text, font) ? text : QString();
}

} // namespace FMRowPaint

// --- Cells with a tick column ------------------------------------------------------

void FMTableCellKind::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool edit = editsRow(index);
    if (edit) FMRowPaint::tick(painter, option.rect, isSelect(index));
    paintContent(painter, option, FMRowPaint::contentRect(option.rect, edit), index);
}

bool FMTableCellKind::editsRow(const QModelIndex&) const { return isEdit; }

QRect FMTableCellKind::contentRectOf(const QRect& row, const QModelIndex& index) const {
    // Asks the same editsRow() as paint, so hit tests on this rectangle match what was drawn.
    return FMRowPaint::contentRect(row, editsRow(index));
}

bool FMTableCellKind::isSelect(const QModelIndex&) const { return false; }

// --- Delegate --------------------------------------------------------------------

FMItemDelegate::FMItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

FMItemDelegate::~FMItemDelegate() = default;

FMRowKind* FMItemDelegate::kindNamed(const QString& className) const {
    auto it = m_kinds.constFind(className);
    // A null result is stored too, so make() runs once per name. The map owns the kinds and its
    // entries are not removed, so the returned pointer holds as long as the delegate lives.
    if (it == m_kinds.constEnd()) it = m_kinds.insert(className, std::shared_ptr<FMRowKind>(FMRowKinds::make(className)));
    return it->get();
}

FMRowKind* FMItemDelegate::kindAt(const QModelIndex& index) const {
    const QVariant name = index.data(FMRowModel::RowKindRole);
    return name.isValid() ? kindNamed(name.toString()) : nullptr;
}

int FMItemDelegate::widthFor(const QStyleOptionViewItem& option) {
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) return view->viewport()->width();
    return option.rect.width();
}

void FMItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QVariant name = index.data(FMRowModel::RowKindRole);
    // Reads the role directly because kindAt() answers null in two cases that differ here: a model
    // without kinds, drawn by the base class, and an unknown name, drawn as nothing.
    if (!name.isValid()) return QStyledItemDelegate::paint(painter, option, index);
    // A name that names no kind is an empty row.
    if (const FMRowKind* kind = kindNamed(name.toString())) {
        painter->save();
        kind->paint(painter, option, index);
        painter->restore();
    }
}

QSize FMItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QSize size = measuredSize(option, index);
    // The adjustment is applied to explicit sizes from the model and to rows without a kind as
    // well.
    return m_adjust ? QSize(size.width(), m_adjust(index, size.height())) : size;
}

bool FMItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
    if (event && view && event->type() == QEvent::ToolTip) {
        if (const FMRowKind* kind = kindAt(index)) {
            const QString whole = kind->cutTextAt(option.rect, index, event->pos());
            if (!whole.isEmpty()) {
                QToolTip::showText(event->globalPos(), whole, view->viewport(), option.rect);
                return true;
            }
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

QSize FMItemDelegate::measuredSize(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int width = widthFor(option);
    // The first source that applies settles the height: the model's size, the base class for rows
    // without a kind, 0 for an unknown kind, a fixed natural height, and last a measurement. The
    // width is the list's in each case.
    if (const QVariant given = index.data(Qt::SizeHintRole); given.isValid()) return {width, given.toSize().height()};
    const QVariant name = index.data(FMRowModel::RowKindRole);
    if (!name.isValid()) return {width, QStyledItemDelegate::sizeHint(option, index).height()};
    const QString className = name.toString();
    const FMRowKind* kind = kindNamed(className);
    if (!kind) return {width, 0};
    auto natural = m_natural.constFind(className);
    if (natural == m_natural.constEnd()) natural = m_natural.insert(className, kind->naturalSize());
    if (kind->hasFixedHeight()) return {width, natural->height()};

    // Set only here, so measuresPerWidth() answers false until the first such row has been
    // measured and true from then on.
    m_perWidth = true;
    const QString key = index.data(FMRowModel::RowKeyRole).toString();
    if (key.isEmpty()) {
        ++m_measures;
        return {width, kind->heightForWidth(index, width)};
    }
    // With a measure width of 800 in a list 812 wide, the height is worked out and filed under 800
    // while the returned width is 812. A resize to 820 finds the same entry.
    const int measured = m_measureWidth > 0 ? m_measureWidth : width;
    // The entry is named by the row key and not the kind, so a row that changes its kind needs
    // invalidateRow(). The reference is used again after heightForWidth(), which therefore must
    // not come back to change this cache.
    QHash<int, int>& byWidth = m_heights[key];
    if (const auto hit = byWidth.constFind(measured); hit != byWidth.constEnd()) return {width, *hit};
    ++m_measures;
    const int height = kind->heightForWidth(index, measured);
    byWidth.insert(measured, height);
    return {width, height};
}

// Drops the row's heights for every width. The view is not told, so the caller has to have it laid
// out again.
void FMItemDelegate::invalidateRow(const QString& key) { m_heights.remove(key); }

void FMItemDelegate::invalidateAll() { m_heights.clear(); }
