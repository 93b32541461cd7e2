/*
 * Handles what a user does with favourites rows: opening by click, the context menu, forwarding
 * and removal, plus the transfers of the rows in view. Rows are reached through two callbacks, one
 * from row to item and one from id to current row, so work that finishes later finds its favourite
 * after a reload. Scrolling and model changes schedule a single pass that reports the visible
 * items to m_transfers, whose changes repaint just the rows concerned. attachKinds gives the cell
 * kinds the shared context they draw transfers from, and needs the list's model to be set already.
 */
#include "ui/favourites/FMFavouriteActionsMenu.h"

#include "session/FMAccountSession.h"
#include "files/FMDesktop.h"
#include "files/FMFileHelpers.h"
#include "presentation/FMFavouriteActions.h"
#include "presentation/FMSettingsRules.h"
#include "storage/FMMessageManager.h"
#include "storage/FMUserModel.h"
#include "ui/articles/FMArticleBrowser.h"
#include "ui/chat/FMChatImageStore.h"
#include "ui/favourites/FMCollectCells.h"
#include "ui/favourites/FMCollectWindow.h"
#include "ui/kit/FMDesktopOpening.h"
#include "ui/kit/FMFriendPicking.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMImagePreview.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/web/FMWebViewWindow.h"

#include <QAction>
#include <QScrollBar>
#include <QTimer>

namespace {

// Keys are decoded as UTF-8 because some of them are Chinese text.
QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

// The kinds that attachKinds hands the context to; a kind left out of this list gets none from
// here.
const QStringList& kindNames() {
    static const QStringList names{QStringLiteral("FMCollectTextCell"),  QStringLiteral("FMCollectMutableCell"),
                                   QStringLiteral("FMCollectLinkCell"),  QStringLiteral("FMCollectImageCell"),
                                   QStringLiteral("FMCollectFileCell"),  QStringLiteral("FMCollectVoiceCell"),
                                   QStringLiteral("FMCollectVideoCell")};
    return names;
}

} // namespace

FMFavouriteItemActions::FMFavouriteItemActions(FMListView* list, FMAccountSession* session, bool inFavouritesWindow,
                                               ItemAt itemAt, RowOf rowOf)
    : QObject(list), m_list(list), m_session(session), m_inWindow(inFavouritesWindow), m_itemAt(std::move(itemAt)),
      m_rowOf(std::move(rowOf)) {
    // The kinds have to be registered before attachKinds looks them up by name.
    FMCollectCellKind::registerKinds();
    m_transfers = new FMFavouriteTransfers(this);
    m_context = std::make_shared<FMCollectCellContext>();
    m_context->transfers = m_transfers;
    // The id is turned into a row at the moment of the signal, since rows move on reload. An id
    // not in this list gives a negative row and repaints nothing.
    auto repaint = [this](const QString& collectId) {
        if (!m_list || !m_list->model() || !m_rowOf) return;
        const int row = m_rowOf(collectId);
        if (row >= 0) m_list->viewport()->update(m_list->visualRect(m_list->model()->index(row, 0)));
    };
    connect(m_transfers, &FMFavouriteTransfers::changed, this, repaint);
    connect(&FMChatImageStore::shared(), &FMChatImageStore::pictureReady, this,
            [repaint](const QString& collectId, const QString&, const QSize&) { repaint(collectId); });
    connect(&FMChatImageStore::shared(), &FMChatImageStore::retried, this, [repaint](const QStringList& ids) {
        for (const QString& id : ids) repaint(id);
    });
    // Without a list the object still works for calls made directly; the other methods check
    // m_list before using it.
    if (!list) return;
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex index = m_list->indexAt(pos);
        if (!index.isValid()) return;
        // popup returns at once, so the menu stays open while the event loop, and any reload, goes
        // on.
        if (QMenu* menu = menuForRow(index.row())) menu->popup(m_list->viewport()->mapToGlobal(pos));
    });
    connect(list, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { open(index.row()); });
    // Scrolling brings in rows whose items haven't been reported yet.
    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scheduleRowsShown(); });
}

// Both windows outlive being closed, so they end here. The guarded pointers are null if a window
// is already gone, and deleting null does nothing.
FMFavouriteItemActions::~FMFavouriteItemActions() {
    // Also when made without a list to own them.
    delete m_articleWindow.data();
    delete m_webWindow.data();
}

