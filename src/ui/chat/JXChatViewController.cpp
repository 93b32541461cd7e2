/*
 * Runs one conversation's screen: it builds the message list, input area and cover, feeds user
 * events to the view model and repaints what the model reports. Mouse and key events enter through
 * eventFilter(), which offers a left press to text selection first and then to pressAt(); a click
 * on text is decided only at release, and both ways can end in cellClicked(). Selection lives in
 * the context shared with the row kinds, so changing it needs just a repaint. viewInitSubViews()
 * creates what bindActions() connects, and viewWillAppear() opens the conversation.
 */
#include "ui/chat/JXChatViewController.h"

#include "api/FMGetUserInfoAPI.h"
#include "encryption/FMEncryptionManager.h"
#include "foundation/versionManage.h"
#include "im/JXXMPP.h"
#include "presentation/FMChatSender.h"
#include "presentation/JXChatCellClicks.h"
#include "storage/FMBaseModel.h"
#include "storage/FMNoticeModel.h"
#include "storage/FMUserModel.h"
#include "ui/articles/FMArticleBrowser.h"
#include "ui/articles/FMArticleHistory.h"
#include "ui/cards/FMGroupCards.h"
#include "ui/cards/FMGroupNoticeListWindow.h"
#include "ui/cards/FMUserInfoPanel.h"
#include "ui/chat/FMGroupNoticeScrollLabel.h"
#include "ui/kit/FMAlert.h"
#include "ui/kit/FMDesktopOpening.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatKinds.h"
#include "presentation/FMChatMediaState.h"
#include "presentation/FMChatRows.h"
#include "presentation/FMChatViewModel.h"
#include "session/FMAccountSession.h"
#include "storage/JXMessageObject.h"
#include "ui/chat/FMChatWindowActions.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMTheme.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMetaMethod>
#include <QMessageBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Keeps a cover over its whole parent; it goes with the cover.
class CoverFollower : public QObject {
public:
    // Being a child of the cover, the filter is deleted with it, and Qt drops a deleted filter
    // from the watched object by itself.
    explicit CoverFollower(QWidget* cover) : QObject(cover), m_cover(cover) {}
    // Returns false so that the parent still handles its own resize; the filter only copies the
    // new size to the cover.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && watched == m_cover->parentWidget())
            m_cover->setGeometry(m_cover->parentWidget()->rect());
        return false;
    }

private:
    QWidget* m_cover;
};

} // namespace

// A null record becomes an empty one, so later code can read m_record without a check.
// m_conversationId reads m_record, and members are initialized in the order of their declaration,
// so m_record has to be declared before it.
JXChatViewController::JXChatViewController(std::shared_ptr<FMUserModel> record, QObject* parent)
    : FMViewController(parent), m_record(record ? std::move(record) : std::make_shared<FMUserModel>()),
      m_conversationId(m_record->userId) {
    JXBaseChatCell::registerKinds();
}

// Falls back to a record holding just the id and the name when the store has none; that record is
// not written to the store here.
std::shared_ptr<FMUserModel> JXChatViewController::recordOf(const QString& conversationId, const QString& name) {
    if (auto stored = FMUserModel::FDB_read<FMUserModel>(conversationId)) return stored;
    auto record = std::make_shared<FMUserModel>();
    record->userId = conversationId;
    record->setUserNickname(name);
    return record;
}

// Delayed and queued callbacks hold a weak reference to this flag and give up when it is false or
// gone, so they do not touch a destroyed controller.
JXChatViewController::~JXChatViewController() { *m_alive = false; }

// Does nothing once a model exists, because the table, the context and the connections hold plain
// pointers to the first one.
void JXChatViewController::makeViewModel() {
    if (m_viewModel) return;
    FMChatViewModel::Services services;
    FMAccountSession* account = session();
    // Without a session (not signed in) nothing is sent.
    std::shared_ptr<JXXMPP> im = account ? account->im() : nullptr;
    // The services keep only a weak reference, so a chat left open does not hold the connection
    // alive. Once it is gone, sending does nothing and isOnline answers false.
    std::weak_ptr<JXXMPP> weakIm = im;
    services.send = [weakIm](const FMChatViewModel::Message& m, const QString& room) {
        if (auto s = weakIm.lock()) s->sendMessage(m, room);
    };
    services.isOnline = [weakIm] {
        auto s = weakIm.lock();
        return s && s->isLogined() == 1;
    };
    if (account) services.myUserId = account->userId();
    // Zero or less leaves the default page size of Services in place.
    if (historyPageSize > 0) services.historyPageSize = historyPageSize;
    services.asksServerHistory = asksServerHistory;
    m_viewModel = std::make_unique<FMChatViewModel>(m_record, services);
}

void JXChatViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    makeViewModel();
    QPalette background = baseView()->palette();
    background.setColor(QPalette::Window, FMTheme::color(FMTheme::Color::ChatBackground));
    baseView()->setPalette(background);
    baseView()->setAutoFillBackground(true);

    m_table = new FMListView;
    m_table->setObjectName(QStringLiteral("chatTable"));
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setModel(m_viewModel->history());
    m_context = std::make_shared<JXChatCellContext>();
    // The context's callbacks and the height adjustment capture this bare pointer, so they must
    // not be called after the view model is destroyed.
    FMChatViewModel* vm = m_viewModel.get();
    m_context->isSelected = [vm](int row) { return vm->isSelected(row); };
    m_context->burnSecondsLeft = [vm](const FMMessageKey& message) { return vm->burnSecondsLeft(message); };
    m_media = new FMChatMediaState(nullptr, this);
    m_context->media = m_media;
    // One context is shared by the chat's bubble kinds, so a single write to it reaches them all.
    // Names whose kind is missing or not a bubble cell are skipped by the cast.
    for (const QString& name : FMChatRows::bubbleKinds())
        if (auto* kind = dynamic_cast<JXBaseChatCell*>(m_table->rowDelegate()->kindNamed(name))) kind->context = m_context;
    // The last row has 20 points more below it (not the empty rows, nor a payment notice).
    m_table->rowDelegate()->setHeightAdjustment([vm](const QModelIndex& index, int height) {
        const bool last = index.row() == vm->history()->rowCount() - 1 &&
                          index.data(FMRowModel::RowKindRole).toString() != QLatin1String("FMWalletMsgCell");
        return last && height > 1 ? height + JXBaseChatCell::kLastRowExtra : height;
    });
    baseView()->addSubview(m_table, 1);
    // The group's unread notice, above the messages (hidden without one).
    m_noticeBanner = new FMGroupNoticeScrollLabel;
    m_noticeBanner->setUp();
    m_noticeBanner->didClickContentAction = [this] { openGroupNotices(); };
    // The table is already in the layout, so index 0 is what puts the banner above it.
    baseView()->contentLayout()->insertWidget(0, m_noticeBanner);

    m_inputArea = new QWidget;
    m_inputArea->setObjectName(QStringLiteral("chatInputArea"));
    m_inputArea->setFixedHeight(kInputHeight);
    // Its own ground, set apart from the messages above it.
    QPalette ground = m_inputArea->palette();
    ground.setColor(QPalette::Window, FMTheme::color(FMTheme::Color::Background));
    m_inputArea->setPalette(ground);
    m_inputArea->setAutoFillBackground(true);
    m_inputLayout = new QVBoxLayout(m_inputArea);
    m_inputLayout->setContentsMargins(0, 0, 0, 0);
    m_inputLayout->setSpacing(0);
    baseView()->addSubview(m_inputArea, 0);

    // The cover is a bare child of the base view and not part of its layout; nothing sizes it
    // except the follower installed below and the coveredChanged handler.
    m_emptyView = new QWidget(baseView());
    m_emptyView->setObjectName(QStringLiteral("chatEmptyView"));
    QPalette white = m_emptyView->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_emptyView->setPalette(white);
    m_emptyView->setAutoFillBackground(true);
    m_emptyView->setVisible(m_viewModel->isCovered());
    baseView()->installEventFilter(new CoverFollower(m_emptyView));

    navigationItem()->setTitle(m_viewModel->isCovered() ? QString() : title());
}

