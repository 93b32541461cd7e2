/*
 * Builds a three-column main screen: an icon menu, the list of the chosen menu item, and the
 * details of what is opened from that list. A click in the menu changes its stored row, which
 * calls back into the main screen; that empties the details and puts a newly made list into the
 * list column. Lists open pages by signals and callbacks that end in the details stack. The
 * session's detail pane learns from the root of that stack which conversation is on screen. The
 * controllers are made on first use and get their session before their views are built, because
 * the views read it.
 */
#include "ui/altlayout/FMLeftMenuMainViewController.h"

#include "presentation/FMDetailPane.h"
#include "presentation/FMMainScreenModel.h"
#include "presentation/FMMsgListReactor.h"
#include "presentation/FMRowModel.h"
#include "storage/FDBServer.h"
#include "session/FMAccountSession.h"
#include "storage/FMUserModel.h"
#include "storage/JXMsgAndUserObject.h"
#include "storage/JXUserObject.h"
#include "ui/altlayout/FMMsgListViewController.h"
#include "ui/chat/JXChatViewController.h"
#include "ui/contacts/FMContactsPages.h"
#include "ui/detail/FMDetailScreens.h"
#include "ui/kit/FMAvatarProvider.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMLinkNoticeLine.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMTheme.h"
#include "ui/more/FMMoreAlertViewController.h"
#include "ui/settings/FMVersionAlertViewController.h"
#include "ui/pickers/FMFriendPickerViews.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The drawn stand-in of an item's icon, in `r` (when no artwork ships).
void drawItemIcon(QPainter& p, quint64 type, const QRectF& r) {
    // The shapes are gathered in one path and drawn at the end with the pen and brush the caller
    // has set. A type not listed returns from the switch and draws nothing.
    QPainterPath path;
    const QPointF c = r.center();
    switch (type) {
    case FMLeftMenuItemModel::Messages: {
        // The bubble takes the upper four fifths; the last fifth is left for its tail. In the
        // menu's 22 x 22 area that is 17.6 and 4.4.
        const QRectF bubble = r.adjusted(0, 0, 0, -r.height() * 0.2);
        path.addRoundedRect(bubble, 6, 6);
        path.moveTo(bubble.left() + 6, bubble.bottom());
        path.lineTo(bubble.left() + 4, r.bottom());
        path.lineTo(bubble.left() + 12, bubble.bottom());
        break;
    }
    case FMLeftMenuItemModel::Contacts:
        path.addEllipse(QRectF(c.x() - 5, r.top(), 10, 10));
        path.moveTo(r.left() + 2, r.bottom());
        // Both control points lie 10 below the top, but the curve only comes near them: in an area
        // 22 high its peak is (2 x 22 + 6 x 10) / 8 = 13 below the top, clear of the head, which
        // ends at 10.
        path.cubicTo(r.left() + 2, r.top() + 10, r.right() - 2, r.top() + 10, r.right() - 2, r.bottom());
        break;
    case FMLeftMenuItemModel::Groups:
        path.addEllipse(QRectF(r.left() + 2, r.top() + 2, 9, 9));
        path.addEllipse(QRectF(r.right() - 11, r.top() + 2, 9, 9));
        path.moveTo(r.left(), r.bottom());
        // Two shoulder curves that meet at the bottom centre, one under each head.
        path.cubicTo(r.left(), r.top() + 11, c.x(), r.top() + 11, c.x(), r.bottom());
        path.cubicTo(c.x(), r.top() + 11, r.right(), r.top() + 11, r.right(), r.bottom());
        break;
    case FMLeftMenuItemModel::Official:
        // A pen over a line.
        path.moveTo(r.left() + 4, r.bottom() - 6);
        path.lineTo(r.right() - 6, r.top() + 4);
        path.lineTo(r.right() - 2, r.top() + 8);
        path.lineTo(r.left() + 8, r.bottom() - 2);
        path.closeSubpath();
        path.moveTo(r.left(), r.bottom());
        path.lineTo(r.right(), r.bottom());
        break;
    case FMLeftMenuItemModel::Collect: {
        const double outer = r.width() / 2, inner = outer * 0.45;
        for (int i = 0; i < 10; ++i) {
            // Ten points in steps of 36 degrees, starting straight up, with even ones on the outer
            // radius and odd ones on the inner. In a width of 22 point 0 is 11 from the centre and
            // point 1 is 4.95, which gives a five-pointed star.
            const double a = -M_PI / 2 + i * M_PI / 5;
            const double rad = i % 2 ? inner : outer;
            const QPointF pt(c.x() + rad * std::cos(a), c.y() + rad * std::sin(a));
            i ? path.lineTo(pt) : path.moveTo(pt);
        }
        path.closeSubpath();
        break;
    }
    default: return;
    }
    p.drawPath(path);
}

