/*
 * Paints the category rows and turns the selected one into a list page for the detail pane. The
 * row kind takes each icon from shipped artwork or draws and caches a tile, then paints
 * background, icon, name and separator. viewInitSubViews makes the model and list, and bindActions
 * then listens for selection changes and selects row 0. That first selection already builds a
 * page, so the m_showInDetail callback has to be set before the view is made.
 */
#include "ui/favourites/FMCollectListViewController.h"

#include "ui/favourites/FMCollectViewController.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMTheme.h"

#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionViewItem>

#include <cmath>

namespace {

const QColor kSelected(237, 238, 246);
const QColor kLine(248, 248, 248);
const QColor kAccent(72, 84, 223);

// The glyph of a category on its accent tile, in a 30-point box.
void drawGlyph(QPainter& p, const QString& name) {
    // Coordinates here are in a 30-unit box; the caller has already scaled the painter, so the
    // 2-unit pen grows with the icon.
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("collect_list_all")) {
        QPainterPath star;
        // Ten corners, 36 degrees apart from the top, alternate between radius 8.5 and 3.6: i = 0
        // gives (15, 7), i = 1 about (17.1, 12.6).
        for (int i = 0; i < 10; ++i) {
            const double a = -M_PI / 2 + i * M_PI / 5;
            const double r = i % 2 ? 3.6 : 8.5;
            const QPointF pt(15 + r * std::cos(a), 15.5 + r * std::sin(a));
            i ? star.lineTo(pt) : star.moveTo(pt);
        }
        star.closeSubpath();
        p.drawPath(star);
    } else if (name == QLatin1String("collect_list_text")) {
        for (int y : {9, 14, 19}) p.drawLine(QPointF(8, y + 0.5), QPointF(y == 19 ? 16 : 22, y + 0.5));
    } else if (name == QLatin1String("collect_list_image")) {
        p.drawRoundedRect(QRectF(7, 8, 16, 14), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(8, 20), QPointF(13, 14), QPointF(17, 18), QPointF(19, 16), QPointF(22, 20)}));
    } else if (name == QLatin1String("collect_list_video")) {
        p.drawRoundedRect(QRectF(6, 9, 13, 12), 2, 2);
        p.drawPolygon(QPolygonF({QPointF(19, 13.5), QPointF(24, 10.5), QPointF(24, 19.5), QPointF(19, 16.5)}));
    } else if (name == QLatin1String("collect_list_voice")) {
        p.drawRoundedRect(QRectF(12, 6, 6, 11), 3, 3);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so
        // this is the lower half of the ellipse, meeting the stem at y = 20.
        p.drawArc(QRectF(9, 10, 12, 10), 180 * 16, 180 * 16);
        p.drawLine(QPointF(15, 20), QPointF(15, 24));
    } else if (name == QLatin1String("collect_list_file")) {
        p.drawPolygon(QPolygonF({QPointF(9, 6), QPointF(17, 6), QPointF(22, 11), QPointF(22, 24), QPointF(9, 24)}));
        p.drawPolyline(QPolygonF({QPointF(17, 6), QPointF(17, 11), QPointF(22, 11)}));
    } else if (name == QLatin1String("collect_list_link")) {
        p.save();
        // With the origin at the centre, the two capsules span -10 to 1 and -1 to 10, overlapping
        // by 2 units along the tilted axis.
        p.translate(15, 15);
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-10, -3.5, 11, 7), 3.5, 3.5);
        p.drawRoundedRect(QRectF(-1, -3.5, 11, 7), 3.5, 3.5);
        p.restore();
    } else {
        // A name without a glyph still gets a mark, a plain rounded square.
        p.drawRoundedRect(QRectF(8, 8, 14, 14), 2, 2);
    }
}

} // namespace

// An empty name gives a null pixmap, which paint skips. Shipped artwork comes back at its own size
// whatever `side` says, so the caller has to fit it.
QPixmap FMFavouriteCategoryRowKind::icon(const QString& iconName, int side) {
    if (iconName.isEmpty()) return {};
    const QPixmap shipped = FMKit::namedImage(iconName);
    if (!shipped.isNull()) return shipped;
    static QHash<QString, QPixmap> drawn;
    // The side is part of the key, as in "collect_list_all@30", so sizes don't replace each other.
    const QString key = iconName + QLatin1Char('@') + QString::number(side);
    if (const auto it = drawn.constFind(key); it != drawn.constEnd()) return *it;
    const qreal ratio = qApp ? std::max<qreal>(1, qApp->devicePixelRatio()) : 1;
    // Allocated in device pixels: side 30 at ratio 2 makes 60 x 60, while the painter keeps
    // working in 30 logical units.
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined; without this the corners outside the rounded tile
    // could show garbage.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side / 30.0, side / 30.0);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(0, 0, 30, 30), 5, 5);
    drawGlyph(p, iconName);
    // Painting has to end before the pixmap is copied into the cache.
    p.end();
    drawn.insert(key, pixmap);
    return pixmap;
}