void JXChatViewController::bindActions() {
    FMViewController::bindActions();
    FMChatViewModel* vm = m_viewModel.get();
    // What touches the screen's widgets hears through the view: a view taken
    // down before this controller goes hears nothing more.
    QWidget* view = baseView();
    // A covered chat shows no title: its conversation is gone.
    connect(vm, &FMChatViewModel::titleChanged, view,
            [this, vm](const QString& t) { navigationItem()->setTitle(vm->isCovered() ? QString() : t); });
    // The group's record changed: its notice for the banner, the notice rows' links.
    connect(vm, &FMChatViewModel::titleChanged, view, [this] {
        refreshNoticeBanner();
        m_table->viewport()->update();
    });
    connect(vm, &FMChatViewModel::coveredChanged, view, [this](bool covered) {
        navigationItem()->setTitle(covered ? QString() : title());
        // The follower reacts to resizes alone, so the size is set here as well, before the cover
        // is raised over its siblings and shown.
        m_emptyView->setGeometry(baseView()->rect());
        m_emptyView->raise();
        m_emptyView->setVisible(covered);
    });
    connect(vm, &FMChatViewModel::countdownChanged, view, [this, vm](const FMMessageKey& message) {
        // The message may have no row in the loaded history; a negative row then means there is
        // nothing to repaint.
        const int row = vm->history()->rowOf(message);
        if (row >= 0) m_table->update(vm->history()->index(row));
    });
    FMChatHistoryModel* history = vm->history();
    // The test recognises a single row appended to a list that had rows: with 10 present, the new
    // one arrives as first = 10 while the count is 11. Rows inserted at the top have first = 0 and
    // do not move the view from here.
    connect(history, &QAbstractItemModel::rowsInserted, view, [this, history](const QModelIndex&, int first, int) {
        // New rows at the end are followed while the view sits at the bottom.
        if (first > 0 && first == history->rowCount() - 1 && isKeepInBottom()) scrollToBottom();
        noteShownRows();
    });
    connect(history, &QAbstractItemModel::modelReset, view, [this] {
        if (isKeepInBottom()) scrollToBottom();
        noteShownRows();
    });
    // followsNewRows() gets the content height and the lower edge of what is visible: content
    // 2000, a view of 600 and a scroll value of 1400 give 2000 and 2000, which is the very end. A
    // shorter list leaves m_keepInBottom as it was.
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, view, [this] {
        const int visible = m_table->viewport()->height();
        const int content = m_table->contentHeight();
        // Only a list taller than its view decides by scrolling.
        if (content > visible)
            m_keepInBottom = FMChatViewModel::followsNewRows(content, m_table->verticalScrollBar()->value() + visible);
        noteShownRows();
    });
    m_table->headerRefreshEvent = [this] { fetchOlder(); };
    m_table->keepsEnd = [this] { return isKeepInBottom(); };
    bindMedia();
    // Rows show their choosing marks while multi-select mode is on.
    connect(vm, &FMChatViewModel::isEditChanged, view, [this](bool edit) {
        for (const QString& name : FMChatRows::bubbleKinds())
            if (auto* k = dynamic_cast<JXBaseChatCell*>(m_table->rowDelegate()->kindNamed(name))) k->isEdit = edit;
        m_table->viewport()->update();
    });
    m_windowActions = new FMChatWindowActions(this);
    // Mouse events go to the viewport, resizes and keys are taken from the list itself, so the
    // controller filters both objects.
    m_tableViewport = m_table->viewport();
    m_tableViewport->installEventFilter(this);
    m_table->installEventFilter(this);
}

FMChatWindowActions* JXChatViewController::windowActions() const { return m_windowActions; }

QString JXChatViewController::title() const { return m_viewModel ? m_viewModel->title() : QString(); }

// Until the chat has appeared this is true whatever the scroll bar reported, so rows loaded during
// opening cannot leave the view stranded in the middle.
bool JXChatViewController::isKeepInBottom() const { return !m_didAppear || m_keepInBottom; }

void JXChatViewController::setInputWidget(QWidget* input) {
    view(); // the input area exists once the view does
    // The controller deletes the input it replaces. Passing the current widget again keeps it, and
    // passing null removes it and leaves the area empty.
    if (m_input && m_input != input) delete m_input;
    m_input = input;
    if (input) m_inputLayout->addWidget(input);
    if (m_windowActions) m_windowActions->inputChanged();
}

// A host that listens to closeRequested decides how the chat closes; only when no one is connected
// does the controller empty its navigation stack itself.
void JXChatViewController::requestClose() {
    static const QMetaMethod closing = QMetaMethod::fromSignal(&JXChatViewController::closeRequested);
    if (isSignalConnected(closing)) Q_EMIT closeRequested(m_conversationId);
    else if (FMNavigationController* stack = navigationController()) stack->popAllViewControllerAnimated(true);
}

// view() comes first because building the view also creates the view model. The two bottom flags
// are reset before open(), so that the rows it loads are shown from the end.
void JXChatViewController::viewWillAppear() {
    view();
    m_didAppear = false;
    m_keepInBottom = true;
    m_viewModel->setIsEdit(false);
    // A chat shown again starts outside multi-select, whatever mode it was left in.
    m_viewModel->open();
    // A conversation that pages its own history reads its own sync tasks.
    if (!olderRequested) m_viewModel->readSyncTasks();
    refreshNoticeBanner();
}

void JXChatViewController::viewDidAppear() {
    // The keyboard goes to the input: typing writes there, arrows do not
    // move the conversation list.
    if (m_input) m_input->setFocus(Qt::OtherFocusReason);
    const std::weak_ptr<bool> alive = m_alive;
    // isKeepInBottom() stays true for this delay, which keeps late layouts at the end; afterwards
    // the user's scroll position decides. The flag is checked because the controller may have gone
    // in the meantime.
    FMKit::clock().after(kAppearDelay, this, [this, alive] {
        if (alive.lock() && *alive.lock()) m_didAppear = true;
    });
    scrollToBottom();
}

void JXChatViewController::viewWillDisappear() {
    if (m_viewModel) m_viewModel->close();
}

// The layout is forced first: a pending one would leave the scroll range at its old height and the
// view would stop short of the newest row.
void JXChatViewController::scrollToBottom() {
    m_table->doItemsLayout();
    m_table->scrollToBottom();
}