// A menu row: the item's icon, 40 x 40, centred; the highlight icon on the
// selected row.
class FMLeftMenuCell : public FMRowKind {
public:
    QSize naturalSize() const override { return {70, 60}; }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto row = index.data(FMRowModel::RowValueRole).value<FMLeftMenuRow>();
        const QString name = row.selected ? row.item.highLightImageName : row.item.imageName;
        // An item without an image name stays blank: it gets no drawn icon either.
        if (name.isEmpty()) return;
        // QRect::center() rounds down, so 19 rather than 20 is taken off. In a 70 x 60 row at 0,0
        // the centre is 34,29 and the icon starts at 15,10, leaving 15 at each side and 10 above
        // and below.
        const QRect icon(option.rect.center().x() - 19, option.rect.center().y() - 19, 40, 40);
        const QPixmap image = FMKit::namedImage(name);
        p->save();
        if (!image.isNull()) {
            p->drawPixmap(icon, image);
        } else {
            p->setRenderHint(QPainter::Antialiasing);
            const QColor colour =
                FMTheme::color(row.selected ? FMTheme::Color::Accent : FMTheme::Color::PlaceholderText);
            p->setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // The selected icon is filled with a light tint of its own line colour (alpha 60 of
            // 255); the others are outlines only.
            p->setBrush(row.selected ? QColor(colour.red(), colour.green(), colour.blue(), 60)
                                     : QColor(Qt::transparent));
            // 9 taken off each side leaves 22 x 22 of the 40 x 40 icon for the drawing.
            drawItemIcon(*p, row.item.itemType, QRectF(icon).adjusted(9, 9, -9, -9));
        }
        p->restore();
    }
};

