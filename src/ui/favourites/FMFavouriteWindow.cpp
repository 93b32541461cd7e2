/*
 * Lists the sub-items of one stored favourite record, filled from the server's reply before the
 * window appears. open() hands over the record, showWindow() requests its details, and the reply
 * re-reads the record, fills the rows and only then shows the window. After that, announcements on
 * the favourites channel refresh single rows from storage. m_items and the model's rows share one
 * order, so a row number is valid in both and they must change together.
 */
#include "ui/favourites/FMFavouriteWindow.h"

#include "session/FMAccountSession.h"
#include "api/FMCollectAPIs.h"
#include "foundation/FMChanges.h"
#include "storage/FDBModel.h"
#include "storage/FDBServer.h"
#include "ui/favourites/FMFavouriteActionsMenu.h"
#include "ui/kit/FMListView.h"

#include <QVBoxLayout>

// The model is made here, not in initSubViews(), because the list takes it there. Rows are keyed
// by collectId, which lets an announced id be turned back into a row.
FMFavouriteWindow::FMFavouriteWindow(FMAccountSession* session, QWidget* parent)
    : FMWindow(parent), m_session(session) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(kSide, kSide);
    isCloseInResignKey = false;
    m_background = Qt::white;
    m_model = new FMRowListModel<FMFavouriteRowValue>(
        QString(), [](const FMFavouriteRowValue& v) { return v.collectId; },
        [](const FMFavouriteRowValue& v) { return v.title; }, this);
    m_model->setKindOf([](const FMFavouriteRowValue& v) { return v.kind; });
    m_model->setSizeOf([](const FMFavouriteRowValue&) { return QSize(kSide, FMFavouriteRows::kRowHeight); });
}

FMFavouriteWindow::~FMFavouriteWindow() = default;

// The record must be set before showWindow(), which returns without a request when there is none.
// The returned window deletes itself on closing or after a failed request, so callers must not
// delete it or count on it staying.
FMFavouriteWindow* FMFavouriteWindow::open(FMAccountSession* session, const FMCollectModel& collect) {
    auto* window = FMWindow::make<FMFavouriteWindow>(session);
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    window->setCollect(collect);
    window->showWindow();
    return window;
}

void FMFavouriteWindow::initSubViews() {
    FMWindow::initSubViews();
    auto* column = new QVBoxLayout(contentView());
    column->setContentsMargins(0, 0, 0, 0);
    m_list = new FMListView;
    m_list->setModel(m_model);
    column->addWidget(m_list);
    // The callbacks look rows up at the time of the call, so they stay right after listItems()
    // replaces m_items.
    m_actions = new FMFavouriteItemActions(
        m_list, m_session, true, [this](int row) { return itemAt(row); }, [this](const QString& id) {
            return m_model->rowOfKey(id);
        });
    m_actions->attachKinds();
}

void FMFavouriteWindow::bindActions() {
    FMWindow::bindActions();
    // A finished transfer stored one item again: that row shows it.
    FMChangeHub::shared().favourites().subscribe(this, [this](const FMFavouriteUpdate& u) {
        if (!u.collectId.isEmpty()) itemChanged(u.collectId);
    });
}

void FMFavouriteWindow::setCollect(const FMCollectModel& collect) {
    m_collect = std::static_pointer_cast<FMCollectModel>(collect.copy());
}

void FMFavouriteWindow::showWindow() {
    setUp();
    if (!m_collect || m_collect->recordId.isEmpty()) return;
    auto request = std::make_shared<FMCollectDetailsAPI>();
    request->recordId = m_collect->recordId;
    // The reply may come after the window is gone, so the callbacks hold a guarded pointer and
    // test it before touching any member.
    QPointer<FMFavouriteWindow> self(this);
    const QString recordId = m_collect->recordId;
    auto failed = [self] {
        if (!self) return;
        self->m_detailsState = -1;
        Q_EMIT self->detailsAnswered(false);
        // Never shown: nothing keeps it.
        if (self->testAttribute(Qt::WA_DeleteOnClose)) self->deleteLater();
    };
    request->completion = [self, recordId, failed](const FMAPIResult& result) {
        if (result.error.kind == FMError::Kind::Refused) return;
        if (!result.isSuccess()) return failed();
        if (!self) return;
        // The record as the details left it in the table.
        if (auto stored = FDBModel::FDB_read<FMCollectModel>(recordId)) {
            stored->normalise();
            self->m_collect = stored;
        }
        self->m_detailsState = 1;
        self->listItems();
        // The qualified call reaches the base class; a plain showWindow() would run the override
        // and send the request again. State and rows are set first, so receivers of
        // detailsAnswered find them filled.
        self->FMWindow::showWindow();
        Q_EMIT self->detailsAnswered(true);
    };
    request->request()();
}

// If the table had no record after the reply, this lists the copy given to setCollect(). No record
// at all gives an empty list.
void FMFavouriteWindow::listItems() {
    m_items = m_collect ? m_collect->items() : QList<FMCollectModelPtr>();
    QList<FMFavouriteRowValue> rows;
    for (const auto& item : m_items) rows << FMFavouriteRows::valueOf(*item);
    m_model->setRows(rows);
}

void FMFavouriteWindow::itemChanged(const QString& collectId) {
    const int row = m_model->rowOfKey(collectId);
    // Announcements cover all favourites, so an id not listed here is normal and ignored.
    if (row < 0) return;
    auto stored = FDBServer::readCollect(collectId);
    if (!stored) return;
    // Replaced before the model's row, so code reacting to the row update gets the new record from
    // itemAt().
    m_items[row] = stored;
    m_model->updateRow(row, FMFavouriteRows::valueOf(*stored));
}
