/*
 * Shows the followed accounts from two sources, the store and the server reply, both turned into
 * rows by rowsOf() and put in place by setRows(), so the later one wins. The row key is the
 * account's mpId, which is also what the unfollow subscription looks a row up by. Only a
 * successful reply changes the empty state.
 */
#include "presentation/FMOfficialAccountsList.h"

#include "api/FMOfficialAPIs.h"
#include "storage/FMSQL.h"

#include <QPointer>

namespace {

QList<FMOfficialAccountsRow> rowsOf(const QList<std::shared_ptr<FMOfficialAccountsModel>>& accounts) {
    QList<FMOfficialAccountsRow> rows;
    for (const auto& a : accounts)
        if (a) rows << FMOfficialAccountsRow{*a};
    return rows;
}

} // namespace

FMOfficialAccountsListModel::FMOfficialAccountsListModel(QObject* parent)
    : FMRowListModel<FMOfficialAccountsRow>(
          QString::fromLatin1(kRowKind), [](const FMOfficialAccountsRow& r) { return r.account.mpId; },
          [](const FMOfficialAccountsRow& r) { return r.account.name; }, parent) {
    m_unfollow = FMOfficialAccountsManager::sharedManager()->unFollowSubject().subscribe([this](const QString& mpId) {
        // A negative row means the account is not among those shown, so there is nothing to take
        // out.
        const int row = rowOfKey(mpId);
        if (row >= 0) removeRowAt(row);
    });
}

void FMOfficialAccountsListModel::requestDataSource(const std::shared_ptr<FMSQL>& queries) {
    if (queries) setRows(rowsOf(queries->fetchOfficialAccountsList()));
    auto api = std::make_shared<FMOfficialFollowListAPI>();
    api->pageIndex = 0;
    api->pageSize = FMOfficialFollowListAPI::kPageSize;
    api->reportsWaiting = true;
    // A failure keeps the rows and is reported: the user opened the list
    // and waited for it.
    QPointer<FMOfficialAccountsListModel> self(this);
    // The reply can come after the model is gone; the QPointer is then null and the reply is
    // dropped.
    api->completion = [self](const FMAPIResult& result) {
        if (!result.isSuccess()) return;
        const QVariant& data = result.data;
        if (!self) return;
        ++self->m_replies;
        // The reply has replaced the store already: it is the list.
        self->setRows(rowsOf(FMOfficialAccountsModel::listFromJSON(data)));
        self->setEmpty(self->rowCount() == 0);
    };
    api->request()();
}

// The empty state stays as the last reply left it.
void FMOfficialAccountsListModel::clear() { setRows({}); }

void FMOfficialAccountsListModel::setEmpty(bool empty) {
    if (empty == m_empty) return;
    m_empty = empty;
    Q_EMIT emptyStateChanged(empty);
}
