// The demo a newcomer tries: the test server program as scripts/run-demo.sh
// starts it, one client of this process signed in through its login window
// in English. Its data reads in one language (English unless Chinese is
// asked for), the service account's articles open their pages at the
// address the client builds from the message, and the version check answers
// as the service does: the running version is the latest, or the newer one
// the server was told of is offered at sign-in.
#include "twoclients/DemoClients.h"

#include "api/TestApiServer.h"
#include "api/TestNewsService.h"
#include "api/TestSeedTexts.h"
#include "presentation/FMSystemRows.h"
#include "support/ChatCards.h"
#include "ui/articles/FMArticleBrowser.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMKit.h"
#include "ui/more/FMMoreAlertViewController.h"
#include "ui/settings/FMSettingWindow.h"
#include "ui/settings/FMVersionAlertViewController.h"
#include "support/HistoryRow.h"

#include <QRegularExpression>
#include <QTextEdit>

using namespace democlients;

namespace {

bool hasHan(const QString& text) { return text.contains(QRegularExpression(QStringLiteral("\\p{Han}"))); }

// The conversation list's rows as the user reads them: id, name and preview.
struct ListRow {
    QString id;
    QString name;
    QString preview;
};
QList<ListRow> listRows(DemoClient& c) {
    QList<ListRow> rows;
    auto* model = c.app->mainVC()->conversationList()->model();
    for (int r = 0; model && r < model->rowCount(); ++r) {
        const QModelIndex at = model->index(r);
        rows << ListRow{model->data(at, FMConversationListModel::ConversationIdRole).toString(),
                        model->data(at, FMConversationListModel::NameRole).toString(),
                        model->data(at, FMConversationListModel::LastMessageRole).toString()};
    }
    return rows;
}
QString previewOf(DemoClient& c, const QString& id) {
    for (const ListRow& row : listRows(c))
        if (row.id == id) return row.preview;
    return {};
}

// The title the news flash's newest item has in the seed of `language`.
QString newestNewsTitle(quibtest::SeedLanguage language) {
    quibtest::TestApiServer scratch;
    quibtest::TestNewsService news(scratch);
    news.seed(1, 0, language);
    return news.items.first().value("title").toString();
}

class NewcomerDemo : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine's sandbox needs a user namespace the test machines may
        // not give; the pages are the test server's own.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    }
    void TearDown() override { stop(server); }

    // The servers as the demo script starts them, with `more` options; the
    // client signed in as the first demo account, in English.
    void start(const QStringList& more) {
        api = startServer(server, more);
        ASSERT_FALSE(api.isEmpty()) << server.readAll().toStdString();
        client = std::make_unique<DemoClient>(kOne);
        client->launch(api, "en");
        ASSERT_NO_FATAL_FAILURE(client->signInThroughTheLoginWindow());
    }

    // Clicks the card of the message `messageId` in `chat`.
    static void clickCard(JXChatViewController* chat, const QString& messageId) {
        ASSERT_TRUE(quibtest::clickMessageCard(chat, messageId, kStepMs));
    }

    QProcess server;
    QString api;
    std::unique_ptr<DemoClient> client;
};

} // namespace

