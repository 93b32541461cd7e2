#include "ui/favourites/FMCollectViewController.h"

#include "ui/favourites/FMCollectCells.h"
#include "ui/favourites/FMFavouriteActionsMenu.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMNoDataView.h"
#include "ui/kit/FMRowKind.h"
#include "ui/kit/FMTheme.h"

#include <QFileInfo>
#include <QPalette>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QUrl>

namespace {

// A favourite as lines of text: what it is, then the date and the source.
// Stands in for a kind's own cell.
class FMFavouriteTextLinesKind : public FMRowKind {
public:
    QSize naturalSize() const override { return {400, FMFavouritesListModel::kRowHeight}; }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& index) const override {
        const auto row = index.data(FMRowModel::RowValueRole).value<FMFavouriteRow>();
        p->save();
        FMRowPaint::background(p, o, Qt::white);
        const QRect inner = o.rect.adjusted(20, 15, -20, -15);
        QString text = row.item.title;
        if (text.isEmpty()) text = QFileInfo(QUrl(row.item.msg).path()).fileName();
        if (text.isEmpty()) text = row.item.msg;
        // Server text is shown as it is, one line.
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        FMRowPaint::elidedText(p, QRect(inner.left(), inner.top(), inner.width(), 24), text,
                               FMTheme::fontOfSize(15), QColor(40, 40, 40));
        const QRect lower(inner.left(), inner.bottom() - 18, inner.width(), 18);
        FMRowPaint::elidedText(p, lower, row.dateText, FMTheme::fontOfSize(12), QColor(136, 136, 136));
        FMRowPaint::elidedText(p, lower, row.fromText, FMTheme::fontOfSize(12), QColor(136, 136, 136), Qt::AlignRight);
        FMRowPaint::separator(p, o.rect, 20, QColor(248, 248, 248));
        p->restore();
    }
};

// An item of a type without a kind: an empty row of the list's height.
class FMFavouriteEmptyKind : public FMRowKind {
public:
    QSize naturalSize() const override { return {400, FMFavouritesListModel::kRowHeight}; }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex&) const override {
        FMRowPaint::background(p, o, Qt::white);
    }
};

} // namespace

namespace FMFavouriteRowKinds {

void registerAll() {
    // Kind name -> the row kind that paints it. Cells of their own replace
    // the text lines here.
    // The favourites' own cells (their kinds replace the text lines).
    FMCollectCellKind::registerKinds();
    const char* const textLines[] = {"FMCollectTextCell",  "FMCollectLinkCell",  "FMCollectImageCell",
                                     "FMCollectVideoCell", "FMCollectFileCell",  "FMCollectVoiceCell",
                                     "FMCollectMutableCell"};
    for (const char* name : textLines)
        if (!FMRowKinds::contains(QString::fromLatin1(name)))
            FMRowKinds::add<FMFavouriteTextLinesKind>(QString::fromLatin1(name));
    const QString empty = QString::fromLatin1(FMFavouritesListModel::kEmptyRowKind);
    if (!FMRowKinds::contains(empty)) FMRowKinds::add<FMFavouriteEmptyKind>(empty);
}

} // namespace FMFavouriteRowKinds

FMCollectViewController::FMCollectViewController(const FMFavouriteCategory& category, QObject* parent)
    : FMViewController(parent), m_model(new FMFavouritesListModel(this)) {
    m_model->setCategory(category);
    setNoDataStyle(FMNoDataView::NoCollect);
    // The bar takes the item when the stack shows this screen: it exists by then.
    navigationItem()->setBackHeading(category.title);
}

FMCollectViewController::~FMCollectViewController() = default;

FMListView* FMCollectViewController::tableView() {
    view();
    return m_list;
}

void FMCollectViewController::setMutableCollectModel(const std::shared_ptr<FMCollectModel>& record) {
    view();
    // A merged record's items: forwarded, not deleted one by one.
    m_actions->setInFavouritesWindow(record != nullptr);
    m_model->setMergedRecord(record);
}

void FMCollectViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    FMFavouriteRowKinds::registerAll();
    baseView()->setBackgroundColor(Qt::white);
    m_list = new FMListView;
    m_list->setModel(m_model);
    m_list->viewport()->setAutoFillBackground(true);
    QPalette white = m_list->viewport()->palette();
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Window, Qt::white);
    m_list->viewport()->setPalette(white);
    m_list->setAccessibleName(m_model->category().title);
    baseView()->addSubview(m_list);
    // Clicks, the row menu and the rows' transfers.
    m_actions = new FMFavouriteItemActions(
        m_list, session(), m_model->mergedRecord() != nullptr, [this](int row) { return m_model->itemAt(row); },
        [this](const QString& id) { return m_model->rowOfKey(id); });
    m_actions->attachKinds();
    // The server took the deletion: the list is built again.
    connect(m_actions, &FMFavouriteItemActions::removed, this, [this] { m_model->requestDataSource(); });
}

void FMCollectViewController::bindActions() {
    FMViewController::bindActions();
    connect(m_model, &FMFavouritesListModel::emptyStateChanged, this, [this](bool shown) {
        if (shown) showNoDataView();
        else hideNoDataView();
    });
}

void FMCollectViewController::viewWillAppear() {
    FMViewController::viewWillAppear();
    if (navigationController()) {
        navigationItem()->setBackHeading(m_model->category().title);
        navigationItem()->setBarHidden(false);
    }
    // Every showing loads again: the server first, then the table.
    m_model->requestDataSource();
}
