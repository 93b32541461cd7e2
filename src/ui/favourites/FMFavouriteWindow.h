#pragma once

#include "presentation/FMFavouriteRows.h"
#include "presentation/FMRowModel.h"
#include "storage/FMCollectModel.h"
#include "ui/kit/FMWindow.h"

#include <QPointer>

class FMAccountSession;
class FMFavouriteItemActions;
class FMListView;

// The 450 x 450 window listing the sub-items of a merged favourite, newest
// first. It asks the server for the record's items first and comes up only
// once they are stored; a failed request leaves it unshown. Its rows open
// like the favourites list's; their menu offers only "转发".
class FMFavouriteWindow : public FMWindow {
    Q_OBJECT
public:
    static constexpr int kSide = 450;

    explicit FMFavouriteWindow(FMAccountSession* session, QWidget* parent = nullptr);
    ~FMFavouriteWindow() override;

    // A new window for the record: the details are asked for and the window
    // shows after the reply.
    static FMFavouriteWindow* open(FMAccountSession* session, const FMCollectModel& collect);

    void setCollect(const FMCollectModel& collect);
    FMCollectModelPtr collect() const { return m_collect; }
    // Asks for the details; shows the window only after they arrived.
    void showWindow() override;

    FMListView* tableView() const { return m_list; }
    FMRowListModel<FMFavouriteRowValue>* model() const { return m_model; }
    FMFavouriteItemActions* actions() const { return m_actions; }
    FMCollectModelPtr itemAt(int row) const { return m_items.value(row); }
    // The details request's outcome so far: 0 none yet, 1 stored, -1 failed.
    int detailsState() const { return m_detailsState; }

Q_SIGNALS:
    void detailsAnswered(bool ok);

protected:
    void initSubViews() override;
    void bindActions() override;

private:
    // Lists the record's sub-items as stored.
    void listItems();
    void itemChanged(const QString& collectId);

    QPointer<FMAccountSession> m_session;
    FMCollectModelPtr m_collect;
    QList<FMCollectModelPtr> m_items;
    FMListView* m_list = nullptr;
    FMRowListModel<FMFavouriteRowValue>* m_model = nullptr;
    FMFavouriteItemActions* m_actions = nullptr;
    int m_detailsState = 0;
};
