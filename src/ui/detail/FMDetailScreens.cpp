/*
 * Builds the view controllers for the detail pane and a plain title-with-empty-text screen for
 * tabs that have no content to list. The three builders that take the account session work in one
 * order: make the controller, give it the session, then label it through setDetailRoot with a pane
 * kind and a conversation id. tabScreen needs no session and sets no such label. Nothing here
 * keeps the pointers, so the caller takes charge of what it receives.
 */
#include "ui/detail/FMDetailScreens.h"

#include "session/FMAccountSession.h"
#include "storage/FMUserModel.h"
#include "ui/chat/JXChatViewController.h"
#include "ui/chat/input/FMChatInputView.h"
#include "ui/chat/input/FMEmojiPickerView.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"
#include "ui/kit/FMView.h"
#include "ui/newsflash/FMQuickMsgViewController.h"
#include "ui/official/FMOfficialAccountsListViewController.h"

#include <QVBoxLayout>

namespace {

// A screen with a title line at the top and its empty state below.
class FMStandInScreen : public FMViewController {
public:
    FMStandInScreen(QString title, QString emptyText) : m_title(std::move(title)), m_empty(std::move(emptyText)) {}

protected:
    void viewInitSubViews() override {
        FMViewController::viewInitSubViews();
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(20, 20, 20, 20);
        auto* title = new FMLabel;
        title->setText(m_title);   // a peer's name: plain text
        title->setTextFormat(Qt::PlainText);
        title->setFont(FMTheme::font(FMTheme::Font::Title, true));
        title->setTextColor(FMTheme::color(FMTheme::Color::Text));
        column->addWidget(title);
        // The spare height is shared 1 to 2 with the stretch below the text, so the text sits
        // above the middle: 300 spare pixels put 100 above it and 200 below.
        column->addStretch(1);
        auto* empty = new FMLabel;
        empty->setText(m_empty);
        empty->setAlignment(Qt::AlignCenter);
        empty->setFont(FMTheme::font(FMTheme::Font::Body));
        empty->setTextColor(FMTheme::color(FMTheme::Color::PlaceholderText));
        column->addWidget(empty);
        column->addStretch(2);
        baseView()->addSubview(content);
    }

private:
    QString m_title;
    QString m_empty;
};

} // namespace

namespace FMDetailScreens {

FMViewController* chatScreen(FMAccountSession* session, const QString& conversationId, const QString& name) {
    // The conversation's one record, read once (a row not stored yet still
    // opens by id): the chat, its view model and the input's sender share it.
    auto* chat = new JXChatViewController(JXChatViewController::recordOf(conversationId, name));
    chat->setSession(session);
    // The input takes the record back from the chat instead of looking it up again, so both work
    // on the same one.
    chat->setInputWidget(FMView::make<FMChatInputView>(session, chat->record()));
    setDetailRoot(chat, FMDetailPane::DetailPaneKind::Chat, conversationId);
    return chat;
}

FMViewController* newsFlashScreen(FMAccountSession* session) {
    // A null session is allowed for here: the screen then gets a null counter, and setSession
    // below receives the null as well.
    auto* screen = new FMQuickMsgViewController(session ? session->quickMsgCounter() : nullptr);
    screen->setSession(session);
    setDetailRoot(screen, FMDetailPane::DetailPaneKind::QuickMsg, QStringLiteral("1300"));
    return screen;
}

FMViewController* officialAccountsScreen(FMAccountSession* session) {
    auto* screen = new FMOfficialAccountsListViewController;
    screen->setSession(session);
    setDetailRoot(screen, FMDetailPane::DetailPaneKind::OfficialAccountsList, QStringLiteral("LOCAL_10005"));
    return screen;
}

FMViewController* tabScreen(const QString& title) {
    return new FMStandInScreen(title, FMKit::localized(QStringLiteral("暂无数据")));
}

} // namespace FMDetailScreens
