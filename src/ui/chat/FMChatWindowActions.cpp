/*
 * Wires the controls around a chat's message list to what they do: the toolbar, the quote bar, the
 * multi-select bar, the title bar's settings and call buttons, and the row menu. Clicks arrive
 * here, are checked against the current chat, and are passed to the input view, the settings panel
 * or m_actions. m_actions works on the conversation it was last given, so setConversation comes
 * before each use of it. Friend pickers answer later through callbacks, which check again that
 * this object and the chat still exist. Multi-select is driven by the view model's edit flag: code
 * here sets the flag, and its change signal shows or hides the bar.
 */
#include "ui/chat/FMChatWindowActions.h"

#include "http/JXServer.h"
#include "im/JXXMPP.h"
#include "presentation/FMAudioVideoManager.h"
#include "presentation/FMChatActions.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatSender.h"
#include "presentation/FMChatSettingReactor.h"
#include "presentation/FMChatViewModel.h"
#include "presentation/FMForwarding.h"
#include "storage/FDBServer.h"
#include "session/FMAccountSession.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMessageType.h"
#include "ui/cards/FMUserInfoPanel.h"
#include "ui/chat/FMChatBars.h"
#include "ui/chat/FMChatButtonView.h"
#include "ui/chat/JXChatViewController.h"
#include "ui/chat/input/FMChatInputView.h"
#include "ui/chat/input/FMChatTextView.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "ui/chatsettings/FMChatSettingViewController.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMFriendPicking.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/settings/FMUserQRCodeWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

// The settings button's picture: three dots.
QPixmap settingsImage() {
    // The pixmap is 40 by 40 pixels with a ratio of 2, so drawing uses 20 by 20 coordinates; the
    // dots are centred at x = 4, 10 and 16.
    QPixmap pm(QSize(20, 20) * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 90, 90));
    for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(4 + i * 6, 10), 1.8, 1.8);
    return pm;
}

// Keeps the multi-select bar over the whole input area.
class CoverInput : public QObject {
public:
    // The filter is a child of the bar and goes with it, so the constructor that creates it keeps
    // no pointer.
    CoverInput(QWidget* bar, QWidget* area) : QObject(bar), m_bar(bar), m_area(area) { area->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_area && event->type() == QEvent::Resize) m_bar->setGeometry(m_area->rect());
        // False lets the area handle its own resize as usual; the filter just follows it.
        return false;
    }

private:
    QWidget* m_bar;
    QWidget* m_area;
};

} // namespace

// An exact match against a fixed list. For these ids settingsPressed shows an info card instead of
// the settings panel.
bool FMChatWindowActions::isSystemConversation(const QString& id) {
    static const QStringList ids{"10000",       "1100",        "1300",        "1400",       "LOCAL_10001",
                                 "LOCAL_10007", "LOCAL_10003", "LOCAL_10004", "LOCAL_10005"};
    return ids.contains(id);
}

