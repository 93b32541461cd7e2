/*
 * Keeps a list of painted rows steady while its model changes, and tells the screen when scrolling
 * comes to rest at an edge. Before a change it notes the row under the pointer and the height at
 * which that row stands; afterwards it finishes the layout and scrolls by the difference. Measured
 * row heights live in the delegate and are dropped here by row key, or all together on a reset or
 * a new model. Scroll bar movement restarts a short wait, and the edge callbacks are raised when
 * that wait runs out.
 */
#include "ui/kit/FMListView.h"

#include "presentation/FMRowModel.h"
#include "ui/kit/FMAvatarProvider.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMTheme.h"

#include <QHoverEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>

#include <utility>

FMListView::FMListView(QWidget* parent) : QListView(parent) {
    setFrameShape(QFrame::NoFrame);
    // Transparent through the palette: the list shows what lies below it.
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FMTheme::styleScrollBars(this);
    setMovement(QListView::Static);
    // Makes Qt send the viewport the hover events from which viewportEvent follows the pointer.
    viewport()->setAttribute(Qt::WA_Hover);
    m_delegate = new FMItemDelegate(this);
    setItemDelegate(m_delegate);
    // Movements made by code count too: restoreAnchor and keepsEnd set this bar's value and so
    // restart the rest wait.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { prepareForNewDisplay(); });
    // Heard before the value is bounded to the new range: the decision is
    // the one made where the view stood.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (keepsEnd && keepsEnd()) verticalScrollBar()->setValue(max);
    });
    connect(&FMAvatarProvider::shared(), &FMAvatarProvider::avatarChanged, this, &FMListView::avatarChanged);
}

void FMListView::setModel(QAbstractItemModel* model) {
    // Cuts just the connections this class made to the former model; those of QListView are its
    // own to manage.
    for (const auto& connection : std::as_const(m_modelConnections)) disconnect(connection);
    m_modelConnections.clear();
    m_anchor = QPersistentModelIndex();
    m_delegate->invalidateAll();
    // The row under the pointer is noted before the list hears of a change
    // (connected first), and put back after it has laid the change out.
    if (model) {
        // An insertion passes -1 to -1 as the leaving rows, which no valid row matches, since rows
        // from `first` down shift but none goes.
        m_modelConnections
            << connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                       [this](const QModelIndex& parent, int first, int) { noteAnchor(parent, -1, -1, first); })
            << connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                       [this](const QModelIndex& parent, int first, int last) { noteAnchor(parent, first, last, first); })
            << connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this,
                       [this](const QModelIndex& parent, int first, int last, const QModelIndex&, int to) {
                           // A move disturbs rows from the upper of its two ends: rows 5 to 6
                           // moved to 2 give 2, and row 2 moved to 9 gives 2 as well.
                           noteAnchor(parent, first, last, std::min(first, to));
                       })
            << connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this,
                       [this] { noteAnchor(rootIndex(), -1, -1, 0); });
    }
    // Slots run in the order they were connected, so this call must stay between the two groups:
    // the handlers above hear a change before the base class, those below after it.
    QListView::setModel(model);
    if (auto* rows = qobject_cast<FMRowModel*>(model))
        m_modelConnections << connect(rows, &FMRowModel::recordChanged, this, &FMListView::recordChanged);
    if (!model) return;
    m_modelConnections << connect(model, &QAbstractItemModel::modelReset, this, [this] {
        m_anchor = QPersistentModelIndex();
        m_delegate->invalidateAll();
    });
    // A row that leaves takes its heights along: a record coming back under
    // the same key is measured anew.
    m_modelConnections << connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                                  [this](const QModelIndex& parent, int first, int last) {
                                      // The rows still exist at this signal, so their keys can be
                                      // read; after the removal they could not.
                                      for (int row = first; row <= last; ++row)
                                          m_delegate->invalidateRow(
                                              this->model()->index(row, 0, parent).data(FMRowModel::RowKeyRole).toString());
                                  });
    // These two signals share one signature and fit one loop; rowsMoved and layoutChanged differ
    // and are connected on their own.
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        m_modelConnections << connect(model, signal, this, &FMListView::restoreAnchor);
    m_modelConnections << connect(model, &QAbstractItemModel::rowsMoved, this, &FMListView::restoreAnchor)
                       << connect(model, &QAbstractItemModel::layoutChanged, this, &FMListView::restoreAnchor);
}

// The old anchor is dropped first, so that an early return leaves restoreAnchor nothing to do. It
// returns early when no pointer is known, when the change is under another parent, or when the
// pointer is over no row.
void FMListView::noteAnchor(const QModelIndex& parent, int first, int last, int from) {
    m_anchor = QPersistentModelIndex();
    if (!m_pointer || parent != rootIndex()) return;
    QModelIndex at = indexAt(*m_pointer);
    // Nothing changes at or above the row under the pointer.
    if (!at.isValid() || from > at.row()) return;
    if (at.row() >= first && at.row() <= last) {
        // That row itself goes or moves: the rows around it stay.
        const int below = last + 1, above = first - 1;
        // With rows 3 to 5 of 8 leaving and the pointer on 4, row 6 is kept. Were there 6 rows,
        // nothing would lie below and row 2 is kept; if every row goes, there is no anchor.
        at = below < model()->rowCount(parent) ? model()->index(below, 0, parent)
             : above >= 0                      ? model()->index(above, 0, parent)
                                               : QModelIndex();
        if (!at.isValid()) return;
    }
    // The persistent index follows the row to its new number, so the top noted here and the one
    // read later belong to the same row.
    m_anchor = at;
    m_anchorTop = visualRect(at).top();
}