// olderRequested, when set, may take over the paging by returning true; otherwise the local
// history is read, if it has older rows.
void JXChatViewController::fetchOlder() {
    FMChatHistoryModel* history = m_viewModel->history();
    if (olderRequested && olderRequested()) return;
    if (!history->hasOlder()) return;
    // The row that was first stays where it is: the view moves down by
    // what the new rows take.
    const int before = m_table->contentHeight();
    const int value = m_table->verticalScrollBar()->value();
    history->fetchOlder();
    m_table->doItemsLayout();
    // With 2000 points before, 2600 after and a scroll value of 0, the new value is 600, which is
    // where the former first row now starts.
    m_table->verticalScrollBar()->setValue(value + m_table->contentHeight() - before);
}

// Scrolling, inserts and resets can call this many times in a row. The flag folds them into one
// queued pass, which runs from the event loop and so sees the rows after the current change is
// finished.
void JXChatViewController::noteShownRows() {
    if (m_shownQueued || !m_table) return;
    m_shownQueued = true;
    const std::weak_ptr<bool> alive = m_alive;
    QMetaObject::invokeMethod(
        this,
        [this, alive] {
            if (!alive.lock() || !*alive.lock()) return;
            m_shownQueued = false;
            // A hidden list shows nobody its rows, so none are reported as shown.
            if (!m_table->isVisible()) return;
            const QModelIndex first = m_table->indexAt(QPoint(1, 1));
            const QModelIndex last = m_table->indexAt(QPoint(1, m_table->viewport()->height() - 1));
            if (!first.isValid()) return;
            // No row at the viewport's lower edge means that the rows end above it, so the range
            // runs to the last row of the history.
            const int lastRow = last.isValid() ? last.row() : m_viewModel->history()->rowCount() - 1;
            m_viewModel->rowsShown(first.row(), lastRow);
            mediaRowsShown(first.row(), lastRow);
        },
        Qt::QueuedConnection);
}

// The first width always passes, as m_oldWidth starts at 0. Later ones are compared with the width
// of the last layout and not of the last event, so slow dragging in small steps still adds up to a
// new layout.
void JXChatViewController::widthChanged(int width) {
    // Rows are laid out again only for a real change of width; their
    // heights do not depend on small ones.
    if (m_oldWidth != 0 && std::abs(width - m_oldWidth) <= kRelayoutWidth) return;
    m_oldWidth = width;
    m_table->rowDelegate()->setMeasureWidth(width);
    // The cached heights belong to the old width; they are dropped after the new width is set and
    // before the layout asks for them again.
    m_table->rowDelegate()->invalidateAll();
    m_table->doItemsLayout();
}

// Returns true when the press was used up. In multi-select mode a press on a row only toggles it;
// otherwise the tests go from the small targets to the large one: failed mark, media parts,
// avatar, bubble.
bool JXChatViewController::pressAt(const QPoint& pos, Qt::MouseButton button) {
    const QModelIndex index = m_table->indexAt(pos);
    if (!index.isValid()) return false;
    const int row = index.row();
    if (m_viewModel->isEdit()) {
        m_viewModel->toggleSelected(row);
        m_table->update(index);
        return true;
    }
    const auto* kind = dynamic_cast<const JXBaseChatCell*>(m_table->rowDelegate()->kindAt(index));
    if (!kind) return false;
    const FMChatRowValue v = JXBaseChatCell::valueOf(index);
    // The rectangles come from the layout function the cells paint with, applied to the row's
    // present place in the viewport, so they can be compared with `pos` directly.
    const JXChatCellLayout l = kind->layout(v, kind->contentRectOf(m_table->visualRect(index), index));
    // A row that did not fail has a null rectangle here, and a null rectangle contains no point.
    if (button == Qt::LeftButton && l.failedMark.contains(pos)) {
        m_viewModel->resend(row);
        return true;
    }
    if (button == Qt::LeftButton && mediaPressed(index, l, pos)) return true;
    // Another's avatar: that user's card beside it; the own one opens nothing.
    if (button == Qt::LeftButton && !v.isMySend && !v.fromUserId.isEmpty() && l.avatar.contains(pos)) {
        showAvatarCard(v.fromUserId, l.avatar);
        return true;
    }
    if (l.bubble.contains(pos)) {
        // Either button counts as touching the message, but a right press stops here: its menu
        // follows from eventFilter().
        m_viewModel->bubblePressed(row);
        if (button == Qt::LeftButton) cellClicked(row);
        return true;
    }
    return false;
}