// m_chat has to be set before the body runs, since session() reads it and would return null
// otherwise. The account may be null: the user id is then empty and the checker gets no
// connection.
FMChatWindowActions::FMChatWindowActions(JXChatViewController* chat) : QObject(chat), m_chat(chat) {
    FMChatViewModel* vm = chat->viewModel();
    FMAccountSession* account = session();
    const QString me = account ? account->userId() : QString();
    m_actions = new FMChatActions(vm->user(), me, this);
    m_checker = std::make_unique<FMChatSender>(account ? account->im() : nullptr, vm->user());

    // The toolbar and the quote bar sit on top of the input area.
    auto* layout = qobject_cast<QVBoxLayout*>(chat->inputArea()->layout());
    m_buttons = FMChatButtonView::initWithStyle(FMChatButtonView::kChatStyle);
    m_buttons->setObjectName(QStringLiteral("chatButtonView"));
    m_quote = FMView::make<FMChatQuoteView>();
    m_quote->setObjectName(QStringLiteral("chatQuoteView"));
    m_quote->setOpen(false);
    if (layout) {
        // Index 0 and then 1 puts the toolbar on top and the quote row right under it; whatever
        // the layout already held moves below both.
        layout->insertWidget(0, m_buttons);
        auto* quoteRow = new QHBoxLayout;
        quoteRow->setContentsMargins(10, 0, 10, 0);
        quoteRow->addWidget(m_quote);
        layout->insertLayout(1, quoteRow);
    }
    m_select = FMView::make<FMMutableSelectConfirmView>(chat->inputArea());
    m_select->setObjectName(QStringLiteral("chatMultiSelectBar"));
    m_select->setGeometry(chat->inputArea()->rect());
    m_select->hide();
    new CoverInput(m_select, chat->inputArea());

    chat->navigationItem()->setRightButton(QString(), settingsImage(), L("设置"));
    connect(chat->navigationItem(), &FMNavigationItem::rightTriggered, this, &FMChatWindowActions::settingsPressed);
    connect(m_buttons->faceButton(), &QAbstractButton::clicked, this, [this] {
        if (FMChatInputView* in = input()) in->toggleEmojiPicker(m_buttons->faceButton());
    });
    connect(m_buttons->fileButton(), &QAbstractButton::clicked, this, [this] {
        if (FMChatInputView* in = input()) in->selectFile();
    });
    connect(m_buttons->voiceButton(), &QAbstractButton::clicked, this, [this] {
        if (m_chat) m_chat->selectVoice();
    });
    connect(m_buttons->cardButton(), &QAbstractButton::clicked, this, &FMChatWindowActions::cardPressed);
    // The title bar's call buttons, left of the settings button.
    m_audioCall = FMChatButtonView::buttonFactory(FMChatButtonView::toolImage(QStringLiteral("audio")), L("语音通话"));
    m_audioCall->setObjectName(QStringLiteral("chatAudioCallButton"));
    m_videoCall = FMChatButtonView::buttonFactory(FMChatButtonView::toolImage(QStringLiteral("video")), L("视频通话"));
    m_videoCall->setObjectName(QStringLiteral("chatVideoCallButton"));
    chat->navigationItem()->setAccessories({m_audioCall, m_videoCall});
    // The lambdas drop the clicked flag and pass no message. A message is passed on only by
    // callRequested, for a click on a call record.
    connect(m_audioCall, &QAbstractButton::clicked, this, [this] { onChatAudio(); });
    connect(m_videoCall, &QAbstractButton::clicked, this, [this] { onChatVideo(); });
    connect(m_buttons->audioButton(), &QAbstractButton::clicked, this, [this] { onChatAudio(); });
    connect(m_buttons->videoButton(), &QAbstractButton::clicked, this, [this] { onChatVideo(); });
    connect(m_select->collectButton(), &QAbstractButton::clicked, this, &FMChatWindowActions::collectSelected);
    connect(m_select->cancelButton(), &QAbstractButton::clicked, this, &FMChatWindowActions::cancelSelecting);
    connect(m_quote->cancelButton(), &QAbstractButton::clicked, this, &FMChatWindowActions::hideQuoteInputView);
    // The quoted message recalled meanwhile: the bar closes, its words go
    // from the screen and no reply carries them.
    connect(vm->history(), &QAbstractItemModel::dataChanged, this, &FMChatWindowActions::dropRecalledQuote);
    // A reset can replace the quoted message without any dataChanged, so the check runs here as
    // well.
    connect(vm->history(), &QAbstractItemModel::modelReset, this, &FMChatWindowActions::dropRecalledQuote);
    connect(vm, &FMChatViewModel::isEditChanged, this, &FMChatWindowActions::setEditing);

    // The row's own message: another sender's message of the same id is another row.
    connect(chat, &JXChatViewController::menuActionChosen, this, [this](int action, const FMMessageKey& message) {
        FMChatViewModel* model = m_chat ? m_chat->viewModel() : nullptr;
        if (!model) return;
        // The menu can outlive its row. The key is looked up again when an action is chosen, and
        // menuAction ignores a null message.
        menuAction(action, model->history()->messageAt(model->history()->rowOf(message)));
    });
    // A call record's click: a meeting of its kind, carrying its number.
    connect(chat, &JXChatViewController::callRequested, this, [this](bool video, const FMMessageKey& message) {
        FMChatViewModel* model = m_chat ? m_chat->viewModel() : nullptr;
        if (!model) return;
        const auto msg = model->history()->messageAt(model->history()->rowOf(message));
        if (!msg) return;
        if (video)
            onChatVideo(msg);
        else
            onChatAudio(msg);
    });
    connect(m_actions, &FMChatActions::collected, this, [this] {
        FMHUD::showSuccess(L("收藏成功"), m_chat ? m_chat->baseView() : nullptr);
        // Collecting one message from the row menu also ends here, with edit mode off, so the flag
        // is touched only when it is set.
        if (m_chat && m_chat->viewModel()->isEdit()) m_chat->viewModel()->setIsEdit(false);
    });
    connect(m_actions, &FMChatActions::collectRefused, this, [this] {
        FMHUD::showText(L("选中消息中，文字/图片/语音/视频/文件 消息才能被收藏"), m_chat ? m_chat->baseView() : nullptr);
    });
}

