#pragma once

#include "ui/kit/FMLinkNoticeLine.h"
#include "presentation/FMChatOpening.h"
#include "presentation/FMConversationListActions.h"
#include "foundation/FMSubject.h"
#include "ui/kit/FMView.h"

#include <QAbstractButton>
#include <QPointer>

class JXMessageViewController;
class FMMainScreenModel;
class FMMoreAlertViewController;
class FMVersionAlertViewController;
class FMNavigationController;
class QLabel;
class QStackedWidget;

// A tab of the left column: a drawn icon, accent while selected, with an
// unread badge on its upper right.
class FMMainTabButton : public QAbstractButton {
    Q_OBJECT
public:
    enum Icon { Messages, Contacts, Groups, Favourites };
    explicit FMMainTabButton(Icon icon, QWidget* parent = nullptr);
    void setBadgeCount(qint64 count);
    qint64 badgeCount() const { return m_badge; }
    QSize sizeHint() const override { return {70, 56}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    Icon m_icon;
    qint64 m_badge = 0;
};

// The main screen, the main window's content after a sign-in: the left
// column (avatar, the Messages, Contacts, Groups and Favourites tabs with
// their badges, the online dot with its status menu, "more"), the list pane
// (260 wide: the conversation list on the Messages tab) and the detail pane
// (what a row opens). Its start-up (FMMainScreenModel) loads friends and
// groups and then starts the IM session. It tells the store which
// conversation the detail pane shows.
class FMUserInfoPanel;

class JXMainViewController : public FMViewController, public FMChatOpening {
    Q_OBJECT
public:
    enum Tab : quint64 { MessagesTab = 0, ContactsTab = 1, GroupsTab = 2, FavouritesTab = 3 };

    explicit JXMainViewController(QObject* parent = nullptr);
    ~JXMainViewController() override;

    // Shows the conversation in the messages list, opened (asked by the pages).
    void openConversation(const QString& conversationId) override;

    FMMainScreenModel* screenModel() const { return m_screen; }
    JXMessageViewController* conversationList() const { return m_messages; }
    FMNavigationController* detailsNavigationController() const { return m_details; }
    // The list pane's screen of the tabs other than Messages (null before one is shown).
    FMViewController* otherTabScreen() const;
    FMMainTabButton* tabButton(Tab tab) const;
    QAbstractButton* onlineDot() const { return m_dot; }
    // The line under the list that says what the IM link is doing while it
    // is not online (hidden while online).
    QLabel* linkNotice() const { return m_linkNotice; }
    QWidget* avatarView() const { return m_avatar; }
    // The user's own card beside the avatar (null before the avatar is pressed).
    FMUserInfoPanel* avatarCard() const;
    quint64 showType() const { return m_showType; }

    // The tab switch: another tab empties the detail pane and shows its list.
    void showTab(Tab tab);
    // Shows what a row asked for in the detail pane (a new screen each time).
    void open(const FMConversationListActions::Opening& opening);
    void closeDetail();
    // The conversation shown in the detail pane.
    QString openConversationId() const;
    // A page's "发消息": the Messages tab with the conversation's row
    // selected and its chat open; nothing when it is open already.
    void openConversationFromPage(const QString& conversationId);
    // The online dot's colour follows this.
    bool showsOnline() const;
    QAbstractButton* moreButton() const { return m_more; }
    // The "more" menu (made on the first press of "more") and the version
    // offer laid over the main window (made on the first offer).
    FMMoreAlertViewController* moreAlertVC();
    FMVersionAlertViewController* versionAlertVC();
    void settingBtnAction();

    static constexpr int kLeftWidth = 70;
    static constexpr int kListWidth = 260;
    static constexpr int kDetailMinWidth = 670;

Q_SIGNALS:
    // A newer version is offered (its model as the server sent it).
    void versionOffered(const QVariantMap& version);

protected:
    void viewInitSubViews() override;
    void bindActions() override;
    void viewDidAppear() override;

private:
    void showStatusMenu();

    FMMainScreenModel* m_screen = nullptr;
    JXMessageViewController* m_messages = nullptr;
    FMNavigationController* m_messagesNav = nullptr;
    FMNavigationController* m_otherNav = nullptr;
    FMNavigationController* m_details = nullptr;
    QStackedWidget* m_listPane = nullptr;
    QList<FMMainTabButton*> m_tabs;
    QAbstractButton* m_dot = nullptr;
    FMLinkNoticeLine* m_linkNotice = nullptr;
    QAbstractButton* m_more = nullptr;
    QWidget* m_avatar = nullptr;
    quint64 m_showType = MessagesTab;
    bool m_started = false;
    FMMoreAlertViewController* m_moreAlert = nullptr;
    FMVersionAlertViewController* m_versionAlert = nullptr;
    QPointer<FMUserInfoPanel> m_avatarCard;
};
