/*
 * Builds the main screen as a row of a tab column, a list pane and a detail pane, and moves pages
 * between them. viewInitSubViews() creates the widgets and the screen model, bindActions()
 * connects them, and the first viewDidAppear() starts the model, so they must run in that order.
 * showTab() switches the list and empties the detail pane, while open() and the pages'
 * showInDetail callback fill it. The open conversation is not stored here: openConversationId()
 * asks the session's detail pane, to which this screen supplies a function describing its detail
 * stack.
 */
#include "ui/main/JXMainViewController.h"

#include "contacts/FMNewFriendManager.h"
#include "foundation/FMIdentity.h"
#include "im/JXXMPP.h"
#include "presentation/FMConversationListModel.h"
#include "presentation/FMDetailPane.h"
#include "presentation/FMMainScreenModel.h"
#include "session/FMAccountSession.h"
#include "storage/JXMsgAndUserObject.h"
#include "storage/JXUserObject.h"
#include "ui/cards/FMUserInfoPanel.h"
#include "ui/chat/JXChatViewController.h"
#include "ui/contacts/FMContactsPages.h"
#include "ui/conversations/JXMessageViewController.h"
#include "ui/detail/FMDetailScreens.h"
#include "ui/favourites/FMCollectListViewController.h"
#include "ui/kit/FMAvatarProvider.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMTheme.h"
#include "ui/pickers/FMFriendPickerViews.h"
#include "storage/FMUserModel.h"
#include "ui/more/FMMoreAlertViewController.h"
#include "ui/settings/FMVersionAlertViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace {

// The badge's centre: 17.5 along the 45-degree diagonal up and right of the
// icon's centre.
const double kBadgeOffset = 17.5 * std::cos(M_PI / 4);

// Collects the icon's outline in one path and draws it with the pen and brush the caller has set.
// Many offsets are fixed pixels that suit the 22 by 22 square passed by paintEvent(), so a much
// different size would distort the shapes.
void drawIcon(QPainter& p, FMMainTabButton::Icon icon, const QRectF& r) {
    QPainterPath path;
    switch (icon) {
    case FMMainTabButton::Messages: {
        // The bubble takes the upper 80 percent: of 22 pixels, 17.6 are bubble and 4.4 are left
        // for the tail.
        const QRectF bubble = r.adjusted(0, 0, 0, -r.height() * 0.2);
        path.addRoundedRect(bubble, 6, 6);
        // The tail starts 6 pixels in, where the rounded corner of radius 6 ends and the straight
        // bottom edge begins.
        path.moveTo(bubble.left() + 6, bubble.bottom());
        path.lineTo(bubble.left() + 4, r.bottom());
        path.lineTo(bubble.left() + 12, bubble.bottom());
        break;
    }
    case FMMainTabButton::Contacts:
        path.addEllipse(QRectF(r.center().x() - 5, r.top(), 10, 10));
        path.moveTo(r.left() + 2, r.bottom());
        // The shoulders are one curve with both control points 10 below the top. In a 22-pixel
        // square its highest point lies at 22 / 4 + 10 * 3 / 4 = 13, which leaves 3 pixels under
        // the head.
        path.cubicTo(r.left() + 2, r.top() + 10, r.right() - 2, r.top() + 10, r.right() - 2, r.bottom());
        break;
    case FMMainTabButton::Groups:
        path.addEllipse(QRectF(r.left() + 2, r.top() + 2, 9, 9));
        path.addEllipse(QRectF(r.right() - 11, r.top() + 2, 9, 9));
        path.moveTo(r.left(), r.bottom());
        // Two shoulder curves meet at the bottom centre. Each peaks 13.75 below the top of a
        // 22-pixel square, just under the heads, which end at 11.
        path.cubicTo(r.left(), r.top() + 11, r.center().x(), r.top() + 11, r.center().x(), r.bottom());
        path.cubicTo(r.center().x(), r.top() + 11, r.right(), r.top() + 11, r.right(), r.bottom());
        break;
    case FMMainTabButton::Favourites: {
        const QPointF c = r.center();
        const double outer = r.width() / 2, inner = outer * 0.45;
        // A five-pointed star from ten corners, 36 degrees apart, starting straight up at -90
        // degrees. Even corners lie on the outer radius and odd ones on the inner, 11 and 4.95 for
        // a width of 22.
        for (int i = 0; i < 10; ++i) {
            const double a = -M_PI / 2 + i * M_PI / 5;
            const double rad = i % 2 ? inner : outer;
            const QPointF pt(c.x() + rad * std::cos(a), c.y() + rad * std::sin(a));
            // The first corner only places the pen; a line there would start from the path's
            // origin.
            i ? path.lineTo(pt) : path.moveTo(pt);
        }
        path.closeSubpath();
        break;
    }
    }
    p.drawPath(path);
}

