/*
 * Runs a chat room that shows one conversation as a list of painted rows. The reactor holds the
 * conversation and its history model; the controller puts that model into the table, keeps the
 * scroll position sensible and reports the visible rows back to the reactor. Presses reach it
 * through an event filter on the list's viewport and are tested against the layout of the row's
 * own cell kind. The reactor exists from construction, while the table, the media state and the
 * connections come with the view, so code that can run earlier checks m_view first.
 */
#include "ui/altlayout/FMChatRoomViewController.h"

#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatMediaState.h"
#include "presentation/FMChatRoomReactor.h"
#include "presentation/FMDetailPane.h"
#include "storage/FMUserModel.h"
#include "ui/altlayout/FMChatBaseCell.h"
#include "ui/cards/FMUserInfoPanel.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/detail/FMDetailScreens.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMTheme.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

FMChatRoomView::FMChatRoomView(QWidget* parent) : FMView(parent) {}

void FMChatRoomView::initSubViews() {
    FMView::initSubViews();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_table = new FMListView;
    m_table->setObjectName(QStringLiteral("chatRoomTable"));
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_table);
}

FMChatRoomViewController::FMChatRoomViewController(QObject* parent) : FMViewController(parent) {
    // Both sets of kinds are registered before the view is built, because viewInitSubViews looks
    // up cells by their names.
    JXBaseChatCell::registerKinds();
    FMChatBaseCells::registerKinds();
    m_reactor = new FMChatRoomReactor(this);
}

FMChatRoomViewController::~FMChatRoomViewController() = default;

FMChatRoomView* FMChatRoomViewController::mainView() {
    // Asks for the view first, since m_view is filled only in viewInitSubViews.
    view();
    return m_view;
}

FMListView* FMChatRoomViewController::tableView() { return mainView()->tableView(); }

void FMChatRoomViewController::setUserId(const QString& userId) {
    m_userId = userId;
    FMDetailScreens::setDetailRoot(this, FMDetailPane::DetailPaneKind::ChatRoom, userId);
    // May run before the view exists. reloadTable then returns at once, and viewInitSubViews calls
    // it again when the table is there.
    m_reactor->loadData(userId);
}

void FMChatRoomViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    QPalette background = baseView()->palette();
    background.setColor(QPalette::Window, FMTheme::color(FMTheme::Color::ChatBackground));
    baseView()->setPalette(background);
    baseView()->setAutoFillBackground(true);
    m_view = FMView::make<FMChatRoomView>();
    baseView()->addSubview(m_view);
    FMChatRoomReactor* reactor = m_reactor;
    // The last row has 20 points more below it (not the empty rows).
    m_view->tableView()->rowDelegate()->setHeightAdjustment([reactor](const QModelIndex& index, int height) {
        // The adjustment is asked per row, so the extra space moves on as messages arrive: with 12
        // messages row 11 has it, with 13 row 12. A height of 1 or less marks an empty row and
        // stays as it is.
        const bool last = index.row() == reactor->messageCount() - 1;
        return last && height > 1 ? height + JXBaseChatCell::kLastRowExtra : height;
    });
    // The rows show their ticks from the room's multi-select set.
    auto context = std::make_shared<JXChatCellContext>();
    context->isSelected = [reactor](int row) { return reactor->isSelected(row); };
    // Voice rows play here too: the wave moves and the unread dot goes while one plays.
    m_media = new FMChatMediaState(nullptr, this);
    context->media = m_media;
    connect(m_media, &FMChatMediaState::changed, this, [this](const FMMessageKey& message) {
        FMChatHistoryModel* history = m_reactor->history();
        if (!history) return;
        // The model's row is refreshed before the repaint, so that the cell paints the new playing
        // state. A negative row means there is nothing in the list to repaint.
        history->refreshRow(message);
        const int row = history->rowOf(message);
        if (row >= 0 && m_view) m_view->tableView()->update(history->index(row));
    });
    // The chat's bubble kinds, and the voice kind this room paints voices with.
    for (const QString& name : FMChatRows::bubbleKinds() + QStringList{QStringLiteral("JXVoiceCell")})
        if (auto* kind = dynamic_cast<JXBaseChatCell*>(m_view->tableView()->rowDelegate()->kindNamed(name)))
            kind->context = context;
    // Shows a conversation that was set before the view was built; reloadSubject is connected only
    // in bindActions.
    reloadTable();
}

