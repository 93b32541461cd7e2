/*
 * Builds the outline conversation list: a header with the search field and the "+" button over one
 * list fed by FMMsgListReactor. A change of selection, whether by mouse, keyboard or code, reaches
 * selectRow through the selection model; it asks the host's callbacks, lets
 * FMConversationListActions decide and emits openRequested. After a reload the row of the last
 * opened conversation is selected again along the same path. Clicks on the hidden-chat switch and
 * the search field's focus changes come in through the event filter instead. The reactor, model
 * and actions exist only once viewInitSubViews has run.
 */
#include "ui/altlayout/FMMsgListViewController.h"

#include "presentation/FMConversationListModel.h"
#include "presentation/FMConversationSearchModel.h"
#include "presentation/FMMsgListReactor.h"
#include "session/FMSessionGuard.h"
#include "storage/JXUserObject.h"
#include "ui/conversations/FMMessageListHideChatSwitchCell.h"
#include "ui/conversations/FMMsgListCell2.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMSearchNavView.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"
#include "ui/kit/ProfilePhotoView.h"

#include <QEvent>
#include <QItemSelectionModel>
#include <QPointer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The outline's conversation row: the conversation row's looks.
class FMMsgListCell : public FMMsgListCell2 {};

// A search hit of the outline list: the friend shown as a conversation row.
class FMMsgListSearchCell : public FMMsgListCell2 {};

// The end of the hidden-chat block: no visible height.
class FMMsgListEndRowKind : public FMRowKind {
public:
    // The row takes no height but still counts as a row, so row numbers in the list and in the
    // reactor's dataSource stay the same.
    QSize naturalSize() const override { return {260, 0}; }
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
};

// Each controller's constructor calls this; the static initialiser makes the registration run once
// per process. The names come from the reactor's constants, so the kinds its rows carry find their
// painters here.
void registerKinds() {
    static const bool once = [] {
        FMConversationKinds::registerKinds();
        FMRowKinds::add<FMMsgListCell>(QString::fromLatin1(FMMsgListReactor::kCellKind));
        FMRowKinds::add<FMMsgListEndRowKind>(QString::fromLatin1(FMMsgListReactor::kEndKind));
        FMRowKinds::add<FMMsgListSearchCell>(QString::fromLatin1(FMMsgListReactor::kSearchHitKind));
        return true;
    }();
    (void)once;
}

// The button is made without a parent; the panel's layout adopts it when it is added, and the
// panel then owns it.
FMButton* panelButton(const QString& image, const QString& text) {
    auto* button = new FMButton;
    button->setImage(FMKit::namedImage(image));
    button->setImageSize(QSizeF(20, 20));
    button->setText(FMKit::localized(text));
    button->setImagetextSpace(5);
    button->setTextColor(FMTheme::color(FMTheme::Color::Text));
    button->setFixedHeight(40);
    button->setMaximumWidth(150);
    return button;
}

} // namespace

// --- "+" panel ---------------------------------------------------------------------------

FMMsgListMorePanel::FMMsgListMorePanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    // Only the rounded shape drawn in paintEvent is visible; without this the corners outside it
    // would show as a filled rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 0, 10, 0);
    column->setSpacing(0);
    m_group = panelButton(QStringLiteral("icon_add_menu_creat_group"), QStringLiteral("发起群聊"));
    m_friend = panelButton(QStringLiteral("icon_add_menu_add_friend"), QStringLiteral("添加好友"));
    column->addWidget(m_group);
    column->addWidget(m_friend);
    // Two buttons of 40 with no spacing make the 80; the side margins of 10 leave 130 of the 150
    // for each button.
    setFixedSize(150, 80);
}

void FMMsgListMorePanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath ground;
    // The half-pixel inset puts the one-pixel border on pixel centres and keeps its outer half
    // inside the widget.
    ground.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    p.fillPath(ground, FMTheme::color(FMTheme::Color::Background));
    p.setPen(FMTheme::color(FMTheme::Color::Border));
    p.drawPath(ground);
}

// --- View ----------------------------------------------------------------------------------

FMMsgListView::FMMsgListView(QWidget* parent) : FMView(parent) {}