// The user's round avatar at the top of the left column.
class FMMainAvatarView : public QWidget {
public:
    explicit FMMainAvatarView(QString userId) : m_userId(std::move(userId)) {
        setFixedSize(40, 40);
        setAccessibleName(FMKit::localized(QStringLiteral("头像")));
        connect(&FMAvatarProvider::shared(), &FMAvatarProvider::avatarChanged, this, [this](const QString& id) {
            // The provider is shared and reports changes for other users too, so only this user's
            // id causes a repaint.
            if (id == m_userId) update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const FMIdentity& me = FMAccount::get();
        // The nickname is passed along only while the signed-in identity is the user this view was
        // made for; otherwise the name is empty.
        FMRowPaint::avatar(&p, rect(), m_userId, false, width() / 2.0,
                           me.userId() == m_userId ? me.nickname() : QString());
    }

    void mousePressEvent(QMouseEvent* e) override {
        // onPress is empty until the owner sets it, and calling an empty std::function would
        // throw.
        if (e->button() == Qt::LeftButton && onPress) onPress();
    }

public:
    std::function<void()> onPress;

private:
    QString m_userId;
};

// The online dot: green while the IM session is authenticated, else grey.
class FMOnlineDot : public QAbstractButton {
public:
    FMOnlineDot() {
        // The widget is much larger than the 12-pixel dot it paints, and a click anywhere in it
        // counts.
        setFixedSize(70, 28);
        setCheckable(false);
        setAccessibleName(FMKit::localized(QStringLiteral("离线")));
        setToolTip(accessibleName());
    }
    // The accessible name is set before the tooltip, which copies it. The update() is needed
    // because the colour is chosen from m_online only while painting.
    void setOnline(bool online) {
        m_online = online;
        setAccessibleName(FMKit::localized(online ? QStringLiteral("在线") : QStringLiteral("离线")));
        // Said in words too: a colour alone is easy to miss.
        setToolTip(accessibleName());
        update();
    }
    bool isOnline() const { return m_online; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(FMTheme::color(m_online ? FMTheme::Color::Positive : FMTheme::Color::Disabled));
        p.drawEllipse(QRectF(width() / 2.0 - 6, height() / 2.0 - 6, 12, 12));
    }

private:
    bool m_online = false;
};

// The "more" button: three dots.
class FMMoreButton : public QAbstractButton {
public:
    FMMoreButton() {
        setFixedSize(70, 44);
        setAccessibleName(FMKit::localized(QStringLiteral("更多")));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(FMTheme::color(FMTheme::Color::SecondaryText));
        // The centres lie 7 pixels apart: at 28, 35 and 42 in the width of 70.
        for (int i = -1; i <= 1; ++i) p.drawEllipse(QPointF(width() / 2.0 + i * 7, height() / 2.0), 2, 2);
    }
};

} // namespace

FMMainTabButton::FMMainTabButton(Icon icon, QWidget* parent) : QAbstractButton(parent), m_icon(icon) {
    // The checked state chooses the colour and fill in paintEvent(). The button knows nothing of
    // its neighbours: showTab() keeps exactly one of them checked.
    setCheckable(true);
    // Focus comes from the keyboard and not from a mouse click, so the dotted ring appears only
    // for someone moving with the keys.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(70, 56);
}

void FMMainTabButton::setBadgeCount(qint64 count) {
    if (count == m_badge) return;
    m_badge = count;
    update();
}

void FMMainTabButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = FMTheme::color(isChecked() ? FMTheme::Color::Accent : FMTheme::Color::PlaceholderText);
    p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // A checked tab is filled with its own colour at alpha 60 of 255, about a quarter, so that the
    // outline still stands out.
    p.setBrush(isChecked() ? QColor(colour.red(), colour.green(), colour.blue(), 60) : QColor(Qt::transparent));
    const QPointF c = QRectF(rect()).center();
    drawIcon(p, m_icon, QRectF(c.x() - 11, c.y() - 11, 22, 22));
    if (hasFocus()) {
        p.setPen(QPen(FMTheme::color(FMTheme::Color::Accent), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(8, 4, -8, -4), 6, 6);
    }
    // Painted last, so it lies over the icon. In the 70 by 56 button the centre is (35, 28) and
    // the offset about 12.4, which puts the badge near (47.4, 15.6).
    FMRowPaint::badge(&p, QPointF(c.x() + kBadgeOffset, c.y() - kBadgeOffset), m_badge);
}

JXMainViewController::JXMainViewController(QObject* parent) : FMViewController(parent) {}

// Takes back the chat-opening handler set in bindActions() and the root source set in
// viewInitSubViews(), both of which are held outside this object. The session may be null here.
JXMainViewController::~JXMainViewController() {
    FMChatOpening::uninstall(this);
    if (FMAccountSession* account = session()) account->detailPane().setDetailPaneRootSource(nullptr);
}

// Answers null before viewInitSubViews() has filled m_tabs, and for a value past the last button.
FMMainTabButton* JXMainViewController::tabButton(Tab tab) const {
    return int(tab) < m_tabs.size() ? m_tabs.at(int(tab)) : nullptr;
}

void JXMainViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    FMAccountSession* account = session();
    // Without a session the model is still created, with null connections, because bindActions()
    // connects to it unconditionally.
    m_screen = new FMMainScreenModel(account ? account->im() : nullptr, account ? account->http() : nullptr, this);

