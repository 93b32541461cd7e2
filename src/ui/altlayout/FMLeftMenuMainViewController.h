#pragma once

#include "presentation/FMChatOpening.h"
#include "foundation/FMSubject.h"
#include "presentation/FMConversationListActions.h"
#include "ui/conversations/JXMessageViewController.h" // the Opening metatype
#include "presentation/FMLeftMenu.h"
#include "ui/kit/FMView.h"

#include <QPointer>

#include <functional>

class FMLinkNoticeLine;
class FMListView;
class QLabel;
class FMMainScreenModel;
class FMMoreAlertViewController;
class FMVersionAlertViewController;
class QAbstractButton;
class FMMsgListViewController;
class FMNavigationController;
template <typename T>
class FMRowListModel;

// One row of the left menu: its item and whether it is the selected one.
struct FMLeftMenuRow {
    FMLeftMenuItemModel item;
    bool selected = false;
    bool operator==(const FMLeftMenuRow& o) const {
        return item.itemType == o.item.itemType && selected == o.selected;
    }
};
Q_DECLARE_METATYPE(FMLeftMenuRow)

// The left menu's view: the user's avatar square (48 x 48, 64 from the
// top) and the menu's icons below it, one 60-high row each.
class FMLeftMenuView : public FMView {
    Q_OBJECT
public:
    explicit FMLeftMenuView(QString userId, QWidget* parent = nullptr);
    QWidget* headImgView() const { return m_head; }
    FMListView* tableView() const { return m_table; }
    // The "more" area at the bottom: the "more" menu (settings, logout).
    QAbstractButton* moreView() const { return m_more; }

protected:
    void initSubViews() override;

private:
    QString m_userId;
    QWidget* m_head = nullptr;
    FMListView* m_table = nullptr;
    QAbstractButton* m_more = nullptr;
};

// The icon column of the left-menu main screen: Messages, Contacts, Groups,
// Creator accounts and Favourites, the selected one in its highlight icon.
// Choosing another item runs switchListViewController (the host's); the
// item already selected does nothing.
class FMLeftMenuViewController : public FMViewController {
    Q_OBJECT
public:
    explicit FMLeftMenuViewController(QObject* parent = nullptr);
    ~FMLeftMenuViewController() override;

    FMLeftMenuView* mainView();
    const QList<FMLeftMenuItemModel>& dataSource() const { return m_items; }
    qint64 selectRow() const { return m_selectRow; }
    // Stores a different row and switches the list pane; an equal one does nothing.
    void setSelectRow(qint64 row);
    // Rebuilds the items and the rows.
    void requestDataSource();

    // Shows the list of the selected item (set by the host).
    std::function<void()> switchListViewController;

    void viewWillAppear() override;

protected:
    void viewInitSubViews() override;
    void bindActions() override;

private:
    FMLeftMenuView* m_view = nullptr;
    FMRowListModel<FMLeftMenuRow>* m_model = nullptr;
    QList<FMLeftMenuItemModel> m_items;
    qint64 m_selectRow = 0;
};

// The left-menu main screen (the alternative layout's main screen): the
// icon column (70), the list pane (260, a navigation stack), a divider and
// the detail pane (a navigation stack). Messages shows the outline
// conversation list, whose conversations open in the chat window; Contacts and
// Groups show their lists; the other items keep the list pane as it is.
// A conversation opens in the chat window, as on the main screen.
// Every switch empties the detail pane. Its start-up is the main screen's
// (FMMainScreenModel: friends, groups, then the IM session), and it tells
// the store which conversation the detail pane shows.
class FMLeftMenuMainViewController : public FMViewController, public FMChatOpening {
    Q_OBJECT
public:
    static constexpr int kMenuWidth = 70;
    static constexpr int kListWidth = 260;

    explicit FMLeftMenuMainViewController(QObject* parent = nullptr);
    ~FMLeftMenuMainViewController() override;

    // Shows the conversation in the messages list, opened (asked by the pages).
    void openConversation(const QString& conversationId) override;

    FMLeftMenuViewController* leftMenuController();
    FMNavigationController* listNavigationController();
    FMNavigationController* detailsNavigationController();
    FMMainScreenModel* screenModel() const { return m_screen; }
    // The line under the list while the IM link is not online.
    QLabel* linkNotice() const;
    // The outline list while Messages is shown (null otherwise).
    FMMsgListViewController* messageList() const;
    // The list pane's screen (null before one is shown).
    FMViewController* listScreen() const;

    // Shows the selected item's list (the menu's switch).
    void switchListViewController();
    // Shows what a conversation row asked for in the detail pane.
    void open(const FMConversationListActions::Opening& opening);
    QString openConversationId() const;
    // The "more" menu over the window (made on the first press of "more").
    FMMoreAlertViewController* moreAlertVC();
    // The version offer over the window (made on the first offer).
    FMVersionAlertViewController* versionAlertVC();

protected:
    void viewInitSubViews() override;
    void bindActions() override;
    void viewDidAppear() override;

private:
    FMViewController* makeList(quint64 type);

    FMLeftMenuViewController* m_menu = nullptr;
    FMNavigationController* m_list = nullptr;
    FMNavigationController* m_details = nullptr;
    FMMainScreenModel* m_screen = nullptr;
    FMLinkNoticeLine* m_linkNotice = nullptr;
    bool m_started = false;
    FMMoreAlertViewController* m_moreAlert = nullptr;
    FMVersionAlertViewController* m_versionAlert = nullptr;
    QString m_pendingSelect; // selected by the next messages list
};