void FMListView::restoreAnchor() {
    // Takes the anchor out as it reads it, so one noted row is restored once.
    const QModelIndex at = std::exchange(m_anchor, QPersistentModelIndex());
    if (!at.isValid()) return;
    // The view may have put its layout off; without running it now, visualRect could still give
    // the old place.
    executeDelayedItemsLayout();
    // A row whose top was at 120 and is at 200 after two 40-pixel rows came in above gives a shift
    // of 80, and scrolling down by 80 brings it back to 120. The scroll bar bounds the value near
    // the ends.
    const int shift = visualRect(at).top() - m_anchorTop;
    if (shift != 0) verticalScrollBar()->setValue(verticalScrollBar()->value() + shift);
}

void FMListView::recordChanged(const QString& key) {
    m_delegate->invalidateRow(key);
    scheduleDelayedItemsLayout();
}

void FMListView::avatarChanged(const QString& id) {
    if (!model() || id.isEmpty()) return;
    // Only the rows in view can show it; the others paint it when they come.
    const int bottom = viewport()->height();
    // Walks down from the row at the viewport's top left corner. Past the last row siblingAtRow
    // gives an invalid index, which ends the loop when the rows do not fill the view.
    for (QModelIndex row = indexAt(QPoint(0, 0)); row.isValid(); row = row.siblingAtRow(row.row() + 1)) {
        const QRect at = visualRect(row);
        if (at.top() >= bottom) break;
        if (const FMRowKind* kind = m_delegate->kindAt(row); kind && kind->avatarId(row) == id) update(row);
    }
}

void FMListView::resizeEvent(QResizeEvent* e) {
    QListView::resizeEvent(e);
    // Rows are as wide as the list: a new width is a new layout (and new
    // heights for the kinds that wrap).
    if (e->size().width() != e->oldSize().width()) scheduleDelayedItemsLayout();
}

// Compares the selection around the base class's handling, so a key that leaves it in place, such
// as Up on the first row, is not reported. Clicks and selectRow do not pass through here.
void FMListView::keyPressEvent(QKeyEvent* e) {
    const int before = selectedRow();
    QListView::keyPressEvent(e);
    const int after = selectedRow();
    if (after >= 0 && after != before) Q_EMIT rowChosenByKey(after);
}

bool FMListView::viewportEvent(QEvent* e) {
    // The pointer is noted before the event goes on to the base class, and no event is swallowed.
    // Leaving clears the position, after which noteAnchor keeps no row.
    if (m_followsPointer) {
        switch (e->type()) {
        case QEvent::MouseMove: keepRowAt(static_cast<QMouseEvent*>(e)->position().toPoint()); break;
        case QEvent::HoverEnter:
        case QEvent::HoverMove: keepRowAt(static_cast<QHoverEvent*>(e)->position().toPoint()); break;
        case QEvent::HoverLeave:
        case QEvent::Leave: keepRowAt(std::nullopt); break;
        default: break;
        }
    }
    return QListView::viewportEvent(e);
}

void FMListView::selectRow(int row) {
    if (!model() || !selectionModel()) return;
    const QModelIndex index = model()->index(row, 0, rootIndex());
    if (!index.isValid()) return clearSelection();
    // The current index moves with the selection, so the next arrow key starts from this row.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int FMListView::selectedRow() const {
    if (!selectionModel()) return -1;
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

int FMListView::contentHeight() const { return contentsSize().height(); }

void FMListView::prepareForNewDisplay() {
    // Each step cancels the pending check and arms one new one: one check per pause.
    m_restPending.cancel();
    m_scrollAnimated = true;
    // Finishes any pending layout first, so that the content height and scroll value read below
    // belong to the present rows.
    executeDelayedItemsLayout();
    const int visible = viewport()->height();
    const int content = contentHeight();
    if (visible >= content) return;
    const double top = verticalScrollBar()->value();
    const double bottom = double(float(top + visible));
    // setState turns 1 into 2. With 1000 pixels of content in a 400-pixel view, a top of 600
    // reaches the bottom and stores 2, and a top of 599 puts it back to 0. After finishedLoading,
    // the next step at the bottom stores 2 again.
    if (bottom >= content) {
        if (m_state == 0) setState(1);
    } else if (m_state == 2) {
        setState(0);
    }
    m_lastRect = QRectF(0, top, viewport()->width(), visible);
    m_restPending.start(0.1, [this] { stopScrollAnimated(); });
}

void FMListView::stopScrollAnimated() {
    m_scrollAnimated = false;
    m_restPending.cancel();
    // The height is read anew while m_lastRect dates from the last step: if the content grew from
    // 1000 to 1200 during the wait, a rectangle ending at 1000 no longer counts as the bottom.
    const double content = contentHeight();
    if (m_lastRect.y() <= 0 && headerRefreshEvent) headerRefreshEvent();
    if (m_lastRect.y() + m_lastRect.height() >= content && footerRefreshEvent) footerRefreshEvent();
}
