#pragma once

#include "presentation/FMFavourites.h"
#include "storage/FMCollectModel.h"
#include "ui/kit/FMWindow.h"

#include <QPointer>

class FMAccountSession;
class FMFavouriteItemActions;
class FMCollectViewController;
class FMListView;

// The 450 x 450 window listing the sub-items of a merged favourite, newest
// first, through the favourites list itself (its controller as the window's
// content, given the record). It asks the server for the record's items
// first and comes up only once they are stored; a failed request leaves it
// unshown. Its rows open like the favourites list's; their menu offers only
// "转发".
class FMCollectWindow : public FMWindow {
    Q_OBJECT
public:
    static constexpr int kSide = 450;

    explicit FMCollectWindow(FMAccountSession* session, QWidget* parent = nullptr);
    ~FMCollectWindow() override;

    // A new window for the record: the details are asked for and the window
    // shows after the reply.
    static FMCollectWindow* open(FMAccountSession* session, const FMCollectModel& collect);

    void setCollect(const FMCollectModel& collect);
    FMCollectModelPtr collect() const { return m_collect; }
    // Asks for the details; shows the window only after they arrived.
    void showWindow() override;

    // The list shown as the window's content.
    FMCollectViewController* vc() const { return m_vc; }
    FMListView* tableView() const;
    FMFavouritesListModel* model() const;
    FMFavouriteItemActions* actions() const;
    FMCollectModelPtr itemAt(int row) const;
    // The details request's outcome so far: 0 none yet, 1 stored, -1 failed.
    int detailsState() const { return m_detailsState; }

protected:
    void initSubViews() override;

private:
    FMCollectModelPtr m_collect;
    FMCollectViewController* m_vc = nullptr;
    int m_detailsState = 0;
};
