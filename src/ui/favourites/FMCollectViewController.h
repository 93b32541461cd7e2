#pragma once

#include "presentation/FMFavourites.h"
#include "ui/kit/FMView.h"

#include <memory>

class FMListView;

// Where the favourites list's row kinds are registered, by the names the
// list model gives (FMFavouritesListModel::rowKindOf). A kind without cells
// of its own yet is drawn as plain text lines; one place to plug cells in.
namespace FMFavouriteRowKinds {
void registerAll();
} // namespace FMFavouriteRowKinds

// The favourites of one category in the detail pane (or, given a merged
// favourite, its items in the favourites window): 105-point rows, newest
// first, the favourites empty state after an empty load, a load at every
// showing. The bar shows the category's name as a heading.
class FMCollectViewController : public FMViewController {
    Q_OBJECT
public:
    explicit FMCollectViewController(const FMFavouriteCategory& category = FMFavouriteCategory::withType(0),
                                            QObject* parent = nullptr);
    ~FMCollectViewController() override;

    FMFavouritesListModel* model() const { return m_model; }
    FMListView* tableView();
    // Clicks, the row menu and the rows' transfers.
    class FMFavouriteItemActions* actions() const { return m_actions; }
    // Lists the items of a merged favourite at once (no request).
    void setMutableCollectModel(const std::shared_ptr<FMCollectModel>& record);

    void viewWillAppear() override;

protected:
    void viewInitSubViews() override;
    void bindActions() override;

private:
    FMFavouritesListModel* m_model = nullptr;
    FMListView* m_list = nullptr;
    class FMFavouriteItemActions* m_actions = nullptr;
};
