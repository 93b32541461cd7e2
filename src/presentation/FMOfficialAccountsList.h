#pragma once

#include "foundation/FMSubject.h"
#include "presentation/FMRowModel.h"
#include "storage/FMOfficialAccountsModel.h"

#include <memory>

#include <QMetaType>
#include <QString>

// One followed account of the list.
struct FMOfficialAccountsRow {
    FMOfficialAccountsModel account;
};
Q_DECLARE_METATYPE(FMOfficialAccountsRow)

// The followed official accounts ("LOCAL_10005"): the stored accounts at
// once, then the server's list (one page of 1000), which replaces the rows
// and the store. The empty state shows only after a server answer with no
// account; a failure keeps the rows shown. An unfollow elsewhere takes the
// account out. Qt Core only; main thread.
class FMSQL;

class FMOfficialAccountsListModel : public FMRowListModel<FMOfficialAccountsRow> {
    Q_OBJECT
public:
    static constexpr const char* kRowKind = "FMOfficialAccountsListCell";
    static constexpr int kRowHeight = 70;

    explicit FMOfficialAccountsListModel(QObject* parent = nullptr);

    // On screen: the rows stored in `queries` (the account's store; none:
    // only the server's), then the request.
    void requestDataSource(const std::shared_ptr<FMSQL>& queries);
    // Off screen: no rows.
    void clear();

    // Whether the empty state shows (style 5: no articles).
    bool showsEmptyState() const { return m_empty; }
    // Requests answered so far (tests).
    int replies() const { return m_replies; }

Q_SIGNALS:
    void emptyStateChanged(bool shown);

private:
    void setEmpty(bool empty);

    bool m_empty = false;
    int m_replies = 0;
    FMSubscription m_unfollow;
};