    auto* row = new QWidget;
    auto* columns = new QHBoxLayout(row);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    // The left column.
    auto* left = FMView::make<FMView>();
    left->setBackgroundColor(FMTheme::color(FMTheme::Color::SecondaryBackground));
    left->setFixedWidth(kLeftWidth);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 30, 0, 10);
    leftColumn->setSpacing(4);
    m_avatar = new FMMainAvatarView(account ? account->userId() : QString());
    leftColumn->addWidget(m_avatar, 0, Qt::AlignHCenter);
    // The user's own card opens to the right of the avatar.
    static_cast<FMMainAvatarView*>(m_avatar)->onPress = [this] {
        // The session is asked for at each press and not captured while the view is built; without
        // one the press does nothing.
        FMAccountSession* account = session();
        if (!account) return;
        // The card is made on the first press and reused. By then the avatar sits in its real
        // window, whereas during this method window() would still answer the unattached column.
        if (!m_avatarCard) m_avatarCard = new FMUserInfoPanel(account, m_avatar->window());
        m_avatarCard->setUserId(account->userId());
        m_avatarCard->showPanelToView(m_avatar, 7);
    };
    leftColumn->addSpacing(16);
    // The favourites tab is named by the noun, not by the action "收藏".
    const QStringList names{QStringLiteral("消息"), QStringLiteral("通讯录"), QStringLiteral("群组"),
                            QStringLiteral("JX_Favourites")};
    // The index ties three things together: the name here, the Icon value, and the Tab value used
    // by bindActions() and showTab(). A new tab must take the same place in all of them. The first
    // tab starts checked.
    for (int i = 0; i < names.size(); ++i) {
        auto* tab = new FMMainTabButton(FMMainTabButton::Icon(i));
        tab->setAccessibleName(FMKit::localized(names.at(i)));
        tab->setToolTip(tab->accessibleName());
        tab->setChecked(i == 0);
        m_tabs << tab;
        leftColumn->addWidget(tab, 0, Qt::AlignHCenter);
    }
    leftColumn->addStretch(1);
    m_dot = new FMOnlineDot;
    leftColumn->addWidget(m_dot, 0, Qt::AlignHCenter);
    m_more = new FMMoreButton;
    leftColumn->addWidget(m_more, 0, Qt::AlignHCenter);
    columns->addWidget(left);

    // The list pane: the Messages tab's stack keeps its one conversation
    // list; the other tabs share a second stack.
    m_messages = new JXMessageViewController;
    m_messages->setSession(account);
    m_messages->openConversation = [this] { return openConversationId(); };
    // "Add friend" finds users over the whole main screen.
    m_messages->addFriendAction = [this] {
        if (FMNavigationController* stack = navigationController())
            stack->pushViewController(new FMSearchUserViewController);
    };
    // "New group": the creation window; the new group is listed, its row
    // selected and its chat opened.
    m_messages->newGroupAction = [this] {
        auto* window = FMWindow::make<FMCreatGroupWindow>();
        // The creation window is not handed this screen as its owner, so its callback goes through
        // a QPointer and does nothing if the screen has been destroyed meanwhile.
        QPointer<JXMainViewController> self(this);
        window->didSuccessCreatAction = [self](const std::shared_ptr<FMUserModel>& group) {
            if (self && group) self->openConversationFromPage(group->userId);
        };
        window->showWindow();
    };
    m_messagesNav = new FMNavigationController(m_messages, this);
    m_messagesNav->setSession(account);
    // The cast passes this object as a plain parent. It is also a view controller, which the
    // constructor used for m_messagesNav takes as its root page.
    m_otherNav = new FMNavigationController(static_cast<QObject*>(this));
    m_otherNav->setSession(account);
    m_listPane = new QStackedWidget;
    // Added first, so it is the page the stack shows at the start, matching the tab checked above.
    m_listPane->addWidget(m_messagesNav->view());
    m_listPane->addWidget(m_otherNav->view());
    // Under the list, whatever the tab: the link's state while it is not online.
    m_linkNotice = new FMLinkNoticeLine(m_screen);
    columns->addWidget(m_linkNotice->columnUnder(m_listPane, kListWidth));

    auto* line = FMView::make<FMView>();
    line->setBackgroundColor(FMTheme::color(FMTheme::Color::Separator));
    line->setFixedWidth(1);
    columns->addWidget(line);

    m_details = new FMNavigationController(static_cast<QObject*>(this));
    m_details->setSession(account);
    QWidget* detailView = m_details->view();
    detailView->setMinimumWidth(kDetailMinWidth);
    // Stretch 1 gives the detail pane the width that the other columns leave over, down to
    // kDetailMinWidth.
    columns->addWidget(detailView, 1);
    baseView()->addSubview(row);

    // The store asks which conversation is on screen.
    QPointer<FMNavigationController> details = m_details;
    if (FMAccountSession* account = session()) account->detailPane().setDetailPaneRootSource([details] {
        // The function is kept by the session's detail pane and may be called after the navigation
        // controller is gone, so a missing or empty stack gives an empty root.
        if (!details) return FMDetailPane::DetailPaneRoot();
        const QList<FMViewController*> stack = details->childViewControllers();
        if (stack.isEmpty()) return FMDetailPane::DetailPaneRoot();
        // An official account's conversation over the followed list is the
        // conversation on screen: its own messages raise no unread count.
        const FMDetailPane::DetailPaneRoot top = FMDetailScreens::detailRootOf(stack.last());
        // For example, a followed list with the page of account "a" on top is reported as a chat
        // with "a", while the list alone is reported as itself.
        if (stack.size() > 1 && top.kind == FMDetailPane::DetailPaneKind::OfficialAccounts && !top.userId.isEmpty())
            return FMDetailPane::DetailPaneRoot{FMDetailPane::DetailPaneKind::Chat, top.userId};
        // Otherwise the bottom page decides, so a page pushed over a chat leaves that chat as the
        // conversation on screen.
        return FMDetailScreens::detailRootOf(stack.first());
    });
}

