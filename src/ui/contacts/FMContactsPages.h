#pragma once

#include "foundation/FMSubject.h"
#include "ui/kit/FMView.h"
#include "ui/kit/JXInputVC.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class FMBlacklistModel;
class FMButton;
class FMContactsListModel;
class FMFriendRequestsModel;
class FMFriendRequestsReactor;
class FMGroupListModel;
class FMListView;
class FMUserModel;
class FMUserSearchReactor;
class FMLabel;
class FMTextField;
class QPushButton;

// How a list page shows what it opens: the main screen puts the page into
// its detail pane (as the pane's new root). Without one the page is dropped.
using FMShowInDetail = std::function<void(FMViewController* page)>;

// The contacts tab's list page: the fixed rows, then the friends under
// index letters. Rows open the friend requests, the blacklist and a
// friend's page in the detail pane; a friend's context menu deletes or
// blacklists (each after a confirmation, naming the friend by id).
class FMFriendListViewController : public FMViewController {
    Q_OBJECT
public:
    explicit FMFriendListViewController(QObject* parent = nullptr);
    ~FMFriendListViewController() override;

    void setShowInDetail(FMShowInDetail show) { m_showInDetail = std::move(show); }
    FMContactsListModel* model() const { return m_model; }
    FMListView* listView() const { return m_list; }

    // Opens what the row of the id leads to (the row click's action).
    void openRow(const QString& userId);
    // The friend-only menu of a row ("删除好友", "加入黑名单"); empty for others.
    QStringList menuTitles(const QString& userId) const;
    // The menu actions: a confirmation sheet, then the request for the id
    // when it is still a listed friend.
    void confirmDelete(const QString& userId);
    void confirmBlacklist(const QString& userId);
    // The request itself, after "确定"; false when the id is not a listed friend now.
    bool deleteFriend(const QString& userId);
    bool blacklistFriend(const QString& userId);

    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;
    void requestDataSource();

protected:
    void viewInitSubViews() override;
    void bindActions() override;

private:
    void show(FMViewController* page);
    FMViewController* keptPage(QPointer<FMViewController>& slot, const std::function<FMViewController*()>& make);
    void openFriendPage(const QString& userId);
    void confirm(const QString& text, const QString& userId, bool (FMFriendListViewController::*act)(const QString&));

    FMShowInDetail m_showInDetail;
    FMContactsListModel* m_model = nullptr;
    FMListView* m_list = nullptr;
    QString m_opened; // the row last opened (a second click on it opens nothing)
    QPointer<FMViewController> m_requestsPage;
    QPointer<FMViewController> m_tagsPage;
    QPointer<FMViewController> m_blacklistPage;
    FMSubscription m_badge;
    FMSubscription m_arrivals;
};

// The friend requests: one row per peer, newest first, with the answers its
// last event allows. Opening the page clears the unread mark.
class JXNewFriendViewController : public FMViewController {
    Q_OBJECT
public:
    explicit JXNewFriendViewController(QObject* parent = nullptr);
    ~JXNewFriendViewController() override;

    FMFriendRequestsModel* model() const { return m_model; }
    FMFriendRequestsReactor* reactor() const { return m_reactor; }
    FMListView* listView() const { return m_list; }
    // The text overlay open for a reply or greeting, and whom it answers.
    JXInputVC* input() const { return m_input; }
    QString inputPeer() const { return m_inputPeer; }

    // A row button of the peer's row (0 first, 1 second), as a click runs it.
    void pressButton(const QString& userId, int which);

    void viewDidAppear() override;

protected:
    void viewInitSubViews() override;
    void bindActions() override;

private:
    Q_INVOKABLE void onInputDone(JXInputVC* input);
    void updateEmptyState();
    void openInput(const QString& userId, const QString& promptKey, bool greet);

    FMFriendRequestsModel* m_model = nullptr;
    FMFriendRequestsReactor* m_reactor = nullptr;
    FMListView* m_list = nullptr;
    QPointer<JXInputVC> m_input;
    QString m_inputPeer;
    bool m_inputGreets = false;
};

// The blacklist as the server reports it, with "移除黑名单" on every row.
class FMBlackListViewController : public FMViewController {
    Q_OBJECT
public:
    explicit FMBlackListViewController(QObject* parent = nullptr);
    FMBlacklistModel* model() const { return m_model; }
    FMListView* listView() const { return m_list; }
    bool isEmptyStateWanted() const;

    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;

protected:
    void viewInitSubViews() override;
    void bindActions() override;

private:
    FMBlacklistModel* m_model = nullptr;
    FMListView* m_list = nullptr;
};

// The find-friends page: a card over a dimmed backdrop with the search box
// and the found users; a click outside the card closes it.
class FMSearchUserViewController : public FMViewController {
    Q_OBJECT
public:
    explicit FMSearchUserViewController(QObject* parent = nullptr);
    FMUserSearchReactor* reactor() const { return m_reactor; }
    FMTextField* searchField() const { return m_field; }
    FMLabel* titleLabel() const { return m_title; }
    FMLabel* subtitleLabel() const { return m_subtitle; }
    // Why an answered search lists no one; hidden otherwise.
    FMLabel* emptyLabel() const { return m_empty; }
    FMListView* listView() const { return m_list; }
    QWidget* card() const { return m_card; }
    FMButton* closeButton() const { return m_closeButton; }

    // The row button of a listed user, as a click runs it.
    void pressAction(const QString& userId);
    void dismiss();

    void viewDidAppear() override;

protected:
    void viewInitSubViews() override;
    void bindActions() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateTitles();

    FMUserSearchReactor* m_reactor = nullptr;
    QWidget* m_card = nullptr;
    FMLabel* m_title = nullptr;
    FMLabel* m_subtitle = nullptr;
    FMLabel* m_empty = nullptr;
    FMButton* m_closeButton = nullptr;
    FMTextField* m_field = nullptr;
    QPushButton* m_searchButton = nullptr;
    FMListView* m_list = nullptr;
    FMSubscription m_textSubscription;
    FMSubscription m_greetings;
};

// The groups: three foldable sections ("我创建的群", "我管理的群",
// "我加入的群"); a group opens in the detail pane.
class FMGroupListViewController : public FMViewController {
    Q_OBJECT
public:
    explicit FMGroupListViewController(QObject* parent = nullptr);
    void setShowInDetail(FMShowInDetail show) { m_showInDetail = std::move(show); }
    FMGroupListModel* model() const { return m_model; }
    FMListView* listView() const { return m_list; }
    // A click on the row of that key (a header folds, a group opens).
    void clickRow(int row);

    void viewWillAppear() override;
    void viewDidAppear() override;

protected:
    void viewInitSubViews() override;

private:
    FMShowInDetail m_showInDetail;
    FMGroupListModel* m_model = nullptr;
    FMListView* m_list = nullptr;
    QString m_opened;
};
