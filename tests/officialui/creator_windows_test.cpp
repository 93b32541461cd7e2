// A creator account's conversation as a person uses it in the main window,
// against the service's seeded accounts: each menu entry opens its own page
// in the article window, titled as the entry; the article window and the
// account's page close with Escape and Ctrl+W, as every window does.
#include "officialui/OfficialUiFixture.h"

#include "api/TestOfficialService.h"
#include "presentation/FMRowModel.h"
#include "ui/articles/FMArticleBrowser.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMMenuAlertView.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMTableView.h"
#include "ui/official/FMOfficialAccountsListViewController.h"
#include "ui/official/FMOfficialAccountsViewController.h"
#include "ui/official/FMOfficialInputBar.h"
#include "ui/official/FMOfficialProfile.h"
#include "support/WebWindowCalls.h"
#include "support/ShownWindows.h"

#include <QPointer>

using namespace officialuitest;

namespace {

using quibtest::shownWindow;

void click(QWidget* w, QPoint at = {}) {
    QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
    QCoreApplication::processEvents();
}

// A key as the keyboard sends it: to what holds the keyboard in the window.
void press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* to = QApplication::focusWidget();
    if (!to || to->window() != window) to = window;
    QTest::keyClick(to, key, modifiers);
    QCoreApplication::processEvents();
}

class CreatorWindows : public OfficialUiTest {
protected:
    std::unique_ptr<quibtest::TestOfficialService> official;

    void SetUp() override {
        OfficialUiTest::SetUp();
        official = std::make_unique<quibtest::TestOfficialService>(api);
        official->seed();
        history->isAccountFeed = [this](const QString& id) { return official && official->isServiceUser(id); };
    }
    void TearDown() override {
        OfficialUiTest::TearDown();
        official.reset();
    }

    template <class T>
    T* detailRoot() const {
        FMNavigationController* pane = main() ? main()->detailsNavigationController() : nullptr;
        return pane ? qobject_cast<T*>(pane->topViewController()) : nullptr;
    }

    // Signed in, following the seeded accounts: the first one's conversation,
    // reached from the creator accounts' row and their list by clicks.
    FMOfficialAccountsViewController* openFirstAccount() {
        const auto& alice = addAccount();
        for (const auto& account : official->accounts) official->follow(alice.userId, account.mpId());
        if (!signInWithArticles(alice)) return nullptr;
        official->greet(im, alice.userId, "cw-mp", QDateTime::currentMSecsSinceEpoch() - 60 * 1000);
        if (!waitUntil([&] { return rowOf("LOCAL_10005") >= 0; }, 10000)) return nullptr;
        clickRow("LOCAL_10005");
        FMOfficialAccountsListViewController* followed = nullptr;
        if (!waitUntil([&] {
                followed = detailRoot<FMOfficialAccountsListViewController>();
                return followed && followed->tableView()->model() &&
                       followed->tableView()->model()->rowCount() == official->accounts.size();
            }, 10000))
            return nullptr;
        // The list's first row: the account with the menu.
        QAbstractItemView* rows = followed->tableView();
        click(rows->viewport(), rows->visualRect(rows->model()->index(0, 0)).center());
        FMOfficialAccountsViewController* account = nullptr;
        waitUntil([&] {
            account = detailRoot<FMOfficialAccountsViewController>();
            auto* input = account ? account->view()->findChild<FMOfficialAccountsInputView*>() : nullptr;
            return input && input->menuButtons().size() == 3;
        }, 10000);
        return account;
    }
};

} // namespace

// "Topics" lists "Weekly market" and "Project reviews"; each, and the leaf
// "About us", opens a page of its own, titled as the entry, in the article
// window titled the same (the service served one page, "About this
// account", behind every entry).
TEST_F(CreatorWindows, EachMenuEntryOpensItsOwnPageTitledAsTheEntry) {
    FMOfficialAccountsViewController* account = openFirstAccount();
    ASSERT_TRUE(account);
    auto* input = account->view()->findChild<FMOfficialAccountsInputView*>();
    ASSERT_TRUE(input);
    const struct {
        int button;     // among the bar's entries
        QString entry;  // the entry chosen (in the list of a button with sub-entries)
        bool listed;
    } cases[] = {{1, "Weekly market", true}, {1, "Project reviews", true}, {2, "About us", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        click(input->menuButtons().at(c.button));
        if (c.listed) {
            FMMenuAlertView* list = input->menuAlert();
            ASSERT_TRUE(waitUntil([&] { return list->isOpen() && list->isVisible(); }));
            int row = -1;
            for (int r = 0; r < list->tableView()->model()->rowCount(); ++r)
                if (list->titleAt(r) == c.entry) row = r;
            ASSERT_GE(row, 0);
            FMTableView* rows = list->tableView();
            click(rows->viewport(), rows->visualRect(rows->model()->index(row, 0)).center());
        }
        FMOfficialAccountsBrowser* browser = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (browser = shownWindow<FMOfficialAccountsBrowser>()) != nullptr; }, 10000));
        EXPECT_EQ(browser->windowTitle(), c.entry);
        const QString text = quibtest::pageTextWith(browser, c.entry);
        EXPECT_TRUE(text.startsWith(c.entry)) << "the page's heading: " << text.left(60).toStdString();
        EXPECT_FALSE(text.contains("About this account"));
        browser->closeWindow();
        ASSERT_TRUE(waitUntil([&] { return !browser->isVisible(); }));
    }
}

// The article window (the keyboard in its page) and the account's page
// close with Escape and with Ctrl+W.
TEST_F(CreatorWindows, TheArticleWindowAndTheAccountsPageCloseWithEscapeAndCtrlW) {
    FMOfficialAccountsViewController* account = openFirstAccount();
    ASSERT_TRUE(account);
    auto* input = account->view()->findChild<FMOfficialAccountsInputView*>();
    ASSERT_TRUE(input);
    for (const quibtest::ClosingKey& k : quibtest::kClosingKeys) {
        SCOPED_TRACE(k.name);
        // "About us": the article window, its page loaded and holding the keyboard.
        click(input->menuButtons().at(2));
        QPointer<FMOfficialAccountsBrowser> browser;
        ASSERT_TRUE(waitUntil([&] { return (browser = shownWindow<FMOfficialAccountsBrowser>()) != nullptr; }, 10000));
        ASSERT_FALSE(quibtest::pageTextWith(browser, "About us").isEmpty());
        browser->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == browser; }));
        press(browser, k.key, k.modifiers);
        EXPECT_TRUE(waitUntil([&] { return !browser || !browser->isVisible(); }, 10000)) << "the article window";

        // The account's page, from the conversation's header.
        FMNavigationBar* bar = account->navigationBar();
        ASSERT_TRUE(bar && bar->rightButton());
        main()->view()->window()->activateWindow();
        click(bar->rightButton());
        QPointer<FMOfficialAccountsInfoViewController> page;
        ASSERT_TRUE(waitUntil([&] {
            page = shownWindow<FMOfficialAccountsInfoViewController>();
            return page && QApplication::activeWindow() == page;
        }, 10000));
        press(page, k.key, k.modifiers);
        EXPECT_TRUE(waitUntil([&] { return !page || !page->isVisible(); })) << "the account's page";
    }
}