// Needs viewInitSubViews() to have run: the tabs, the list page, the dot and the model are used
// here without a null test.
void JXMainViewController::bindActions() {
    FMViewController::bindActions();
    for (int i = 0; i < m_tabs.size(); ++i)
        connect(m_tabs.at(i), &QAbstractButton::clicked, this, [this, i] { showTab(Tab(i)); });
    connect(m_messages, &JXMessageViewController::openRequested, this, &JXMainViewController::open);
    connect(m_messages, &JXMessageViewController::closeDetailRequested, this,
            &JXMainViewController::closeDetail);
    connect(m_dot, &QAbstractButton::clicked, this, &JXMainViewController::showStatusMenu);
    // The dot changes only on the model's report, so picking a state in the menu does not colour
    // it by itself.
    connect(m_screen, &FMMainScreenModel::onlineChanged, this, [this](bool online) {
        static_cast<FMOnlineDot*>(m_dot)->setOnline(online);
    });
    connect(m_screen, &FMMainScreenModel::messagesBadgeChanged, this,
            [this] { m_tabs.at(MessagesTab)->setBadgeCount(m_screen->messagesBadgeCount()); });
    connect(m_screen, &FMMainScreenModel::versionOffered, this, &JXMainViewController::versionOffered);
    // A newer version is offered over the main window.
    connect(m_screen, &FMMainScreenModel::versionOffered, this, [this](const QVariantMap& version) {
        QWidget* host = baseView()->window();
        if (!host) return;
        versionAlertVC()->setVersionModel(version);
        versionAlertVC()->showOver(host);
    });
    connect(m_more, &QAbstractButton::clicked, this, &JXMainViewController::settingBtnAction);
    // The session's unread total goes to the model and not straight to the tab; the Messages badge
    // is read from the model's messagesBadgeCount() above.
    if (FMAccountSession* account = session())
        connect(account, &FMAccountSession::unreadBadgeChanged, m_screen, &FMMainScreenModel::setMsgNewNum);
    // A page's "发消息" asks this screen (FMChatOpening).
    FMChatOpening::install(this);
    // The contacts badge bypasses the model: the count of the friend-request manager goes directly
    // to the tab.
    if (FMAccountSession* account = session(); account && account->friendRequests())
        account->friendRequests()->msgNumberDidChangeSubject().subscribe(
            this, [this](qint64 count) { m_tabs.at(ContactsTab)->setBadgeCount(count); });
}