// The user's avatar square (corner radius 5).
class FMLeftMenuHead : public QWidget {
public:
    explicit FMLeftMenuHead(QString userId) : m_userId(std::move(userId)) {
        setFixedSize(48, 48);
        setAccessibleName(FMKit::localized(QStringLiteral("头像")));
        connect(&FMAvatarProvider::shared(), &FMAvatarProvider::avatarChanged, this, [this](const QString& id) {
            // The provider is shared and reports changes for any user, so other ids are ignored.
            if (id == m_userId) update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Without a session the id is empty and the square stays unpainted.
        if (m_userId.isEmpty()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        FMRowPaint::avatar(&p, rect(), m_userId, false, 5);
    }

private:
    QString m_userId;
};

// The "more" area: three dots at the bottom of the menu.
class FMLeftMenuMoreButton : public QAbstractButton {
public:
    FMLeftMenuMoreButton() {
        setFixedSize(70, 44);
        setAccessibleName(FMKit::localized(QStringLiteral("更多")));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(FMTheme::color(FMTheme::Color::SecondaryText));
        // The dots are centred around the middle one: at a width of 70 they lie at 28, 35 and 42.
        for (int i = -1; i <= 1; ++i) p.drawEllipse(QPointF(width() / 2.0 + i * 7, height() / 2.0), 2, 2);
    }
};

} // namespace

// --- Menu view -----------------------------------------------------------------------------

FMLeftMenuView::FMLeftMenuView(QString userId, QWidget* parent) : FMView(parent), m_userId(std::move(userId)) {}

void FMLeftMenuView::initSubViews() {
    FMView::initSubViews();
    setBackgroundColor(FMTheme::color(FMTheme::Color::SecondaryBackground));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 64, 0, 0);
    column->setSpacing(20);
    m_head = new FMLeftMenuHead(m_userId);
    column->addWidget(m_head, 0, Qt::AlignHCenter);
    m_table = new FMListView;
    m_table->setObjectName(QStringLiteral("leftMenuTable"));
    m_table->setAccessibleName(FMKit::localized(QStringLiteral("菜单")));
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the list nor its viewport fills its background, so the menu's own colour shows
    // behind the icons.
    m_table->setAutoFillBackground(false);
    m_table->viewport()->setAutoFillBackground(false);
    column->addWidget(m_table, 1);
    m_more = new FMLeftMenuMoreButton;
    column->addWidget(m_more, 0, Qt::AlignHCenter);
    column->addSpacing(10);
}

// --- Menu controller ---------------------------------------------------------------------

FMLeftMenuViewController::FMLeftMenuViewController(QObject* parent) : FMViewController(parent) {
    static const bool once = [] {
        // This name must match the one viewInitSubViews gives the row model, which is how the rows
        // find their cell.
        FMRowKinds::add<FMLeftMenuCell>(QStringLiteral("FMLeftMenuCell"));
        return true;
    }();
    (void)once;
}

FMLeftMenuViewController::~FMLeftMenuViewController() = default;

FMLeftMenuView* FMLeftMenuViewController::mainView() {
    view();
    return m_view;
}

void FMLeftMenuViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    FMAccountSession* account = session();
    // The session has to be set before the view is built; without one the head gets an empty id.
    m_view = FMView::make<FMLeftMenuView>(account ? account->userId() : QString());
    // The first function joins type and highlight, so its text changes when the selection does: an
    // item of type 2 goes from 2:0 to 2:1. The second gives the row's title.
    m_model = new FMRowListModel<FMLeftMenuRow>(
        QStringLiteral("FMLeftMenuCell"),
        [](const FMLeftMenuRow& r) { return QStringLiteral("%1:%2").arg(r.item.itemType).arg(r.selected); },
        [](const FMLeftMenuRow& r) { return r.item.title; }, this);
    m_view->tableView()->setModel(m_model);
    baseView()->addSubview(m_view);
    requestDataSource();
}

void FMLeftMenuViewController::bindActions() {
    FMViewController::bindActions();
    FMListView* table = m_view->tableView();
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, table] {
        const int row = table->selectedRow();
        // A cleared selection answers a negative row and leaves the current item alone.
        if (row < 0) return;
        // The row is stored first, since requestDataSource takes the highlight from it.
        setSelectRow(row);
        requestDataSource();
    });
}

void FMLeftMenuViewController::viewWillAppear() {
    FMViewController::viewWillAppear();
    requestDataSource();
}

void FMLeftMenuViewController::requestDataSource() {
    m_items = FMLeftMenu::items();
    // Before the view is built only the items are stored; viewInitSubViews calls this again once
    // the model is there.
    if (!m_model) return;
    QList<FMLeftMenuRow> rows;
    for (int i = 0; i < m_items.size(); ++i) rows << FMLeftMenuRow{m_items.at(i), i == m_selectRow};
    // The selection is the painted highlight, not the list's.
    const QSignalBlocker block(m_view->tableView()->selectionModel());
    // Replacing the rows can change the list's selection. With the selection model's signals
    // blocked, that does not come back through bindActions as if the user had clicked.
    m_model->setRows(rows);
}

// Choosing the current row again does nothing, so its list is not rebuilt and the details stay
// open. The new row is stored before the callback, because the main screen reads it back through
// selectRow(). The highlight is not repainted here; callers follow with requestDataSource.
void FMLeftMenuViewController::setSelectRow(qint64 row) {
    if (row == m_selectRow) return;
    m_selectRow = row;
    if (switchListViewController) switchListViewController();
}

// --- Main screen ---------------------------------------------------------------------------

FMLeftMenuMainViewController::FMLeftMenuMainViewController(QObject* parent) : FMViewController(parent) {}

