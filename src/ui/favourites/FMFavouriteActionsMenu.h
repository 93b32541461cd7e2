#pragma once

#include "presentation/FMFavouriteRows.h"
#include "session/FMSessionGuard.h"
#include "storage/FMCollectModel.h"
#include "ui/web/FMWebViewWindow.h"

#include <QAbstractItemModel>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class FMAccountSession;
class FMListView;
class FMWebViewWindow;
struct FMCollectCellContext;

// What a favourites list does with its items, for the list of a category
// and for the favourites window: the rows' transfers as they come into view,
// opening an item with a click, the row menu with forwarding and deleting.
// The list hands it the item of a row; it keeps the two web-page windows
// it opens links in (the article browser for collected articles), made when
// first needed, children of the list and deleted with it.
class FMFavouriteItemActions : public QObject {
    Q_OBJECT
public:
    using ItemAt = std::function<FMCollectModelPtr(int row)>;
    using RowOf = std::function<int(const QString& collectId)>;

    FMFavouriteItemActions(FMListView* list, FMAccountSession* session, bool inFavouritesWindow, ItemAt itemAt,
                           RowOf rowOf);
    ~FMFavouriteItemActions() override;

    FMFavouriteTransfers* transfers() const { return m_transfers; }
    // Whether the list shows a merged favourite's items (no "删除").
    void setInFavouritesWindow(bool on) { m_inWindow = on; }
    // Binds the transfers of the rows in view (after a load, a scroll, a resize).
    void rowsShown();
    // The click: opens the item by its type, then clears the selection and
    // gives every shown row its record again.
    void open(int row);
    // The row menu's entries for a row (empty: no menu).
    QStringList menuEntries(int row) const;
    QMenu* menuForRow(int row);
    void forward(int row);
    void remove(int row);
    // Tells the cells of the list about the transfers (after the model is set).
    void attachKinds();

    FMWebViewWindow* webWindow() const { return m_webWindow; }
    FMWebViewWindow* articleWindow() const { return m_articleWindow; }

Q_SIGNALS:
    // The server accepted the deletion; the stored row is gone.
    void removed(const QString& recordId);

private:
    void scheduleRowsShown();

    QPointer<FMListView> m_list;
    FMSessionGuard m_session;
    bool m_inWindow = false;
    ItemAt m_itemAt;
    RowOf m_rowOf;
    FMFavouriteTransfers* m_transfers = nullptr;
    std::shared_ptr<FMCollectCellContext> m_context;
    QPointer<FMWebViewWindow> m_webWindow;
    QPointer<FMWebViewWindow> m_articleWindow;
    QPointer<QMenu> m_menu;
    QPointer<QAbstractItemModel> m_watched;
    bool m_rowsShownPending = false;
    // The current voice play's reports end with it: a new one per click.
    std::unique_ptr<QObject> m_voiceMonitor;
};
