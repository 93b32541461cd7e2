/*
 * Runs a search over conversations and turns clicks on its rows into signals. Text enters through
 * setStrSearch and goes to the search model, whose reset then decides whether the no-data view
 * shows. A click either flips the hidden-chat switch or asks for a conversation to be opened, and
 * m_openedResult remembers the latter until the search is emptied. The view must be built before a
 * text is searched, since the model is created with it.
 */
#include "ui/conversations/FMMessageListViewController.h"

#include "presentation/FMConversationSearchModel.h"
#include "session/FMSessionGuard.h"
#include "storage/FDBServer.h"
#include "ui/conversations/FMMessageListHideChatSwitchCell.h"
#include "ui/conversations/FMMsgListCell2.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNoDataView.h"

#include <QCursor>
#include <QPointer>

FMMessageListViewController::FMMessageListViewController(QObject* parent) : FMViewController(parent) {
    FMConversationKinds::registerKinds();
}

FMMessageListViewController::~FMMessageListViewController() = default;

void FMMessageListViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    FMAccountSession* account = session();
    const FMSessionGuard owner(account);
    // The password is fetched each time the model asks, and is empty once the guard no longer
    // holds a session.
    m_search = new FMConversationSearchModel(
        [owner] { return owner ? owner->hiddenChatPassword() : QString(); },
        account ? account->queries() : nullptr, this);
    m_results = new FMListView;
    m_results->setModel(m_search);
    baseView()->addSubview(m_results);
    // A search that finds nothing says so.
    setNoDataStyle(FMNoDataView::NoSearch);
}

void FMMessageListViewController::bindActions() {
    FMViewController::bindActions();
    connect(m_results, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // The clicked signal carries only the index, so the pointer's position is read here, in
        // the viewport coordinates that visualRect uses.
        clickResult(index.row(), m_results->viewport()->mapFromGlobal(QCursor::pos()));
    });
    connect(m_search, &QAbstractItemModel::modelReset, this, [this] {
        // A reset that comes after the search was emptied must not bring the no-data view back.
        if (m_strSearch.isEmpty() || m_search->rowCount() > 0) return hideNoDataView();
        baseView()->noDataView()->setText(FMKit::localized(QStringLiteral("没有搜索结果")));
        showNoDataView();
    });
}

void FMMessageListViewController::setStrSearch(const QString& text) {
    // Stored before the model searches, because the reset handler reads it.
    m_strSearch = text;
    if (!text.isEmpty()) {
        m_search->setSearchText(text);
        return;
    }
    hideNoDataView();
    if (m_openedResult) {
        // Cleared before the signal, so a slot that empties the search again causes no second
        // close request.
        m_openedResult = false;
        Q_EMIT closeDetailRequested();
    }
}

void FMMessageListViewController::clickResult(int row, const QPoint& pos) {
    if (row < 0 || row >= m_search->rows().size()) return;
    // A copy, so the row's values stay valid if the calls below change the model's rows.
    const FMConversationSearchRow r = m_search->rows().at(row);
    if (r.type == FMConversationSearchRow::HideChatSwitch) {
        if (FMMessageListHideChatSwitchCell::switchRect(m_results->visualRect(m_search->index(row))).contains(pos))
            m_search->setHidingOn(!r.isHideChat);
        return;
    }
    if (r.type != FMConversationSearchRow::Result) return;
    FDBServer::clearUnRead(r.row.conversationId);
    FMConversationListActions::Opening opening;
    opening.screen = FMConversationListActions::screenFor(r.row.conversationId);
    opening.conversationId = r.row.conversationId;
    opening.name = r.row.name;
    opening.isGroup = r.row.isGroup;
    // Set before the signal: a slot that empties the search at once still gets the close request.
    m_openedResult = true;
    Q_EMIT openRequested(opening);
}