FMChatWindowActions::~FMChatWindowActions() {
    // The call buttons may sit on the bar: they go with the chat.
    delete m_audioCall.data();
    delete m_videoCall.data();
}

FMButton* FMChatWindowActions::audioCallButton() const { return m_audioCall; }
FMButton* FMChatWindowActions::videoCallButton() const { return m_videoCall; }

FMChatButtonView* FMChatWindowActions::buttonView() const { return m_buttons; }
FMChatQuoteView* FMChatWindowActions::quoteInputView() const { return m_quote; }
FMMutableSelectConfirmView* FMChatWindowActions::mutableSelectConfirmView() const { return m_select; }
FMUserInfoPanel* FMChatWindowActions::infoPanel() const { return m_infoPanel; }
FMUserInfoPanel* FMChatWindowActions::memberCard() const { return m_memberCard; }

FMAccountSession* FMChatWindowActions::session() const { return m_chat ? m_chat->session() : nullptr; }

// Looked up at each call instead of kept, so a replaced input view is never reached through an old
// pointer. Only direct children of the input area count, and the result may be null, which callers
// check.
FMChatInputView* FMChatWindowActions::input() const {
    if (!m_chat) return nullptr;
    return m_chat->inputArea()->findChild<FMChatInputView*>(QString(), Qt::FindDirectChildrenOnly);
}

void FMChatWindowActions::inputChanged() {
    FMChatInputView* in = input();
    if (!in) return;
    // The toolbar carries the input's tools.
    in->setUp();
    // The toolbar's face and file buttons already drive this input, so its own would be
    // duplicates.
    if (in->emojiButton()) in->emojiButton()->hide();
    if (in->fileButton()) in->fileButton()->hide();
    // The unique connection lets this run more than once for the same input without hiding the
    // quote several times per sent message.
    connect(in, &FMChatInputView::quoteSent, this, &FMChatWindowActions::hideQuoteInputView, Qt::UniqueConnection);
}

// True means stop: callers give up the action when this returns true, and a chat that is gone
// counts as that. The checker gets the view model's current user before each check, because the
// one from construction may be out of date.
bool FMChatWindowActions::sendMsgCheck() {
    if (!m_chat) return true;
    m_checker->setUser(m_chat->viewModel()->user());
    return m_checker->sendMsgCheck();
}

// --- settings -----------------------------------------------------------------------