// Returns null when there is nothing to offer: no row, a row that is no bubble cell, a point
// outside the bubble, or an empty list of actions. The controller keeps the returned menu and
// replaces it at the next request.
QMenu* JXChatViewController::menuAt(const QPoint& pos) {
    const QModelIndex index = m_table->indexAt(pos);
    if (!index.isValid()) return nullptr;
    const auto* kind = dynamic_cast<const JXBaseChatCell*>(m_table->rowDelegate()->kindAt(index));
    if (!kind) return nullptr;
    const FMChatRowValue v = JXBaseChatCell::valueOf(index);
    if (!kind->layout(v, kind->contentRectOf(m_table->visualRect(index), index)).bubble.contains(pos))
        return nullptr;
    // A part of this message's text selected: the menu copies that part only.
    const FMBubbleText::Range part = m_context ? m_context->selectedRange : FMBubbleText::Range();
    // A selection that covers the whole text, from 0 to its size, does not count as a part and
    // goes on to the full menu of the row.
    if (m_context && m_context->selectedMessage == v.key && !part.isEmpty() &&
        !(part.from == 0 && part.to >= v.text.size())) {
        if (m_menu) m_menu->deleteLater();
        m_menu = new QMenu(m_table);
        m_menu->addAction(FMChatRows::menuTitle(FMChatRows::Copy), this, [this] { copySelection(); });
        return m_menu;
    }
    const QList<int> actions = m_viewModel->menuActions(index.row());
    if (actions.isEmpty()) return nullptr;
    // One menu at a time, made again for each row.
    if (m_menu) m_menu->deleteLater();
    m_menu = new QMenu(m_table);
    // The row's own message: its id with its sender.
    const FMMessageKey message = v.key;
    for (int action : actions) {
        // The action captures the message's key and not its row number, because rows may be
        // inserted or removed while the menu is open.
        m_menu->addAction(FMChatRows::menuTitle(action), this, [this, action, message] {
            // Copying, by the message's type, is one of the message actions.
            if (action == FMChatRows::MultiSelect) {
                m_viewModel->setIsEdit(true);
                for (const QString& name : FMChatRows::bubbleKinds())
                    if (auto* k = dynamic_cast<JXBaseChatCell*>(m_table->rowDelegate()->kindNamed(name))) k->isEdit = true;
                m_table->viewport()->update();
            }
            // Emitted for MultiSelect too, so a listener hears of that choice after the mode is
            // already on.
            Q_EMIT menuActionChosen(action, message);
        });
    }
    return m_menu;
}

// Returning true keeps an event from the list; whatever is not used here goes on to the base
// class.
bool JXChatViewController::eventFilter(QObject* watched, QEvent* event) {
    // Comparisons first: while the list is destroyed Qt still sends it and its
    // viewport events, and then neither is a list or a viewport any more.
    if (m_table && watched == m_table && event->type() == QEvent::Resize)
        widthChanged(static_cast<QResizeEvent*>(event)->size().width());
    // The list has the keyboard while a part of a message is selected:
    // Ctrl+C copies that part, as in any text view.
    if (m_table && watched == m_table && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        // The key is used up even when nothing is selected; copySelection() then leaves the
        // clipboard alone.
        copySelection();
        return true;
    }
    if (m_table && isTableViewport(watched) && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint pos = mouse->position().toPoint();
        if (mouse->button() == Qt::RightButton) {
            // The press comes before the menu, so a right click in the bubble also registers as
            // touching the message.
            pressAt(pos, Qt::RightButton);
            if (QMenu* menu = menuAt(pos)) menu->popup(m_table->viewport()->mapToGlobal(pos));
            return true;
        }
        // Text is tried before pressAt(), because a press on it may become a drag; its link or row
        // click waits for the release. Off the text this returns false and the press is handled at
        // once.
        if (mouse->button() == Qt::LeftButton && selectionPress(pos)) return true;
        if (pressAt(pos, mouse->button())) return true;
    }
    // Moves matter only between a press on text and its release; other moves reach the list
    // untouched.
    if (m_table && isTableViewport(watched) && event->type() == QEvent::MouseMove && m_selecting) {
        selectionMove(static_cast<QMouseEvent*>(event)->position().toPoint());
        return true;
    }
    if (m_table && isTableViewport(watched) && event->type() == QEvent::MouseButtonRelease && m_selecting) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && selectionRelease(mouse->position().toPoint())) return true;
    }
    return FMViewController::eventFilter(watched, event);
}

// --- text selection ------------------------------------------------------------------------

// A row's selectable text where a point lies.
struct JXChatViewController::TextHit {
    QModelIndex index;
    // Null for rows without selectable text, even when `index` is valid.
    JXChatSelectableText text;
    FMMessageKey message;
};

// Describes the text of the row at `pos`, not whether `pos` lies on the text itself;
// selectionPress() makes that check.
JXChatViewController::TextHit JXChatViewController::textAt(const QPoint& pos) const {
    TextHit hit;
    const QModelIndex index = m_table->indexAt(pos);
    if (!index.isValid()) return hit;
    const auto* kind = dynamic_cast<const JXBaseChatCell*>(m_table->rowDelegate()->kindAt(index));
    if (!kind) return hit;
    const FMChatRowValue v = JXBaseChatCell::valueOf(index);
    hit.index = index;
    hit.message = v.key;
    hit.text = kind->selectableText(v, kind->contentRectOf(m_table->visualRect(index), index));
    return hit;
}