void FMChatRoomViewController::bindActions() {
    FMViewController::bindActions();
    connect(m_reactor, &FMChatRoomReactor::reloadSubject, this, &FMChatRoomViewController::reloadTable);
    FMListView* table = m_view->tableView();
    table->headerRefreshEvent = [this] { fetchOlder(); };
    // Read at the moment the list asks, so it gets the value of the latest scroll.
    table->keepsEnd = [this] { return m_atBottom; };
    connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, table] {
        const QScrollBar* bar = table->verticalScrollBar();
        // Within 30 of the end still counts as the bottom: with a maximum of 1000, any value from
        // 970 up. A list too short to scroll has maximum 0 and is at the bottom too.
        m_atBottom = bar->value() >= bar->maximum() - 30;
        noteShownRows();
    });
    m_tableViewport = table->viewport();
    m_tableViewport->installEventFilter(this);
}

void FMChatRoomViewController::viewDidAppear() {
    FMViewController::viewDidAppear();
    FMListView* table = tableView();
    // The layout runs before the scroll, so that the bottom is taken from the rows' present
    // heights.
    table->doItemsLayout();
    table->scrollToBottom();
    noteShownRows();
}

void FMChatRoomViewController::reloadTable() {
    if (!m_view) return;
    FMListView* table = m_view->tableView();
    FMChatHistoryModel* history = m_reactor->history();
    // Only another history model resets the scroll position. A reload of the same one, for
    // instance after a change that only shows in the painting, keeps the reader's place and just
    // repaints.
    if (table->model() != history) {
        table->setModel(history);
        m_atBottom = true;
        if (history) {
            // New messages of the conversation are followed from the bottom.
            connect(history, &QAbstractItemModel::rowsInserted, this, [this, history](const QModelIndex&, int first) {
                // True for a single row added at the end: with 20 rows before, first is 20 and the
                // count is now 21. An older page goes in at row 0 and must not pull the reader
                // down, nor does a new message while they have scrolled up.
                if (first > 0 && first == history->rowCount() - 1 && m_atBottom) tableView()->scrollToBottom();
                noteShownRows();
            });
        }
        table->doItemsLayout();
        table->scrollToBottom();
    }
    table->viewport()->update();
    noteShownRows();
}

// Keeps the reader's place by adding the growth of the content to the old scroll value. With 1000
// of content, value 0 and 600 of older rows, the bar goes to 600. The layout has to run before the
// second contentHeight, and the difference covers only rows that are in the model by then.
void FMChatRoomViewController::fetchOlder() {
    FMListView* table = tableView();
    // The row that was first stays where it is.
    const int before = table->contentHeight();
    const int value = table->verticalScrollBar()->value();
    m_reactor->loadHistoryMessageList();
    table->doItemsLayout();
    table->verticalScrollBar()->setValue(value + table->contentHeight() - before);
}

// Scrolling, inserts and reloads can call this many times in a row. The flag lets one report wait
// in the event queue and drops the rest, and the report reads the rows as they stand when it runs.
void FMChatRoomViewController::noteShownRows() {
    if (m_shownQueued || !m_view) return;
    m_shownQueued = true;
    QPointer<FMChatRoomViewController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            // Cleared before the early returns, or one report that finds nothing to tell would
            // block all later ones.
            self->m_shownQueued = false;
            FMListView* table = self->m_view->tableView();
            // Rows in a hidden list are not reported as shown; viewDidAppear asks again.
            if (!table->isVisible() || !table->model()) return;
            const QModelIndex first = table->indexAt(QPoint(1, 1));
            const QModelIndex last = table->indexAt(QPoint(1, table->viewport()->height() - 1));
            if (!first.isValid()) return;
            // No row at the bottom edge means the list ends above it, so the last message is the
            // last one shown.
            self->m_reactor->rowsShown(first.row(), last.isValid() ? last.row() : self->m_reactor->messageCount() - 1);
        },
        Qt::QueuedConnection);
}