// Made on first use and then kept, so it holds the session that was current at that moment.
FMMoreAlertViewController* JXMainViewController::moreAlertVC() {
    if (!m_moreAlert) m_moreAlert = new FMMoreAlertViewController(session(), this);
    return m_moreAlert;
}

FMVersionAlertViewController* JXMainViewController::versionAlertVC() {
    if (!m_versionAlert) m_versionAlert = new FMVersionAlertViewController(this);
    return m_versionAlert;
}

void JXMainViewController::settingBtnAction() {
    if (QWidget* host = baseView()->window()) moreAlertVC()->showOver(host);
}

void JXMainViewController::viewDidAppear() {
    FMViewController::viewDidAppear();
    // The screen can appear more than once; the flag lets the model's start and the unread recount
    // run only the first time.
    if (m_started) return;
    m_started = true;
    m_screen->start();
    // The badges show the list's total from the start.
    m_messages->view();
    // Asked for after view() and still tested, because actions() may answer null.
    if (m_messages->actions()) m_messages->actions()->recountUnread();
}

// Makes `tab` current in a fixed order: buttons first, then the detail pane is emptied, then the
// list is exchanged. Pages of the old tab are therefore gone before the new list can put its own
// into the pane.
void JXMainViewController::showTab(Tab tab) {
    if (m_showType == tab) {
        // A click on the current tab's button changes nothing: it stays lit.
        m_tabs.at(int(tab))->setChecked(true);
        return;
    }
    m_showType = tab;
    // Sets each button explicitly, because this method is also called from code, where no click
    // has changed the checked state.
    for (int i = 0; i < m_tabs.size(); ++i) m_tabs.at(i)->setChecked(i == int(tab));
    m_details->popAllViewControllerAnimated(false);
    // The pane is empty now: no conversation stays selected over it.
    if (m_messages && m_messages->listView()) m_messages->listView()->clearSelection();
    if (tab == MessagesTab) {
        // The Messages stack is only brought to the front, so its list is the same one as before.
        m_listPane->setCurrentWidget(m_messagesNav->view());
        return;
    }
    // Pages opened from the contacts and group lists become the detail pane's root.
    QPointer<FMNavigationController> details = m_details;
    // Whoever calls this gives the page away: the detail stack takes it, or it is deleted here
    // when that stack no longer exists. Without the delete the page would leak.
    const FMShowInDetail showInDetail = [details](FMViewController* page) {
        if (details) details->pushRootViewController(page, true);
        else delete page;
    };
    // Unlike the Messages list, these lists are made anew at each change of tab, so they keep
    // nothing from an earlier visit.
    FMViewController* list = nullptr;
    if (tab == ContactsTab) {
        auto* contacts = new FMFriendListViewController;
        contacts->setShowInDetail(showInDetail);
        list = contacts;
    } else if (tab == GroupsTab) {
        auto* groups = new FMGroupListViewController;
        groups->setShowInDetail(showInDetail);
        list = groups;
    } else if (tab == FavouritesTab) {
        // The categories; the first one's list shows in the detail pane at once.
        auto* favourites = new FMCollectListViewController;
        favourites->setShowInDetail(showInDetail);
        list = favourites;
    } else {
        list = FMDetailScreens::tabScreen(m_tabs.at(int(tab))->accessibleName());
    }
    m_otherNav->pushRootViewController(list);
    m_listPane->setCurrentWidget(m_otherNav->view());
}