void FMChatWindowActions::settingsPressed() {
    // Takes one of three ways: a system conversation gets an info card, an open settings panel is
    // closed, and otherwise the panel is shown if sendMsgCheck lets it.
    if (!m_chat) return;
    const QString id = m_chat->conversationId();
    QWidget* host = m_chat->baseView();
    if (isSystemConversation(id)) {
        if (!m_infoPanel) m_infoPanel = new FMUserInfoPanel(session(), host->window());
        auto stored = FMUserModel::FDB_read<FMUserModel>(id);
        if (stored)
            m_infoPanel->setUser(*stored);
        else
            m_infoPanel->setUserId(id);
        QWidget* anchor = host;
        // The card hangs from the settings button when that is on screen, and from the whole chat
        // view otherwise.
        if (FMNavigationBar* bar = m_chat->navigationBar(); bar && bar->rightButton() && bar->rightButton()->isVisible())
            anchor = bar->rightButton();
        m_infoPanel->showPanelToView(anchor, 6);
        return;
    }
    FMChatSettingViewController* panel = FMChatSettingViewController::panelOf(host);
    // This comes before sendMsgCheck, so a second press closes an open panel even in a
    // conversation the check would stop.
    if (panel && panel->isOpen()) {
        panel->hidePanel();
        return;
    }
    if (sendMsgCheck()) {
        if (panel) panel->hidePanel();
        return;
    }
    // The panel hangs from the chat's header: the host (the chat's view)
    // may begin under it or around it. Without a header, the panel's own
    // default.
    int top = FMChatSettingViewController::kTop;
    if (FMNavigationBar* bar = m_chat->navigationBar(); bar && bar->isVisible() && bar->window() == host->window()) {
        const QPoint barBottom = bar->mapTo(host->window(), QPoint(0, bar->height()));
        // Both points are in window coordinates. With the header's bottom at 50, a host starting
        // at 0 gives 50 and a host starting at 50 gives 0; one starting at 80 would give -30,
        // which is raised to 0.
        top = std::max(0, barBottom.y() - host->mapTo(host->window(), QPoint(0, 0)).y());
    }
    if (FMChatSettingViewController* shown =
            FMChatSettingViewController::show(host, FMUserModel::FDB_read<FMUserModel>(id), session(), top)) {
        // If show hands back a panel that was wired before, the unique connections keep each
        // signal from being handled twice. They need member functions as slots, since Qt cannot
        // compare lambdas.
        connect(shown, &FMChatSettingViewController::actionRequested, this, &FMChatWindowActions::settingsAction,
                Qt::UniqueConnection);
        // A setting changed the conversation's record: the title follows.
        connect(shown, &FMChatSettingViewController::didChangeUserInfo, this, &FMChatWindowActions::settingsChanged,
                Qt::UniqueConnection);
        // Blacklisted, deleted or left from the panel: the chat closes.
        connect(shown, &FMChatSettingViewController::conversationClosed, this, &FMChatWindowActions::closeChat,
                Qt::UniqueConnection);
    }
}

void FMChatWindowActions::settingsChanged(const QString& conversationId) {
    // News of another conversation is ignored, and while the view model reports itself covered the
    // title is left as it is.
    if (!m_chat || conversationId != m_chat->conversationId() || m_chat->viewModel()->isCovered()) return;
    m_chat->navigationItem()->setTitle(m_chat->title());
}

void FMChatWindowActions::closeChat(const QString& conversationId) {
    if (!m_chat || conversationId != m_chat->conversationId()) return;
    // On the next turn: this runs inside the panel's answer, and the chat goes.
    QPointer<JXChatViewController> chat = m_chat;
    // The id is captured with the call, so the request names the conversation the panel ended,
    // even if the chat has changed by the time the queued call runs.
    QMetaObject::invokeMethod(this, [chat, conversationId] {
        if (chat) chat->requestClose();
    }, Qt::QueuedConnection);
}

