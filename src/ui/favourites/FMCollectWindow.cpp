/*
 * Shows the sub-items of one merged favourite in a fixed-size window that appears only after a
 * details request succeeds. open makes the window, gives it the record and calls showWindow, which
 * sends the request. The reply handler reads the stored record back, passes it to the embedded
 * list controller and only then calls the base class to show the window.
 */
#include "ui/favourites/FMCollectWindow.h"

#include "api/FMCollectAPIs.h"
#include "session/FMAccountSession.h"
#include "storage/FDBModel.h"
#include "ui/favourites/FMFavouriteActionsMenu.h"
#include "ui/favourites/FMCollectViewController.h"
#include "ui/kit/FMListView.h"

#include <QVBoxLayout>

FMCollectWindow::FMCollectWindow(FMAccountSession* session, QWidget* parent)
    : FMWindow(parent) {
    setSession(session);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(kSide, kSide);
    isCloseInResignKey = false;
    m_background = Qt::white;
}

FMCollectWindow::~FMCollectWindow() = default;

// The window deletes itself on closing or after a failed request, so a caller keeping the pointer
// should hold it in a QPointer. The record is set before showWindow, which sends no request
// without one.
FMCollectWindow* FMCollectWindow::open(FMAccountSession* session, const FMCollectModel& collect) {
    auto* window = FMWindow::make<FMCollectWindow>(session);
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    window->setCollect(collect);
    window->showWindow();
    return window;
}

void FMCollectWindow::initSubViews() {
    FMWindow::initSubViews();
    // The list has no category here: every sub-item shows.
    m_vc = new FMCollectViewController(FMFavouriteCategory::withType(0), this);
    // Needed before view() below, because building the view passes the session to the row actions.
    m_vc->setSession(session());
    auto* column = new QVBoxLayout(contentView());
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_vc->view());
}

// These accessors answer null until initSubViews has made the controller.
FMListView* FMCollectWindow::tableView() const { return m_vc ? m_vc->tableView() : nullptr; }
FMFavouritesListModel* FMCollectWindow::model() const { return m_vc ? m_vc->model() : nullptr; }
FMFavouriteItemActions* FMCollectWindow::actions() const { return m_vc ? m_vc->actions() : nullptr; }
FMCollectModelPtr FMCollectWindow::itemAt(int row) const { return m_vc ? m_vc->model()->itemAt(row) : nullptr; }

void FMCollectWindow::setCollect(const FMCollectModel& collect) {
    // The window keeps its own copy, so later changes to the caller's record don't reach it.
    m_collect = std::static_pointer_cast<FMCollectModel>(collect.copy());
}

void FMCollectWindow::showWindow() {
    // The reply handler uses m_vc unchecked, so the content has to be built before the request
    // goes out.
    setUp();
    if (!m_collect || m_collect->recordId.isEmpty()) return;
    auto request = std::make_shared<FMCollectDetailsAPI>();
    request->recordId = m_collect->recordId;
    // The window may be destroyed before the reply; the guarded pointer then turns null.
    QPointer<FMCollectWindow> self(this);
    const QString recordId = m_collect->recordId;
    request->completion = [self, recordId](const FMAPIResult& result) {
        if (result.error.kind == FMError::Kind::Refused || !self) return;
        if (!result.isSuccess()) {
            self->m_detailsState = -1;
            // Never shown: nothing keeps it.
            if (self->testAttribute(Qt::WA_DeleteOnClose)) self->deleteLater();
            return;
        }
        // The record as the details left it in the table.
        if (auto stored = FDBModel::FDB_read<FMCollectModel>(recordId)) {
            // If nothing can be read from the table, the copy given to setCollect is listed
            // instead.
            stored->normalise();
            self->m_collect = stored;
        }
        self->m_detailsState = 1;
        // A non-null record also switches the row actions to their window mode, where remove does
        // nothing.
        self->m_vc->setMutableCollectModel(self->m_collect);
        // The base version is named because this class's own showWindow would send the request
        // again.
        self->FMWindow::showWindow();
    };
    request->request()();
}