FMLeftMenuMainViewController::~FMLeftMenuMainViewController() {
    // The opening hook and the pane's source both lead back to this screen, so they are taken away
    // before it goes.
    FMChatOpening::uninstall(this);
    if (FMAccountSession* account = session()) account->detailPane().setDetailPaneRootSource(nullptr);
}

FMLeftMenuViewController* FMLeftMenuMainViewController::leftMenuController() {
    if (!m_menu) {
        m_menu = new FMLeftMenuViewController(this);
        // Given at once, because the menu reads the user id from the session while it builds its
        // view.
        m_menu->setSession(session());
    }
    return m_menu;
}

FMNavigationController* FMLeftMenuMainViewController::listNavigationController() {
    if (!m_list) {
        m_list = new FMNavigationController(static_cast<QObject*>(this));
        m_list->setSession(session());
    }
    return m_list;
}

FMNavigationController* FMLeftMenuMainViewController::detailsNavigationController() {
    if (!m_details) {
        m_details = new FMNavigationController(static_cast<QObject*>(this));
        m_details->setSession(session());
    }
    return m_details;
}

QLabel* FMLeftMenuMainViewController::linkNotice() const { return m_linkNotice; }

void FMLeftMenuMainViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    FMAccountSession* account = session();
    // Made before the link notice, which takes it as its source. Without a session it gets null
    // for both connections.
    m_screen = new FMMainScreenModel(account ? account->im() : nullptr, account ? account->http() : nullptr, this);

    auto* row = new QWidget;
    auto* columns = new QHBoxLayout(row);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    QWidget* menu = leftMenuController()->view();
    menu->setFixedWidth(kMenuWidth);
    columns->addWidget(menu);
    // Under the list, whatever the item: the link's state while it is not online.
    m_linkNotice = new FMLinkNoticeLine(m_screen);
    columns->addWidget(m_linkNotice->columnUnder(listNavigationController()->view(), kListWidth));
    auto* line = FMView::make<FMView>();
    line->setBackgroundColor(FMTheme::color(FMTheme::Color::Separator));
    line->setFixedWidth(1);
    columns->addWidget(line);
    // The only column with a stretch factor: the details take the width that the menu and the list
    // leave.
    columns->addWidget(detailsNavigationController()->view(), 1);
    baseView()->addSubview(row);

    // The store asks which conversation is on screen.
    QPointer<FMNavigationController> details = m_details;
    // Set before the first list is made, because the messages list asks for the open conversation.
    // The callback holds the stack through a QPointer and answers an empty root when the stack is
    // gone or has no page.
    if (FMAccountSession* account = session()) account->detailPane().setDetailPaneRootSource([details] {
        if (!details) return FMDetailPane::DetailPaneRoot();
        const QList<FMViewController*> stack = details->childViewControllers();
        // The bottom page counts, not the top one: a page pushed over a chat leaves that chat the
        // open conversation.
        return stack.isEmpty() ? FMDetailPane::DetailPaneRoot() : FMDetailScreens::detailRootOf(stack.first());
    });
    // The messages list from the start.
    switchListViewController();
}

void FMLeftMenuMainViewController::bindActions() {
    FMViewController::bindActions();
    // From here on a changed menu row replaces the list; until then setSelectRow only stores the
    // row.
    leftMenuController()->switchListViewController = [this] { switchListViewController(); };
    connect(leftMenuController()->mainView()->moreView(), &QAbstractButton::clicked, this, [this] {
        if (QWidget* host = baseView()->window()) moreAlertVC()->showOver(host);
    });
    if (FMAccountSession* account = session())
        connect(account, &FMAccountSession::unreadBadgeChanged, m_screen, &FMMainScreenModel::setMsgNewNum);
    // A newer version (a forced one too) is offered over the window, as on the main screen.
    connect(m_screen, &FMMainScreenModel::versionOffered, this, [this](const QVariantMap& version) {
        QWidget* host = baseView()->window();
        if (!host) return;
        // The version's data goes in before the alert is shown. The alert is kept and used again,
        // so each offer has to replace the data of the one before.
        versionAlertVC()->setVersionModel(version);
        versionAlertVC()->showOver(host);
    });
    // A page's "发消息" asks this screen (FMChatOpening).
    FMChatOpening::install(this);
}