void FMFavouriteCategoryRowKind::paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& index) const {
    const auto row = index.data(FMRowModel::RowValueRole).value<FMFavouriteCategory>();
    p->save();
    p->fillRect(o.rect, (o.state & QStyle::State_Selected) ? kSelected : QColor(Qt::white));
    // QRect::center rounds down, hence 14 and not 15: in a row 50 high the centre is 24, so the
    // icon starts at 10 with 10 left below.
    const QRect iconRect(o.rect.left() + 15, o.rect.center().y() - 14, 30, 30);
    const QPixmap image = icon(row.iconName, 30);
    if (!image.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(iconRect, 5, 5);
        p->setRenderHint(QPainter::Antialiasing);
        p->setClipPath(clip);
        // The size is taken in logical units, then fitted with its proportions kept: 40 x 20
        // becomes 30 x 15, centred in the square.
        const QSize fitted = image.deviceIndependentSize().toSize().scaled(iconRect.size(), Qt::KeepAspectRatio);
        p->drawPixmap(QRect(QPoint(iconRect.center().x() - fitted.width() / 2 + 1, iconRect.center().y() - fitted.height() / 2 + 1),
                            fitted),
                      image);
        // Left on, the clip would cut away the name and the separator.
        p->setClipping(false);
    }
    // In a row 260 wide starting at 0, the icon ends at x = 44 and the name runs from 60 to 243.
    const QRect name(iconRect.right() + 16, o.rect.top(), o.rect.right() - 15 - iconRect.right() - 16, o.rect.height());
    FMRowPaint::elidedText(p, name, row.title, FMTheme::fontOfSize(15), Qt::black);
    p->fillRect(QRect(o.rect.left(), o.rect.bottom(), o.rect.width(), 1), kLine);
    p->restore();
}

FMCollectListViewController::FMCollectListViewController(QObject* parent) : FMViewController(parent) {}

FMCollectListViewController::~FMCollectListViewController() = default;

// view() comes first so that the list exists when it is returned.
FMListView* FMCollectListViewController::tableView() {
    view();
    return m_list;
}

void FMCollectListViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    // Kinds are registered by name for the whole program, so a second page finds this one already
    // there.
    if (!FMRowKinds::contains(QString::fromLatin1(FMFavouriteCategoryListModel::kRowKind)))
        FMRowKinds::add<FMFavouriteCategoryRowKind>(QString::fromLatin1(FMFavouriteCategoryListModel::kRowKind));
    baseView()->setBackgroundColor(Qt::white);
    m_model = new FMFavouriteCategoryListModel(this);
    m_list = new FMListView;
    m_list->setModel(m_model);
    m_list->setAccessibleName(FMKit::localized(QStringLiteral("JX_Favourites")));
    baseView()->addSubview(m_list);
    navigationItem()->setTitle(FMKit::localized(QStringLiteral("JX_Favourites")));
}

void FMCollectListViewController::bindActions() {
    FMViewController::bindActions();
    // setModel has to have run, since it gives the list this selection model; connecting before
    // selectRow lets the first selection reach the handler.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FMCollectListViewController::tableViewSelectionDidChange);
    // The page opens on "全部收藏": its list shows without a click.
    m_list->selectRow(0);
}

void FMCollectListViewController::viewWillAppear() {
    FMViewController::viewWillAppear();
    navigationItem()->setTitle(FMKit::localized(QStringLiteral("JX_Favourites")));
    navigationItem()->setBarHidden(false);
}

void FMCollectListViewController::tableViewSelectionDidChange() {
    const int row = m_list->selectedRow();
    // A row outside the model leaves the detail pane as it is.
    if (row < 0 || row >= m_model->rowCount()) return;
    // Every selection makes a new list; the pane drops the one before.
    auto* list = new FMCollectViewController(m_model->valueAt(row));
    // The list page hands its session to its row actions while building its view, so it is set
    // before the page is passed on.
    list->setSession(session());
    // The page has no parent: the callback takes it over, and without a callback it is deleted
    // here.
    if (m_showInDetail) m_showInDetail(list);
    else delete list;
}
