/*
 * Runs the conversation with an official account on top of the general chat screen. The
 * constructor prepares the sender, viewInitSubViews builds the account's chat model around that
 * sender, and bindActions replaces the chat's navigation buttons with the account's own, so the
 * three depend on that order. Text goes from the input box through the model to the sender.
 * Presses on the table are tried here first, as an article to open or a failed message to resend,
 * and fall through to the base screen otherwise.
 */
#include "ui/official/FMOfficialAccountsViewController.h"

#include "foundation/versionManage.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatInput.h"
#include "presentation/FMChatRows.h"
#include "presentation/FMChatSender.h"
#include "presentation/FMChatViewModel.h"
#include "presentation/FMOfficialChat.h"
#include "session/FMAccountSession.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "ui/chat/FMChatButtonView.h"
#include "ui/chat/FMChatWindowActions.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/kit/FMDesktopOpening.h"
#include "ui/kit/FMDetailRoot.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMTheme.h"

#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Return sends; Shift+Return breaks the line.
class ReturnSends : public QObject {
public:
    ReturnSends(QObject* parent, std::function<void()> send) : QObject(parent), m_send(std::move(send)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the keypad counts as Return. With Shift held the event is passed on, and the
        // text box itself breaks the line.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || (key->modifiers() & Qt::ShiftModifier))
            return false;
        m_send();
        // Swallows the key; otherwise the box would also insert a line break after sending.
        return true;
    }

private:
    std::function<void()> m_send;
};

} // namespace

FMOfficialAccountsViewController::FMOfficialAccountsViewController(const FMOfficialAccountsModel& account,
                                                           FMAccountSession* session, QObject* parent)
    : JXChatViewController(recordOf(account.serviceUserId, account.name), parent), m_account(account) {
    setSession(session);
    // The feed syncs its own way (FMOfficialChatModel::open).
    asksServerHistory = false;
    // Without a session the sender is built with a null connection, so the screen can still be
    // constructed.
    m_sender = std::make_unique<FMChatSender>(session ? session->im() : nullptr, record());
    FMChatSender::Media media;
    // QImageReader takes the size from the image's header where the format allows it, without
    // decoding the picture. An unreadable file gives an invalid size.
    media.imageSize = [](const QString& path) { return QImageReader(path).size(); };
    m_sender->setMedia(std::move(media));
    m_sender->setAccountConversation(true);
    FMDetailScreens::setDetailRoot(this, FMDetailPane::DetailPaneKind::OfficialAccounts, account.serviceUserId);
    // The default way to open an article, which ignores the title. It is a replaceable function,
    // and officialPressAt checks that it is set before calling it.
    openArticle = [](const QString& url, const QString&) { FMDesktopOpening::openLink(QUrl(url)); };
}

FMOfficialAccountsViewController::~FMOfficialAccountsViewController() = default;

// Until viewInitSubViews has built the model, this is the copy given to the constructor.
// Afterwards it is the model's account, whose name may have changed since.
const FMOfficialAccountsModel& FMOfficialAccountsViewController::account() const {
    return m_model ? m_model->account() : m_account;
}

void FMOfficialAccountsViewController::viewInitSubViews() {
    JXChatViewController::viewInitSubViews();
    // Comes after the base call because it takes the chat's view model. The sender is passed as a
    // bare pointer; m_sender stays its owner.
    m_model = std::make_unique<FMOfficialChatModel>(m_account, viewModel(), m_sender.get());
    // The stand-in for the account's bar: a text box in keyboard mode.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(15, 10, 15, 15);
    m_textBox = new QPlainTextEdit;
    m_textBox->setObjectName(QStringLiteral("officialTextBox"));
    m_textBox->setFrameShape(QFrame::NoFrame);
    // The text box is the filter's parent, so the filter is deleted together with it.
    m_textBox->installEventFilter(new ReturnSends(m_textBox, [this] { sendTextBox(); }));
    column->addWidget(m_textBox);
    setInputWidget(box);
    setInputHeight(kKeyboardHeight);
}