// Finds the message's text where it is now, so a drag survives scrolling and inserted rows. An
// unknown message gives an empty hit, and one whose row has an empty rectangle gives its index
// with null text.
JXChatViewController::TextHit JXChatViewController::textOf(const FMMessageKey& message) const {
    const int row = m_viewModel->history()->rowOf(message);
    if (row < 0) return {};
    const QModelIndex index = m_viewModel->history()->index(row);
    const QRect rect = m_table->visualRect(index);
    return rect.isEmpty() ? TextHit{index, {}, message} : textAt(rect.center());
}

// Starts a selection and returns true only for a press on text; the other cases leave the press to
// pressAt(). In multi-select mode text is not selectable, as presses there toggle rows.
bool JXChatViewController::selectionPress(const QPoint& pos) {
    if (!m_context || m_viewModel->isEdit()) return false;
    const TextHit hit = textAt(pos);
    // A press anywhere but on a message's text collapses the selection.
    if (hit.text.isNull() || hit.message.isEmpty() || !hit.text.rect.contains(pos)) {
        clearSelection();
        return false;
    }
    // Remembered before the context is overwritten: the message that was selected must be
    // repainted too, or its highlight would stay on the screen.
    const FMMessageKey previous = m_context->selectedMessage;
    const FMBubbleText text = hit.text.bubbleText();
    m_anchor = text.offsetAt(hit.text.rect.width(), pos - hit.text.rect.topLeft());
    m_context->selectedMessage = hit.message;
    // An empty range at the anchor marks the message as pressed without highlighting anything;
    // selectionRelease() tells a click from a drag by whether this range has grown.
    m_context->selectedRange = {m_anchor, m_anchor};
    m_context->pressedLink = text.linkAt(hit.text.rect.width(), pos - hit.text.rect.topLeft());
    m_selecting = true;
    m_pressPos = pos;
    if (!previous.isEmpty() && previous != hit.message) repaintMessage(previous);
    m_table->update(hit.index);
    // Reading a burn message and the row's own click still happen.
    m_viewModel->bubblePressed(hit.index.row());
    return true;
}

void JXChatViewController::selectionMove(const QPoint& pos) {
    if (!m_context) return;
    const TextHit hit = textOf(m_context->selectedMessage);
    if (hit.text.isNull()) return;
    // The drag selects within the pressed message's text, whatever row it crosses.
    const int at = hit.text.bubbleText().offsetAt(hit.text.rect.width(), pos - hit.text.rect.topLeft());
    // The anchor stays fixed while the drag may go either way: an anchor of 8 and a drag back to 3
    // give the range 3 to 8, so `from` never exceeds `to`.
    m_context->selectedRange = {std::min(m_anchor, at), std::max(m_anchor, at)};
    // A drag that selects is no press on a link any more; the selection
    // takes the keyboard from the input, so that Ctrl+C copies it.
    if (!m_context->selectedRange.isEmpty()) {
        m_context->pressedLink = -1;
        if (!m_table->hasFocus()) m_table->setFocus(Qt::MouseFocusReason);
    }
    m_table->update(hit.index);
}

