#include "ui/conversations/JXMessageViewController.h"

#include "presentation/FMConversationListModel.h"
#include "presentation/FMConversationSearchModel.h"
#include "session/FMAccountSession.h"
#include "storage/JXMsgAndUserObject.h"
#include "storage/JXUserObject.h"
#include "ui/conversations/FMMsgListCell2.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMSearchNavView.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"
#include "ui/kit/ProfilePhotoView.h"

#include <QApplication>
#include <QHoverEvent>
#include <QItemSelectionModel>
#include <QPointer>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <utility>

JXMessageViewController::JXMessageViewController(QObject* parent) : FMViewController(parent) {
    FMConversationKinds::registerKinds();
}

JXMessageViewController::~JXMessageViewController() = default;

void JXMessageViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    FMAccountSession* account = session();
    m_model = new FMConversationListModel(this);
    // Changes reach the screen once per frame, however many turns bring them.
    m_model->setFrameInterval(16);
    const auto open = [this] { return openConversation ? openConversation() : QString(); };
    m_actions = new FMConversationListActions(m_model, account ? account->im() : nullptr,
                                              account ? account->unread() : nullptr, open, this);

    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The header: 20 of air above the 44-high search bar.
    m_searchView = FMView::make<FMSearchNavView>(quint64(0));
    m_searchView->setFixedHeight(44);
    column->addSpacing(20);
    column->addWidget(m_searchView);
    m_searchView->searchField()->setPlaceholderText(FMKit::localized(QStringLiteral("搜索")));

    auto* lists = new QWidget;
    m_stack = new QStackedLayout(lists);
    m_stack->setStackingMode(QStackedLayout::StackOne);
    m_list = new FMListView;
    // Every row is as high as the next: laying out thousands of rows does
    // not ask each for its size.
    m_list->setUniformItemSizes(true);
    m_list->setModel(m_model);
    m_list->setAccessibleName(FMKit::localized(QStringLiteral("消息")));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The row under a resting pointer stays put.
    m_list->setKeepsRowUnderPointer(true);
    // The search results, over the list while the search field holds text.
    m_msgListVC = new FMMessageListViewController(this);
    m_msgListVC->setSession(account);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_msgListVC->view());
    column->addWidget(lists, 1);
    baseView()->addSubview(holder);
    m_actions->recountUnread();
}

void JXMessageViewController::bindActions() {
    FMViewController::bindActions();
    // Only the user opens a conversation: a click on a row (also the row
    // still selected over an emptied pane, see eventFilter) or the keyboard
    // moving the selection. A refresh moving the selection, or one made
    // while the list is hidden, opens nothing.
    connect(m_list, &FMListView::rowChosenByKey, this, &JXMessageViewController::openRow);
    m_listViewport = m_list->viewport();
    m_listViewport->installEventFilter(this);
    connect(m_list, &QWidget::customContextMenuRequested, this, &JXMessageViewController::showContextMenu);
    connect(m_actions, &FMConversationListActions::closeDetail, this, [this] {
        m_list->clearSelection();
        Q_EMIT closeDetailRequested();
    });
    // The open chat closes when its row leaves the list (deleted, hidden,
    // blacklisted, left); while search results cover the list, once they
    // are hidden.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int first, int last) {
        const QString open = openConversation ? openConversation() : QString();
        if (open.isEmpty()) return;
        const int row = m_model->rowOfConversation(open);
        if (row < first || row > last) return;
        closeDetailIfUnlisted(open);
    });
    connect(m_msgListVC->searchModel(), &FMConversationSearchModel::hidingChanged, m_model,
            &FMConversationListModel::refresh);
    connect(m_msgListVC, &FMMessageListViewController::openRequested, this, &JXMessageViewController::openRequested);
    // Emptying the search after a result was opened: no row stays selected
    // over the emptied pane.
    connect(m_msgListVC, &FMMessageListViewController::closeDetailRequested, this, [this] {
        m_list->clearSelection();
        Q_EMIT closeDetailRequested();
    });
    m_searchView->searchField()->textDidChangeSubject().subscribe(this, [this](const QString& text) {
        setSearchText(text);
    });
    connect(m_searchView->searchButton(), &QPushButton::clicked, this, [this] {
        QMenu* panel = addPanel();
        const QPushButton* button = m_searchView->searchButton();
        panel->popup(button->mapToGlobal(QPoint(button->width() - panel->sizeHint().width(), button->height())));
    });
}

void JXMessageViewController::closeDetailIfUnlisted(const QString& conversationId) {
    if (isShowingResults()) {
        m_unlistedUnderResults = conversationId;
        return;
    }
    // After the change that removed the row has run its course.
    QPointer<JXMessageViewController> self(this);
    QMetaObject::invokeMethod(this, [self, conversationId] {
        if (!self || !self->openConversation) return;
        if (self->isShowingResults()) {
            self->m_unlistedUnderResults = conversationId;
            return;
        }
        if (self->openConversation() != conversationId || self->m_model->rowOfConversation(conversationId) >= 0) return;
        self->m_list->clearSelection();
        Q_EMIT self->closeDetailRequested();
    }, Qt::QueuedConnection);
}

