#pragma once

#include "presentation/FMConversationListActions.h"
#include "ui/conversations/JXMessageViewController.h" // the Opening metatype
#include "ui/kit/FMView.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class FMButton;
class FMConversationListModel;
class FMListView;
class FMMsgListReactor;
class FMSearchNavView;

// The "+" panel of the outline list: "发起群聊" and "添加好友" on a white,
// rounded ground, shown without taking the keyboard.
class FMMsgListMorePanel : public QWidget {
    Q_OBJECT
public:
    explicit FMMsgListMorePanel(QWidget* parent = nullptr);
    FMButton* creatGroupChatButton() const { return m_group; }
    FMButton* addFriendButton() const { return m_friend; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    FMButton* m_group = nullptr;
    FMButton* m_friend = nullptr;
};

// The outline list's view: a white 64-high header whose lower 44 are the
// search bar (search field and "+"), the list below it.
class FMMsgListView : public FMView {
    Q_OBJECT
public:
    explicit FMMsgListView(QWidget* parent = nullptr);
    QWidget* navView() const { return m_nav; }
    FMSearchNavView* searchView() const { return m_search; }
    FMListView* outLineView() const { return m_list; }

protected:
    void initSubViews() override;

private:
    QWidget* m_nav = nullptr;
    FMSearchNavView* m_search = nullptr;
    FMListView* m_list = nullptr;
};

// The outline conversation list for the left-menu main screen: one painted
// list over FMMsgListReactor (the conversation list model's rows, the
// in-place search and the hidden-chat block). Selecting a conversation row
// asks the host to open it (openRequested) while the host shows its
// messages list, clearing its unread count; after every load the row of the
// last opened conversation is selected again. The "+" panel creates a group
// or finds a friend through the host's actions. Made with the account
// session before its view is read.
class FMMsgListViewController : public FMViewController {
    Q_OBJECT
public:
    explicit FMMsgListViewController(QObject* parent = nullptr);
    ~FMMsgListViewController() override;

    // The host's answers: the conversation its detail pane shows, and
    // whether it shows this messages list (openings happen only then).
    std::function<QString()> openConversation;
    std::function<bool()> showsMessages;
    // The "+" panel's entries.
    std::function<void()> newGroupAction;
    std::function<void()> addFriendAction;

    FMMsgListView* mainView();
    FMMsgListReactor* reactor() const { return m_reactor; }
    FMConversationListModel* model() const { return m_model; }
    FMConversationListActions* actions() const { return m_actions; }
    FMMsgListMorePanel* morePanel();
    QString selectUserId() const { return m_selectUserId; }
    // The conversation whose row each load selects (the one opened last).
    void setSelectUserId(const QString& id) { m_selectUserId = id; }

    // A row was selected (a click or the keyboard).
    void selectRow(int row);
    // A click at `pos` in the list's viewport (the switch row's switch).
    void clickAt(const QPoint& pos);
    // The "+" button: shows the panel, or closes it when shown.
    void toggleMorePanel();
    // Selects the conversation's row after the next load, as a click would.
    void enterConversation(const QString& conversationId);

Q_SIGNALS:
    void openRequested(const FMConversationListActions::Opening& opening);

protected:
    void viewInitSubViews() override;
    void bindActions() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reloadOutline();

    FMMsgListView* m_view = nullptr;
    FMConversationListModel* m_model = nullptr;
    FMConversationListActions* m_actions = nullptr;
    FMMsgListReactor* m_reactor = nullptr;
    QPointer<FMMsgListMorePanel> m_morePanel;
    // What the filter compares `watched` with.
    QPointer<QWidget> m_outlineViewport;
    QPointer<QWidget> m_searchField;
    QString m_selectUserId;
};