TEST_F(NewcomerDemo, ReadsInEnglishOffersTheNewerVersionAndOpensTheServiceAccountsArticles) {
    ASSERT_NO_FATAL_FAILURE(start({"--demo-system", "--latest-version", "9.1"}));

    // The check at sign-in offers the version the server was told of.
    FMVersionAlertViewController* offer = client->app->mainVC()->versionAlertVC();
    ASSERT_TRUE(waitUntil([&] { return offer->isShown(); }, kStepMs)) << "the update is offered";
    EXPECT_EQ(offer->mainView()->versionLabel->text(), FMKit::localized("新版本V%@").replace("%@", "9.1"));
    EXPECT_FALSE(offer->mainView()->introTextView->toPlainText().trimmed().isEmpty()) << "with its notes";
    QTest::mouseClick(offer->mainView()->cancelButton, Qt::LeftButton);
    EXPECT_FALSE(offer->isShown()) << "ignored this time";

    // Every row of the list reads in English: the chats, the service's
    // accounts, the creator accounts' row and the news flash.
    ASSERT_TRUE(waitUntil([&] {
        return previewOf(*client, "1300") == newestNewsTitle(quibtest::SeedLanguage::English) &&
               !previewOf(*client, "10000").isEmpty() && !previewOf(*client, "LOCAL_10005").isEmpty();
    }, kStepMs)) << "the news flash, the service account and the creator accounts are listed";
    for (const ListRow& row : listRows(*client)) {
        EXPECT_FALSE(hasHan(row.name)) << row.id.toStdString() << ": " << row.name.toStdString();
        EXPECT_FALSE(hasHan(row.preview)) << row.id.toStdString() << ": " << row.preview.toStdString();
    }
    // The wallet's row previews its newest notice, the withdrawal.
    const auto notices = quibtest::demoPaymentNotices(quibtest::SeedLanguage::English);
    EXPECT_TRUE(waitUntil([&] { return previewOf(*client, "1100") == notices.last().content.value("messageDes").toString(); },
                          kStepMs))
        << previewOf(*client, "1100").toStdString();

    // The service account's articles: a click on each card shows its page,
    // never "This page does not exist".
    JXChatViewController* chat = client->open("10000");
    ASSERT_TRUE(chat);
    FMChatHistoryModel* history = chat->viewModel()->history();
    struct Article {
        QString messageId;
        QString articleId;
    };
    const QList<Article> articles{{"demo-system-3", "demo-a1"}, {"demo-system-4", "demo-a2"}, {"demo-system-5", "demo-a3"}};
    ASSERT_TRUE(waitUntil([&] { return quibtest::rowOfId(*history, articles.last().messageId) >= 0; }, kStepMs));
    for (const Article& a : articles) {
        SCOPED_TRACE(a.messageId.toStdString());
        ASSERT_NO_FATAL_FAILURE(clickCard(chat, a.messageId));
        FMOfficialAccountsBrowser* browser = chat->articleBrowser();
        ASSERT_TRUE(browser) << "the card opens the article browser";
        ASSERT_TRUE(waitUntil([&] { return browser->isVisible(); }, kStepMs));
        EXPECT_TRUE(waitUntil([&] { return browser->articleModel() && browser->articleModel()->articleId == a.articleId; },
                              20000))
            << "the page of the article is shown";
        EXPECT_FALSE(browser->failureLabel() && browser->failureLabel()->isVisible())
            << browser->failureLabel()->text().toStdString();
        browser->closeWindow();
        ASSERT_TRUE(waitUntil([&] { return !browser->isVisible(); }));
    }
}

TEST_F(NewcomerDemo, SeedsInChineseOnRequestAndTellsTheRunningVersionIsTheLatest) {
    ASSERT_NO_FATAL_FAILURE(start({"--demo-language", "zh", "--demo-system"}));
    ASSERT_TRUE(waitUntil([&] { return previewOf(*client, "1300") == newestNewsTitle(quibtest::SeedLanguage::Chinese); },
                          kStepMs))
        << "the news flash from the Chinese seed: " << previewOf(*client, "1300").toStdString();
    // The wallet's newest notice, a withdrawal, in the seed's language too.
    const auto notices = quibtest::demoPaymentNotices(quibtest::SeedLanguage::Chinese);
    EXPECT_TRUE(waitUntil([&] { return previewOf(*client, "1100") == notices.last().content.value("messageDes").toString(); },
                          kStepMs))
        << previewOf(*client, "1100").toStdString();

    // About, "check for updates": the version the server knows is this one.
    JXMainViewController* main = client->app->mainVC();
    QTest::mouseClick(main->moreButton(), Qt::LeftButton);
    FMMoreAlertViewController* menu = main->moreAlertVC();
    FMListView* rows = menu->mainView()->tableView;
    ASSERT_TRUE(waitUntil([&] { return rows->isVisible() && rows->model() && rows->model()->rowCount() == 3; }));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(1, 0)).center());
    FMSettingWindow* settings = menu->settingWindow();
    ASSERT_TRUE(waitUntil([&] { return settings->isVisible(); }, kStepMs));
    QTest::mouseClick(settings->mainView()->aboutUsButton, Qt::LeftButton);
    QAbstractButton* check = settings->mainView()->aboutUsView->checkButton;
    ASSERT_TRUE(waitUntil([&] { return check->isVisible(); }));
    QTest::mouseClick(check, Qt::LeftButton);
    const QString latest = FMKit::localized("已经是最新版本了");
    EXPECT_EQ(latest, "You already have the latest version") << "in English";
    EXPECT_TRUE(waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            for (FMHUD* hud : FMHUD::shownIn(top))
                if (hud->text() == latest) return true;
        return false;
    }, kStepMs)) << "shown: " << shownWindows().toStdString();
    EXPECT_FALSE(settings->versionAlertVC()->isShown());
    settings->closeWindow();
}