// The tests run in a fixed order: multi-select, then the voice bubble, then the avatar. True makes
// eventFilter swallow the press; false lets the list have it.
bool FMChatRoomViewController::pressAt(const QPoint& pos) {
    FMListView* table = tableView();
    const QModelIndex index = table->indexAt(pos);
    if (!index.isValid()) return false;
    if (m_reactor->isEdit()) {
        // In multi-select mode a press on a row goes no further, even when the reactor does not
        // accept the choice, so no voice plays and no card opens.
        if (m_reactor->rowChosen(index.row())) table->update(index);
        return true;
    }
    const FMChatRowValue v = JXBaseChatCell::valueOf(index);
    FMRowKind* kind = table->rowDelegate()->kindAt(index);
    const QRect content = FMRowPaint::contentRect(table->visualRect(index), false);
    if (FMChatKinds::pressOf(v.type) == FMChatKinds::Press::PlayVoice) {
        const auto* voice = dynamic_cast<const JXBaseChatCell*>(kind);
        const auto m = m_reactor->history() ? m_reactor->history()->messageAt(index.row()) : nullptr;
        // A press on a voice row beside its bubble falls through to the avatar test below.
        if (voice && m && voice->layout(v, content).bubble.contains(pos)) {
            m_media->playVoice(m);
            return true;
        }
    }
    // The user's own avatar opens no card, and a row without a sender has no one to show.
    if (v.isMySend || v.fromUserId.isEmpty()) return false;
    QRect avatar;
    // The two cell families share no layout type, so each is asked for its own avatar rectangle. A
    // kind from neither family leaves it null and the press counts as a miss.
    if (const auto* newer = dynamic_cast<const FMChatBaseCell*>(kind)) avatar = newer->layout(v, content).avatar;
    else if (const auto* older = dynamic_cast<const JXBaseChatCell*>(kind)) avatar = older->layout(v, content).avatar;
    if (avatar.isNull() || !avatar.contains(pos)) return false;
    showUserCard(v.fromUserId, avatar);
    return true;
}

void FMChatRoomViewController::showUserCard(const QString& userId, const QRect& avatar) {
    // Made at the first click and kept. The QPointer turns null if the panel is destroyed
    // elsewhere, and the next click then makes a new one.
    if (!m_infoPanel) m_infoPanel = new FMUserInfoPanel(session(), baseView()->window());
    // The stored record when there is one, else the id alone.
    const QString roomId = m_reactor->user() ? m_reactor->user()->roomId : QString();
    if (const auto stored = FMUserModel::FDB_read<FMUserModel>(userId)) m_infoPanel->setUser(*stored, roomId);
    else m_infoPanel->setUserId(userId, roomId);
    // The avatar's rectangle is in the viewport's coordinates and has to be turned into screen
    // coordinates for the panel.
    m_infoPanel->showPanelToRect(m_infoPanel->screenRectOf(tableView()->viewport(), avatar), 7);
}

bool FMChatRoomViewController::eventFilter(QObject* watched, QEvent* event) {
    // A comparison first: while the view is destroyed Qt still sends the
    // list's viewport events, and then it is no viewport any more.
    if (watched && watched == m_tableViewport && event->type() == QEvent::MouseButtonPress) {
        auto* e = static_cast<QMouseEvent*>(event);
        // The event comes from the viewport itself, so its position is already in the coordinates
        // pressAt expects.
        if (e->button() == Qt::LeftButton && pressAt(e->position().toPoint())) return true;
    }
    return FMViewController::eventFilter(watched, event);
}

FMUserInfoPanel* FMChatRoomViewController::infoPanel() const { return m_infoPanel; }