FMVersionAlertViewController* FMLeftMenuMainViewController::versionAlertVC() {
    if (!m_versionAlert) m_versionAlert = new FMVersionAlertViewController(this);
    return m_versionAlert;
}

// The messages list with the conversation open.
void FMLeftMenuMainViewController::openConversation(const QString& id) {
    // Read before setSelectRow changes it, as the code below needs to know where the user came
    // from. The row is compared with the item type itself, so Messages has to stand in the menu at
    // the position equal to its type value.
    const bool onMessages = leftMenuController()->selectRow() == qint64(FMLeftMenuItemModel::Messages);
    // A conversation that is already open is left alone only while the messages list shows beside
    // it. From another item the call goes on, to bring that list back.
    if (id.isEmpty() || (onMessages && openConversationId() == id)) return;
    // A hidden conversation opens nothing without the hidden-chat password.
    if (FMChatOpening::isHidden(id)) return;
    // The messages list (made anew on a switch) selects the row once loaded.
    m_pendingSelect = id;
    // From another item this makes a new messages list at once, and makeList hands it the waiting
    // id. When Messages is already chosen the call returns early, so the present list is given the
    // id and reloaded further down.
    leftMenuController()->setSelectRow(FMLeftMenuItemModel::Messages);
    // setSelectRow does not repaint the menu, so the highlight is brought up to date here.
    leftMenuController()->requestDataSource();
    if (FMMsgListViewController* messages = onMessages ? messageList() : nullptr) {
        messages->setSelectUserId(id);
        messages->reactor()->loadData();
        // The present list has the id now; left behind, it would be selected again in a list made
        // later.
        m_pendingSelect.clear();
    }
    FDBServer::clearUnRead(id);
    FMConversationListActions::Opening opening;
    opening.screen = FMConversationListActions::screenFor(id);
    opening.conversationId = id;
    const auto user = FDBModel::FDB_read<FMUserModel>(id);
    // An id with no stored user still opens, with an empty name and not as a group.
    opening.name = user ? user->showNickName() : QString();
    opening.isGroup = user && user->isGroup();
    // Last, because switching the list empties the details stack and would take the new page away
    // with it.
    open(opening);
}

void FMLeftMenuMainViewController::viewDidAppear() {
    FMViewController::viewDidAppear();
    // The screen can appear many times, but its model is started only the first time.
    if (m_started) return;
    m_started = true;
    m_screen->start();
}

FMViewController* FMLeftMenuMainViewController::listScreen() const {
    // Reads m_list directly instead of the accessor, so that asking for the list never creates the
    // stack.
    const QList<FMViewController*> stack = m_list ? m_list->childViewControllers() : QList<FMViewController*>();
    return stack.isEmpty() ? nullptr : stack.first();
}

FMMsgListViewController* FMLeftMenuMainViewController::messageList() const {
    // Null while another item's list is shown, so callers have to check.
    return qobject_cast<FMMsgListViewController*>(listScreen());
}

