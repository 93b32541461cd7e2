#pragma once

#include "presentation/FMConversationListActions.h"
#include "ui/kit/FMView.h"

class FMConversationSearchModel;
class FMListView;

// The search results that cover the conversation list while the search
// field holds text: friends whose nickname holds it and, for the hidden-chat
// password, the hidden-chat switch row with the hidden conversations; a
// text that finds nothing shows "没有搜索结果". A click on a result asks to open it (openRequested); once one was opened,
// emptying the search empties the detail pane (closeDetailRequested). Made
// with the account session before its view is read.
class FMMessageListViewController : public FMViewController {
    Q_OBJECT
public:
    explicit FMMessageListViewController(QObject* parent = nullptr);
    ~FMMessageListViewController() override;

    FMConversationSearchModel* searchModel() const { return m_search; }
    FMListView* resultsView() const { return m_results; }
    QString strSearch() const { return m_strSearch; }

    // The search field's text: a text searches, the empty text ends the search.
    void setStrSearch(const QString& text);
    // A click on a result row (at `pos` inside the results list).
    void clickResult(int row, const QPoint& pos);

Q_SIGNALS:
    void openRequested(const FMConversationListActions::Opening& opening);
    void closeDetailRequested();

protected:
    void viewInitSubViews() override;
    void bindActions() override;

private:
    FMConversationSearchModel* m_search = nullptr;
    FMListView* m_results = nullptr;
    QString m_strSearch;
    bool m_openedResult = false;   // emptying the search then empties the detail pane
};

Q_DECLARE_METATYPE(FMConversationListActions::Opening)