void FMMsgListView::initSubViews() {
    FMView::initSubViews();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* nav = FMView::make<FMView>();
    nav->setBackgroundColor(FMTheme::color(FMTheme::Color::Background));
    // The 64 is the top margin of 20 plus the search bar's 44. toggleMorePanel places the panel
    // with the same 64, so change both together.
    nav->setFixedHeight(64);
    m_nav = nav;
    auto* navColumn = new QVBoxLayout(nav);
    navColumn->setContentsMargins(0, 20, 0, 0);
    navColumn->setSpacing(0);
    m_search = FMView::make<FMSearchNavView>(quint64(0));
    m_search->setFixedHeight(44);
    m_search->searchField()->setPlaceholderText(FMKit::localized(QStringLiteral("搜索")));
    navColumn->addWidget(m_search);
    column->addWidget(nav);
    m_list = new FMListView;
    m_list->setObjectName(QStringLiteral("outlineConversationList"));
    m_list->setAccessibleName(FMKit::localized(QStringLiteral("消息")));
    m_list->setFrameShape(QFrame::NoFrame);
    column->addWidget(m_list, 1);
}

// --- Controller ----------------------------------------------------------------------------

FMMsgListViewController::FMMsgListViewController(QObject* parent) : FMViewController(parent) { registerKinds(); }

// The panel is a child of the window, not of this controller, so it has to be deleted here. If the
// window went first, the QPointer is already null and nothing is deleted twice.
FMMsgListViewController::~FMMsgListViewController() {
    if (m_morePanel) delete m_morePanel;
}

// m_view is set in viewInitSubViews, so view() is called first for its effect of having the view
// built.
FMMsgListView* FMMsgListViewController::mainView() {
    view();
    return m_view;
}

void FMMsgListViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    FMAccountSession* account = session();
    m_model = new FMConversationListModel(this);
    // The host's callback is looked up at each call, not copied, so the host may set it after the
    // view is built.
    const auto open = [this] { return openConversation ? openConversation() : QString(); };
    m_actions = new FMConversationListActions(m_model, account ? account->im() : nullptr,
                                              account ? account->unread() : nullptr, open, this);
    // The reactor keeps the password callback, which may outlive the session; the guard is tested
    // at every call in place of holding a bare pointer.
    const FMSessionGuard owner(account);
    m_reactor = new FMMsgListReactor(
        m_model,
        [owner] { return owner ? owner->hiddenChatPassword() : QString(); },
        account ? account->queries() : nullptr, this);
    m_view = FMView::make<FMMsgListView>();
    // The model must be set before bindActions runs: setting a model gives a Qt item view a new
    // selection model, and a connection to the earlier one would no longer hear anything.
    m_view->outLineView()->setModel(m_reactor);
    baseView()->addSubview(m_view);
    // The first load runs once the view is there.
    m_reactor->loadData();
}

void FMMsgListViewController::bindActions() {
    FMViewController::bindActions();
    FMListView* list = m_view->outLineView();
    connect(m_reactor, &FMMsgListReactor::reloadTable, this, &FMMsgListViewController::reloadOutline);
    // This also fires for rows selected by reloadOutline and enterConversation, which is how they
    // reach selectRow. A cleared selection gives a negative row and is ignored.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, list] {
        const int row = list->selectedRow();
        if (row >= 0) selectRow(row);
    });
    // An item view receives its mouse events on the viewport, so a filter on the list itself would
    // miss the clicks.
    m_outlineViewport = list->viewport();
    m_outlineViewport->installEventFilter(this);
    FMTextField* field = m_view->searchView()->searchField();
    field->textDidChangeSubject().subscribe(this, [this](const QString& text) { m_reactor->setSearchText(text); });
    // Editing begins and ends with the field's focus.
    m_searchField = field;
    field->installEventFilter(this);
    connect(m_view->searchView()->searchButton(), &QPushButton::clicked, this,
            &FMMsgListViewController::toggleMorePanel);
}

bool FMMsgListViewController::eventFilter(QObject* watched, QEvent* event) {
    // Comparisons first: while the screen's view is destroyed Qt still sends
    // its field (the focus going) and the list events, and then neither is
    // what it was.
    if (watched && watched == m_searchField) {
        if (event->type() == QEvent::FocusIn) m_reactor->setIsSearchEdit(true);
        else if (event->type() == QEvent::FocusOut) m_reactor->setIsSearchEdit(false);
    } else if (watched && watched == m_outlineViewport && event->type() == QEvent::MouseButtonRelease) {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) clickAt(e->position().toPoint());
    }
    // The event is passed on, not swallowed, so the list and the field still do their own work
    // with it.
    return FMViewController::eventFilter(watched, event);
}