bool JXMessageViewController::isShowingResults() const {
    return m_stack && m_msgListVC && m_stack->currentWidget() == m_msgListVC->view();
}

void JXMessageViewController::openRow(int row) {
    if (!m_model) return;
    openConversationOf(m_model->data(m_model->index(row), FMConversationListModel::ConversationIdRole).toString());
}

void JXMessageViewController::openConversationOf(const QString& conversationId) {
    // While the results cover the list its selection opens nothing.
    if (isShowingResults() || !m_model || conversationId.isEmpty()) return;
    const FMConversationListActions::Opening opening = openListed(conversationId);
    if (opening.screen != FMConversationListActions::Screen::None) Q_EMIT openRequested(opening);
}

QString JXMessageViewController::keyAt(const QPoint& pos) const {
    const QModelIndex index = m_list ? m_list->indexAt(pos) : QModelIndex();
    return index.isValid() ? index.data(FMConversationListModel::ConversationIdRole).toString() : QString();
}

FMConversationListActions::Opening JXMessageViewController::openListed(const QString& conversationId) {
    const FMConversationListActions::Opening opening = m_actions->open(conversationId);
    if (opening.screen == FMConversationListActions::Screen::None) return opening;
    // A group's picture is fetched again whenever its row opens it.
    const auto item = m_model->itemAt(m_model->rowOfConversation(conversationId));
    if (item && item->user && !item->user->roomId.isEmpty()) ProfilePhotoView::removeCacheWithUserId(conversationId, true);
    return opening;
}

bool JXMessageViewController::fillMenu(QMenu* menu, int row) {
    menu->clear();
    if (!m_model || row < 0 || row >= m_model->rowCount()) return false;
    const QString id = m_model->data(m_model->index(row), FMConversationListModel::ConversationIdRole).toString();
    const auto items = m_actions->menuFor(id);
    for (const FMConversationRows::MenuItem& item : items) {
        QAction* action = menu->addAction(item.title);
        const auto kind = item.action;
        // The row is looked up again by its id when the item runs.
        connect(action, &QAction::triggered, this, [this, id, kind] { m_actions->perform(id, kind); });
    }
    return !items.isEmpty();
}

void JXMessageViewController::showContextMenu(const QPoint& pos) {
    // The menu of the row under the pointer; the row is neither selected nor opened.
    if (!m_menu) m_menu = new QMenu(m_list);
    fillMenu(m_menu, m_list->indexAt(pos).row());
    m_menu->popup(m_list->viewport()->mapToGlobal(pos));
}

QMenu* JXMessageViewController::contextMenu() const { return m_menu; }

bool JXMessageViewController::eventFilter(QObject* watched, QEvent* event) {
    // Compared by address only: while the list is being destroyed its
    // children still send events, and it is no list any more.
    const bool viewport = m_listViewport && watched == m_listViewport;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (!viewport) break;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A right press shows the row's menu (the context-menu event) and
        // leaves the selection as it is.
        if (mouse->button() != Qt::LeftButton) return true;
        // The press chooses a conversation, not a row number: whatever moves
        // before the release, the release opens that one.
        const QPoint pos = mouse->position().toPoint();
        m_list->keepRowAt(pos);
        m_pressKey = keyAt(pos);
        m_pressPos = pos;
        if (const int row = m_model->rowOfConversation(m_pressKey); row >= 0) m_list->selectRow(row);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!viewport) break;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) break;
        const QString key = std::exchange(m_pressKey, QString());
        // A drag away from the row is no click.
        if ((mouse->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            openConversationOf(key);
        return true;
    }
    default:
        break;
    }
    return FMViewController::eventFilter(watched, event);
}

void JXMessageViewController::setSearchText(const QString& text) {
    m_stack->setCurrentWidget(text.isEmpty() ? m_list : m_msgListVC->view());
    m_msgListVC->setStrSearch(text);
    // The chat whose row left the list under the results closes now.
    if (text.isEmpty() && !m_unlistedUnderResults.isEmpty())
        closeDetailIfUnlisted(std::exchange(m_unlistedUnderResults, QString()));
}

QMenu* JXMessageViewController::addPanel() {
    if (m_addPanel) return m_addPanel;
    m_addPanel = new QMenu(m_searchView);
    connect(m_addPanel->addAction(FMKit::localized(QStringLiteral("发起群聊"))), &QAction::triggered, this, [this] {
        if (newGroupAction) newGroupAction();
    });
    connect(m_addPanel->addAction(FMKit::localized(QStringLiteral("添加好友"))), &QAction::triggered, this, [this] {
        if (addFriendAction) addFriendAction();
    });
    return m_addPanel;
}
