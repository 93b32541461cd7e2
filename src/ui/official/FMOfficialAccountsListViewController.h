#pragma once

#include "ui/kit/FMRowKind.h"
#include "ui/kit/FMView.h"

class FMListView;
class FMOfficialAccountsListModel;
class FMOfficialAccountsViewController;
struct FMOfficialAccountsRow;

// A followed account: its round avatar (50, 15 from the left), its name in
// bold 16 ten points to the right, a line under the name to the row's end.
class FMOfficialAccountsListCell : public FMRowKind {
public:
    QSize naturalSize() const override { return {300, 70}; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QString avatarId(const QModelIndex& index) const override;
};

// The followed official accounts ("LOCAL_10005"), the root of the detail
// pane: the stored accounts at once, the server's list when it comes, the
// empty state (style 5) after an empty answer. Choosing an account opens
// its conversation on top.
class FMOfficialAccountsListViewController : public FMViewController {
    Q_OBJECT
public:
    explicit FMOfficialAccountsListViewController(QObject* parent = nullptr);
    ~FMOfficialAccountsListViewController() override;

    FMOfficialAccountsListModel* model() const { return m_model; }
    FMListView* tableView() const { return m_list; }

    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;

    // Opens the conversation of the row's account (a new screen each time).
    FMOfficialAccountsViewController* openAccount(int row);

protected:
    void viewInitSubViews() override;
    void bindActions() override;

private:
    FMOfficialAccountsListModel* m_model = nullptr;
    FMListView* m_list = nullptr;
};