void FMFavouriteItemActions::attachKinds() {
    if (!m_list) return;
    for (const QString& name : kindNames())
        if (auto* kind = dynamic_cast<FMCollectCellKind*>(m_list->rowDelegate()->kindNamed(name)))
            kind->context = m_context;
    QAbstractItemModel* model = m_list->model();
    // Calling this again with the same model must not connect twice.
    if (model && model != m_watched) {
        m_watched = model;
        connect(model, &QAbstractItemModel::modelReset, this, &FMFavouriteItemActions::scheduleRowsShown);
        connect(model, &QAbstractItemModel::rowsInserted, this, &FMFavouriteItemActions::scheduleRowsShown);
        connect(model, &QAbstractItemModel::dataChanged, this, &FMFavouriteItemActions::scheduleRowsShown);
    }
    // Covers rows already in the model, for which no signal will come.
    scheduleRowsShown();
}

// Merges bursts into one pass: a model reset followed by three scroll steps in the same turn of
// the event loop calls rowsShown once, after control returns to the loop. The timer is bound to
// this object, so nothing runs after its destruction.
void FMFavouriteItemActions::scheduleRowsShown() {
    if (m_rowsShownPending) return;
    m_rowsShownPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the call so that a change caused by rowsShown can schedule another pass.
        m_rowsShownPending = false;
        rowsShown();
    });
}

void FMFavouriteItemActions::rowsShown() {
    if (!m_list || !m_list->model() || !m_itemAt) return;
    const int rows = m_list->model()->rowCount();
    if (rows == 0) return;
    const QRect view = m_list->viewport()->rect();
    // Probes one pixel inside the top and bottom edges; a point with no row under it gives -1.
    int first = m_list->indexAt(view.topLeft() + QPoint(1, 1)).row();
    int last = m_list->indexAt(QPoint(1, view.bottom() - 1)).row();
    if (first < 0) first = 0;
    // A short list ends above the bottom edge: three rows of 105 in a view 450 high end at 315,
    // the probe at 448 finds nothing, and the last row becomes 2.
    if (last < 0) last = rows - 1;
    for (int row = first; row <= last && row < rows; ++row)
        if (const auto item = m_itemAt(row)) m_transfers->rowShown(*item);
}

// openingOf decides from the item what to open and with which address or path; this method only
// carries it out. Every case, even Nothing, goes on to the common steps after the switch.
void FMFavouriteItemActions::open(int row) {
    const auto item = m_itemAt ? m_itemAt(row) : nullptr;
    if (!item) return;
    const FMFavouriteActions::Opening o = FMFavouriteActions::openingOf(*item);
    using FMFavouriteActions::Open;
    switch (o.what) {
    case Open::ImagePreview: {
        // Each preview is a new window that frees itself on closing, unlike the reused web windows
        // below.
        auto* preview = new FMImagePreview;
        preview->setAttribute(Qt::WA_DeleteOnClose);
        preview->setUrl(o.address);
        preview->showWindow();
        break;
    }
    case Open::Player: FMDesktopLink::get().showPlayer(o.address, false, m_session.get()); break;
    case Open::File:
        // On failure the user is told, with the list's window as parent when there is one.
        if (!FMFileHelpers::openFile(o.path, o.address, m_session.get()))
            FMDesktopOpening::fileNotOpened(m_list ? m_list->window() : nullptr, o.path, item->fileName);
        break;
    case Open::Voice:
        // Replacing the monitor destroys the previous object, and with it any Qt connection bound
        // to it, before the new voice starts.
        m_voiceMonitor = std::make_unique<QObject>();
        FMFavouriteActions::playVoice(*item, m_voiceMonitor.get());
        break;
    case Open::Link:
    case Open::Article: {
        // The address is a peer's or the server's: a web page or nothing.
        if (!FMWebPages::pageAddress(o.address).isValid()) {
            FMHUD::showText(L("该链接无法打开"), m_list ? m_list->window() : nullptr);
            break;
        }
        // One window for articles (the article browser, which shares and
        // collects them) and one for other links, each reused.
        // Made on first use and owned by the list: they go with it.
        QPointer<FMWebViewWindow>& window = o.what == Open::Article ? m_articleWindow : m_webWindow;
        if (!window) {
            if (o.what == Open::Article)
                window = FMWindow::make<FMOfficialAccountsBrowser>(m_session.get(), m_list.data());
            else
                window = FMWindow::make<FMWebViewWindow>(m_list.data());
            window->setSession(m_session.get());
            // Closing must not destroy the window, or the next link would need a new one.
            window->setAttribute(Qt::WA_DeleteOnClose, false);
        }
        window->setWindowTitle(o.title);
        window->setUrl(o.address);
        window->showWindow();
        break;
    }
    case Open::Merged: FMCollectWindow::open(m_session, *item); break;
    case Open::Nothing: break;
    }
    // The opened row doesn't stay highlighted.
    if (m_list) m_list->clearSelection();
    // Every shown row is given its record again: a stopped transfer resumes.
    m_transfers->rebindAll();
    scheduleRowsShown();
}

