#pragma once

#include "presentation/FMConversationListActions.h"
#include "ui/conversations/FMMessageListViewController.h" // the Opening metatype
#include "ui/kit/FMKit.h"
#include "ui/kit/FMView.h"

#include <QPointer>

#include <functional>

class FMConversationListModel;
class FMListView;
class FMSearchNavView;
class QMenu;
class QStackedLayout;

// The Messages tab's list: the search bar with its "+" button on top, the
// conversation list below (a painted list over FMConversationListModel) and,
// while the search field holds text, the search results over it. Selecting
// a row with a click or the keyboard opens its conversation (openRequested);
// a right click shows the row's context menu, which pins,
// marks read or unread, mutes and deletes. What a click opens is the row the
// person saw under the pointer: the press chooses that conversation and the
// release opens it, however the rows moved in between, and while the
// pointer rests over the rows the list keeps the row under it in place
// (FMListView::keepRowAt). The search field's text goes to
// the search results (FMMessageListViewController), whose hidden-chat
// switch rebuilds the list. Made with the account session (setSession) before its
// view is read.
class JXMessageViewController : public FMViewController {
    Q_OBJECT
public:
    explicit JXMessageViewController(QObject* parent = nullptr);
    ~JXMessageViewController() override;

    // The conversation shown in the detail pane (the main screen's).
    std::function<QString()> openConversation;
    // The "+" panel's entries; they open their screens once those exist.
    std::function<void()> newGroupAction;
    std::function<void()> addFriendAction;

    FMConversationListModel* model() const { return m_model; }
    FMConversationListActions* actions() const { return m_actions; }
    FMListView* listView() const { return m_list; }
    FMMessageListViewController* msgListVC() const { return m_msgListVC; }
    FMSearchNavView* searchView() const { return m_searchView; }
    bool isShowingResults() const;

    // What a click on a row does (also the keyboard's selection).
    void openRow(int row);
    // Opens a listed conversation as its row does: nothing when it is the
    // one open; its unread count cleared, a group's picture fetched anew.
    FMConversationListActions::Opening openListed(const QString& conversationId);
    // Fills `menu` with the row's context menu; false when it has none.
    bool fillMenu(QMenu* menu, int row);
    // The search field's text changed: the results cover the list while it
    // holds text.
    void setSearchText(const QString& text);
    // The "+" panel (a menu under the button).
    QMenu* addPanel();
    // The row's context menu last shown (null before the first).
    QMenu* contextMenu() const;

Q_SIGNALS:
    void openRequested(const FMConversationListActions::Opening& opening);
    void closeDetailRequested();

protected:
    void viewInitSubViews() override;
    void bindActions() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showContextMenu(const QPoint& pos);
    void openConversationOf(const QString& conversationId);
    QString keyAt(const QPoint& pos) const;
    // Empties the detail pane when it still shows `conversationId` and its
    // row is gone; under search results, once they are hidden.
    void closeDetailIfUnlisted(const QString& conversationId);

    FMConversationListModel* m_model = nullptr;
    FMConversationListActions* m_actions = nullptr;
    FMListView* m_list = nullptr;
    QPointer<QWidget> m_listViewport;
    FMMessageListViewController* m_msgListVC = nullptr;
    FMSearchNavView* m_searchView = nullptr;
    QStackedLayout* m_stack = nullptr;
    QMenu* m_addPanel = nullptr;
    QMenu* m_menu = nullptr;
    QString m_pressKey;           // the row the left press landed on
    QPoint m_pressPos;
    QString m_unlistedUnderResults; // the open chat whose row left under the results
};