void FMChatWindowActions::settingsAction(int eventType, const QString& id) {
    if (!m_chat) return;
    FMChatSettingViewController* panel = FMChatSettingViewController::panelOf(m_chat->baseView());
    // The record the rows describe, as the panel last loaded it.
    std::shared_ptr<FMUserModel> record = panel && panel->reactor() ? panel->reactor()->user() : nullptr;
    // Without a panel, or before its reactor has a user, the stored record of the conversation
    // stands in; it may be null too, so the cases below that use it check it.
    if (!record) record = FMUserModel::FDB_read<FMUserModel>(m_chat->conversationId());
    switch (eventType) {
    case EventNotices:
        // Unguarded like the banner.
        m_chat->openGroupNotices();
        break;
    case EventMemberCard:
        // The panel is required here, because the card is placed beside a cell of its grid.
        if (panel && record) showMemberCard(panel, *record, id);
        break;
    case EventQRCode:
        if (record) {
            // A new window for every opening, gone with its closing.
            auto* window = FMWindow::make<FMUserQRCodeWindow>();
            window->setAttribute(Qt::WA_DeleteOnClose, true);
            window->setUser(*record);
            window->showWindow();
        }
        break;
    default:
        break; // the shared files open from the panel itself
    }
}

// Finds the fullest record available for the member, fills the card, then places it beside that
// member's cell. The card is created once and reused, so it is filled again at each call.
void FMChatWindowActions::showMemberCard(FMChatSettingViewController* panel, const FMUserModel& record, const QString& memberId) {
    if (memberId.isEmpty()) return;
    // A group's member as stored with the group, a friend's own record.
    std::shared_ptr<FMUserModel> member;
    // A record with a room id is a group, and its stored member list is searched. In a single chat
    // only the friend matches. If nothing is found, member stays null and the card is given the
    // bare id instead.
    if (!record.roomId.isEmpty()) {
        for (const auto& m : FDBServer::readGroupMemberList(record.roomId))
            if (m && m->userId == memberId) member = m;
    } else if (memberId == record.userId) {
        member = std::make_shared<FMUserModel>(record);
    }
    if (!m_memberCard) {
        m_memberCard = new FMUserInfoPanel(session(), m_chat->baseView()->window());
        m_memberCard->preferredSpace = 3;
    }
    if (member) m_memberCard->setUser(*member, record.roomId);
    else m_memberCard->setUserId(memberId, record.roomId);
    // Beside the member's head, to its left.
    QRect anchor;
    const auto& rows = panel->gridModel()->rows();
    // The index in the grid's rows is also the index itemRect takes. Other kinds of row are
    // skipped by event type, and with no match the rectangle stays null, so the card is shown
    // without an anchor.
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].eventType == EventMemberCard && rows[i].userId == memberId) anchor = panel->itemRect(i);
    if (anchor.isNull()) {
        m_memberCard->showPanel();
        return;
    }
    // The cell's rectangle is relative to the grid's viewport and has to be turned into screen
    // coordinates first.
    m_memberCard->showPanelToRect(m_memberCard->screenRectOf(panel->grid()->viewport(), anchor), 6);
}

// --- cards --------------------------------------------------------------------------

void FMChatWindowActions::cardPressed() {
    // The check runs before the picker opens, so nobody chooses contacts for a conversation that
    // cannot be written to.
    if (!m_chat || sendMsgCheck()) return;
    FMFriendPickRequest request;
    request.title = L("选择联系人");
    request.multiple = true;
    QPointer<FMChatWindowActions> self(this);
    FMFriendPicking::pick(m_chat->baseView()->window(), session(), request, [self](const QStringList& ids) {
        // The picker answers later: by then this object or the chat may be gone, and an empty
        // choice sends nothing. The conversation is read from the view model at this point, not
        // when the button was pressed.
        if (!self || !self->m_chat || ids.isEmpty()) return;
        self->m_actions->setConversation(self->m_chat->viewModel()->user());
        FMAccountSession* account = self->session();
        // Held weakly so that sending cards does not keep the connection alive; each send locks it
        // and is skipped once it is gone.
        std::weak_ptr<JXXMPP> im = account ? account->im() : nullptr;
        self->m_actions->sendCards(ids, [im](const FMChatActions::Msg& m, const QString& room) {
            if (auto s = im.lock()) s->sendMessage(m, room);
        });
        self->m_chat->tableView()->scrollToBottom();
    });
}