// A row without an item gives an empty list, which menuForRow turns into no menu.
QStringList FMFavouriteItemActions::menuEntries(int row) const {
    const auto item = m_itemAt ? m_itemAt(row) : nullptr;
    return item ? FMFavouriteActions::menuOf(*item, m_inWindow) : QStringList();
}

QMenu* FMFavouriteItemActions::menuForRow(int row) {
    const QStringList entries = menuEntries(row);
    if (entries.isEmpty()) return nullptr;
    // A menu still around from an earlier call is dropped, so one at most stays in use;
    // deleteLater lets its pending events finish first.
    if (m_menu) m_menu->deleteLater();
    m_menu = new QMenu(m_list);
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    // The favourite, not its row: a reload while the menu is open may move it
    // (or take it away), and the entry then acts on it where it is now.
    const auto item = m_itemAt(row);
    const QString collectId = item ? item->collectId : QString();
    for (const QString& entry : entries) {
        QAction* action = m_menu->addAction(L(entry.toUtf8().constData()));
        // The label is translated but the data keeps the raw entry, so an action can be recognised
        // in every language.
        action->setData(entry);
        // Each entry other than this one leads to remove, so a new kind of entry needs its own
        // branch in the handler below.
        const bool isForward = entry == QStringLiteral("转发");
        connect(action, &QAction::triggered, this, [this, collectId, isForward] {
            // If the menu opened on row 2 and a reload moved the favourite to row 5, this gives 5;
            // if it is gone, -1 and nothing happens.
            const int now = m_rowOf && !collectId.isEmpty() ? m_rowOf(collectId) : -1;
            if (now < 0) return;
            if (isForward)
                forward(now);
            else
                remove(now);
        });
    }
    return m_menu;
}

void FMFavouriteItemActions::forward(int row) {
    const auto item = m_itemAt ? m_itemAt(row) : nullptr;
    if (!item) return;
    const auto candidates = FMMessageManager::forwardCandidates();
    FMFriendPickRequest request;
    request.title = L("转发");
    request.multiple = true;
    request.candidates = candidates;
    // The picker answers later, when the list may have reloaded, so the handler holds its own copy
    // of the favourite and the candidates offered.
    auto copy = std::make_shared<FMCollectModel>(*item);
    FMFriendPicking::pick(m_list ? m_list->window() : nullptr, m_session, request,
                          [copy, candidates](const QStringList& ids) {
                              // In the order chosen; each a record of the candidates.
                              QList<std::shared_ptr<FMUserModel>> targets;
                              for (const QString& id : ids)
                                  for (const auto& c : candidates)
                                      if (c && c->userId == id) {
                                          // Ids without a matching candidate are left out, and the
                                          // first match ends the search, so a chosen id adds one
                                          // target at most.
                                          targets << c;
                                          break;
                                      }
                              // Each message is stored and sent; the chats show them.
                              FMFavouriteActions::forward(*copy, targets,
                                                          [](const QList<std::shared_ptr<JXMessageObject>>&) {});
                          });
}

// Refused in window mode even when called directly, not just absent from the menu. The row stays
// until the removal succeeds; removed then tells the owner to reload, and a failure changes
// nothing here.
void FMFavouriteItemActions::remove(int row) {
    const auto item = m_itemAt ? m_itemAt(row) : nullptr;
    if (!item || m_inWindow) return;
    const QString recordId = item->recordId;
    // The reply may come after the list and this object are gone.
    QPointer<FMFavouriteItemActions> self(this);
    FMFavouriteActions::remove(*item, [self, recordId](bool ok) {
        if (ok && self) Q_EMIT self->removed(recordId);
    });
}