FMViewController* FMLeftMenuMainViewController::makeList(quint64 type) {
    // switchListViewController has asked for the details stack just before, so m_details is set by
    // now. The QPointer is for the later calls, when a list opens a page after the stack may have
    // gone.
    QPointer<FMNavigationController> details = m_details;
    const FMShowInDetail showInDetail = [details](FMViewController* page) {
        // The caller hands the page over: it goes to the stack, or is deleted here when there is
        // no stack left to take it.
        if (details) details->pushRootViewController(page, true);
        else delete page;
    };
    switch (type) {
    case FMLeftMenuItemModel::Messages: {
        auto* messages = new FMMsgListViewController;
        messages->setSelectUserId(m_pendingSelect);
        // The waiting id serves one list only. A messages list made by an ordinary menu click
        // starts without it.
        m_pendingSelect.clear();
        messages->openConversation = [this] { return openConversationId(); };
        messages->showsMessages = [this] {
            // Asked anew at each call, since the list can outlive its turn as the chosen item.
            return m_menu && m_menu->selectRow() == qint64(FMLeftMenuItemModel::Messages);
        };
        messages->addFriendAction = [this] {
            // The search page goes onto the stack that holds this whole screen, not into the
            // details column. Outside such a stack the action does nothing.
            if (FMNavigationController* stack = navigationController())
                stack->pushViewController(new FMSearchUserViewController);
        };
        messages->newGroupAction = [this] {
            auto* window = FMWindow::make<FMCreatGroupWindow>();
            // The window may finish after this screen is gone, so its callback holds a QPointer. A
            // new group is opened as a chat straight away; a null group opens nothing.
            QPointer<FMLeftMenuMainViewController> self(this);
            window->didSuccessCreatAction = [self](const std::shared_ptr<FMUserModel>& group) {
                if (!self || !group) return;
                FMConversationListActions::Opening opening;
                opening.screen = FMConversationListActions::Screen::Chat;
                opening.conversationId = group->userId;
                opening.name = group->showNickName();
                opening.isGroup = true;
                self->open(opening);
            };
            window->showWindow();
        };
        connect(messages, &FMMsgListViewController::openRequested, this, &FMLeftMenuMainViewController::open);
        return messages;
    }
    case FMLeftMenuItemModel::Contacts: {
        auto* contacts = new FMFriendListViewController;
        contacts->setShowInDetail(showInDetail);
        return contacts;
    }
    case FMLeftMenuItemModel::Groups: {
        auto* groups = new FMGroupListViewController;
        groups->setShowInDetail(showInDetail);
        return groups;
    }
    // A type without a list of its own gives null, and the caller then leaves the list column as
    // it was.
    default: return nullptr;
    }
}

// Takes the row from the menu and makes its list anew at each switch, so a list keeps nothing from
// its last showing. A row outside the present items changes nothing at all.
void FMLeftMenuMainViewController::switchListViewController() {
    const qint64 row = leftMenuController()->selectRow();
    const QList<FMLeftMenuItemModel> items = FMLeftMenu::items();
    if (row < 0 || row >= items.size()) return;
    // Emptied before the new list is made, so that the list does not find the previous item's page
    // still open beside it.
    detailsNavigationController()->popAllViewControllerAnimated(false);
    FMViewController* list = makeList(items.at(int(row)).itemType);
    if (!list) return;
    listNavigationController()->pushRootViewController(list, true);
}

// Each opening replaces the whole details stack with one new page, so pages do not pile up as the
// user goes through the list. Screen None returns before the push and leaves the present page
// where it is.
void FMLeftMenuMainViewController::open(const FMConversationListActions::Opening& opening) {
    FMViewController* screen = nullptr;
    switch (opening.screen) {
    case FMConversationListActions::Screen::Chat:
        // The chat window with its input: this layout's users send too.
        screen = FMDetailScreens::chatScreen(session(), opening.conversationId, opening.name);
        // Only the chat window has a close request; it empties the details column and leaves the
        // list as it is.
        if (auto* chat = qobject_cast<JXChatViewController*>(screen))
            connect(chat, &JXChatViewController::closeRequested, this,
                    [this] { detailsNavigationController()->popAllViewControllerAnimated(true); });
        break;
    case FMConversationListActions::Screen::NewsFlash: screen = FMDetailScreens::newsFlashScreen(session()); break;
    case FMConversationListActions::Screen::OfficialAccounts:
        screen = FMDetailScreens::officialAccountsScreen(session());
        break;
    case FMConversationListActions::Screen::None: return;
    }
    detailsNavigationController()->pushRootViewController(screen, true);
}

FMMoreAlertViewController* FMLeftMenuMainViewController::moreAlertVC() {
    // Kept after the first use, with this screen as its parent, so the menu's button shows the
    // same panel each time.
    if (!m_moreAlert) m_moreAlert = new FMMoreAlertViewController(session(), this);
    return m_moreAlert;
}

QString FMLeftMenuMainViewController::openConversationId() const {
    FMAccountSession* account = session();
    // Asks the session's pane rather than the stack, so the lists and openConversation go by the
    // same answer as the rest of the session. Empty without a session.
    return account ? account->detailPane().currentChatUserId() : QString();
}
