#pragma once

#include "presentation/FMFavourites.h"
#include "ui/kit/FMRowKind.h"
#include "ui/kit/FMView.h"

#include <functional>

class FMListView;

// A category row: a 30-point icon, the name in 15, a separator; the
// selected row in a light accent.
class FMFavouriteCategoryRowKind : public FMRowKind {
public:
    QSize naturalSize() const override { return {260, FMFavouriteCategoryListModel::kRowHeight}; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The category's icon: shipped artwork of that name, else drawn here.
    static QPixmap icon(const QString& iconName, int side);
};

// The favourites tab's list pane, titled "收藏" (the noun, key
// "JX_Favourites"): the seven categories.
// Selecting one shows a new list of it as the detail pane's root; the first
// ("全部收藏") is selected when the page opens.
class FMCollectListViewController : public FMViewController {
    Q_OBJECT
public:
    using ShowInDetail = std::function<void(FMViewController* page)>;

    explicit FMCollectListViewController(QObject* parent = nullptr);
    ~FMCollectListViewController() override;

    // Where a category's list goes (set before the view is made).
    void setShowInDetail(ShowInDetail show) { m_showInDetail = std::move(show); }
    FMFavouriteCategoryListModel* model() const { return m_model; }
    FMListView* tableView();

    void viewWillAppear() override;

protected:
    void viewInitSubViews() override;
    void bindActions() override;

private:
    void tableViewSelectionDidChange();

    ShowInDetail m_showInDetail;
    FMFavouriteCategoryListModel* m_model = nullptr;
    FMListView* m_list = nullptr;
};