// --- message actions ----------------------------------------------------------------

void FMChatWindowActions::menuAction(int action, const std::shared_ptr<JXMessageObject>& msg) {
    // Carries out the entry chosen in a row's menu. The message is null when its row has left the
    // history meanwhile, and the choice is then dropped.
    if (!msg || !m_chat || action < 0 || action > 7) return;
    m_actions->setConversation(m_chat->viewModel()->user());
    switch (action) {
    case 0:
        copy(*msg);
        break;
    case 1:
        FMForwarding::forwardMsg(msg);
        break;
    case 3:
        // During multi-select, collecting goes through the bar and collectSelected, so the
        // single-message way is closed.
        if (!m_chat->viewModel()->isEdit()) m_actions->addCollects({msg});
        break;
    case 4:
        // The bar gets the result of copyModel, not the row's own object; dropRecalledQuote later
        // compares the quote's type with that of the message in the history. It has to be set
        // before showQuoteInputView, which reads it back from the bar.
        m_quote->setMsg(msg->copyModel());
        showQuoteInputView();
        break;
    case 5:
        // The bar is not shown from here: the flag's change signal calls setEditing.
        m_chat->viewModel()->setIsEdit(true);
        break;
    case 6:
        m_actions->deleteMessage(msg);
        break;
    case 7:
        m_actions->withdrawMessage(msg);
        break;
    default:
        break;
    }
}

// Puts the message's payload on the clipboard by kind. Nothing to copy returns without a word, a
// file with no local path reports failure and leaves the clipboard as it was, and the other ways
// end in the success hint.
void FMChatWindowActions::copy(const JXMessageObject& msg) {
    const FMChatActions::CopyPayload payload = FMChatActions::copyPayload(msg);
    QClipboard* board = QApplication::clipboard();
    switch (payload.kind) {
    case FMChatActions::CopyPayload::None:
        return;
    case FMChatActions::CopyPayload::Text:
        board->clear();
        board->setText(payload.text);
        break;
    case FMChatActions::CopyPayload::Image: {
        board->clear();
        const QString cached = JXServer::cachedImagePath(payload.text);
        // The picture itself is copied when the cache has a file that decodes. With no cached
        // file, or one that cannot be read, the image is null and the payload's text is copied
        // instead.
        const QImage image = cached.isEmpty() ? QImage() : QImage(cached);
        if (!image.isNull())
            board->setImage(image);
        else
            board->setText(payload.text);
        break;
    }
    case FMChatActions::CopyPayload::File: {
        if (payload.filePath.isEmpty()) {
            FMHUD::showText(L("复制失败"), m_chat->baseView());
            return;
        }
        board->clear();
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(payload.filePath)});
        // The clipboard takes ownership of the data, so it is not deleted here.
        board->setMimeData(data);
        break;
    }
    }
    FMHUD::showText(L("复制成功"), m_chat->baseView());
}

void FMChatWindowActions::showQuoteInputView() {
    m_quote->setOpen(true);
    if (FMChatInputView* in = input()) {
        in->setQuotedMessage(m_quote->msg());
        if (in->textView()) in->textView()->setFocus();
    }
}

// Closing the bar is not enough: the input holds the quoted message separately, and the next
// message would still carry it if it were not cleared.
void FMChatWindowActions::hideQuoteInputView() {
    m_quote->setOpen(false);
    if (FMChatInputView* in = input()) in->setQuotedMessage(nullptr);
}