void FMMsgListViewController::reloadOutline() {
    FMListView* list = m_view->outLineView();
    // The row is looked up by id because a reload can move it. When the conversation is not among
    // the rows, as a search may cause, the selection is left alone.
    const int row = m_reactor->rowOfConversation(m_selectUserId);
    if (row < 0) return;
    // The last opened conversation stays selected (opening it again does
    // nothing while it is shown).
    list->selectRow(row);
    list->scrollTo(m_reactor->index(row));
}

void FMMsgListViewController::selectRow(int row) {
    const QList<FMMsgListCellModel>& rows = m_reactor->dataSource();
    if (row < 0 || row >= rows.size()) return;
    // Without a showsMessages callback the messages list counts as shown.
    if (showsMessages && !showsMessages()) return;
    const FMMsgListCellModel& r = rows.at(row);
    if (!r.opens() || r.row.conversationId.isEmpty()) return;
    const QString id = r.row.conversationId;
    // A group's picture is fetched again when it is opened.
    const QString shown = openConversation ? openConversation() : QString();
    if (r.row.isGroup && id != shown) ProfilePhotoView::removeCacheWithUserId(id, true);
    // Nothing for the conversation already shown; else its unread count
    // and mention mark are cleared.
    const FMConversationListActions::Opening opening = m_actions->open(id);
    if (opening.screen == FMConversationListActions::Screen::None) return;
    // Set only when something really opens, and before the signal, so a reload set off by the
    // host's handler already selects the new conversation.
    m_selectUserId = id;
    Q_EMIT openRequested(opening);
    m_reactor->getTotalNewMsgCount(shown);
    m_actions->recountUnread();
}

// Handles the hidden-chat switch alone; conversation rows are opened by the selection, and acting
// on them here as well would open them twice.
void FMMsgListViewController::clickAt(const QPoint& pos) {
    FMListView* list = m_view->outLineView();
    const QModelIndex index = list->indexAt(pos);
    if (!index.isValid()) return;
    // A copy, since setHideChat may change the rows while this one is in use; value() gives a
    // default row when the index is out of range.
    const FMMsgListCellModel r = m_reactor->dataSource().value(index.row());
    if (r.cellType != FMMsgListCellModel::HideChatSwitch) return;
    if (FMMessageListHideChatSwitchCell::switchRect(list->visualRect(index)).contains(pos)) m_reactor->setHideChat(!r.isHideChat);
}

// Made on first use, when the view can already be in its final window, which becomes the panel's
// parent. If that window is destroyed the QPointer turns null and the next call makes a new panel.
FMMsgListMorePanel* FMMsgListViewController::morePanel() {
    if (m_morePanel) return m_morePanel;
    m_morePanel = new FMMsgListMorePanel(baseView()->window());
    connect(m_morePanel->creatGroupChatButton(), &QAbstractButton::clicked, this, [this] {
        // Hidden before the action runs, since the panel stays on top and would cover whatever the
        // action shows.
        m_morePanel->hide();
        if (newGroupAction) newGroupAction();
    });
    connect(m_morePanel->addFriendButton(), &QAbstractButton::clicked, this, [this] {
        m_morePanel->hide();
        if (addFriendAction) addFriendAction();
    });
    return m_morePanel;
}

void FMMsgListViewController::toggleMorePanel() {
    FMMsgListMorePanel* panel = morePanel();
    if (panel->isVisible()) {
        panel->hide();
        return;
    }
    // Its right edge on the list's right edge, its top 64 below the list's top.
    QWidget* v = baseView();
    // The panel is a window of its own and is moved in screen coordinates. With the list's right
    // edge at x 730, the 150-wide panel goes to x 580.
    const QPoint topRight = v->mapToGlobal(QPoint(v->width(), 64));
    panel->move(topRight.x() - panel->width(), topRight.y());
    panel->show();
    panel->raise();
}

void FMMsgListViewController::enterConversation(const QString& conversationId) {
    if (conversationId.isEmpty()) return;
    // Loads at once, so that a conversation stored just before has its row when it is looked up.
    // The view must have been built by then, as m_reactor is null before.
    m_reactor->loadNow();
    const int row = m_reactor->rowOfConversation(conversationId);
    if (row < 0) return;
    m_view->outLineView()->selectRow(row);
    m_view->outLineView()->scrollTo(m_reactor->index(row));
}