void FMOfficialAccountsViewController::bindActions() {
    JXChatViewController::bindActions();
    olderRequested = [this] { return m_model && m_model->olderRequested(); };
    // The chat's settings button gives way to the account's info button, and
    // its toolbar (emoji, file, card) to the account's own bar: files reach
    // this conversation only through the input.
    if (windowActions()) {
        // Null for both signal and slot cuts every connection from the navigation item to the
        // window actions, while those to other receivers stay. The right button's new handler is
        // connected further down.
        QObject::disconnect(navigationItem(), nullptr, windowActions(), nullptr);
        if (QWidget* tools = windowActions()->buttonView()) tools->hide();
        navigationItem()->setAccessories({}); // no calls with an account
    }
    navigationItem()->setBackButton(FMKit::localized(QStringLiteral("创作号")));
    navigationItem()->setTitle(m_account.name);
    navigationItem()->setRightButton(QString(), FMKit::namedImage(QStringLiteral("official_accounts_info")),
                                     FMKit::localized(QStringLiteral("详情")));
    navigationItem()->setBarHidden(false);
    // The button only asks for the account's details. The profile opens when baseInfoArrived
    // brings them, which also refreshes the title.
    connect(navigationItem(), &FMNavigationItem::rightTriggered, this, [this] { m_model->requestBaseInfo(); });
    connect(viewModel(), &FMChatViewModel::titleChanged, this,
            [this] { navigationItem()->setTitle(m_model->account().name); });
    connect(m_model.get(), &FMOfficialChatModel::baseInfoArrived, this, [this](const FMOfficialAccountsModel& a) {
        navigationItem()->setTitle(a.name);
        if (showProfile) showProfile(a);
    });
    connect(m_model.get(), &FMOfficialChatModel::olderRowsAdded, this, [this](int count) {
        // The newest row of the page that came in stays in view.
        if (count > 0) tableView()->scrollTo(viewModel()->history()->index(count - 1));
    });
}

void FMOfficialAccountsViewController::setInputBar(QWidget* bar, int height) {
    m_textBox = nullptr;
    setInputWidget(bar);
    setInputHeight(height);
}

void FMOfficialAccountsViewController::setInputHeight(int height) {
    view();
    // A fixed height sets minimum and maximum together, so the layout can neither stretch nor
    // squeeze the input area.
    inputArea()->setFixedHeight(height);
}

void FMOfficialAccountsViewController::sendTextBox() {
    if (!m_textBox || !m_model) return;
    const QString text = m_textBox->toPlainText();
    if (text.isEmpty()) return;
    FMChatSender::Outcome outcome;
    m_model->sendIt({FMChatTextViewInputInfo::text(text)}, &outcome);
    // The text is cleared only if the outcome allows it; otherwise it stays in the box for another
    // try.
    if (outcome.clearInput()) m_textBox->clear();
}

void FMOfficialAccountsViewController::viewWillAppear() {
    JXChatViewController::viewWillAppear();
    navigationItem()->setTitle(account().name);
}

void FMOfficialAccountsViewController::viewDidAppear() {
    JXChatViewController::viewDidAppear();
    // The constructor switched off the base screen's own history request, so the feed is loaded
    // from here, on each appearance.
    m_model->open();
}

// Returns true when the press was used up. An article is tried before the failed mark; a press
// outside the rows, or while the chat is in edit mode, is left to the base screen.
bool FMOfficialAccountsViewController::officialPressAt(const QPoint& pos) {
    FMListView* table = tableView();
    const QModelIndex index = table->indexAt(pos);
    if (!index.isValid() || viewModel()->isEdit()) return false;
    if (const auto article = m_model->articleAt(index.row(), versionManage::sharedInstance()->mpArticleUrl())) {
        if (openArticle) openArticle(article->url, article->title);
        return true;
    }
    // The cast gives null for row kinds that are not chat cells, and these have no failed mark to
    // hit.
    const auto* kind = dynamic_cast<const JXBaseChatCell*>(table->rowDelegate()->kindAt(index));
    if (!kind) return false;
    const FMChatRowValue v = JXBaseChatCell::valueOf(index);
    // The layout is computed again from the row's current rectangle, so the mark is tested in the
    // same viewport coordinates as the press.
    const JXChatCellLayout l = kind->layout(v, kind->contentRectOf(table->visualRect(index), index));
    if (!l.failedMark.contains(pos)) return false;
    m_model->resend(index.row());
    return true;
}

bool FMOfficialAccountsViewController::eventFilter(QObject* watched, QEvent* event) {
    if (m_model && isTableViewport(watched) && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Only a left press that hit something is swallowed here. Other events go on to the base
        // filter.
        if (mouse->button() == Qt::LeftButton && officialPressAt(mouse->position().toPoint())) return true;
    }
    return JXChatViewController::eventFilter(watched, event);
}