// Ends the drag. After a real drag the selection is kept for copying; after a plain click it is
// cleared and the click is carried out.
bool JXChatViewController::selectionRelease(const QPoint& pos) {
    m_selecting = false;
    if (!m_context) return false;
    // The grey of the held link goes at any release, whether or not the link is then opened.
    if (m_context->pressedLink >= 0) {
        m_context->pressedLink = -1;
        repaintMessage(m_context->selectedMessage);
    }
    // Either sign is enough: the pointer travelled Qt's drag distance, or characters were selected
    // by a shorter move.
    const bool dragged = (pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance() ||
                         !m_context->selectedRange.isEmpty();
    if (dragged) return true;
    // A click: a link under it opens, anything else is the row's click.
    const TextHit hit = textOf(m_context->selectedMessage);
    // Must come after textOf(), which needs the selected message's key that this call empties.
    clearSelection();
    if (hit.text.isNull()) return true;
    // The press position decides, not the release, so a slight slip of the hand still opens the
    // link that was drawn as held.
    const int link = hit.text.bubbleText().linkAt(hit.text.rect.width(), m_pressPos - hit.text.rect.topLeft());
    // StrictMode turns a malformed address into an invalid QUrl instead of repairing it into a
    // different one.
    if (link >= 0) FMDesktopOpening::openLink(QUrl(hit.text.links.at(link).url, QUrl::StrictMode));
    else cellClicked(hit.index.row());
    return true;
}

void JXChatViewController::clearSelection() {
    if (!m_context || m_context->selectedMessage.isEmpty()) return;
    // Copied before the reset, since the repaint below still needs to know which row lost its
    // highlight.
    const FMMessageKey message = m_context->selectedMessage;
    m_context->selectedMessage = {};
    m_context->selectedRange = {};
    m_context->pressedLink = -1;
    repaintMessage(message);
    // Nothing left to copy: typing goes to the input again.
    if (m_table->hasFocus() && m_input) m_input->setFocus(Qt::OtherFocusReason);
}

// A message that is not among the loaded rows is skipped, as nothing of it is on the screen.
void JXChatViewController::repaintMessage(const FMMessageKey& message) {
    const int row = m_viewModel->history()->rowOf(message);
    if (row >= 0) m_table->update(m_viewModel->history()->index(row));
}

// A message that is merely pressed has an empty range and is reported as no selection.
FMMessageKey JXChatViewController::selectedMessage() const {
    return m_context && !m_context->selectedRange.isEmpty() ? m_context->selectedMessage : FMMessageKey();
}

// Cuts the range out of the row's present value. The result is empty without a selection and when
// the message has left the history.
QString JXChatViewController::selectedText() const {
    if (selectedMessage().isEmpty()) return {};
    const int row = m_viewModel->history()->rowOf(m_context->selectedMessage);
    if (row < 0) return {};
    // As the row shows it: the "…" of a cut text copies as itself.
    const QString text = JXBaseChatCell::valueOf(m_viewModel->history()->index(row)).text;
    return FMBubbleText(text, QFont()).textIn(m_context->selectedRange);
}

// Without a selected part the clipboard keeps what it held and no notice appears.
void JXChatViewController::copySelection() {
    const QString part = selectedText();
    if (part.isEmpty()) return;
    QApplication::clipboard()->setText(part);
    FMHUD::showText(FMKit::localized(QStringLiteral("复制成功")));
}

// --- row clicks ------------------------------------------------------------------------------

FMUserInfoPanel* JXChatViewController::infoPanel() const { return m_infoPanel; }
FMGroupInviteConfirmAlert* JXChatViewController::groupInviteWindow() const { return m_groupInviteWindow; }
FMGroupNoticeListWindow* JXChatViewController::groupNoticeWindow() const { return m_groupNoticeWindow; }
FMOfficialAccountsBrowser* JXChatViewController::articleBrowser() const { return m_articleBrowser; }
QMessageBox* JXChatViewController::keyConfirmation() const { return m_keyConfirmation; }

// Asks JXChatCellClicks::routeOf() what a click on this message means and carries that out.
// Reached from a left press on a bubble and from a click on text that is not on a link; a row
// without a message does nothing.
void JXChatViewController::cellClicked(int row) {
    using JXChatCellClicks::Action;
    const std::shared_ptr<JXMessageObject> message = m_viewModel->history()->messageAt(row);
    if (!message) return;
    const auto user = m_viewModel->user();
    // Only group notices are checked with noticeListed(); for other kinds the first test already
    // makes this true.
    const bool listed = FMChatKinds::pressOf(message->typeValue()) != FMChatKinds::Press::GroupNotices ||
                        FMChatRows::noticeListed(*message);
    const JXChatCellClicks::Route route =
        JXChatCellClicks::routeOf(*message, m_viewModel->isEdit(), versionManage::sharedInstance()->mpArticleUrl(),
                                  user ? user->userNickname() : QString(), listed);
    // Whether the conversation cannot send now (an alert says why).
    const auto refused = [this] {
        // A temporary sender does the check, without a connection when there is no session. A true
        // result means that the action must stop.
        FMAccountSession* account = session();
        FMChatSender check(account ? account->im() : nullptr, m_viewModel->user());
        return check.sendMsgCheck();
    };
    switch (route.action) {
    case Action::None: return;
    case Action::Error: FMHUD::showError(FMKit::localized(route.error)); return;
    case Action::OpenLink: FMDesktopOpening::openLink(route.url); return;
    case Action::OpenArticle: openArticle(route.url, route.title); return;
    case Action::ShowUserCard:
        message->sendAlreadyReadMsg();
        showUserCard(route.userId);
        return;
    case Action::ShowAccount: {
        message->sendAlreadyReadMsg();
        // A new history window at every click.
        FMOfficialAccountsModel account;
        account.setFromJSON(route.account);
        auto* history = FMWindow::make<FMOfficialAccountsHistoryWindow>(session());
        history->setOfficialModel(account);
        history->showWindow();
        return;
    }
    case Action::VideoCall:
    case Action::AudioCall: Q_EMIT callRequested(route.action == Action::VideoCall, message->key()); return;
    case Action::GroupInvitation:
        JXChatCellClicks::markClickedRead(*message);
        // Made at first use and then reused: a second invitation replaces the content of the same
        // window.
        if (!m_groupInviteWindow) m_groupInviteWindow = new FMGroupInviteConfirmAlert(session());
        m_groupInviteWindow->setInvitation(message->fileName(), message->fromUserId(), message->toUserId());
        m_groupInviteWindow->showWindow();
        return;
    case Action::ChatKeyRequest:
        // Marked as read before the sending check, so a request that cannot be answered now still
        // counts as clicked.
        JXChatCellClicks::markClickedRead(*message);
        if (refused()) return;
        answerKeyRequest(message);
        return;
    case Action::GroupNotices:
        if (refused()) return;
        openGroupNotices();
        return;
    }
}

void JXChatViewController::openArticle(const QUrl& url, const QString& title) {
    // One browser per chat, kept with the chat's view and reused; it needs
    // the session to share or collect the article.
    if (!m_articleBrowser) m_articleBrowser = FMWindow::make<FMOfficialAccountsBrowser>(session(), baseView());
    m_articleBrowser->setWindowTitle(title);
    // FullyEncoded keeps the address percent-encoded; a display form could turn encoded characters
    // into separators and change what is loaded.
    m_articleBrowser->setUrl(url.toString(QUrl::FullyEncoded));
    m_articleBrowser->showWindow();
}

// Opens the card only after the server has answered; a failed or empty answer opens nothing.
void JXChatViewController::showUserCard(const QString& userId) {
    auto api = std::make_shared<FMGetUserInfoAPI>();
    api->userId = userId;
    // The answer may arrive after the chat is closed; the guarded pointer is then null and the
    // result is dropped.
    QPointer<JXChatViewController> self(this);
    // The completion is stored in the request object itself, so a strong reference in it would
    // form a cycle and the object would never be freed.
    const std::weak_ptr<FMGetUserInfoAPI> asked = api;
    api->completion = [self, asked](const FMAPIResult& result) {
        if (!result.isSuccess()) return;
        const QVariant& data = result.data;
        if (!self || data.typeId() != QMetaType::QVariantMap || data.toMap().isEmpty()) return;
        // The endpoint's record of another user; the own profile as sent.
        const auto api = asked.lock();
        auto user = api ? api->profile() : nullptr;
        // Used when the request yields no profile of its own: the user is then built from the raw
        // answer.
        if (!user) user = FMBaseModel::yy_modelWithDictionary<FMUserModel>(data.toMap(), QStringLiteral("user/get"));
        FMUserInfoPanel* card = self->cardPanel();
        card->setUser(*user, QString(), true);
        card->showCard();
    };
    api->request()();
}

// Both ways to a user card share this panel, so opening another card replaces the user in it. Its
// parent is the top-level window, not the list.
FMUserInfoPanel* JXChatViewController::cardPanel() {
    if (!m_infoPanel) m_infoPanel = new FMUserInfoPanel(session(), baseView()->window());
    return m_infoPanel;
}

// A stored user is shown from the local record; for an unknown one just the id is passed. Outside
// a group roomId is empty.
void JXChatViewController::showAvatarCard(const QString& userId, const QRect& avatar) {
    FMUserInfoPanel* card = cardPanel();
    // In a group the user is shown as met there (friend or member).
    const auto conversation = m_viewModel->user();
    const QString roomId = conversation ? conversation->roomId : QString();
    if (const auto stored = FMUserModel::FDB_read<FMUserModel>(userId)) card->setUser(*stored, roomId);
    else card->setUserId(userId, roomId);
    // The avatar's rectangle is in viewport coordinates and has to be turned into screen
    // coordinates before the panel can be placed beside it.
    card->showPanelToRect(card->screenRectOf(m_table->viewport(), avatar), 7);
}

void JXChatViewController::answerKeyRequest(const std::shared_ptr<JXMessageObject>& request) {
    // The room key leaves only with the user's yes; the server hands out the
    // requester's key only for a member, and the key is wrapped to it.
    const QString name = request->fromUserName.isEmpty() ? request->fromUserId() : request->fromUserName;
    QPointer<JXChatViewController> self(this);
    m_keyConfirmation = FMAlert::defaultAlert()
                            ->informativeText(FMKit::localized(QStringLiteral("将本群的聊天密钥发送给%1？")).arg(name))
                            ->addButton(FMKit::localized(QStringLiteral("取消")))
                            ->completionHandler([self, request](qint64 code) {
                                // The alert may be answered after the chat is gone, and any code
                                // but the first button's means no; in both cases no key is sent.
                                if (!self || code != FMAlert::kFirstButton) return;
                                FMEncryptionManager::sendGroupChatKey(request, self->m_viewModel->user());
                            });
}

// Does nothing outside a group. The window is made once, and the group is set again at each
// opening so that it shows the current record.
void JXChatViewController::openGroupNotices() {
    const auto group = m_viewModel->user();
    if (!group || group->roomId.isEmpty()) return;
    if (!m_groupNoticeWindow) m_groupNoticeWindow = new FMGroupNoticeListWindow(session());
    m_groupNoticeWindow->setGroup(*group);
    m_groupNoticeWindow->showWindow();
}

// May run before the view exists, hence the check for the banner. A one-to-one chat passes null
// and an empty room, which also clears a notice shown earlier.
void JXChatViewController::refreshNoticeBanner() {
    if (!m_noticeBanner || !m_viewModel) return;
    const auto user = m_viewModel->user();
    const bool group = user && !user->roomId.isEmpty();
    m_noticeBanner->setNotice(group ? user->noticeModel() : nullptr, group ? user->roomId : QString());
}