// Turns the list's decision into a page of the detail pane. Screen::None returns before the push,
// so whatever the pane shows stays there.
void JXMainViewController::open(const FMConversationListActions::Opening& opening) {
    FMViewController* screen = nullptr;
    switch (opening.screen) {
    case FMConversationListActions::Screen::Chat:
        screen = FMDetailScreens::chatScreen(session(), opening.conversationId, opening.name);
        // The factory answers the general controller type; the cast gives null for a page that is
        // not a chat, and then there is no close request to follow.
        if (auto* chat = qobject_cast<JXChatViewController*>(screen))
            connect(chat, &JXChatViewController::closeRequested, this, &JXMainViewController::closeDetail);
        break;
    case FMConversationListActions::Screen::NewsFlash: screen = FMDetailScreens::newsFlashScreen(session()); break;
    case FMConversationListActions::Screen::OfficialAccounts:
        screen = FMDetailScreens::officialAccountsScreen(session());
        break;
    case FMConversationListActions::Screen::None: return;
    }
    // Pushed as the root and not over the previous page, because the root source normally reports
    // the bottom of this stack.
    m_details->pushRootViewController(screen, true);
}

// Serves both the list's request and the chat's own close request. The selection goes too, since a
// highlighted row would suggest that its conversation is still open.
void JXMainViewController::closeDetail() {
    m_details->popAllViewControllerAnimated(true);
    if (m_messages && m_messages->listView()) m_messages->listView()->clearSelection();
}

FMUserInfoPanel* JXMainViewController::avatarCard() const { return m_avatarCard; }

// Answers the bottom page of the shared stack, not the one on top, and null until a tab other than
// Messages has been shown.
FMViewController* JXMainViewController::otherTabScreen() const {
    const QList<FMViewController*> stack = m_otherNav ? m_otherNav->childViewControllers() : QList<FMViewController*>();
    return stack.isEmpty() ? nullptr : stack.first();
}

void JXMainViewController::openConversation(const QString& conversationId) { openConversationFromPage(conversationId); }

// Opens a conversation on behalf of a page elsewhere in the application: it shows the Messages
// tab, makes sure the row is listed, selects it and opens its screen.
void JXMainViewController::openConversationFromPage(const QString& conversationId) {
    // A conversation already on screen is left alone only while the Messages tab is current; from
    // another tab the same id goes on and brings that tab back.
    if (conversationId.isEmpty() || (m_showType == MessagesTab && openConversationId() == conversationId)) return;
    // A hidden conversation stays hidden: without the hidden-chat password
    // nothing opens.
    if (FMChatOpening::isHidden(conversationId)) return;
    // Comes before the selection and the opening, because changing the tab clears the selection
    // and empties the detail pane.
    showTab(MessagesTab);
    m_messages->view();
    FMConversationListModel* model = m_messages->model();
    // The page stored the row just now; the list may not hold it yet.
    if (model && model->rowOfConversation(conversationId) < 0) model->readConversation(conversationId);
    // Looked up again, since readConversation() may just have added the row. Without a model, or
    // with the row still absent, -1 skips the selection.
    const int row = model ? model->rowOfConversation(conversationId) : -1;
    if (row >= 0) m_messages->listView()->selectRow(row);
    // Goes by id and not by row, so it is tried even when nothing could be selected; an answer of
    // None opens nothing.
    const auto opening = m_messages->openListed(conversationId);
    if (opening.screen != FMConversationListActions::Screen::None) open(opening);
}

// Empty without a session, and so never equal to the non-empty id that openConversationFromPage()
// compares it with.
QString JXMainViewController::openConversationId() const {
    FMAccountSession* account = session();
    return account ? account->detailPane().currentChatUserId() : QString();
}

// Reads the state back from the dot: false until the model first reports online. The dot must
// exist, so the view has to be built before this is called.
bool JXMainViewController::showsOnline() const { return static_cast<FMOnlineDot*>(m_dot)->isOnline(); }

void JXMainViewController::showStatusMenu() {
    // The menu can live on the stack because exec() returns only after a choice or a dismissal. It
    // opens at the centre of the dot's widget, (35, 14) in its own coordinates.
    QMenu menu;
    connect(menu.addAction(FMKit::localized(QStringLiteral("在线"))), &QAction::triggered, m_screen,
            &FMMainScreenModel::goOnline);
    connect(menu.addAction(FMKit::localized(QStringLiteral("离线"))), &QAction::triggered, m_screen,
            &FMMainScreenModel::goOffline);
    menu.exec(m_dot->mapToGlobal(QPoint(m_dot->width() / 2, m_dot->height() / 2)));
}