// Runs on any change of the history, whichever rows it touched, so it looks the quoted message up
// by key. The quote closes when that message is now a JXMessageTypeRemind and the quoted one was
// not. A message no longer found in the history leaves the quote open.
void FMChatWindowActions::dropRecalledQuote() {
    const auto quoted = m_quote && m_quote->isQuote() ? m_quote->msg() : nullptr;
    if (!quoted || !m_chat) return;
    FMChatHistoryModel* history = m_chat->viewModel()->history();
    const auto now = history->messageAt(history->rowOf(quoted->key()));
    if (now && now->typeValue() == JXMessageTypeRemind && quoted->typeValue() != JXMessageTypeRemind)
        hideQuoteInputView();
}

void FMChatWindowActions::setEditing(bool editing) {
    if (!m_select) return;
    m_select->setGeometry(m_chat->inputArea()->rect());
    // Widgets added to the input area after the bar would otherwise lie above it and stay
    // clickable during selection.
    m_select->raise();
    m_select->setVisible(editing);
}

void FMChatWindowActions::collectSelected() {
    if (!m_chat) return;
    FMChatViewModel* vm = m_chat->viewModel();
    // The rows are copied first because toggleSelected changes the selection during the loop.
    // Sorting puts the messages in list order, whatever order they were ticked in: 7, 3, 5 is
    // collected as 3, 5, 7.
    QList<int> rows = vm->selectedRows().values();
    std::sort(rows.begin(), rows.end());
    QList<FMChatActions::Msg> chosen;
    for (int row : rows) {
        if (auto m = vm->history()->messageAt(row)) chosen << m;
        vm->toggleSelected(row); // the selection is emptied
    }
    m_chat->tableView()->viewport()->update();
    m_actions->setConversation(vm->user());
    // Edit mode is not ended here. The collected signal ends it; after collectRefused it stays on
    // with an empty selection, so the user can choose again.
    m_actions->addCollects(chosen);
}

// Clearing the flag is enough, as its change signal makes setEditing hide the bar.
void FMChatWindowActions::cancelSelecting() {
    if (m_chat) m_chat->viewModel()->setIsEdit(false);
}

// --- meetings -----------------------------------------------------------------------

void FMChatWindowActions::onChatAudio(const std::shared_ptr<JXMessageObject>& msg) { startMeeting(true, msg); }

void FMChatWindowActions::onChatVideo(const std::shared_ptr<JXMessageObject>& msg) { startMeeting(false, msg); }

// Both kinds of meeting come through here, from the buttons and from call records. The checks run
// before the picker opens; the picked ids then go to m_actions with the call record, if there was
// one.
void FMChatWindowActions::startMeeting(bool audio, const std::shared_ptr<JXMessageObject>& msg) {
    if (!m_chat || sendMsgCheck()) return;
    if (m_chat->conversationId().isEmpty()) return;
    // Invitations to a room that will not open are refused before anyone is asked.
    if (!FMAudioVideoManager::canOpenMeetings()) {
        FMHUD::showError(L("会议服务器不是 https 地址，无法发起会议"), m_chat->baseView());
        return;
    }
    FMFriendPickRequest request;
    request.title = L(audio ? "语音会议" : "视频会议");
    request.multiple = true;
    request.meeting = true;
    // The account's own id goes in as one to ignore, since the caller is not someone to invite.
    if (FMAccountSession* account = session()) request.ignoredIds << account->userId();
    QPointer<FMChatWindowActions> self(this);
    // The message is captured as a shared pointer and stays alive while the picker is open. Unlike
    // in cardPressed, an empty choice is not stopped here but passed on to m_actions.
    FMFriendPicking::pick(m_chat->baseView()->window(), session(), request, [self, audio, msg](const QStringList& ids) {
        if (!self || !self->m_chat) return;
        self->m_actions->setConversation(self->m_chat->viewModel()->user());
        self->m_actions->startMeeting(audio, msg, ids);
    });
}
