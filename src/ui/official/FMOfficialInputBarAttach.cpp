#include "ui/official/FMOfficialInputBarAttach.h"

#include "api/FMOfficialAPIs.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatViewModel.h"
#include "presentation/FMOfficialChat.h"
#include "presentation/FMOfficialUiArticles.h"
#include "storage/FMOfficialAccountsModel.h"
#include "foundation/FMDispatch.h"
#include "presentation/FMEmojiManager.h"
#include "ui/articles/FMArticleBrowser.h"
#include "ui/chat/input/FMChatTextView.h"
#include "ui/chat/input/FMEmojiPickerView.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/official/FMOfficialArticleCells.h"
#include "ui/official/FMOfficialAccountsViewController.h"
#include "ui/official/FMOfficialInputBar.h"
#include "ui/official/FMOfficialProfile.h"

#include <QPointer>

namespace {

QList<FMOfficialMenuEntry> menuEntries(const QList<FMOfficialAccountsMenuModel>& menu) {
    QList<FMOfficialMenuEntry> out;
    out.reserve(menu.size());
    for (const FMOfficialAccountsMenuModel& m : menu) out.append({m.name, m.url, menuEntries(m.menuList)});
    return out;
}

} // namespace

namespace FMOfficialConversationParts {

void attach(FMOfficialAccountsViewController* chat) {
    if (!chat) return;
    chat->view();
    QPointer<FMOfficialAccountsViewController> self(chat);

    // Article rows: the account's cards; the other rows as in any chat.
    FMOfficialArticleCell::registerKinds();
    FMListView* table = chat->tableView();
    FMChatHistoryModel* history = chat->viewModel()->history();
    auto* rows = new FMOfficialArticleRowsModel(table);
    rows->setSourceModel(history);
    table->setModel(rows);
    QObject::connect(history, &FMRowModel::recordChanged, table, [table](const QString& key) {
        table->rowDelegate()->invalidateRow(key);
        table->doItemsLayout();
    });
    FMOfficialArticleCell::ignoreMarginClicks(table);

    // The input bar.
    auto* bar = FMView::make<FMOfficialAccountsInputView>();
    chat->setInputBar(bar, FMOfficialAccountsInputView::kMenuHeight);
    QObject::connect(chat->model(), &FMOfficialChatModel::menuChanged, bar,
                     [bar](const QList<FMOfficialAccountsMenuModel>& menu) { bar->menuListArrived(menuEntries(menu)); });
    bar->didToggleStyleEvent = [self](quint64 style) {
        if (!self) return;
        self->setInputHeight(style == 1 ? FMOfficialAccountsInputView::kKeyboardHeight
                                        : FMOfficialAccountsInputView::kMenuHeight);
        // Once the list has its new height, the newest row is in view again.
        FMDispatch::mainAfter(100, [self] {
            if (!self) return;
            self->tableView()->doItemsLayout();
            self->tableView()->scrollToBottom();
        });
    };
    // The emoji button: the picker over the window, its choice into the box.
    auto picker = std::make_shared<QPointer<FMEmojiPickerView>>();
    QObject::connect(bar->faceButton(), &QAbstractButton::clicked, bar, [bar, picker] {
        QWidget* host = bar->window();
        if (!*picker || (*picker)->parentWidget() != host) {
            delete picker->data();
            *picker = FMView::make<FMEmojiPickerView>(FMEmojiManager::shared(), host);
            (*picker)->hide();
            FMChatTextView* box = bar->textView();
            QObject::connect(*picker, &FMEmojiPickerView::emojiSelected, box, [box](const QString&, const QString& token) {
                box->insertEmojiAttachment(token, {20, 20});
                box->setFocus(Qt::OtherFocusReason);
            });
            QObject::connect(bar, &QObject::destroyed, *picker, &QObject::deleteLater);
        }
        // Its bottom-left on the emoji button's top-left.
        (*picker)->toggleFrom(bar->faceButton(), bar->faceButton()->mapTo(host, QPoint(0, 0)));
    });
    bar->didSelecMenuEvent = [self](const FMOfficialMenuEntry& entry) {
        if (self && self->openArticle) self->openArticle(entry.url, entry.name);
    };
    FMChatTextView* text = bar->textView();
    QObject::connect(text, &FMChatTextView::sendRequested, bar, [self, text] {
        if (!self || !self->model()) return;
        const auto items = text->inputInfos();
        if (items.isEmpty()) return;
        FMChatSender::Outcome outcome;
        self->model()->sendIt(items, &outcome);
        text->sendEnded(outcome);
    });

    // One browser for the conversation's articles and menu entries.
    auto browser = std::make_shared<QPointer<FMOfficialAccountsBrowser>>();
    chat->openArticle = [self, browser](const QString& url, const QString& title) {
        if (!self) return;
        if (!*browser) *browser = FMWindow::make<FMOfficialAccountsBrowser>(self->session(), self->baseView());
        (*browser)->setWindowTitle(title);
        (*browser)->setUrl(url);
        (*browser)->showWindow();
    };

    // The profile: a new one at every opening, at the bar's right button.
    auto profile = std::make_shared<QPointer<FMOfficialAccountsInfoViewController>>();
    chat->showProfile = [self, profile](const FMOfficialAccountsModel& account) {
        if (!self) return;
        if (*profile) (*profile)->deleteLater();
        auto* p = FMWindow::make<FMOfficialAccountsInfoViewController>(self->session());
        p->setOfficialModel(account);
        p->didClickShareButtonEvent = [] {};
        FMOfficialAccountsManager* manager = FMOfficialAccountsManager::sharedManager();
        p->unfollowAction = [manager](const QString& mpId) { manager->unFollowOfficialAccountsToMpId(mpId); };
        manager->unFollowSubject().subscribe(p, [p](const QString&) { p->unfollowSucceeded(); });
        *profile = p;
        FMNavigationBar* navigation = self->navigationBar();
        p->presentAt(navigation ? static_cast<QWidget*>(navigation->rightButton()) : self->baseView());
    };
}

} // namespace FMOfficialConversationParts
